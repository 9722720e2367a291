// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
#include "app/api/records.h"

#include <QDate>
#include <QString>
#include <QStringList>
#include <optional>
#include <span>
#include <vector>

// What the recurring page shows of its items, computed without a screen.
namespace mivelo {

// The next runs: active items whose next run is not before today and not after their end date,
// earliest first, five at most (however far ahead they lie). Incomes and expenses alike.
std::vector<RecurringTransaction> upcomingRecurring(std::span<const RecurringTransaction> items,
                                                    const QDate& today);

// "Tous les mois" • prochain : 05/01/2027.
QString recurringScheduleLine(const RecurringTransaction& item);
// The remaining label, with " • fin : <date>" when the item has an end date.
QString recurringRemainingLine(const RecurringTransaction& item);
// "Reste à payer : 300,00 €" when an end date is set and something remains, else none.
std::optional<QString> recurringRemainingAmountLine(const RecurringTransaction& item);
// The account line of a card ("Compte : Courant • Banque Verte") or of a next-run row, which names
// the account alone; "Compte bancaire non trouvé" for an account that is gone; none without account.
std::optional<QString> recurringAccountLine(std::span<const BankAccount> banks,
                                            const std::optional<QString>& id, bool withBankName);
// "+ 12,50 €" for an income, "- 12,50 €" for an expense.
QString recurringAmountText(const RecurringTransaction& item);

// The entries of a card's menu, in order.
enum class RecurringAction { Run, Toggle, Edit, Delete };
struct RecurringMenuEntry {
    RecurringAction action;
    QString label;
    QString icon;
};
std::vector<RecurringMenuEntry> recurringMenu(const RecurringTransaction& item);

}  // namespace mivelo
