// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
#include "app/api/json_values.h"
#include "app/api/records.h"

#include <QDate>
#include <QString>
#include <optional>
#include <variant>
#include <vector>

// The transfer sheet's state and the rules on both sides of it: what the sheet refuses before
// handing a draft over, what the home screen refuses before sending one, and the line a transfer
// to or from a person becomes. No widget here.
namespace mivelo {

namespace transferKind {
inline const QString bank = QStringLiteral("bank");
inline const QString personOut = QStringLiteral("person_out");
inline const QString personIn = QStringLiteral("person_in");
}  // namespace transferKind

class TransferForm {
public:
    // `banks` is never empty when the sheet opens; `today` is the first date offered.
    TransferForm(const std::vector<BankAccount>& banks, QDate today);

    // The fields set from a draft, as the sheet opens filled in; an account the draft leaves out
    // stays unchosen.
    void fill(const TransferDraft& draft);

    QString kind = transferKind::bank;
    std::optional<QString> sourceBankAccountId;       // the first account
    std::optional<QString> destinationBankAccountId;  // the second account, else the first
    QString personText;
    QString amountText;
    QString description;
    QDate selectedDate;
    bool saving = false;

    bool isPersonKind() const { return kind != transferKind::bank; }

    // The draft to hand to the home screen, or the message of the first check that fails.
    std::variant<TransferDraft, QString> submission() const;
};

// The note of an own-account transfer read back from the titles the server gave its lines: the
// outgoing "Virement vers <destination>" and the incoming "Virement de <source>", each followed by
// " (note)" when there is one. The names are the accounts' names of today; a title written under a
// name since changed is read by the ending both titles share. Empty when nothing can be told.
QString transferNoteFromTitles(const std::optional<QString>& outgoingTitle,
                               const std::optional<QString>& incomingTitle,
                               const std::optional<QString>& sourceName,
                               const std::optional<QString>& destinationName);

// A new transfer between the same two accounts as the own-account transfer whose lines are given
// (either may be missing), for the same amount and note, dated `date`. An account that is no longer
// among `banks` is left unchosen.
TransferDraft transferCopyDraft(const std::optional<Transaction>& outgoing,
                                const std::optional<Transaction>& incoming,
                                const std::vector<BankAccount>& banks, QDate date);

// The home screen's own checks, in order; the message of the first that fails, else none.
std::optional<QString> transferDraftError(const TransferDraft& draft);

// The transaction a transfer to ("person_out") or from ("person_in") a person is stored as:
// "title", "category_id", "amount", "is_income", "transaction_date", "bank_account_id". The note is
// not sent.
JsonBody personTransferBody(const TransferDraft& draft,
                            const std::optional<QString>& transferCategoryId);

}  // namespace mivelo
