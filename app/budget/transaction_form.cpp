// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/budget/transaction_form.h"

#include "app/api/formatting.h"

#include <QTime>
#include <algorithm>

namespace mivelo {

namespace {
const QString kDefaultCategory = QStringLiteral("Alimentation");
}  // namespace

TransactionForm::TransactionForm(std::optional<Transaction> edited, QStringList categories,
                                 QDate today)
    : edited_(std::move(edited)), categories_(std::move(categories)) {
    entries_ = categories_.isEmpty() ? fallbackCategories() : categories_;
    if (edited_) {
        isIncome = edited_->isIncome;
        category = edited_->category;
        selectedDate = edited_->transactionDate;
        bankAccountId = edited_->bankAccountId;
        title = edited_->title;
        amountText = amountFieldText(edited_->amount);
        // An income's own category ("Revenus") is no expense category: should the person turn it
        // into an expense, it takes the category the drop-down shows rather than that one.
        if (isIncome && shownCategory() != category) category = kDefaultCategory;
    } else {
        category = kDefaultCategory;
        selectedDate = QDateTime(today, QTime(0, 0));
    }
    startCategory_ = category;
}

QString TransactionForm::heading() const {
    return isEditing() ? QStringLiteral("Modifier la transaction")
                       : QStringLiteral("Nouvelle transaction");
}

QString TransactionForm::saveLabel() const {
    return isEditing() ? QStringLiteral("Enregistrer les modifications")
                       : QStringLiteral("Enregistrer");
}

QStringList TransactionForm::fallbackCategories() {
    return {QStringLiteral("Alimentation"), QStringLiteral("Logement"), QStringLiteral("Transport"),
            QStringLiteral("Abonnement"),   QStringLiteral("Loisirs"),  QStringLiteral("Santé"),
            QStringLiteral("Shopping"),     QStringLiteral("Virement"), QStringLiteral("Autre")};
}

QString TransactionForm::invalidInputMessage() {
    return QStringLiteral("Veuillez saisir un nom et un montant valide.");
}

int TransactionForm::shownIndexOf(const QString& name) const {
    bool shown;
    if (categories_.isEmpty())
        // Without names of its own the drop-down only stands by the built-in categories.
        shown = std::find(builtInCategories.begin(), builtInCategories.end(), QStringView(name)) !=
                builtInCategories.end();
    else
        shown = entries_.contains(name);
    return static_cast<int>(entries_.indexOf(shown ? name : kDefaultCategory));
}

int TransactionForm::shownCategoryIndex() const { return shownIndexOf(category); }

QString TransactionForm::shownCategory() const {
    const int index = shownCategoryIndex();
    return index >= 0 ? entries_.at(index) : kDefaultCategory;
}

void TransactionForm::setPickedDate(QDate date) {
    if (date.isValid()) selectedDate = QDateTime(date, QTime(0, 0));
}

void TransactionForm::chooseCategory(const QString& name) {
    category = name;
    categoryChosen_ = true;
}

bool TransactionForm::takesSuggestions() const {
    if (categoryChosen_) return false;
    return !edited_ || edited_->category.trimmed().isEmpty();
}

bool TransactionForm::suggestCategory(const std::optional<QString>& name) {
    if (!takesSuggestions()) return false;
    if (!name || !entries_.contains(*name)) {
        if (suggestionTaken_) category = startCategory_;
        suggestionTaken_ = false;
        return false;
    }
    category = *name;
    suggestionTaken_ = true;
    return true;
}

std::variant<Transaction, QString> TransactionForm::submission() const {
    const QString name = title.trimmed();
    const std::optional<Money> amount = parseAmount(amountText);
    // Less than half a cent rounds to zero, which is no amount either.
    if (name.isEmpty() || !amount || *amount <= Money()) return invalidInputMessage();

    Transaction record;
    if (edited_) {
        record.id = edited_->id;
        record.userId = edited_->userId;
        record.recurringId = edited_->recurringId;
    }
    record.title = name;
    record.category = isIncome ? incomeCategory.toString() : category;
    // The known id goes along only while the category is the one the line had; a new choice is
    // looked up by its name when stored.
    if (edited_ && !isIncome && category == edited_->category)
        record.categoryId = edited_->categoryId;
    record.amount = *amount;
    record.isIncome = isIncome;
    record.transactionDate = selectedDate;
    record.bankAccountId = bankAccountId;
    record.isTransfer = false;
    record.transferId = std::nullopt;
    return record;
}

QString TransactionForm::amountFieldText(Money amount) {
    QString text = formatMoney(amount);
    text.chop(2);  // the space and the euro sign
    return text;
}

}  // namespace mivelo
