// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/recurring/recurring_operations.h"

#include "app/api/api_client.h"
#include "app/api/request_bodies.h"
#include "app/budget/home_page_state.h"
#include "app/common/errors.h"

#include <QPointer>
#include <utility>

namespace mivelo {

namespace {
// The sheet's save goes through the operations while they exist. A plain function, so that the
// pointer lives in the coroutine's frame and not in a lambda the sheet may drop meanwhile.
QCoro::Task<> saveRecurringThrough(QPointer<RecurringOperations> operations,
                                   RecurringTransaction item) {
    // The pointer turns null when the operations are destroyed while the sheet is still open. The
    // exception reaches the sheet through the task it awaits, just as a refused save does.
    if (!operations) throw AppException(QStringLiteral("L’écran d’accueil a été fermé."));
    QCoro::Task<> saving = operations->saveRecurring(std::move(item));
    co_await saving;
}
}  // namespace

// The state is the QObject parent, so a live self after a co_await also means that state_ can
// still be used. The sheets are only borrowed and must stay alive as long as an editor can be
// opened.
RecurringOperations::RecurringOperations(HomePageState& state, RecurringSheets& sheets)
    : QObject(&state), state_(&state), sheets_(&sheets) {}

JsonBody RecurringOperations::recurringBodyOf(RecurringTransaction item) const {
    // The item is a copy, so the caller's record keeps its own categoryId. An id already present
    // wins over the lookup by name, which keeps a category whose name the state no longer finds.
    if (!item.categoryId) item.categoryId = state_->categoryIdForName(item.category);
    return recurringBody(item);
}

QCoro::Task<> RecurringOperations::createRecurringNow(RecurringTransaction item) {
    if (!item.id) co_return;
    QPointer<RecurringOperations> self(this);
    // The end date itself still allows it.
    if (item.endDate && state_->now().date() > item.endDate->date()) {
        state_->showMessage(QStringLiteral("La date de fin de ce prélèvement est dépassée."));
        co_return;
    }
    try {
        QCoro::Task<Json> running = state_->api().post(
            QStringLiteral("/recurring/") + *item.id + QStringLiteral("/run"), JsonBody::object());
        co_await running;
    } catch (const std::exception& e) {
        // The failure can come back after the home state has gone, and then there is nothing left
        // to show it on.
        if (self)
            state_->showMessage(QStringLiteral("Impossible de générer la transaction : ") +
                                displayTextOf(e));
        co_return;
    }
    if (!self) co_return;
    // Said before the reload, whose own failure then has the last word.
    state_->showMessage(QStringLiteral("Transaction récurrente générée pour aujourd’hui."));
    co_await state_->loadAll();  // reports its own failures
}

QCoro::Task<> RecurringOperations::toggleRecurring(RecurringTransaction item) {
    if (!item.id) co_return;
    QPointer<RecurringOperations> self(this);
    try {
        RecurringTransaction changed = item;
        // The flag is flipped on the copy the card was built from, so the request asks for the
        // opposite of what the person saw on that card.
        changed.isActive = !item.isActive;
        QCoro::Task<Json> sending =
            state_->api().updateRecurring(*item.id, recurringBodyOf(std::move(changed)));
        co_await sending;
        if (!self) co_return;
        // The reload sits in the same try as the request, so a failure of either ends in the one
        // message below.
        co_await state_->loadRecurringWithoutProcessing();
    } catch (const std::exception& e) {
        if (self) state_->showMessage(QStringLiteral("Erreur : ") + displayTextOf(e));
    }
}

QCoro::Task<> RecurringOperations::deleteRecurring(RecurringTransaction item) {
    if (!item.id) co_return;
    QPointer<RecurringOperations> self(this);
    QCoro::Task<bool> asking =
        state_->ui().confirm(QStringLiteral("Supprimer le prélèvement ?"),
                             QStringLiteral("« ") + item.title +
                                 QStringLiteral(" » ne sera plus généré automatiquement."),
                             QStringLiteral("Supprimer"), true);
    const bool confirmed = co_await asking;
    // The page may have gone while the question was open, so self is tested again before anything
    // is sent.
    if (!self || !confirmed) co_return;
    try {
        QCoro::Task<Json> deleting = state_->api().deleteRecurring(*item.id);
        co_await deleting;
    } catch (const std::exception& e) {
        if (self)
            state_->showMessage(QStringLiteral("Erreur lors de la suppression : ") +
                                displayTextOf(e));
        co_return;
    }
    if (!self) co_return;
    // The item leaves the list only once the server has accepted the deletion; after a failure it
    // stays. The id is still valid here because item is a by-value parameter kept in the
    // coroutine's frame.
    state_->dropRecurring(*item.id);
    state_->showMessage(QStringLiteral("Prélèvement supprimé."));
}

QCoro::Task<> RecurringOperations::showRecurringSheet(
    std::optional<RecurringTransaction> recurring) {
    // The function given to the sheet holds a QPointer rather than this, since the sheet may call
    // it after the operations have been destroyed.
    RecurringSheets::SaveRecurring onSave =
        [operations = QPointer<RecurringOperations>(this)](RecurringTransaction item) {
            return saveRecurringThrough(operations, std::move(item));
        };
    QCoro::Task<> sheet = sheets_->openRecurringSheet(std::move(recurring), std::move(onSave));
    co_await sheet;
}

QCoro::Task<> RecurringOperations::saveRecurring(RecurringTransaction item) {
    QPointer<RecurringOperations> self(this);
    try {
        // The body is built inside the try, so a failure there is reported and rethrown like a
        // refused request.
        const JsonBody body = recurringBodyOf(item);
        QCoro::Task<Json> sending = item.id ? state_->api().updateRecurring(*item.id, body)
                                            : state_->api().createRecurring(body);
        co_await sending;
    } catch (const std::exception& e) {
        if (self)
            state_->showMessage(
                QStringLiteral("Erreur lors de l’enregistrement du prélèvement : ") +
                displayTextOf(e));
        // Rethrown even when self is gone: the message is optional, but the waiting sheet must
        // learn that nothing was confirmed as saved.
        throw;
    }
    if (!self) co_return;
    // From here the item is stored: the sheet must close even when a reload fails, or a second
    // press would create it twice. The server may already have booked its first lines.
    state_->showMessage(QStringLiteral("Prélèvement récurrent enregistré."));
    try {
        // The reloads run one after the other, and the first one that throws skips the rest,
        // including the accounts.
        co_await state_->loadRecurringWithoutProcessing();
        if (!self) co_return;
        co_await state_->loadTransactions();
    } catch (const std::exception& e) {
        if (self)
            state_->showMessage(QStringLiteral("Impossible de charger les données : ") +
                                displayTextOf(e));
        co_return;
    }
    if (!self) co_return;
    co_await state_->loadBanks();  // reports its own failure
}

}  // namespace mivelo
