// SPDX-License-Identifier: GPL-3.0-or-later
// Accounts and transfers through their operations on the home screen's state over the stub server:
// the requests and their bodies in key order, the confirmation, the reloads and every message; and
// the transfer sheet's form feeding the operations, from the typed text to the body that leaves.
#include "app/api/api_client.h"
#include "app/banks/bank_operations.h"
#include "app/banks/transfer_form.h"
#include "app/budget/home_page_state.h"
#include "tests/support/scripted_home_ui.h"
#include "tests/support/signed_in_stub.h"
#include "tests/support/stub_http_server.h"
#include "tests/support/task_runner.h"

#include <QTest>

// Drives account and transfer operations against a local HTTP stub and compares what leaves, and
// what the user is told, with exact expected text. A test loads a signed-in home state from queued
// replies, runs one operation to its end, then reads the requests from the stub and the messages,
// questions and sheets from the scripted UI. Stub and UI recorder are shared by the whole class,
// so both are set up afresh before each test. The two types are registered as metatypes because
// the data tables store them in QVariant columns.
Q_DECLARE_METATYPE(mivelo::BankAccount)
Q_DECLARE_METATYPE(mivelo::TransferDraft)

using namespace mivelo;
using namespace mivelo::test;

namespace {

// "Virement" has id 6, which is the category_id expected in the bodies of transfers to or from a
// person.
const QByteArray kCategories = R"([{"id":"2","name":"Alimentation"},{"id":"6","name":"Virement"}])";
// Account 1 has a current balance (1200) unlike its initial balance (1850), so a test can tell
// which of the two was kept or sent.
const QByteArray kThreeBanks =
    R"([{"id":"1","name":"Courant","bank_name":"Banque Verte","current_balance":1200,"initial_balance":1850},)"
    R"({"id":"2","name":"Livret","bank_name":"","current_balance":300,"initial_balance":0},)"
    R"({"id":"3","name":"Joint","bank_name":"Caisse du Port","current_balance":80,"initial_balance":0}])";
// Transfer date of every draft and form here. It differs from the state's clock, so "2025-03-07"
// in a body can only have come from the draft.
const QDate kDay(2025, 3, 7);

// Builds a draft dated kDay. The account ids are optional so that a row can leave one out, and the
// note is empty unless given.
TransferDraft draft(QString kind, std::optional<QString> source, std::optional<QString> destination,
                    QString person, Money amount, QString note = {}) {
    return TransferDraft(std::move(kind), std::move(source), std::move(destination),
                         std::move(person), amount, kDay, std::move(note));
}

}  // namespace

class TestBankOperations : public QObject, protected SignedInStub {
    Q_OBJECT
    ScriptedHomeUi ui;
    // Clock handed to the state, fixed so that nothing depends on the day the tests run.
    const QDateTime now{QDate(2026, 12, 15), QTime(10, 0)};

    // A state loaded with the categories and the given accounts; nothing requested since.
    ScriptedHome loadedState(QByteArray banks = kThreeBanks, QByteArray categories = kCategories) {
        // Replies are handed out in the order they are queued, so these three must follow the
        // order in which the load asks: categories, transactions, accounts. Swapping two would
        // feed one list's JSON to another.
        stub->enqueue(StubReply::json(200, categories));
        stub->enqueue(StubReply::json(200, "[]"));
        stub->enqueue(StubReply::json(200, banks));
        // The state writes to the same ui object the tests read. The clock lambda captures this,
        // which is fine because the test object outlives the states its methods create.
        ScriptedHome home(*api, ui, [this] { return now; });
        run(home->loadAll());
        // Forgets the traffic and messages of the initial load, so that calls() and ui.shown hold
        // only what the tested operation causes.
        stub->clear();
        ui.shown.clear();
        return home;
    }
    // Requests as "METHOD path" in the order received, so one comparison checks the number, the
    // kind and the order of the calls.
    QStringList calls() const {
        QStringList list;
        for (const auto& r : stub->requests())
            list.append(QString::fromUtf8(r.method + " " + r.path));
        return list;
    }
    // The five requests of a complete reload, in order. Deleting an account and saving a transfer
    // trigger it; saving an account asks only for the accounts.
    static QStringList fullReload() {
        return {"GET /api/categories", "GET /api/transactions", "GET /api/banks",
                "GET /api/recurring", "GET /api/budgets"};
    }

private slots:
    // Qt Test runs this before each test function and each data row, on the same object. Assigning
    // a fresh ui drops the answer, questions, messages and sheets left by the previous row.
    void init() {
        QVERIFY(signIn());
        ui = ScriptedHomeUi();
    }
    // Runs after each test or row, even a failed one, so the next one signs in anew.
    void cleanup() { signOff(); }

    // ---- accounts ----

    void saveBankSendsTheBodyInKeyOrder_data() {
        QTest::addColumn<BankAccount>("account");
        QTest::addColumn<QString>("call");
        QTest::addColumn<QByteArray>("body");
        // Without an id the account is created with POST; with one it is updated with PUT on that
        // id. A missing IBAN leaves the member out instead of sending null, while an empty bank
        // name is still sent.
        QTest::newRow("new, only a name: no iban member")
            << BankAccount(std::nullopt, std::nullopt, "Épargne", "", std::nullopt, Money())
            << "POST /api/banks"
            << QByteArray(R"({"name":"Épargne","bank_name":"","initial_balance":0.0})");
        QTest::newRow("new with an IBAN")
            << BankAccount(std::nullopt, std::nullopt, "Courant", "Banque Verte",
                           QString("FR76 3000"), Money())
            << "POST /api/banks"
            << QByteArray(
                   R"({"name":"Courant","bank_name":"Banque Verte","initial_balance":0.0,"iban":"FR76 3000"})");
        // The 300 euros are the current balance and do not leave: the body carries only
        // initial_balance, here still 0.0.
        QTest::newRow("edited, IBAN cleared: no iban member")
            << BankAccount(QString("2"), std::nullopt, "Livret A", "", std::nullopt, 300_eur)
            << "PUT /api/banks/2"
            << QByteArray(R"({"name":"Livret A","bank_name":"","initial_balance":0.0})");
        // An account opened elsewhere with money on it keeps that opening balance.
        BankAccount opened(QString("1"), std::nullopt, "Courant", "Banque Verte", std::nullopt,
                           1200_eur);
        // Current balance 1200, opening balance 1850: the body must hold 1850.0. Sending the
        // current balance, or zero, would overwrite the opening balance on a simple rename.
        opened.initialBalance = 1850_eur;
        QTest::newRow("edited, opening balance kept")
            << opened << "PUT /api/banks/1"
            << QByteArray(
                   R"({"name":"Courant","bank_name":"Banque Verte","initial_balance":1850.0})");
    }
    // Compares raw bytes, so member order and number format (0.0, not 0) count as much as the
    // values.
    void saveBankSendsTheBodyInKeyOrder() {
        QFETCH(BankAccount, account);
        QFETCH(QString, call);
        QFETCH(QByteArray, body);
        auto home = loadedState();
        // The first reply answers the save, the second the reload of the accounts. The second list
        // has a single account, so the count of 1 below, down from 3, shows that the state took in
        // the reloaded list.
        stub->enqueue(StubReply::json(201, R"({"id":"9"})"));
        stub->enqueue(StubReply::json(200, R"([{"id":"9","name":"Épargne"}])"));
        QVERIFY(run(home.bankOps->saveBank(account)).ok());
        // Only the accounts are reloaded.
        QCOMPARE(calls(), (QStringList{call, "GET /api/banks"}));
        QCOMPARE(stub->requests().first().body, body);
        QCOMPARE(home->banks().size(), size_t(1));
        QCOMPARE(ui.shown, QStringList{"Compte bancaire enregistré."});
    }

    // The success is said first, so that a reload that fails has the last word on the bar.
    void aFailedReloadIsTheLastMessage() {
        auto home = loadedState();
        stub->enqueue(StubReply::json(201, R"({"id":"9"})"));
        stub->enqueue(StubReply::json(500, R"({"error":"Base indisponible"})"));
        BankAccount fresh(std::nullopt, std::nullopt, "Épargne", "Banque Verte", std::nullopt,
                          Money());
        // The save itself succeeded, so the operation reports success although the reload after it
        // failed. A sheet waiting on it can close.
        QVERIFY(run(home.bankOps->saveBank(fresh)).ok());
        QCOMPARE(ui.shown,
                 (QStringList{"Compte bancaire enregistré.",
                              "Impossible de charger les banques : Exception: Base indisponible"}));
    }

    // The two balances are loaded into separate fields; equal values would hide a mix-up between
    // them.
    void loadedAccountsKeepTheirOpeningBalance() {
        auto home = loadedState();
        QCOMPARE(home->banks()[0].balance, 1200_eur);
        QCOMPARE(home->banks()[0].initialBalance, 1850_eur);
    }

    // A refused save is reported twice: as a message for the user and as a failure for the caller.
    // No reload follows, since nothing changed on the server.
    void saveBankFailureIsShownAndThrown() {
        auto home = loadedState();
        stub->enqueue(StubReply::json(400, R"({"error":"Nom trop long"})"));
        const auto outcome = run(home.bankOps->saveBank(
            BankAccount(std::nullopt, std::nullopt, "X", "", std::nullopt, Money())));
        QVERIFY(!outcome.ok());
        QCOMPARE(calls(), QStringList{"POST /api/banks"});
        QCOMPARE(
            ui.shown,
            QStringList{"Erreur lors de l’enregistrement du compte : Exception: Nom trop long"});
    }

    void deleteBankAsksFirst() {
        auto home = loadedState();
        // A copy, because the same account is used again after the state's list may have been
        // replaced by a reload.
        const BankAccount courant = home->banks()[0];
        // The scripted UI declines the confirmation. That counts as a normal end, not a failure:
        // no request and no message.
        ui.answer = false;
        QVERIFY(run(home.bankOps->deleteBank(courant)).ok());
        QCOMPARE(
            ui.questions,
            QStringList{
                "Supprimer le compte bancaire ? | Les transactions resteront dans l’application, "
                "mais ne seront plus rattachées à « Courant ». | Supprimer"});
        QVERIFY(stub->requests().isEmpty());
        QVERIFY(ui.shown.isEmpty());

        // Yes: the deletion, then everything reloaded, then the message.
        ui.answer = true;
        // No reply is queued for the deletion or the reloads, so this relies on the stub's answer
        // to unqueued requests being accepted as success.
        QVERIFY(run(home.bankOps->deleteBank(courant)).ok());
        QCOMPARE(calls(), QStringList{"DELETE /api/banks/1"} + fullReload());
        QCOMPARE(ui.shown, QStringList{"Compte bancaire supprimé."});

        // An account without id is not asked about.
        ui.questions.clear();
        stub->clear();
        QVERIFY(run(home.bankOps->deleteBank(BankAccount())).ok());
        QVERIFY(ui.questions.isEmpty());
        QVERIFY(stub->requests().isEmpty());
    }

    // Unlike a failed save, a failed deletion ends normally for the caller: the message is the
    // only report. The list keeps its three accounts and no reload is sent.
    void deleteBankFailureChangesNothing() {
        auto home = loadedState();
        stub->enqueue(StubReply::json(404, R"({"error":"Compte introuvable."})"));
        QVERIFY(run(home.bankOps->deleteBank(home->banks()[1])).ok());
        QCOMPARE(calls(), QStringList{"DELETE /api/banks/2"});
        QCOMPARE(ui.shown,
                 QStringList{
                     "Erreur lors de la suppression du compte : Exception: Compte introuvable."});
        QCOMPARE(home->banks().size(), size_t(3));
    }

    void transferAsksForAnAccountFirst() {
        // With no account to transfer from, the user gets the message and then the sheet for a new
        // account instead of the transfer sheet.
        auto none = loadedState("[]");
        QVERIFY(run(none.bankOps->showTransferSheet()).ok());
        QCOMPARE(ui.shown, QStringList{"Ajoutez d’abord au moins un compte bancaire."});
        QCOMPARE(ui.sheets, QStringList{"bank: new"});

        // Assigned in place, so the first state's reference to ui stays valid while the recorded
        // messages and sheets start empty for the second case.
        ui = ScriptedHomeUi();
        auto some = loadedState();
        QVERIFY(run(some.bankOps->showTransferSheet()).ok());
        QCOMPARE(ui.sheets, QStringList{"transfer"});
        QVERIFY(ui.shown.isEmpty());
        QVERIFY(run(some.bankOps->showBankSheet(some->banks()[2])).ok());
        QCOMPARE(ui.sheets.last(), QString("bank: Joint"));
    }

    // ---- transfers: the home state's checks and bodies ----

    void saveTransferRefusesBeforeSending_data() {
        // Each row has one fault in an otherwise complete draft, so the message expected is that
        // of the check concerned. Transfers between own accounts need both ids, and different
        // ones; those with a person need one id and a name.
        QTest::addColumn<TransferDraft>("draft");
        QTest::addColumn<QString>("message");
        QTest::newRow("zero amount") << draft("bank", "1", "2", "", 0_eur) << "Montant invalide.";
        QTest::newRow("negative amount")
            << draft("person_out", "1", "2", "Jean", -3_eur) << "Montant invalide.";
        // One cent below zero, the smallest negative amount, guards against a check that rounds to
        // whole euros first.
        QTest::newRow("a cent below zero")
            << draft("bank", "1", "2", "", -0.01_eur) << "Montant invalide.";
        QTest::newRow("bank without source") << draft("bank", std::nullopt, "2", "", 5_eur)
                                             << "Sélectionnez les deux comptes bancaires.";
        QTest::newRow("bank, same account")
            << draft("bank", "1", "1", "", 5_eur) << "Les deux comptes doivent être différents.";
        // The destination is filled in, yet does not help: money sent to a person is debited from
        // the source account. The next row is the mirror case, where only the destination counts.
        QTest::newRow("out without source") << draft("person_out", std::nullopt, "2", "Jean", 5_eur)
                                            << "Sélectionnez le compte à débiter.";
        QTest::newRow("in without destination")
            << draft("person_in", "1", std::nullopt, "Jean", 5_eur)
            << "Sélectionnez le compte à créditer.";
        QTest::newRow("blank person")
            << draft("person_in", "1", "2", "   ", 5_eur) << "Indiquez le nom de la personne.";
    }
    // The refusal reaches the caller as a failure with the message as its text, and nothing is
    // sent.
    void saveTransferRefusesBeforeSending() {
        QFETCH(TransferDraft, draft);
        QFETCH(QString, message);
        auto home = loadedState();
        const auto outcome = run(home.bankOps->saveTransfer(draft));
        QCOMPARE(outcome.failureText(), "Exception: " + message);
        QVERIFY(stub->requests().isEmpty());
        QVERIFY(ui.shown.isEmpty());  // the sheet caught it before; nothing shown twice
    }

    void saveTransferBodies_data() {
        QTest::addColumn<TransferDraft>("draft");
        QTest::addColumn<QString>("call");
        QTest::addColumn<QByteArray>("body");
        // Only this kind goes to /api/transfers with both accounts. The person's name is dropped
        // and the note is trimmed from "  Vacances " to "Vacances".
        QTest::newRow("between own accounts")
            << draft("bank", "1", "3", "ignored", 25.5_eur, "  Vacances ") << "POST /api/transfers"
            << QByteArray(
                   R"({"transfer_type":"bank_to_bank","source_bank_account_id":"1","destination_bank_account_id":"3",)"
                   R"("amount":25.5,"transfer_date":"2025-03-07","description":"Vacances"})");
        // A note that is empty once trimmed is sent as an explicit null; the member is not left
        // out. The whole amount 40 is written 40.0.
        QTest::newRow("a note of spaces is null")
            << draft("bank", "2", "1", "", 40_eur, "   ") << "POST /api/transfers"
            << QByteArray(
                   R"({"transfer_type":"bank_to_bank","source_bank_account_id":"2","destination_bank_account_id":"1",)"
                   R"("amount":40.0,"transfer_date":"2025-03-07","description":null})");
        // A transfer with a person becomes an ordinary transaction on one account. Here the source
        // "1" is kept, the destination "3" and the note are dropped, and " Jean " is trimmed
        // before it enters the title.
        QTest::newRow("to a person: no note, source account")
            << draft("person_out", "1", "3", " Jean ", 12_eur, "Cadeau") << "POST /api/transactions"
            << QByteArray(
                   R"({"title":"Virement vers Jean","category_id":"6","amount":12.0,"is_income":false,)"
                   R"("transaction_date":"2025-03-07","bank_account_id":"1"})");
        // Money received flips is_income to true and takes the destination account "3" instead of
        // the source. The amount stays positive in both directions.
        QTest::newRow("from a person: destination account")
            << draft("person_in", "1", "3", "Léa", 60.25_eur, "Loyer") << "POST /api/transactions"
            << QByteArray(
                   R"({"title":"Virement reçu de Léa","category_id":"6","amount":60.25,"is_income":true,)"
                   R"("transaction_date":"2025-03-07","bank_account_id":"3"})");
    }
    // The body is compared byte for byte, and the transfer must be followed by a full reload, as
    // it changes both transactions and balances.
    void saveTransferBodies() {
        QFETCH(TransferDraft, draft);
        QFETCH(QString, call);
        QFETCH(QByteArray, body);
        auto home = loadedState();
        QVERIFY(run(home.bankOps->saveTransfer(draft)).ok());
        QCOMPARE(calls(), QStringList{call} + fullReload());
        QCOMPARE(stub->requests().first().body, body);
        QCOMPARE(ui.shown, QStringList{"Virement enregistré."});
    }

    // Without a matching category the transfer still goes out, with a null category_id, rather
    // than being refused.
    void personTransferWithoutTheServersCategory() {
        // Only the exact name counts: "virement" in another case is not the transfer category.
        auto home = loadedState(kThreeBanks, R"([{"id":"8","name":"virement"}])");
        QVERIFY(run(home.bankOps->saveTransfer(draft("person_out", "1", "2", "Jean", 5_eur))).ok());
        QVERIFY(stub->requests().first().body.contains(R"("category_id":null)"));
    }

    // Once the request has left, a failure is both shown and thrown. This differs from the checks
    // made before sending, which only throw.
    void saveTransferFailureIsShownAndThrown() {
        auto home = loadedState();
        stub->enqueue(StubReply::json(404, R"({"error":"Compte bancaire introuvable."})"));
        const auto outcome = run(home.bankOps->saveTransfer(draft("bank", "1", "2", "", 5_eur)));
        QVERIFY(!outcome.ok());
        QCOMPARE(calls(), QStringList{"POST /api/transfers"});
        QCOMPARE(ui.shown,
                 QStringList{"Erreur lors du virement : Exception: Compte bancaire introuvable."});
    }

    // ---- from the sheet's form to the server ----

    void formToServer_data() {
        // The columns are what the user has: the number of accounts loaded, the kind, and the
        // texts as typed. The account choice is left to the form's defaults in every row.
        QTest::addColumn<int>("accounts");
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("person");
        QTest::addColumn<QString>("amount");
        QTest::addColumn<QString>("note");
        QTest::addColumn<QString>("refusal");  // the sheet's message, or empty
        QTest::addColumn<QByteArray>("sent");  // a part of the body that must leave
        // The form refuses this itself, in its own words: the state's message for identical
        // accounts reads differently.
        QTest::newRow("one account: own transfer refused")
            << 1 << "bank"
            << ""
            << "10"
            << ""
            << "Choisissez deux banques différentes." << QByteArray();
        QTest::newRow("one account: to a person") << 1 << "person_out"
                                                  << "Jean"
                                                  << "10"
                                                  << ""
                                                  << "" << QByteArray(R"("bank_account_id":"1")");
        // With a single account, that account serves as the destination too; with three, the
        // default destination is the second, as the last row shows.
        QTest::newRow("one account: from a person") << 1 << "person_in"
                                                    << "Jean"
                                                    << "10"
                                                    << ""
                                                    << "" << QByteArray(R"("bank_account_id":"1")");
        QTest::newRow("three accounts: first to second")
            << 3 << "bank"
            << ""
            << "10"
            << ""
            << ""
            << QByteArray(R"("source_bank_account_id":"1","destination_bank_account_id":"2")");
        QTest::newRow("25,5 sends 25.5") << 3 << "bank"
                                         << ""
                                         << "25,5"
                                         << ""
                                         << "" << QByteArray(R"("amount":25.5,)");
        // In binary floating point 0.29 * 100 falls just under 29, so cutting off the decimals
        // would send 0.28. The amount must be rounded to cents.
        QTest::newRow("0,29 sends 0.29") << 3 << "bank"
                                         << ""
                                         << "0,29"
                                         << ""
                                         << "" << QByteArray(R"("amount":0.29,)");
        // Half a cent rounds up. The double nearest to 2.675 lies slightly below it, so rounding
        // its exact value would give 2.67.
        QTest::newRow("2,675 sends 2.68") << 3 << "bank"
                                          << ""
                                          << "2,675"
                                          << ""
                                          << "" << QByteArray(R"("amount":2.68,)");
        QTest::newRow("0,00 refused") << 3 << "bank"
                                      << ""
                                      << "0,00"
                                      << ""
                                      << "Montant invalide." << QByteArray();
        // Above zero as typed, but 0.4 cent rounds to no cents at all, so it is refused like 0,00.
        QTest::newRow("0,004 refused") << 3 << "bank"
                                       << ""
                                       << "0,004"
                                       << ""
                                       << "Montant invalide." << QByteArray();
        // One cent over the limit, so a check made on whole euros would let it through.
        QTest::newRow("beyond one billion refused") << 3 << "bank"
                                                    << ""
                                                    << "1000000000,01"
                                                    << ""
                                                    << "Montant invalide." << QByteArray();
        // A space between the thousands is not accepted; the text is refused rather than read as 1
        // or 1000.
        QTest::newRow("unreadable amount") << 3 << "person_out"
                                           << "Jean"
                                           << "1 000"
                                           << ""
                                           << "Montant invalide." << QByteArray();
        QTest::newRow("name trimmed") << 3 << "person_out"
                                      << "  Jean  "
                                      << "5"
                                      << ""
                                      << "" << QByteArray(R"("title":"Virement vers Jean",)");
        QTest::newRow("blank name refused") << 3 << "person_in"
                                            << "  "
                                            << "5"
                                            << ""
                                            << "Indiquez le nom de la personne." << QByteArray();
        QTest::newRow("note of spaces is null") << 3 << "bank"
                                                << ""
                                                << "5"
                                                << "   "
                                                << "" << QByteArray(R"("description":null)");
        // The closing brace is part of the expected text: it shows that bank_account_id is the
        // last member and that no description follows it.
        QTest::newRow("person kinds send no note")
            << 3 << "person_in"
            << "Léa"
            << "5"
            << "Loyer"
            << "" << QByteArray(R"("transaction_date":"2025-03-07","bank_account_id":"2"})");
    }
    void formToServer() {
        QFETCH(int, accounts);
        QFETCH(QString, kind);
        QFETCH(QString, person);
        QFETCH(QString, amount);
        QFETCH(QString, note);
        QFETCH(QString, refusal);
        QFETCH(QByteArray, sent);
        // The single account comes without bank name or balances, so loading must cope with those
        // members being absent.
        auto home = loadedState(accounts == 1 ? QByteArray(R"([{"id":"1","name":"Courant"}])")
                                              : kThreeBanks);
        TransferForm form(home->banks(), kDay);
        QCOMPARE(form.selectedDate, kDay);
        form.kind = kind;
        form.personText = person;
        form.amountText = amount;
        form.description = note;
        const std::variant<TransferDraft, QString> submission = form.submission();
        // A refused form yields a message instead of a draft, so there is nothing to pass on and
        // the row ends here. std::get throws if the other alternative is held, which fails the
        // test.
        if (!refusal.isEmpty()) {
            QCOMPARE(std::get<QString>(submission), refusal);
            return;
        }
        // A reference into submission, which therefore has to live until the save has finished.
        const TransferDraft& made = std::get<TransferDraft>(submission);
        QCOMPARE(made.description, note);  // as typed, for the state to trim
        QVERIFY(run(home.bankOps->saveTransfer(made)).ok());
        const QByteArray body = stub->requests().first().body;
        QVERIFY2(body.contains(sent), body.constData());
        // The description member is present for transfers between own accounts, even as null, and
        // absent for both person kinds.
        QCOMPARE(body.contains("description"), kind == "bank");
    }

    // The state goes away while the server answers: nothing is touched, nothing is said, nothing
    // reloaded; a refused save still fails for the sheet that sent it.
    void lateRepliesAfterTheStateIsGone_data() {
        // The operation is 0 for saving an account, 1 for deleting one and 2 for a transfer; each
        // runs once with a success and once with an error.
        QTest::addColumn<int>("operation");
        QTest::addColumn<int>("status");
        QTest::newRow("save account") << 0 << 201;
        QTest::newRow("save account, refused") << 0 << 500;
        QTest::newRow("delete account") << 1 << 200;
        QTest::newRow("delete account, refused") << 1 << 500;
        QTest::newRow("transfer") << 2 << 201;
        QTest::newRow("transfer, refused") << 2 << 500;
    }
    void lateRepliesAfterTheStateIsGone() {
        QFETCH(int, operation);
        QFETCH(int, status);
        auto home = loadedState();
        StubReply slow =
            StubReply::json(status, status < 300 ? R"({"id":"9"})" : R"({"error":"Panne"})");
        // The delay leaves time to destroy the state between the arrival of the request and its
        // answer.
        slow.delayMs = 300;
        stub->enqueue(slow);
        // Lets the deletion pass its confirmation; otherwise it would send no request to wait for.
        ui.answer = true;
        // Copied, since the list it comes from goes away with the state.
        const BankAccount courant = home->banks()[0];
        QCoro::Task<> pending =
            operation == 0   ? home.bankOps->saveBank(courant)
            : operation == 1 ? home.bankOps->deleteBank(courant)
                             : home.bankOps->saveTransfer(draft("bank", "1", "2", "", 5_eur));
        // Waits until the server has the request. Destroying the state earlier would test an
        // operation cut off before sending, not a late reply.
        QTRY_COMPARE(stub->requests().size(), qsizetype(1));
        home.reset();
        const auto outcome = run(std::move(pending));
        // Deletion ends normally whatever the status, as it never throws a server error to its
        // caller. The saves fail on 500, so their sheet can still react.
        QCOMPARE(outcome.ok(), status < 300 || operation == 1);
        // Still the one request: a success must not start a reload on a state that no longer
        // exists.
        QCOMPARE(stub->requests().size(), qsizetype(1));
        QVERIFY2(ui.shown.isEmpty(), qPrintable(ui.shown.join(" / ")));
    }
};

// Runs the tests with a QCoreApplication: network replies need an event loop but no display. The
// moc file is included after the class because Q_OBJECT is used in a .cpp file.
QTEST_GUILESS_MAIN(TestBankOperations)
#include "tst_bank_operations.moc"
