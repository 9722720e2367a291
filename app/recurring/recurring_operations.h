// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
#include "app/api/json_values.h"
#include "app/api/records.h"

#include <QCoroTask>
#include <QObject>
#include <functional>
#include <optional>

namespace mivelo {

class HomePageState;

// What the recurring operations ask of the screen: the recurring editor on an item, or on a new
// one, saving through the function it is given; it completes when its sheet has closed.
class RecurringSheets {
public:
    using SaveRecurring = std::function<QCoro::Task<>(RecurringTransaction)>;

    virtual ~RecurringSheets() = default;
    virtual QCoro::Task<> openRecurringSheet(std::optional<RecurringTransaction> item,
                                             SaveRecurring onSave) = 0;
};

// The recurring items of the home screen, as the recurring page uses them: each operation sends
// its request, reloads what it changed through the home state and reports through the home screen.
// Made with `new` on a state, which owns it: the operations go with the state, and a reply that
// comes back after it changes nothing.
class RecurringOperations : public QObject {
    Q_OBJECT
public:
    RecurringOperations(HomePageState& state, RecurringSheets& sheets);

    // Asks the server to book the item's line for today (refused here, nothing sent, once its end
    // date has passed), then reloads everything. Reports its own failure; never throws.
    QCoro::Task<> createRecurringNow(RecurringTransaction item);
    // Suspends an active item or reactivates a suspended one, then reloads the recurring list.
    // Reports its own failure; never throws.
    QCoro::Task<> toggleRecurring(RecurringTransaction item);
    // After the user's confirmation, deletes the item and drops it from the list at once; nothing
    // is reloaded. Reports its own failure; never throws.
    QCoro::Task<> deleteRecurring(RecurringTransaction item);
    // Opens the recurring editor on the item, or on a new one; it saves through saveRecurring.
    QCoro::Task<> showRecurringSheet(std::optional<RecurringTransaction> recurring = std::nullopt);
    // Creates (no id) or updates the item, then reloads the recurring list, the transactions and the
    // accounts. A refused request shows "Erreur lors de l’enregistrement du prélèvement : …" and
    // throws, so that the sheet stays open; once the server has accepted it, a failed reload is
    // reported but does not throw, so the sheet cannot send the item a second time.
    QCoro::Task<> saveRecurring(RecurringTransaction item);

private:
    // The body of an item: its category id, else the id the server holds for its category name.
    JsonBody recurringBodyOf(RecurringTransaction item) const;

    HomePageState* state_;
    RecurringSheets* sheets_;
};

}  // namespace mivelo
