// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/banks/bank_operations.h"

#include "app/api/api_client.h"
#include "app/api/request_bodies.h"
#include "app/banks/transfer_form.h"
#include "app/common/errors.h"

#include <QPointer>
#include <utility>

namespace mivelo {

namespace {
// A sheet's save goes through the operations while they exist. Plain functions, so that the
// pointer lives in the coroutine's frame and not in a lambda the sheet may drop meanwhile.
QCoro::Task<> saveBankThrough(QPointer<BankOperations> operations, BankAccount bank) {
    if (!operations) throw AppException(QStringLiteral("L’écran d’accueil a été fermé."));
    QCoro::Task<> saving = operations->saveBank(std::move(bank));
    co_await saving;
}

QCoro::Task<> saveTransferThrough(QPointer<BankOperations> operations, TransferDraft draft) {
    if (!operations) throw AppException(QStringLiteral("L’écran d’accueil a été fermé."));
    QCoro::Task<> saving = operations->saveTransfer(std::move(draft));
    co_await saving;
}
}  // namespace

BankOperations::BankOperations(HomePageState& state, BankSheets& sheets)
    : QObject(&state), state_(&state), sheets_(&sheets) {
    state.setTransferCopier(this);
}

QCoro::Task<> BankOperations::showBankSheet(std::optional<BankAccount> bank) {
    BankSheets::SaveBank onSave = [operations = QPointer<BankOperations>(this)](BankAccount saved) {
        return saveBankThrough(operations, std::move(saved));
    };
    QCoro::Task<> sheet = sheets_->openBankSheet(std::move(bank), std::move(onSave));
    co_await sheet;
}

QCoro::Task<> BankOperations::saveBank(BankAccount bank) {
    QPointer<BankOperations> self(this);
    // The account keeps the balance it was opened with: the server would otherwise start it again
    // from that figure. Accounts opened here always start at zero.
    const JsonBody body =
        bankBody(bank.name, bank.bankName, bank.id ? bank.initialBalance : Money(), bank.iban);
    try {
        QCoro::Task<Json> sending =
            bank.id ? state_->api().updateBank(*bank.id, body) : state_->api().createBank(body);
        co_await sending;
    } catch (const std::exception& e) {
        if (self)
            state_->showMessage(QStringLiteral("Erreur lors de l’enregistrement du compte : ") +
                                displayTextOf(e));
        throw;
    }
    if (!self) co_return;
    // Said before the reload, whose own failure then replaces it: the person never reads a success
    // over balances that could not be reloaded.
    state_->showMessage(QStringLiteral("Compte bancaire enregistré."));
    co_await state_->loadBanks();  // reports its own failure
}

QCoro::Task<> BankOperations::deleteBank(BankAccount bank) {
    if (!bank.id) co_return;
    QPointer<BankOperations> self(this);
    const QString text =
        QStringLiteral(
            "Les transactions resteront dans l’application, mais ne seront plus rattachées à « ") +
        bank.name + QStringLiteral(" ».");
    QCoro::Task<bool> asking = state_->ui().confirm(
        QStringLiteral("Supprimer le compte bancaire ?"), text, QStringLiteral("Supprimer"), true);
    const bool confirmed = co_await asking;
    if (!self || !confirmed) co_return;
    try {
        QCoro::Task<Json> deleting = state_->api().deleteBank(*bank.id);
        co_await deleting;
    } catch (const std::exception& e) {
        if (self)
            state_->showMessage(QStringLiteral("Erreur lors de la suppression du compte : ") +
                                displayTextOf(e));
        co_return;
    }
    if (!self) co_return;
    state_->showMessage(QStringLiteral("Compte bancaire supprimé."));
    // Every list: the account's lines lost their link to it on the server.
    co_await state_->loadAll();  // reports its own failures
}

QCoro::Task<> BankOperations::showTransferSheet(std::optional<TransferDraft> filled) {
    if (state_->banks().empty()) {
        state_->showMessage(QStringLiteral("Ajoutez d’abord au moins un compte bancaire."));
        QCoro::Task<> editor = showBankSheet();
        co_await editor;
        co_return;
    }
    BankSheets::SaveTransfer onSave = [operations =
                                           QPointer<BankOperations>(this)](TransferDraft draft) {
        return saveTransferThrough(operations, std::move(draft));
    };
    QCoro::Task<> sheet = sheets_->openTransferSheet(std::move(filled), std::move(onSave));
    co_await sheet;
}

QCoro::Task<> BankOperations::saveTransfer(TransferDraft draft) {
    if (const std::optional<QString> problem = transferDraftError(draft))
        throw AppException(*problem);
    QPointer<BankOperations> self(this);
    try {
        if (draft.kind == transferKind::bank) {
            QCoro::Task<Json> sending = state_->api().createTransfer(transferBody(draft));
            co_await sending;
        } else {
            // Looked up under its exact name: the server's own category of transfers to people.
            const QHash<QString, QString>& ids = state_->categoryIdsByName();
            const auto category = ids.constFind(transferToPersonCategory.toString());
            const std::optional<QString> categoryId =
                category != ids.cend() ? std::optional<QString>(*category) : std::nullopt;
            QCoro::Task<Json> sending =
                state_->api().createTransaction(personTransferBody(draft, categoryId));
            co_await sending;
        }
    } catch (const std::exception& e) {
        if (self)
            state_->showMessage(QStringLiteral("Erreur lors du virement : ") + displayTextOf(e));
        throw;
    }
    if (!self) co_return;
    state_->showMessage(QStringLiteral("Virement enregistré."));
    co_await state_->loadAll();  // reports its own failures: the transfer itself went through
}

TransferDraft BankOperations::transferCopyOf(const Transaction& line) const {
    std::optional<Transaction> outgoing, incoming;
    (line.isIncome ? incoming : outgoing) = line;
    // The other side is the held line of the same transfer in the other direction; without the
    // transfer's id only the line's own side is known.
    const TransactionList& held = state_->transactions();
    for (size_t i = 0; line.transferId && i < held.size(); ++i) {
        if (!held.isTransfer(i) || held.isIncome(i) == line.isIncome) continue;
        const Transaction other = held[i];
        if (other.transferId != line.transferId) continue;
        (other.isIncome ? incoming : outgoing) = other;
        break;
    }
    return transferCopyDraft(outgoing, incoming, state_->banks(), state_->now().date());
}

QCoro::Task<> BankOperations::duplicateTransfer(Transaction line) {
    QCoro::Task<> sheet = showTransferSheet(transferCopyOf(line));
    co_await sheet;
}

}  // namespace mivelo
