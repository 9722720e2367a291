// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/budget/custom_categories.h"

#include "app/api/api_client.h"
#include "app/budget/home_page_state.h"
#include "app/common/errors.h"

#include <QPointer>

namespace mivelo {

namespace {
QCoro::Task<bool> addCategory(QPointer<HomePageState> state, QString name) {
    if (!state) co_return false;
    name = name.trimmed();
    if (name.isEmpty()) co_return false;
    const QString folded = name.toLower();
    for (const QString& existing : allCategories(*state)) {
        if (existing.toLower() == folded) {
            state->showMessage(QStringLiteral("Cette catégorie existe déjà."));
            co_return false;
        }
    }
    try {
        QCoro::Task<Json> creating = state->api().createCategory(name);
        co_await creating;
    } catch (const std::exception& e) {
        if (state)
            state->showMessage(QStringLiteral("Impossible de créer la catégorie : ") +
                               displayTextOf(e));
        co_return false;
    }
    if (!state) co_return true;
    QCoro::Task<> reloading = state->loadCategories();  // reports nothing when it fails
    co_await reloading;
    if (!state) co_return true;
    state->showMessage(QStringLiteral("Catégorie créée."));
    co_return true;
}

QCoro::Task<> deleteCategory(QPointer<HomePageState> state, CustomCategory category) {
    if (!state || !category.id) co_return;
    const QString id = *category.id;
    // At once, without a question: the lines filed under the name keep it.
    try {
        QCoro::Task<Json> deleting = state->api().deleteCategory(id);
        co_await deleting;
    } catch (const std::exception& e) {
        if (state)
            state->showMessage(QStringLiteral("Impossible de supprimer la catégorie : ") +
                               displayTextOf(e));
        co_return;
    }
    if (!state) co_return;
    QCoro::Task<> reloading = state->loadCategories();
    co_await reloading;
    if (!state) co_return;
    // The category's budgets went with it on the server.
    QCoro::Task<> budgets = state->loadBudgets();  // reports its own failure
    co_await budgets;
}
}  // namespace

QStringList allCategories(const HomePageState& state) {
    QStringList names;
    names.reserve(int(builtInCategories.size() + state.customCategories().size()));
    for (QStringView name : builtInCategories) names.append(name.toString());
    // The built-in names are already in the list, so a user's category with the same spelling adds
    // no second entry and theirs keep the front places.
    for (const CustomCategory& category : state.customCategories())
        if (!names.contains(category.name)) names.append(category.name);
    return names;
}

// Guards are taken at once, while the state is certainly alive: the operations check them after
// every wait, since the home screen may be left meanwhile.
QCoro::Task<bool> addCustomCategory(HomePageState& state, QString name) {
    return addCategory(QPointer<HomePageState>(&state), std::move(name));
}

QCoro::Task<> deleteCustomCategory(HomePageState& state, CustomCategory category) {
    return deleteCategory(QPointer<HomePageState>(&state), std::move(category));
}

}  // namespace mivelo
