// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/banks/statement_import.h"

#include "app/budget/custom_categories.h"
#include "app/budget/home_page_state.h"
#include "app/common/errors.h"
#include "app/imports/import_history_dialog.h"
#include "app/ui/await_signal.h"

#include <QFileDialog>
#include <QStandardPaths>

namespace mivelo {

namespace {

// After an import or its undo: the lines and the balances again. A failure waits behind the
// import's message, which holds its undo.
QCoro::Task<> reloadAfterImport(QPointer<HomePageState> state) {
    if (!state) co_return;
    try {
        co_await state->loadTransactions();
        if (!state) co_return;
        co_await state->loadBanks();
    } catch (const std::exception& e) {
        if (state)
            state->ui().queueMessage(QStringLiteral("Impossible de charger les données : ") +
                                     displayTextOf(e));
    }
}

QCoro::Task<std::optional<QString>> chosenPath(QPointer<QFileDialog> dialog) {
    // The dialog deletes itself once closed: a path when it was accepted, nothing otherwise.
    const QString path = co_await ui::SignalOrDestroyed<QFileDialog, const QString&>(
        dialog.data(), &QFileDialog::fileSelected, QString());
    if (path.isEmpty()) co_return std::nullopt;
    co_return path;
}

QCoro::Task<> nothingToShow() { co_return; }

}  // namespace

QString statementDialogTitle() { return QStringLiteral("Importer un relevé"); }

QString statementDialogFilter() {
    return QStringLiteral(
        "Relevés bancaires (*.ofx *.qfx *.qif *.csv *.txt);;Tous les fichiers (*)");
}

QCoro::Task<std::optional<QString>> askForStatementFile(QWidget* parent) {
    auto* dialog =
        new QFileDialog(parent, statementDialogTitle(),
                        QStandardPaths::writableLocation(QStandardPaths::DownloadLocation),
                        statementDialogFilter());
    dialog->setObjectName(QStringLiteral("statementFileDialog"));
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setAcceptMode(QFileDialog::AcceptOpen);
    dialog->setFileMode(QFileDialog::ExistingFile);
    dialog->resize(780, 520);  // room for long names of downloaded statements
    dialog->open();
    return chosenPath(dialog);
}

ImportSetup statementImportSetup(HomePageState& state, StatementFile file,
                                 std::optional<QString> bankAccountId) {
    ImportSetup setup;
    setup.bankAccountId = bankAccountId.value_or(QString());
    setup.fileName = std::move(file.fileName);
    setup.content = std::move(file.content);
    setup.accounts = state.banks();
    setup.categories = allCategories(state);
    // A recurring match points at a line the server generated for a recurring item.
    const TransactionList& lines = state.transactions();
    for (size_t i = 0; i < lines.size(); ++i) {
        const Transaction line = lines[i];
        if (line.recurringId && line.id) setup.transactionTitles.insert(*line.id, line.title);
    }
    setup.changed = [state = QPointer<HomePageState>(&state)] {
        QCoro::Task<> reloading = reloadAfterImport(state);  // reports its own failure
    };
    return setup;
}

QCoro::Task<> showAccountImports(QWidget* over, HomePageState& state, BankAccount account) {
    if (!account.id) return nothingToShow();
    std::function<void()> changed = [guard = QPointer<HomePageState>(&state)] {
        QCoro::Task<> reloading = reloadAfterImport(guard);
    };
    return showImportHistory(over, state.api(), *account.id, account.name, std::move(changed));
}

}  // namespace mivelo
