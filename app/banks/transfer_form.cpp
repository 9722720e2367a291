// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/banks/transfer_form.h"

#include "app/api/formatting.h"
#include "app/api/request_bodies.h"
#include "app/budget/transaction_form.h"

#include <algorithm>

namespace mivelo {

namespace {
// Checks and builds transfers. The form starts from the person's accounts or from a draft,
// submission() turns its fields into a draft or a message, transferDraftError() applies the checks
// made before sending, and personTransferBody() turns a person transfer into a single transaction.
// Copying an own-account transfer works backwards: its note has to be recovered from the two
// stored titles. An amount is valid only above zero, in both sets of checks and when the form is
// filled.
bool validAmount(Money amount) { return amount > Money(); }

// The server's wordings of the two lines, before the destination's or the source's name.
constexpr QStringView kOutgoingWording = u"Virement vers ";
// personTransferBody writes "Virement reçu de " for money from a person, so such a title does not
// match this wording.
constexpr QStringView kIncomingWording = u"Virement de ";

// What follows `wording` in `title` when it is nothing or " (note)": "" or " (note)".
std::optional<QStringView> noteSuffixAfter(QStringView title, const QString& wording) {
    // No value means the title does not fit; an empty view means it fits and has no note. After
    // "Virement vers Livret", the title "Virement vers Livret (loyer)" leaves " (loyer)", while
    // "Virement vers Livret A" leaves " A" and is refused. The view points into the title, which
    // must outlive it.
    if (!title.startsWith(wording)) return std::nullopt;
    const QStringView rest = title.mid(wording.size());
    if (rest.isEmpty() || (rest.size() > 3 && rest.startsWith(u" (") && rest.endsWith(u')')))
        return rest;
    return std::nullopt;
}

QString noteOf(QStringView suffix) {
    // Expects a suffix accepted above: " (loyer)" has 8 characters, so mid(2, 5) gives "loyer".
    return suffix.isEmpty() ? QString() : suffix.mid(2, suffix.size() - 3).toString();
}

std::optional<QString> nameOf(const std::vector<BankAccount>& banks,
                              const std::optional<QString>& id) {
    // Without this, a missing id would equal that of an account that has none.
    if (!id) return std::nullopt;
    const auto account =
        std::find_if(banks.begin(), banks.end(), [&](const BankAccount& b) { return b.id == id; });
    return account != banks.end() ? std::optional<QString>(account->name) : std::nullopt;
}
}  // namespace

void TransferForm::fill(const TransferDraft& draft) {
    kind = draft.kind;
    sourceBankAccountId = draft.sourceBankAccountId;
    destinationBankAccountId = draft.destinationBankAccountId;
    personText = draft.personName;
    amountText =
        validAmount(draft.amount) ? TransactionForm::amountFieldText(draft.amount) : QString();
    description = draft.description;
    if (draft.date.isValid()) selectedDate = draft.date;
}

QString transferNoteFromTitles(const std::optional<QString>& outgoingTitle,
                               const std::optional<QString>& incomingTitle,
                               const std::optional<QString>& sourceName,
                               const std::optional<QString>& destinationName) {
    // Read after the wording under today's name, when the other title (if known) ends the same way:
    // a name changed since may itself have ended in brackets.
    const auto read = [&](const std::optional<QString>& title, QStringView wording,
                          const std::optional<QString>& name,
                          const std::optional<QString>& other) -> std::optional<QString> {
        if (!title || !name) return std::nullopt;
        const std::optional<QStringView> suffix =
            noteSuffixAfter(*title, wording.toString() + *name);
        // Say "Livret (vieux)" is now named "Livret": the outgoing title seems to carry the note "
        // (vieux)", but the incoming "Virement de Courant" does not end that way, so this reading
        // is dropped. An empty suffix passes whatever the other title is.
        if (!suffix || (other && !other->endsWith(*suffix))) return std::nullopt;
        return noteOf(*suffix);
    };
    // An empty note is still an answer and ends the search; only a failed reading moves on.
    if (auto note = read(outgoingTitle, kOutgoingWording, destinationName, incomingTitle))
        return *note;
    if (auto note = read(incomingTitle, kIncomingWording, sourceName, outgoingTitle)) return *note;
    if (!outgoingTitle || !incomingTitle) return {};
    // Both names changed: the longest " (…)" ending the titles share, past a name of at least one
    // character on each side.
    const QString& out = *outgoingTitle;
    const QString& in = *incomingTitle;
    if (!out.startsWith(kOutgoingWording) || !in.startsWith(kIncomingWording)) return {};
    // From left to right, the first match is the longest. With "Virement vers A (x) (y)" and
    // "Virement de B (y)", position 15 gives " (x) (y)", which the other title lacks, and position
    // 19 gives the note "y".
    for (qsizetype at = out.indexOf(u" (", kOutgoingWording.size() + 1); at >= 0;
         at = out.indexOf(u" (", at + 1)) {
        const QStringView suffix = QStringView(out).mid(at);
        if (suffix.size() > 3 && suffix.endsWith(u')') && in.endsWith(suffix) &&
            in.size() - suffix.size() > kIncomingWording.size())
            return noteOf(suffix);
    }
    return {};
}

TransferDraft transferCopyDraft(const std::optional<Transaction>& outgoing,
                                const std::optional<Transaction>& incoming,
                                const std::vector<BankAccount>& banks, QDate date) {
    const auto held = [&](const std::optional<Transaction>& line) -> std::optional<QString> {
        return line && nameOf(banks, line->bankAccountId) ? line->bankAccountId : std::nullopt;
    };
    const std::optional<QString> source = held(outgoing);
    const std::optional<QString> destination = held(incoming);
    const Money amount = outgoing ? outgoing->amount : incoming ? incoming->amount : Money();
    // An account no longer held has no name here, so the title that mentions it cannot be read by
    // name.
    const QString note =
        transferNoteFromTitles(outgoing ? std::optional<QString>(outgoing->title) : std::nullopt,
                               incoming ? std::optional<QString>(incoming->title) : std::nullopt,
                               nameOf(banks, source), nameOf(banks, destination));
    return TransferDraft(transferKind::bank, source, destination, QString(), amount, date, note);
}

TransferForm::TransferForm(const std::vector<BankAccount>& banks, QDate today)
    : selectedDate(today) {
    if (!banks.empty()) {
        sourceBankAccountId = banks.front().id;
        // With a single account both sides are the same, which submission() refuses for a bank
        // transfer.
        destinationBankAccountId = banks.size() >= 2 ? banks[1].id : banks.front().id;
    }
}

std::variant<TransferDraft, QString> TransferForm::submission() const {
    const std::optional<Money> amount = parseAmount(amountText);
    if (!amount || !validAmount(*amount)) return QStringLiteral("Montant invalide.");
    if (kind == transferKind::bank && (!sourceBankAccountId || !destinationBankAccountId ||
                                       *sourceBankAccountId == *destinationBankAccountId))
        return QStringLiteral("Choisissez deux banques différentes.");
    // A person transfer with no account chosen passes here; transferDraftError() stops it.
    if (isPersonKind() && personText.trimmed().isEmpty())
        return QStringLiteral("Indiquez le nom de la personne.");
    return TransferDraft(kind, sourceBankAccountId, destinationBankAccountId, personText.trimmed(),
                         *amount, selectedDate, description);
}

std::optional<QString> transferDraftError(const TransferDraft& draft) {
    if (!validAmount(draft.amount)) return QStringLiteral("Montant invalide.");
    if (draft.kind == transferKind::bank) {
        if (!draft.sourceBankAccountId || !draft.destinationBankAccountId)
            return QStringLiteral("Sélectionnez les deux comptes bancaires.");
        if (*draft.sourceBankAccountId == *draft.destinationBankAccountId)
            return QStringLiteral("Les deux comptes doivent être différents.");
        return std::nullopt;
    }
    if (draft.kind == transferKind::personOut && !draft.sourceBankAccountId)
        return QStringLiteral("Sélectionnez le compte à débiter.");
    // Bank drafts have returned by now, so every kind but personOut is held to the rule for
    // incoming money.
    if (draft.kind != transferKind::personOut && !draft.destinationBankAccountId)
        return QStringLiteral("Sélectionnez le compte à créditer.");
    if (draft.personName.trimmed().isEmpty())
        return QStringLiteral("Indiquez le nom de la personne.");
    return std::nullopt;
}

JsonBody personTransferBody(const TransferDraft& draft,
                            const std::optional<QString>& transferCategoryId) {
    // Any kind but personOut is stored as income on the destination account; personOut is an
    // expense on the source.
    const bool outgoing = draft.kind == transferKind::personOut;
    const QString title =
        (outgoing ? QStringLiteral("Virement vers ") : QStringLiteral("Virement reçu de ")) +
        draft.personName.trimmed();
    return transactionBody(title, transferCategoryId, draft.amount, !outgoing, draft.date,
                           outgoing ? draft.sourceBankAccountId : draft.destinationBankAccountId);
}

}  // namespace mivelo
