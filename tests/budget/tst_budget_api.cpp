// SPDX-License-Identifier: GPL-3.0-or-later
// The budget calls over the stub server: the requests they send, what they read from the answers,
// a server without budgets, and the server's refusals passed on.
#include "app/budget/budget_api.h"
#include "tests/support/money_text.h"
#include "tests/support/signed_in_stub.h"

#include <QTest>

using namespace mivelo;
using namespace mivelo::test;

// Each test follows one order: queue the stub's answer, run the call to its end, then look at the
// outcome and at the request the stub kept. The outcome has ok(), a value to read once ok() holds,
// and failureText().
class TestBudgetApi : public QObject, protected SignedInStub {
    Q_OBJECT

    QString call(int i) const {
        // Method and path are joined so that one comparison checks both. The path keeps its
        // escapes, as in "PUT /api/budgets/a%20b". The request must have arrived already, so call
        // this after run().
        const auto& r = stub->requests().at(i);
        return QString::fromUtf8(r.method + " " + r.path);
    }

private slots:
    // QTest runs this before each data row, and a failed check here skips that row. The tests
    // count requests from 0, so a row must start with none left over from signing in or from the
    // row before.
    void init() { QVERIFY(signIn()); }
    void cleanup() { signOff(); }

    void listReadsTheRows_data() {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QStringList>("ids");  // "<failure>": the call fails
        // Budgets 8 and 9 both come without a category name or an end month, so what sets the
        // dropped one apart is its amount of 0. Budget 9 gives its ids as numbers and its amount
        // as text, and is still read.
        QTest::newRow("rows, the unreadable left out")
            << 200
            << QByteArray(
                   R"([{"id":"7","category_id":"3","category":"Alimentation","amount":300.0,)"
                   R"("rollover":true,"start_month":"2027-01","end_month":null},)"
                   R"({"id":"8","category_id":"3","amount":0,"start_month":"2027-02"},)"
                   R"({"id":9,"category_id":4,"amount":"12.5","start_month":"2027-02"}])")
            << QStringList{"7", "9"};
        QTest::newRow("none") << 200 << QByteArray("[]") << QStringList();
        // For the list, a 404 means no budgets rather than a failure. The next row sends the same
        // status with a body that is not JSON, so the result cannot depend on reading the body.
        QTest::newRow("a server without budgets")
            << 404 << QByteArray(R"({"error":"Not found"})") << QStringList();
        QTest::newRow("a server without budgets, plain text")
            << 404 << QByteArray("Not Found") << QStringList();
        QTest::newRow("a failing server")
            << 500 << QByteArray(R"({"error":"Panne"})") << QStringList{"<failure>"};
    }
    void listReadsTheRows() {
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(QStringList, ids);
        stub->enqueue(StubReply::json(status, body));
        auto listed = run(listBudgets(*api));
        QCOMPARE(call(0), QString("GET /api/budgets"));
        if (ids == QStringList{"<failure>"}) {
            QVERIFY(!listed.ok());
            // The text is "Exception: " followed by the "error" field of the answer, here "Panne".
            QCOMPARE(listed.failureText(), QString("Exception: Panne"));
            return;
        }
        QVERIFY(listed.ok());
        QStringList read;
        for (const Budget& b : (*listed.value)) read.append(b.id);
        QCOMPARE(read, ids);
        // Just the first row gets here with ids: the failing one has returned and the others
        // expect an empty list. Index 1 is budget 9, whose category_id was the number 4 and must
        // come out as the string "4".
        if (!ids.isEmpty()) {
            QCOMPARE((*listed.value)[0].amount, 300_eur);
            QVERIFY((*listed.value)[0].rollover);
            QCOMPARE((*listed.value)[1].categoryId, QString("4"));
        }
    }

    void writesSendTheDraft() {
        const BudgetDraft draft{"3", 400_eur, true, QDate(2027, 3, 1), std::nullopt};
        const QByteArray stored =
            R"({"id":"12","category_id":"3","category":"Alimentation","amount":400.0,)"
            R"("rollover":true,"start_month":"2027-03","end_month":null})";
        // The answers are queued in the order of the calls below: 201 for the create, 200 for the
        // update, an empty 204 for the delete. Moving a call means moving its answer too.
        stub->enqueue(StubReply::json(201, stored));
        stub->enqueue(StubReply::json(200, stored));
        stub->enqueue(StubReply::json(204, ""));
        auto created = run(createBudget(*api, draft));
        QVERIFY(created.ok());
        QCOMPARE((*created.value).id, QString("12"));
        QCOMPARE((*created.value).category, QString("Alimentation"));
        auto updated = run(updateBudget(*api, "12", draft));
        QVERIFY(updated.ok());
        QCOMPARE((*updated.value).startMonth, QDate(2027, 3, 1));
        QVERIFY(run(deleteBudget(*api, "12")).ok());

        QCOMPARE(call(0), QString("POST /api/budgets"));
        QCOMPARE(call(1), QString("PUT /api/budgets/12"));
        QCOMPARE(call(2), QString("DELETE /api/budgets/12"));
        const QByteArray sent = QByteArray::fromStdString(draft.toJson().dump());
        // Create and update send the same bytes, the whole draft. The budget's id travels in the
        // path alone, and the delete has no body.
        QCOMPARE(stub->requests()[0].body, sent);
        QCOMPARE(stub->requests()[1].body, sent);
        QVERIFY(stub->requests()[2].body.isEmpty());
    }

    // The write went through even when its answer says nothing readable: the draft comes back.
    void anUnreadableAnswerGivesTheDraft() {
        const BudgetDraft draft{"3", 400_eur, false, QDate(2027, 3, 1), QDate(2027, 5, 1)};
        stub->enqueue(StubReply::json(200, "{}"));
        // The id holds a space to show both of its forms: escaped as a%20b in the path, but
        // unchanged in the budget that comes back. With "{}" as the answer, that id can come from
        // nowhere but the argument.
        auto updated = run(updateBudget(*api, "a b", draft));
        QVERIFY(updated.ok());
        QCOMPARE(call(0), QString("PUT /api/budgets/a%20b"));
        const Budget b = (*updated.value);
        QCOMPARE(b.id, QString("a b"));
        QCOMPARE(b.categoryId, QString("3"));
        QCOMPARE(b.amount, 400_eur);
        QCOMPARE(b.endMonth, std::optional<QDate>(QDate(2027, 5, 1)));
    }

    void refusalsArePassedOn_data() {
        QTest::addColumn<int>("operation");  // 0 create, 1 update, 2 delete
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("message");
        QTest::newRow("unknown category") << 0 << 404 << "Catégorie introuvable.";
        QTest::newRow("unknown budget") << 1 << 404 << "Budget introuvable.";
        // Deleting a budget the server does not know is a failure, unlike the 404 of the list,
        // which reads as empty.
        QTest::newRow("delete unknown") << 2 << 404 << "Budget introuvable.";
        QTest::newRow("quota") << 0 << 409 << "Trop de budgets.";
    }
    void refusalsArePassedOn() {
        QFETCH(int, operation);
        QFETCH(int, status);
        QFETCH(QString, message);
        // The message is pasted into the JSON without escaping, so a new row's text must hold no
        // quote or backslash.
        stub->enqueue(StubReply::json(
            status, QByteArray(R"({"error":")") + message.toUtf8() + QByteArray(R"("})")));
        const BudgetDraft draft{"3", 1_eur, false, QDate(2027, 3, 1), std::nullopt};
        // This stays empty if a row gives an operation other than 0, 1 or 2, and the comparison
        // below then fails.
        QString failure;
        if (operation == 0) failure = run(createBudget(*api, draft)).failureText();
        if (operation == 1) failure = run(updateBudget(*api, "5", draft)).failureText();
        if (operation == 2) failure = run(deleteBudget(*api, "5")).failureText();
        QCOMPARE(failure, "Exception: " + message);
    }

    // A context that goes first ends the request: the call fails.
    void aContextGoneFailsTheCall() {
        StubReply slow = StubReply::json(200, "[]");
        // The delay keeps the answer back long enough for the context to be destroyed while the
        // request is still open.
        slow.delayMs = 300;
        stub->enqueue(slow);
        auto context = std::make_unique<QObject>();
        QCoro::Task<std::vector<Budget>> listing = listBudgets(*api, context.get());
        // A QCoro task starts as soon as it is called, so the request goes out before run() is
        // given the task. Waiting for it here makes sure that the context goes during the request
        // and not before it.
        QTRY_COMPARE(stub->requests().size(), 1);
        context.reset();
        // A QCoro task can be moved but not copied, hence the std::move.
        QVERIFY(!run(std::move(listing)).ok());
    }
};

// The calls need an event loop but no widgets, so a core application without a display is enough.
QTEST_GUILESS_MAIN(TestBudgetApi)
#include "tst_budget_api.moc"
