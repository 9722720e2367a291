// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
#include "app/api/records.h"

#include <QCoroTask>
#include <QString>
#include <QStringList>

namespace mivelo {

class HomePageState;

// Every category name a user can choose: the four built-in names in their order, then the user's
// own in list order, each name once (first place kept, comparison exact).
QStringList allCategories(const HomePageState& state);

// Creates the user's category `name` (trimmed) on the server and reloads the categories. Refuses,
// without asking the server, a name that any offered name already has in another letter case.
// Reports through the home screen's message bar; never fails. True once the server created it.
QCoro::Task<bool> addCustomCategory(HomePageState& state, QString name);

// After the user's confirmation, deletes the category on the server and reloads the categories,
// then the budgets (the server deletes the category's with it).
// A category without id is ignored. Reports a failure through the message bar; never fails.
QCoro::Task<> deleteCustomCategory(HomePageState& state, CustomCategory category);

}  // namespace mivelo
