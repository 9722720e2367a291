// SPDX-License-Identifier: GPL-3.0-or-later
// Saving, duplicating and deleting transactions over the stub server: the exact requests and bodies
// sent, the category lookup and on-the-fly creation, what the list and the message bar show after.
#include "app/api/api_client.h"
#include "app/budget/home_page_state.h"
#include "tests/support/in_memory_stores.h"
#include "tests/support/signed_in_stub.h"
#include "tests/support/scripted_home_ui.h"
#include "tests/support/stub_http_server.h"
#include "tests/support/task_runner.h"
#include "tests/support/money_text.h"

#include <QTest>

// Drives HomePageState through its asynchronous save, duplicate and delete operations, with server
// and user interface both scripted. A test first gets a loaded page from loadedState, queues the
// replies for the action in the order the page will ask for them, runs the task to its end, then
// checks the recorded requests, the messages and the lines left in the page. The stub, the ui
// script and the fixed clock are shared by these steps, and init renews the session and the script
// before each run. Transaction is declared a metatype because a data table carries it as a column.
Q_DECLARE_METATYPE(mivelo::Transaction)

using namespace mivelo;
using namespace mivelo::test;

namespace {

// Ids 2 and 4 are what a lookup by name must give back, so an expected body with either of them,
// for a record built without a category id, proves that the lookup took place.
const QByteArray kCategories = R"([{"id":"2","name":"Alimentation"},{"id":"4","name":"Loisirs"}])";

// The record has no id, which makes a save a POST; a test that wants a PUT sets one. The date is 3
// December 2026, inside the month of the fixed clock, and the expected bodies rely on it.
Transaction expense(QString title, QString category, std::optional<QString> categoryId,
                    Money amount) {
    Transaction t;
    t.title = std::move(title);
    t.category = std::move(category);
    t.categoryId = std::move(categoryId);
    t.amount = amount;
    t.transactionDate = QDateTime(QDate(2026, 12, 3), QTime(0, 0));
    return t;
}

// The transfer id goes in with its own quotes, because a null pointer must give a bare JSON null
// and not the text "null". Each line is an expense of 10 dated in the clock's month, so two of
// them make 20 in the month's figures.
QByteArray line(const char* id, const char* title, bool transfer, const char* transferId) {
    const QString text = QString::fromUtf8(
        R"({"id":"%1","title":"%2","amount":10,"is_income":false,"transaction_date":"2026-12-02",)"
        R"("category_name":"Virement","is_transfer":%3,"transfer_id":%4})");
    return text
        .arg(QString::fromUtf8(id), QString::fromUtf8(title), transfer ? "true" : "false",
             transferId ? '"' + QString::fromUtf8(transferId) + '"' : QString("null"))
        .toUtf8();
}
// Two Alimentation lines of the month ("2026-12"): 90 € on the 2nd, then `amount` on the 3rd.
QByteArray twoLines(const char* month, const char* amount) {
    // The first placeholder occurs twice and both are filled with the month. The amount is pasted
    // unquoted, so it must be valid JSON number text such as "22.5".
    const QString text = QString::fromUtf8(
        R"([{"id":"1","title":"Marché","category_name":"Alimentation","category_id":"2",)"
        R"("amount":90,"transaction_date":"%1-02"},)"
        R"({"id":"2","title":"Courses","category_name":"Alimentation","category_id":"2",)"
        R"("amount":%2,"transaction_date":"%1-03"}])");
    return text.arg(QString::fromUtf8(month), QString::fromUtf8(amount)).toUtf8();
}
}  // namespace

// Qt Test runs the private slots as tests, feeds a slot from the one with the same name plus
// _data, and calls init and cleanup around each data row. The helpers above the slots section are
// therefore not run as tests.
class TestTransactionEditing : public QObject, protected SignedInStub {
    Q_OBJECT
    ScriptedHomeUi ui;
    // Decides what "ce mois-ci" means in the warnings and which date a duplicate gets. Moving it
    // to another month would break both, along with the month view checks.
    const QDateTime now{QDate(2026, 12, 15), QTime(10, 0)};

    // A state whose category tables are filled, with nothing else requested yet.
    std::unique_ptr<HomePageState> loadedState(QByteArray transactions = "[]") {
        // Replies are handed out in the order queued, so this must match the page's loading order:
        // categories, then transactions. Swapped, the category table would be filled from
        // transaction lines.
        stub->enqueue(StubReply::json(200, kCategories));
        stub->enqueue(StubReply::json(200, transactions));
        // The page works on the fixture's api and ui, and its clock captures this, so it must not
        // outlive the test. Holding it in a local of the test slot destroys it before cleanup
        // signs off.
        auto home = std::make_unique<HomePageState>(*api, ui, [this] { return now; });
        run(home->loadAll());
        // Forgets the requests of the initial load, so that calls() and requests()[0] start at the
        // action under test.
        stub->clear();
        ui.shown.clear();
        return home;
    }
    // Gives method and path in order of arrival. Comparing the whole list also catches a request
    // too many or a wrong order, which a search for one request would miss.
    QStringList calls() const {
        QStringList list;
        for (const auto& r : stub->requests())
            list.append(QString::fromUtf8(r.method + " " + r.path));
        return list;
    }
    QByteArray bodyOf(const QByteArray& method, const QByteArray& pathPrefix) const {
        for (const auto& r : stub->requests())
            if (r.method == method && r.path.startsWith(pathPrefix)) return r.body;
        return "<none>";
    }

private slots:
    // A fresh script drops messages, questions and the chosen answer left by the previous row;
    // without it a "no" set by one test would cancel a later delete.
    void init() {
        QVERIFY(signIn());
        ui = ScriptedHomeUi();
    }
    void cleanup() { signOff(); }

    // An empty id stands for "no match". The rows fix the matching rule: surrounding spaces and
    // letter case are ignored.
    void categoryIdLookup_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("id");
        QTest::newRow("exact") << "Loisirs"
                               << "4";
        QTest::newRow("spaces around") << "  Loisirs "
                                       << "4";
        QTest::newRow("other case") << "ALIMENTATION"
                                    << "2";
        QTest::newRow("unknown") << "Vacances"
                                 << "";
        QTest::newRow("empty") << ""
                               << "";
    }
    void categoryIdLookup() {
        QFETCH(QString, name);
        QFETCH(QString, id);
        auto home = loadedState();
        // Folds a missing id into an empty string, which compares equal to the empty column of the
        // unknown and empty rows.
        QCOMPARE(home->categoryIdForName(name).value_or(QString()), id);
    }

    // What goes to the server for each kind of record: new or edited, expense or income, category
    // id known, looked up or missing.
    void saveSendsTheBody_data() {
        QTest::addColumn<Transaction>("record");
        QTest::addColumn<QString>("call");
        QTest::addColumn<QByteArray>("body");
        // Ending shared by the rows without a bank account: the key is still sent, with null,
        // rather than left out.
        const QByteArray tail = R"(,"transaction_date":"2026-12-03","bank_account_id":null})";
        Transaction fresh = expense("Courses", "Alimentation", std::nullopt, 12.5_eur);
        QTest::newRow("new expense, id looked up")
            << fresh << "POST /api/transactions"
            << R"({"title":"Courses","category_id":"2","amount":12.5,"is_income":false)" + tail;
        // Id 77 is deliberately not the 4 that Loisirs has in the category table: finding 77 in
        // the body shows that an id already on the record wins over the lookup by name. Setting
        // the record's id is what turns the call into a PUT on that id.
        Transaction edited = expense("Cinéma", "Loisirs", QString("77"), 20_eur);
        edited.id = "42";
        edited.bankAccountId = "5";
        QTest::newRow("edited expense keeps its id")
            << edited << "PUT /api/transactions/42"
            << QByteArray(R"({"title":"Cinéma","category_id":"77","amount":20.0,"is_income":false,)"
                          R"("transaction_date":"2026-12-03","bank_account_id":"5"})");
        // The record carries id 9, yet null is expected. "Revenus" is not in the category table
        // either, and the expected calls hold no category creation, so an income skips the
        // category step altogether.
        Transaction income = expense("Salaire", "Revenus", QString("9"), 2100_eur);
        income.isIncome = true;
        QTest::newRow("income: null category")
            << income << "POST /api/transactions"
            << R"({"title":"Salaire","category_id":null,"amount":2100.0,"is_income":true)" + tail;
        Transaction otherCase = expense("Bus", " loisirs ", std::nullopt, 1.7_eur);
        QTest::newRow("name in another case")
            << otherCase << "POST /api/transactions"
            << R"({"title":"Bus","category_id":"4","amount":1.7,"is_income":false)" + tail;
    }
    void saveSendsTheBody() {
        QFETCH(Transaction, record);
        QFETCH(QString, call);
        QFETCH(QByteArray, body);
        auto home = loadedState();
        QVERIFY(run(home->saveTransaction(record)).ok());
        // The save first, then the whole reload.
        QCOMPARE(calls(),
                 (QStringList{call, "GET /api/categories", "GET /api/transactions",
                              "GET /api/banks", "GET /api/recurring", "GET /api/budgets"}));
        // Compared byte for byte, so the key order and the way amounts are written count too: 20 €
        // has to go out as 20.0.
        QCOMPARE(stub->requests().first().body, body);
        QVERIFY(ui.shown.isEmpty());
    }

    // Once saved and reloaded, an expense that takes its category's budget over is told of, behind
    // whatever the save showed; an income, or an expense that stays under, is not.
    void anOverspendingExpenseIsTold_data() {
        // The excess is the sum of the reloaded lines minus the budget of 100, not something
        // derived from the saved record's own 12 €. With 22 the month holds 90 + 22 = 112, hence
        // 12,00 €; with 40 it holds 130, hence 30,00 €.
        QTest::addColumn<bool>("isIncome");
        QTest::addColumn<QString>("id");  // empty: a new line
        QTest::addColumn<QDate>("date");
        QTest::addColumn<QByteArray>("lines");  // as reloaded
        QTest::addColumn<QStringList>("queued");
        const QDate dec(2026, 12, 3), nov(2026, 11, 3);
        QTest::newRow("over this month")
            << false << "" << dec << twoLines("2026-12", "22")
            << QStringList{"Budget Alimentation dépassé de 12,00 € ce mois-ci"};
        // 90 + 22.5 = 112.5 against November's 100. The clock stands in December, so the message
        // names the month instead of saying "ce mois-ci".
        QTest::newRow("over in another month")
            << false << "" << nov << twoLines("2026-11", "22.5")
            << QStringList{"Budget Alimentation dépassé de 12,50 € en novembre 2026"};
        QTest::newRow("a line changed")
            << false << "50" << dec << twoLines("2026-12", "40")
            << QStringList{"Budget Alimentation dépassé de 30,00 € ce mois-ci"};
        // 90 + 10 is exactly 100: reaching the limit does not count as exceeding it.
        QTest::newRow("all of it, not over")
            << false << "" << dec << twoLines("2026-12", "10") << QStringList();
        // October comes before the start of both budgets, so there is no limit to compare with.
        QTest::newRow("no budget that month")
            << false << "" << QDate(2026, 10, 3) << twoLines("2026-10", "12") << QStringList();
        // An income never warns, even into a budget already over.
        QTest::newRow("an income") << true << "" << dec
                                   << QByteArray(R"([{"id":"1","title":"Marché",)"
                                                 R"("category_name":"Alimentation","amount":130,)"
                                                 R"("transaction_date":"2026-12-02"}])")
                                   << QStringList();
    }
    void anOverspendingExpenseIsTold() {
        QFETCH(bool, isIncome);
        QFETCH(QString, id);
        QFETCH(QDate, date);
        QFETCH(QByteArray, lines);
        QFETCH(QStringList, queued);
        auto home = loadedState();
        Transaction record = expense("Courses", "Alimentation", std::nullopt, 12_eur);
        record.isIncome = isIncome;
        if (!id.isEmpty()) record.id = id;
        record.transactionDate = QDateTime(date, QTime(0, 0));
        // 100 € each month from November on, in two budgets.
        const QByteArray budgets =
            R"([{"id":"7","category_id":"2","category":"Alimentation","amount":100,)"
            R"("start_month":"2026-11","end_month":"2026-11"},)"
            R"({"id":"8","category_id":"2","category":"Alimentation","amount":100,)"
            R"("start_month":"2026-12"}])";
        // Six replies in the order of the requests: the save, then categories, transactions,
        // banks, recurring and budgets. A missing or swapped one would hand the budgets to the
        // wrong request, and the warning would have nothing to compare.
        stub->enqueue(StubReply::json(id.isEmpty() ? 201 : 200, R"({"id":"50"})"));
        stub->enqueue(StubReply::json(200, kCategories));
        stub->enqueue(StubReply::json(200, lines));
        stub->enqueue(StubReply::json(200, "[]"));
        stub->enqueue(StubReply::json(200, "[]"));
        stub->enqueue(StubReply::json(200, budgets));
        QVERIFY(run(home->saveTransaction(record)).ok());
        QCOMPARE(calls().size(), 6);
        // The warning goes to the queue and not to shown, which must stay empty: a successful save
        // has no message of its own.
        QCOMPARE(ui.queued, queued);
        QVERIFY(ui.shown.isEmpty());
    }

    void unknownCategoryIsCreatedFirst() {
        auto home = loadedState();
        // The creation reply, then the category list read again. The transaction's id 9 has to
        // come from that list: categoryThatCannotBeFound shows that the id in the creation reply
        // is not enough.
        stub->enqueue(StubReply::json(201, R"({"id":"9","name":"Vacances"})"));
        stub->enqueue(StubReply::json(
            200, R"([{"id":"2","name":"Alimentation"},{"id":"9","name":"Vacances"}])"));
        QVERIFY(
            run(home->saveTransaction(expense("Hôtel", " Vacances ", std::nullopt, 80_eur))).ok());
        QCOMPARE(calls().mid(0, 3), (QStringList{"POST /api/categories", "GET /api/categories",
                                                 "POST /api/transactions"}));
        // The name was typed with spaces around it and must reach the server trimmed, or later
        // lookups would face a padded category name.
        QCOMPARE(stub->requests()[0].body, QByteArray(R"({"name":"Vacances"})"));
        QVERIFY(stub->requests()[2].body.contains(R"("category_id":"9")"));
    }

    void categoryThatCannotBeFound_data() {
        QTest::addColumn<QString>("category");
        QTest::addColumn<int>("requests");
        // "Autre" and a blank name are refused before anything is sent, so neither is ever created
        // as a category. The replies queued in the test body then simply go unused.
        QTest::newRow("Autre") << "Autre" << 0;
        QTest::newRow("blank") << "  " << 0;
        // Created, yet the reloaded list does not hold it: still refused, nothing else sent.
        QTest::newRow("created but not listed") << "Vacances" << 2;
    }
    void categoryThatCannotBeFound() {
        QFETCH(QString, category);
        QFETCH(int, requests);
        auto home = loadedState();
        stub->enqueue(StubReply::json(201, R"({"id":"9"})"));
        stub->enqueue(StubReply::json(200, kCategories));
        const auto outcome =
            run(home->saveTransaction(expense("Divers", category, std::nullopt, 3_eur)));
        QVERIFY(!outcome.ok());
        QCOMPARE(stub->requests().size(), requests);
        // The message quotes the category as the record holds it, untrimmed: the blank row expects
        // its two spaces between the quotation marks.
        QCOMPARE(ui.shown, QStringList{"Erreur lors de l’enregistrement : Exception: Impossible de "
                                       "trouver la catégorie « " +
                                       category + " »."});
    }

    void serverFailuresPropagate() {
        auto home = loadedState();
        // The category is created, the transaction refused: the failure reaches the caller.
        stub->enqueue(StubReply::json(201, R"({"id":"9"})"));
        stub->enqueue(StubReply::json(200, R"([{"id":"9","name":"Vacances"}])"));
        stub->enqueue(StubReply::json(500, R"({"error":"Base indisponible"})"));
        const auto outcome =
            run(home->saveTransaction(expense("Hôtel", "Vacances", std::nullopt, 80_eur)));
        // A failed save is both shown and returned as a failure, unlike duplicate and delete,
        // which show the error and still return ok. The call list that follows also proves that no
        // reload comes after a refused save.
        QVERIFY(!outcome.ok());
        QCOMPARE(calls(), (QStringList{"POST /api/categories", "GET /api/categories",
                                       "POST /api/transactions"}));
        QCOMPARE(ui.shown,
                 QStringList{"Erreur lors de l’enregistrement : Exception: Base indisponible"});

        // A failing category creation stops before the transaction.
        stub->clear();
        ui.shown.clear();
        stub->enqueue(StubReply::json(400, R"({"error":"Nom refusé"})"));
        // "Plage" is in no category list the page has loaded, so creation is tried again, and its
        // 400 must leave the single POST as the only request.
        QVERIFY(!run(home->saveTransaction(expense("Hôtel", "Plage", std::nullopt, 80_eur))).ok());
        QCOMPARE(calls(), QStringList{"POST /api/categories"});
        QCOMPARE(ui.shown, QStringList{"Erreur lors de l’enregistrement : Exception: Nom refusé"});
    }

    void reloadFailureAfterTheSaveIsNoSaveFailure() {
        auto home = loadedState();
        // The save succeeds, and the reload breaks at its second request. The outcome must stay
        // ok, since a caller told of a failure could send the same transaction again; the message
        // speaks of loading, not of saving.
        stub->enqueue(StubReply::json(201, R"({"id":"50"})"));
        stub->enqueue(StubReply::json(200, kCategories));
        stub->enqueue(StubReply::json(500, R"({"error":"Panne"})"));
        QVERIFY(
            run(home->saveTransaction(expense("Pain", "Alimentation", std::nullopt, 2_eur))).ok());
        QCOMPARE(ui.shown, QStringList{"Impossible de charger les données : Exception: Panne"});
    }

    void duplicateIsDatedTodayWithTheSameFields() {
        auto home = loadedState();
        // Without a category id, the copy has to go through the lookup by name, which gives 4 for
        // Loisirs.
        Transaction original = expense("Cinéma", "Loisirs", std::nullopt, 9.9_eur);
        original.id = "31";
        original.transactionDate = QDateTime(QDate(2026, 11, 20), QTime(0, 0));
        original.bankAccountId = "5";
        QVERIFY(run(home->duplicateTransaction(original)).ok());
        QCOMPARE(calls().first(), QString("POST /api/transactions"));
        // The first raw string needs the j delimiter because "(copie)" is followed by a quotation
        // mark, and that pair would end a plain raw string early.
        QCOMPARE(
            stub->requests().first().body,
            QByteArray(
                R"j({"title":"Cinéma (copie)","category_id":"4","amount":9.9,"is_income":false,)j"
                R"("transaction_date":"2026-12-15","bank_account_id":"5"})"));
        QCOMPARE(calls().size(), 6);  // then the whole reload
        QCOMPARE(ui.shown, QStringList{"Transaction dupliquée pour aujourd’hui."});

        // An income keeps its category id too; a failure is shown and swallowed.
        stub->clear();
        ui.shown.clear();
        // Saving an income sends a null category, but duplicating one must send its id 8
        // unchanged, so the two paths do not share that rule.
        Transaction salary = expense("Salaire", "Revenus", QString("8"), 2000_eur);
        salary.isIncome = true;
        stub->enqueue(StubReply::json(503, R"({"error":"Maintenance"})"));
        QVERIFY(run(home->duplicateTransaction(salary)).ok());
        QVERIFY(stub->requests().first().body.contains(
            R"("category_id":"8","amount":2000.0,"is_income":true)"));
        // The failed POST stands alone: no reload follows when nothing was added.
        QCOMPARE(calls().size(), 1);
        QCOMPARE(ui.shown, QStringList{"Erreur lors de la duplication : Exception: Maintenance"});
    }

    void deleteAsksThenRemovesTheLine() {
        auto home = loadedState("[" + line("1", "Pain", false, nullptr) + "," +
                                line("2", "Lait", false, nullptr) + "]");
        // Taken by value, since the delete further down removes this very line from the page's
        // list while the record is still in use.
        const Transaction bread = home->transactions()[0];

        ui.answer = false;  // "Annuler": nothing sent, nothing removed
        QVERIFY(run(home->deleteTransaction(bread)).ok());
        QCOMPARE(ui.questions,
                 QStringList{
                     "Supprimer la transaction ? | Voulez-vous supprimer « Pain » ? | Supprimer"});
        QVERIFY(stub->requests().isEmpty());
        QCOMPARE(home->transactions().size(), size_t(2));

        ui.answer = true;
        stub->enqueue(StubReply::json(204, ""));
        QVERIFY(run(home->deleteTransaction(bread)).ok());
        // After a delete the accounts are read again, but not the transactions: the line is taken
        // out of the page's own list.
        QCOMPARE(calls(), (QStringList{"DELETE /api/transactions/1", "GET /api/banks"}));
        QCOMPARE(home->transactions().size(), size_t(1));
        QCOMPARE(home->transactions()[0].title, QString("Lait"));
        QCOMPARE(ui.shown, QStringList{"Transaction supprimée."});

        // A line without id is never asked about.
        ui.questions.clear();
        // Without an id there is nothing to address on the server; the call returns ok without a
        // question.
        QVERIFY(
            run(home->deleteTransaction(expense("Sans id", "Autre", std::nullopt, 1_eur))).ok());
        QVERIFY(ui.questions.isEmpty());
    }

    // The month's figures follow the line removed at once, not only once the accounts are back.
    void theMonthFollowsADeletedLine() {
        auto home = loadedState("[" + line("1", "Pain", false, nullptr) + "," +
                                line("2", "Lait", false, nullptr) + "]");
        QCOMPARE(home->monthView().monthTransactions.size(), size_t(2));
        // The revision has to change with the lines, as a sign that figures derived from them are
        // out of date.
        const quint64 before = home->monthLinesRevision();
        stub->enqueue(StubReply::json(204, ""));
        // The accounts request fails on purpose: the new figures can then come from nothing but
        // the local removal. Two lines of 10 become one, so the expenses checked at the end are
        // 10.
        stub->enqueue(StubReply::json(500, R"({"error":"Panne"})"));
        QVERIFY(run(home->deleteTransaction(home->transactions()[0])).ok());
        QCOMPARE(calls(), (QStringList{"DELETE /api/transactions/1", "GET /api/banks"}));
        QVERIFY(home->monthLinesRevision() != before);
        QCOMPARE(home->monthView().monthTransactions.size(), size_t(1));
        QCOMPARE(home->monthView().monthTransactions[0].title, QString("Lait"));
        QCOMPARE(home->monthView().monthlyExpenses, 10_eur);
    }

    void deletingATransferLineRemovesTheWholeTransfer() {
        auto home = loadedState("[" + line("1", "Virement vers Livret", true, "T1") + "," +
                                line("2", "Virement de Courant", true, "T1") + "," +
                                line("3", "Virement vers Épargne", true, "T2") + "," +
                                line("4", "Virement manuel", false, "T1") + "]");
        stub->enqueue(StubReply::json(204, ""));
        // Starts from the second side of the transfer, to show that either line leads to the
        // transfer's address and not to its own transaction id. No answer is set here, so a fresh
        // script has to say yes.
        QVERIFY(run(home->deleteTransaction(home->transactions()[1])).ok());
        QCOMPARE(calls(), (QStringList{"DELETE /api/transfers/T1", "GET /api/banks"}));
        QStringList left;
        for (const Transaction& t : home->transactions()) left.append(*t.id);
        QCOMPARE(left, (QStringList{"3", "4"}));  // the other transfer and a non-transfer line stay
        QCOMPARE(ui.shown, QStringList{"Virement supprimé."});
    }

    void deleteFailureKeepsTheLine_data() {
        QTest::addColumn<bool>("transfer");
        QTest::addColumn<QString>("message");
        QTest::newRow("line") << false << "Erreur lors de la suppression : Exception: Introuvable";
        QTest::newRow("transfer")
            << true << "Erreur lors de la suppression du virement : Exception: Introuvable";
    }
    void deleteFailureKeepsTheLine() {
        QFETCH(bool, transfer);
        QFETCH(QString, message);
        // The flag and the transfer id are set together, as it takes both to send the delete down
        // the transfer path with its own error message.
        auto home =
            loadedState("[" + line("1", "Ligne", transfer, transfer ? "T1" : nullptr) + "]");
        stub->enqueue(StubReply::json(404, R"({"error":"Introuvable"})"));
        // Returns ok despite the 404: the failure is reported by the message alone, and the line
        // stays in the list because the server still holds it.
        QVERIFY(run(home->deleteTransaction(home->transactions()[0])).ok());
        QCOMPARE(calls().size(), 1);  // no reload of the accounts
        QCOMPARE(home->transactions().size(), size_t(1));
        QCOMPARE(ui.shown, QStringList{message});
    }
};

// Runs the tests with an event loop but without a GUI application, so no display is needed. The
// moc include after it is required because a class with Q_OBJECT is defined in this source file
// and not in a header.
QTEST_GUILESS_MAIN(TestTransactionEditing)
#include "tst_transaction_editing.moc"
