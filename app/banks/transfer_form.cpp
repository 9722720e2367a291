#include "app/banks/transfer_form.h"

#include "app/api/formatting.h"
#include "app/api/request_bodies.h"

namespace mivelo {

namespace {
bool validAmount(Money amount) { return amount > Money(); }
}  // namespace

TransferForm::TransferForm(const std::vector<BankAccount>& banks, QDate today) : selectedDate(today) {
    if (!banks.empty()) {
        sourceBankAccountId = banks.front().id;
        destinationBankAccountId = banks.size() >= 2 ? banks[1].id : banks.front().id;
    }
}

std::variant<TransferDraft, QString> TransferForm::submission() const {
    const std::optional<Money> amount = parseAmount(amountText);
    if (!amount || !validAmount(*amount)) return QStringLiteral("Montant invalide.");
    if (kind == transferKind::bank &&
        (!sourceBankAccountId || !destinationBankAccountId || *sourceBankAccountId == *destinationBankAccountId))
        return QStringLiteral("Choisissez deux banques différentes.");
    if (isPersonKind() && personText.trimmed().isEmpty()) return QStringLiteral("Indiquez le nom de la personne.");
    return TransferDraft(kind, sourceBankAccountId, destinationBankAccountId, personText.trimmed(), *amount, selectedDate,
                         description);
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
    if (draft.kind != transferKind::personOut && !draft.destinationBankAccountId)
        return QStringLiteral("Sélectionnez le compte à créditer.");
    if (draft.personName.trimmed().isEmpty()) return QStringLiteral("Indiquez le nom de la personne.");
    return std::nullopt;
}

JsonBody personTransferBody(const TransferDraft& draft, const std::optional<QString>& transferCategoryId) {
    const bool outgoing = draft.kind == transferKind::personOut;
    const QString title = (outgoing ? QStringLiteral("Virement vers ") : QStringLiteral("Virement reçu de ")) +
                          draft.personName.trimmed();
    return transactionBody(title, transferCategoryId, draft.amount, !outgoing, draft.date,
                           outgoing ? draft.sourceBankAccountId : draft.destinationBankAccountId);
}

}  // namespace mivelo
