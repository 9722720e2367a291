// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
#include "app/api/records.h"

#include <QString>
#include <optional>

// How a transaction reads on a card: whether it is a transfer to or from a person, the other side
// of such a transfer, and the icon of its category. Shared by the month page and the banks page.
namespace mivelo {

// Category "Virement" and a title that begins with "Virement vers ".
bool isOutgoingTransfer(const Transaction& transaction);
// Category "Virement" and a title that begins with "Virement de ".
bool isIncomingTransfer(const Transaction& transaction);
// The other side of a transfer: the rest of the title after its prefix, trimmed (possibly empty);
// none for a transaction that is no transfer.
std::optional<QString> transferOtherBank(const Transaction& transaction);

// Icon-font name of a category's icon; exact, case-sensitive names, a wallet for any other.
QString categoryIconName(const QString& category);

}  // namespace mivelo
