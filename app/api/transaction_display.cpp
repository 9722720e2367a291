// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/api/transaction_display.h"

namespace mivelo {

namespace {
// The trailing space is part of the match: a title that is just "Virement vers", with nothing
// after it, is no transfer.
constexpr QStringView kOutgoingPrefix = u"Virement vers ";
constexpr QStringView kIncomingPrefix = u"Virement de ";

// Transfers between two own accounts carry `bankTransferCategory` and so do not count here.
bool isTransferToPerson(const Transaction& transaction) {
    return transaction.category == transferToPersonCategory;
}
}  // namespace

bool isOutgoingTransfer(const Transaction& transaction) {
    return isTransferToPerson(transaction) && transaction.title.startsWith(kOutgoingPrefix);
}

bool isIncomingTransfer(const Transaction& transaction) {
    return isTransferToPerson(transaction) && transaction.title.startsWith(kIncomingPrefix);
}

// The prefixes differ after "Virement ", so at most one matches and the order of the tests is
// free. "Virement vers  Banque " gives "Banque"; a title that is only the prefix gives an empty
// string, not none.
std::optional<QString> transferOtherBank(const Transaction& transaction) {
    if (isOutgoingTransfer(transaction))
        return transaction.title.mid(kOutgoingPrefix.size()).trimmed();
    if (isIncomingTransfer(transaction))
        return transaction.title.mid(kIncomingPrefix.size()).trimmed();
    return std::nullopt;
}

QString categoryIconName(const QString& category) {
    if (category == u"Alimentation") return QStringLiteral("shopping_cart");
    if (category == u"Abonnement") return QStringLiteral("movie");
    if (category == u"Transport") return QStringLiteral("directions_car");
    if (category == u"Logement") return QStringLiteral("home");
    if (category == incomeCategory) return QStringLiteral("work");
    // Both kinds of transfer share one icon; `fallbackCategory` and the user's own categories
    // reach the wallet below.
    if (category == transferToPersonCategory || category == bankTransferCategory)
        return QStringLiteral("swap_horiz");
    return QStringLiteral("account_balance_wallet");
}

}  // namespace mivelo
