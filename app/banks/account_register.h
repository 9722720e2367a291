// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
#include "app/api/records.h"
#include "app/api/transaction_list.h"
#include "app/budget/history_index.h"
#include "app/budget/month_page.h"

#include <QDate>
#include <QString>
#include <span>

namespace mivelo {

class HistoryScreen;
class HomePageState;

// The register of an account: its lines carried out up to `today`, newest first, each with the
// account's balance after it, from the account's opening balance (as the server keeps it: every
// line of the account dated up to today counts, moves between own accounts included). Empty when
// no account has that id.
HistoryIndex accountRegisterIndex(std::span<const BankAccount> banks, const TransactionList& lines,
                                  const QString& bankAccountId, const QDate& today);

// « Tout l’historique du compte »: the account's whole register in the history's grouped list,
// with its own search (the month page's matching), each month's movement in its header, the month
// page's menu on each line; Enter goes to the line's month on the banks page. It closes when the
// account goes.
HistoryScreen* makeAccountRegister(HomePageState& state, const QString& bankAccountId,
                                   MonthPageActions lineActions);

}  // namespace mivelo
