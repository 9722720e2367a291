// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/recurring/recurring_list.h"

#include "app/api/formatting.h"
#include "app/api/recurrence_rules.h"
#include "app/recurring/recurring_form.h"

#include <algorithm>

namespace mivelo {

// Turns recurring items into the short next-run list, the texts and the menu entries that the page
// draws, keeping no state between calls. The next runs are filtered first, then sorted by date,
// and cut to five last: cutting before the sort would keep the first five in list order, not the
// five earliest. Both date limits are inclusive, so an item due today whose end date is also today
// is kept. The results are copies, and the other functions each build one line or the menu from a
// single item.
std::vector<RecurringTransaction> upcomingRecurring(std::span<const RecurringTransaction> items,
                                                    const QDate& today) {
    std::vector<RecurringTransaction> kept;
    for (const RecurringTransaction& item : items) {
        const QDate next = item.nextRun.date();
        if (!item.isActive || !next.isValid() || next < today) continue;
        if (item.endDate && next > item.endDate->date()) continue;
        kept.push_back(item);
    }
    // Stable, so that items due the same day keep the server's order.
    std::stable_sort(kept.begin(), kept.end(),
                     [](const RecurringTransaction& a, const RecurringTransaction& b) {
                         return a.nextRun.date() < b.nextRun.date();
                     });
    if (kept.size() > 5) kept.resize(5);
    return kept;
}

// A frequency code other than "weekly" or "yearly" reads as monthly, because frequencyLabel falls
// back to that label.
QString recurringScheduleLine(const RecurringTransaction& item) {
    return RecurringForm::frequencyLabel(item.frequency) + QStringLiteral(" • prochain : ") +
           formatDate(item.nextRun);
}

QString recurringRemainingLine(const RecurringTransaction& item) {
    QString line = remainingLabel(item);
    if (item.endDate) line += QStringLiteral(" • fin : ") + formatDate(*item.endDate);
    return line;
}

std::optional<QString> recurringRemainingAmountLine(const RecurringTransaction& item) {
    if (!item.endDate) return std::nullopt;
    const Money left = remainingAmount(item);
    if (left <= Money()) return std::nullopt;
    return QStringLiteral("Reste à payer : ") + formatMoney(left);
}

std::optional<QString> recurringAccountLine(std::span<const BankAccount> banks,
                                            const std::optional<QString>& id, bool withBankName) {
    if (!id) return std::nullopt;
    const auto found =
        std::find_if(banks.begin(), banks.end(), [&](const BankAccount& b) { return b.id == id; });
    // A set id without a match still gives a line, so with an empty account list this text appears
    // for each item that names an account.
    if (found == banks.end()) return QStringLiteral("Compte bancaire non trouvé");
    QString line = QStringLiteral("Compte : ") + found->name;
    if (withBankName && !found->bankName.isEmpty()) line += QStringLiteral(" • ") + found->bankName;
    return line;
}

// The sign comes from isIncome alone. Amounts are expected to be above zero, as the editor refuses
// anything else.
QString recurringAmountText(const RecurringTransaction& item) {
    return (item.isIncome ? QStringLiteral("+ ") : QStringLiteral("- ")) + formatMoney(item.amount);
}

// An active item gets four entries and a suspended one three, since only an active item can be
// run.
std::vector<RecurringMenuEntry> recurringMenu(const RecurringTransaction& item) {
    std::vector<RecurringMenuEntry> entries;
    if (item.isActive)
        entries.push_back({RecurringAction::Run, QStringLiteral("Générer maintenant"),
                           QStringLiteral("play_arrow")});
    if (item.isActive)
        entries.push_back(
            {RecurringAction::Toggle, QStringLiteral("Suspendre"), QStringLiteral("pause")});
    else
        entries.push_back(
            {RecurringAction::Toggle, QStringLiteral("Réactiver"), QStringLiteral("play_circle")});
    entries.push_back({RecurringAction::Edit, QStringLiteral("Modifier"), QStringLiteral("edit")});
    entries.push_back(
        {RecurringAction::Delete, QStringLiteral("Supprimer"), QStringLiteral("delete")});
    return entries;
}

}  // namespace mivelo
