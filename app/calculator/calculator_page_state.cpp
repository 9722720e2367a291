// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/calculator/calculator_page_state.h"

#include "app/api/formatting.h"
#include "app/calculator/expression_evaluator.h"
#include "app/platform/clipboard.h"

#include <QRegularExpression>
#include <algorithm>

namespace mivelo {

namespace {
// Written by calculateBankDifference() at the start of the last line of a bank result and searched
// for by copiedAmount() to find the amount in it. Both must use the same text, otherwise a bank
// result could no longer be copied.
const QString kDifference = QStringLiteral("Différence :");
}  // namespace

// The clipboard is kept as a bare pointer and not owned, so it must outlive this object: copy()
// uses it at any later time.
CalculatorPageState::CalculatorPageState(Clipboard& clipboard, QObject* parent)
    : QObject(parent), clipboard_(&clipboard) {}

const QStringList& CalculatorPageState::keypadKeys() {
    static const QStringList keys{
        QStringLiteral("7"), QStringLiteral("8"), QStringLiteral("9"), QStringLiteral("÷"),
        QStringLiteral("4"), QStringLiteral("5"), QStringLiteral("6"), QStringLiteral("×"),
        QStringLiteral("1"), QStringLiteral("2"), QStringLiteral("3"), QStringLiteral("-"),
        QStringLiteral("0"), QStringLiteral(","), QStringLiteral("+"), QStringLiteral("="),
    };
    return keys;
}

void CalculatorPageState::setBanks(std::vector<BankAccount> banks) {
    // Worked on as a copy, so that selectedBankId_ still holds the old choice for the comparisons
    // below.
    std::optional<QString> selected = selectedBankId_;
    const bool stillThere =
        selected && std::any_of(banks.begin(), banks.end(),
                                [&](const BankAccount& b) { return b.id == selected; });
    // With B chosen, a new list of A and C chooses A. An account's id is itself optional: a first
    // account without one leaves nothing selected.
    if (!stillThere) selected = banks.empty() ? std::nullopt : banks.front().id;
    if (banks == banks_ && selected == selectedBankId_) return;
    // A result computed on an account that is gone would be copied as if it were current.
    if (selected != selectedBankId_) bankResult_.clear();
    banks_ = std::move(banks);
    selectedBankId_ = std::move(selected);
    emit changed();
}

void CalculatorPageState::setWithBank(bool withBank) {
    withBank_ = withBank;
    simpleResult_.clear();
    bankResult_.clear();
    emit changed();
}

// The id is not checked against the list; chosenBank() falls back to the first account for an
// unknown one.
void CalculatorPageState::selectBank(std::optional<QString> id) {
    selectedBankId_ = std::move(id);
    bankResult_.clear();
    emit changed();
}

// The pointer goes into banks_, so it must not be kept across a call of setBanks().
const BankAccount* CalculatorPageState::chosenBank() const {
    if (!selectedBankId_ || banks_.empty()) return nullptr;
    for (const BankAccount& bank : banks_)
        if (bank.id == selectedBankId_) return &bank;
    return &banks_.front();
}

void CalculatorPageState::setExpression(const QString& text) {
    // A listener that writes the same text back on changed() ends here instead of looping.
    if (text == expression_) return;
    expression_ = text;
    emit changed();
}

void CalculatorPageState::pressKey(const QString& key) {
    if (key == u"=") {
        calculateSimple();
    } else if (key == u"÷") {
        // evaluate() accepts only "/" and "*" as operators; the keypad's own signs would make the
        // calculation invalid.
        appendToExpression(QStringLiteral("/"));
    } else if (key == u"×") {
        appendToExpression(QStringLiteral("*"));
    } else {
        appendToExpression(key);
    }
}

void CalculatorPageState::appendToExpression(const QString& text) {
    if (text.isEmpty()) return;
    expression_ += text;
    emit changed();
}

void CalculatorPageState::eraseLastCharacter() {
    if (expression_.isEmpty()) return;
    expression_.chop(1);
    emit changed();
}

void CalculatorPageState::clearExpression() {
    expression_.clear();
    simpleResult_.clear();
    emit changed();
}

void CalculatorPageState::setBankAmount(const QString& text) {
    if (text == bankAmount_) return;
    bankAmount_ = text;
    emit changed();
}

void CalculatorPageState::setSimpleResult(const QString& text) {
    simpleResult_ = text;
    emit changed();
}

void CalculatorPageState::calculateSimple() {
    try {
        // An empty or blank expression gives no value and empties the result, while a division by
        // zero or a malformed number throws and ends in the catch below.
        const std::optional<Money> value = evaluate(expression_);
        setSimpleResult(value ? moneyStatic(*value) : QString());
    } catch (const FormatError&) {
        // The field keeps its text so that it can be corrected.
        setSimpleResult(QStringLiteral("Calcul invalide"));
    }
}

void CalculatorPageState::calculateBankDifference() {
    const std::optional<Money> amount = parseAmount(bankAmount_);
    const BankAccount* bank = chosenBank();
    // Zero is accepted.
    if (!bank || !amount || *amount < Money()) {
        // No account, an unreadable amount and a negative amount all end in the same words.
        bankResult_ = QStringLiteral("Montant invalide");
    } else {
        // The difference may be negative: a balance of 100 and an amount of 130 give -30.
        bankResult_ = QStringLiteral("Solde : ") + moneyStatic(bank->balance) + QLatin1Char('\n') +
                      QStringLiteral("Montant : ") + moneyStatic(*amount) + QLatin1Char('\n') +
                      kDifference + u' ' + moneyStatic(bank->balance - *amount);
    }
    emit changed();
}

std::optional<QString> CalculatorPageState::copiedAmount(const QString& resultText) {
    QString text = resultText.trimmed();
    if (text.isEmpty()) return std::nullopt;
    // Only a bank result has the label; a simple result goes straight to the clean-up below.
    if (text.contains(kDifference)) {
        const QStringList lines = text.split(QLatin1Char('\n'));
        for (const QString& line : lines) {
            qsizetype start = 0;
            while (start < line.size() && line[start].isSpace()) ++start;
            if (QStringView(line).mid(start).startsWith(kDifference)) {
                text = line;
                break;
            }
        }
        // The first colon is the label's own, so what follows it is the amount alone.
        text = text.mid(text.indexOf(QLatin1Char(':')) + 1).trimmed();
    }
    text.remove(QStringLiteral("€"));
    // Spaces go before the sign is tested, so that a minus followed by a space is dropped too.
    // "-30,00 €" ends as "30.00".
    text.remove(QLatin1Char(' '));
    if (text.startsWith(QLatin1Char('-'))) text.remove(0, 1);
    text.replace(QLatin1Char(','), QLatin1Char('.'));
    // Only an amount goes to the clipboard, never the words of a failed calculation.
    static const QRegularExpression number(QStringLiteral("^[0-9]+(\\.[0-9]+)?$"));
    if (!number.match(text).hasMatch()) return std::nullopt;
    return text;
}

bool CalculatorPageState::copy(const QString& resultText) {
    const std::optional<QString> amount = copiedAmount(resultText);
    if (!amount) {
        // A failed calculation's card has its copy button too; its words never reach the clipboard.
        if (!resultText.trimmed().isEmpty())
            emit message(QStringLiteral("Aucun montant à copier."));
        // An empty result fails silently, one with words but no amount after the message.
        return false;
    }
    clipboard_->setText(*amount);
    emit message(QStringLiteral("Montant copié."));
    return true;
}

}  // namespace mivelo
