// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
#include "app/imports/import_preview_sheet.h"
#include "app/imports/statement_files.h"

#include <QCoroTask>
#include <QPointer>
#include <QString>
#include <optional>

class QFileDialog;
class QWidget;

namespace mivelo {

class HomePageState;

// The title and the filter of the dialog in which a person picks a statement.
QString statementDialogTitle();
QString statementDialogFilter();

// Asks for a statement file in a dialog opened with open() (nothing waits inside), in the
// person's downloads folder. Completes with the chosen path, or none when the dialog was left or
// `parent` went first. The dialog is a child of `parent` named "statementFileDialog".
QCoro::Task<std::optional<QString>> askForStatementFile(QWidget* parent);

// What the statement's preview needs, from the home state: the person's accounts and categories,
// the titles of the lines a recurring match can point at, and, after an import or its undo, the
// lists loaded again while the state is there. `bankAccountId` empty: the sheet asks for it.
ImportSetup statementImportSetup(HomePageState& state, StatementFile file,
                                 std::optional<QString> bankAccountId);

// The statements imported into the account, with their undo; completes once the list is closed.
QCoro::Task<> showAccountImports(QWidget* over, HomePageState& state, BankAccount account);

}  // namespace mivelo
