// SPDX-License-Identifier: GPL-3.0-or-later
// The statement import's and the rules' calls over the stub server: the paths and methods they
// use, what they read of the answers, the French refusal they pass on; and the category proposed
// while a title is typed, asked once the typing pauses, a stale answer dropped.
#include "app/api/api_client.h"
#include "app/imports/category_suggester.h"
#include "app/imports/import_api.h"
#include "tests/support/money_text.h"
#include "tests/support/signed_in_stub.h"

#include <QSignalSpy>
#include <QTest>

using namespace mivelo;
using namespace mivelo::test;

// Each test queues the stub's answers first, then makes the call with run(), and finally looks at
// the recorded request. Answers are handed out in the order they were queued, so a queue that does
// not match the calls shifts every later answer.
class TestImportApi : public QObject, protected SignedInStub {
    Q_OBJECT

    QString call(int i) const {
        // Index 0 is the test's own first request; the sign-in made by init() does not count.
        const RecordedRequest& r = stub->requests()[i];
        return QString::fromUtf8(r.method + " " + r.path);
    }

private slots:
    // Runs before each test function and each data row, so none of them sees the requests or
    // answers of another. If signing in fails, the test itself is not run.
    void init() { QVERIFY(signIn()); }
    void cleanup() { signOff(); }

    void previewReadsTheAnswer() {
        stub->enqueue(StubReply::json(
            200, R"({"format":"ofx","layout":null,"layout_name":null,"encoding":"UTF-8",)"
                 R"("needs_mapping":false,"lines":[{"row":1,"date":"2026-02-01","amount":1718.7,)"
                 R"("is_income":true,"title":"VIR","category":"Revenus","status":"new"}]})"));
        ImportRequest request;
        request.bankAccountId = "12";
        request.fileName = "releve.ofx";
        request.content = "<OFX>";
        const auto preview = run(previewStatement(*api, request));
        QVERIFY2(preview.ok(), qPrintable(preview.failureText()));
        QCOMPARE(call(0), "POST /api/imports/preview");
        QCOMPARE(preview.value->format, "ofx");
        QCOMPARE(preview.value->lines.size(), size_t(1));
        // The answer carries the amount as the JSON number 1718.7, which has no exact binary form;
        // it must still come out as exactly 1718.70 euros.
        QCOMPARE(preview.value->lines[0].amount, 1718.70_eur);
    }

    // A refusal reaches the caller as the server's own sentence.
    void refusalsCarryTheServersSentence_data() {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("text");
        QTest::newRow("not a statement")
            << 400 << QByteArray(R"({"error":"Ce fichier n’est pas un relevé bancaire."})")
            << "Exception: Ce fichier n’est pas un relevé bancaire.";
        QTest::newRow("too large") << 413 << QByteArray(R"({"error":"Fichier trop volumineux."})")
                                   << "Exception: Fichier trop volumineux.";
        // This body has no "error" text, so the message is built from the status code instead.
        QTest::newRow("no account") << 404 << QByteArray("{}") << "Exception: Erreur serveur (404)";
    }
    void refusalsCarryTheServersSentence() {
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(QString, text);
        stub->enqueue(StubReply::json(status, body));
        // The statement's content does not matter here, since the queued reply alone decides the
        // outcome.
        const auto preview = run(previewStatement(*api, ImportRequest{"12", "r.csv", "x", {}, {}}));
        QVERIFY(!preview.ok());
        QCOMPARE(preview.failureText(), text);
    }

    void importsAndTheirUndo() {
        stub->enqueue(StubReply::json(201, R"({"id":7,"added":3,"linked":1,"skipped":2})"));
        // One line is sent while the reply speaks of three added, so the counts checked below can
        // only come from the answer.
        const auto imported = run(importStatement(*api, ImportRequest{"12", "r.csv", "x", {}, {}},
                                                  {{0, 4, false, std::nullopt}}));
        QVERIFY(imported.ok());
        // The server sends the id as the number 7, and it is kept as text. The extra parentheses
        // stop the macro from splitting its arguments at the commas inside the braces.
        QCOMPARE(*imported.value, (ImportOutcome{"7", 3, 1, 2}));
        QCOMPARE(call(0), "POST /api/imports");

        stub->enqueue(StubReply::json(
            200, R"([{"id":"7","bank_account_id":"12","file_name":"r.csv","format":"csv",)"
                 R"("created_at":"2026-02-03T10:00:00Z","added":3}])"));
        const auto listed = run(listImports(*api, QString("12")));
        QVERIFY(listed.ok());
        QCOMPARE(listed.value->size(), size_t(1));
        QCOMPARE(call(1), "GET /api/imports?bank_account_id=12");
        // Without an account the query parameter must be left out altogether, not sent empty.
        stub->enqueue(StubReply::json(200, "[]"));
        QVERIFY(run(listImports(*api, std::nullopt)).ok());
        QCOMPARE(call(2), "GET /api/imports");

        stub->enqueue(StubReply::json(200, R"({"removed":3})"));
        const auto undone = run(undoImport(*api, "7"));
        QVERIFY(undone.ok());
        QCOMPARE(*undone.value, 3);
        QCOMPARE(call(3), "DELETE /api/imports/7");
        // Undoing the same import again is refused by the stub, and the refusal must reach the
        // caller instead of counting as nothing removed.
        stub->enqueue(StubReply::json(404, R"({"error":"Import introuvable."})"));
        QCOMPARE(run(undoImport(*api, "7")).failureText(), "Exception: Import introuvable.");
    }

    void ruleCalls() {
        CategoryRule rule;
        rule.id = QString("3");
        rule.text = "ENERGIE";
        rule.category = "Logement";
        // A server that answers a change without the rule: the rule sent stands.
        stub->enqueue(StubReply::raw(204, "", ""));
        const auto updated = run(updateRule(*api, rule));
        QVERIFY(updated.ok());
        QCOMPARE(*updated.value, rule);
        QCOMPARE(call(0), "PUT /api/rules/3");
        stub->enqueue(StubReply::raw(204, "", ""));
        QVERIFY(run(deleteRule(*api, "3")).ok());
        QCOMPARE(call(1), "DELETE /api/rules/3");
        stub->enqueue(StubReply::json(200, "[]"));
        // The ids are text on this side but go out as JSON numbers, in the order given, because
        // that order is the very thing being saved.
        QVERIFY(run(reorderRules(*api, {"3", "1"})).ok());
        QCOMPARE(call(2), "PUT /api/rules/order");
        QCOMPARE(stub->requests()[2].body, QByteArray(R"({"ids":[3,1]})"));
        // The count comes as the text "12" and must still be read as a number.
        stub->enqueue(StubReply::json(200, R"({"count":"12"})"));
        const auto counted = run(countRuleMatches(*api, rule));
        QCOMPARE(*counted.value, 12);
        QCOMPARE(call(3), "POST /api/rules/count");
        // The rule has the id 3 here, yet the counting request must not contain it.
        QVERIFY(!Json::parse(stub->requests()[3].body.toStdString()).contains("id"));
    }

    // Amounts are given in cents and written with a point and two decimals: 6400 becomes 64.00 and
    // 5 becomes 0.05. In the second row & and + have to be escaped, or the first would start a new
    // parameter and the second could be read as a space.
    void suggestionPaths_data() {
        QTest::addColumn<QString>("title");
        QTest::addColumn<qint64>("cents");
        QTest::addColumn<bool>("income");
        QTest::addColumn<QString>("path");
        QTest::newRow("plain")
            << "CARTE ENERGIE" << qint64(6400) << false
            << "/categories/suggestion?title=CARTE%20ENERGIE&amount=64.00&is_income="
               "false";
        QTest::newRow("signs and accents")
            << "Café & thé + 1 €" << qint64(5) << true
            << "/categories/suggestion?title=Caf%C3%A9%20%26%20th%C3%A9%20%2B%201%20%E2%82%AC"
               "&amount=0.05&is_income=true";
        QTest::newRow("nothing typed yet")
            << "A" << qint64(0) << false
            << "/categories/suggestion?title=A&amount=0.00&is_income=false";
    }
    void suggestionPaths() {
        QFETCH(QString, title);
        QFETCH(qint64, cents);
        QFETCH(bool, income);
        QFETCH(QString, path);
        QCOMPARE(suggestionPath(title, Money::fromCents(cents), income), path);
    }

    // Typed key by key: one question once the typing pauses, about the last title; an answer for
    // a title typed over since is dropped.
    void suggesterAsksOnceThePausesCome() {
        CategorySuggester suggester(*api);
        suggester.setPause(std::chrono::milliseconds(60));
        QSignalSpy proposed(&suggester, &CategorySuggester::suggested);
        // Queued first, so it answers the question about BOUL. Its 400 ms leave time to type the
        // next title, wait out the 60 ms pause and receive the second answer before it.
        StubReply slow = StubReply::json(200, R"({"category":"Loisirs"})");
        slow.delayMs = 400;
        stub->enqueue(slow);
        stub->enqueue(StubReply::json(200, R"({"category":"Alimentation"})"));
        // No event loop runs between these calls, so the pause cannot end in the middle: the first
        // three titles must never be asked about.
        for (const char* typed : {"B", "BO", "BOU", "BOUL"})
            suggester.setLine(typed, 3.10_eur, false);
        QTRY_COMPARE(stub->requests().size(), 1);
        QVERIFY(stub->requests()[0].path.contains("title=BOUL&"));
        suggester.setLine("BOULANGERIE", 3.10_eur, false);
        QTRY_COMPARE(proposed.count(), 1);
        QCOMPARE(suggester.suggestion(), std::optional<QString>("Alimentation"));
        // Longer than the 400 ms delay, so the stale answer has had its chance to overwrite the
        // proposal.
        QTest::qWait(500);  // the first, slow answer has come back: dropped
        QCOMPARE(proposed.count(), 1);
        QCOMPARE(suggester.suggestion(), std::optional<QString>("Alimentation"));
        QCOMPARE(stub->requests().size(), 2);

        // The same line again asks nothing; a cleared title clears the proposal.
        suggester.setLine("BOULANGERIE", 3.10_eur, false);
        // A title of blanks counts as empty. The count is checked right after it without waiting,
        // so the signal must be sent from within setLine().
        suggester.setLine("  ", 3.10_eur, false);
        QCOMPARE(proposed.count(), 2);
        QCOMPARE(suggester.suggestion(), std::nullopt);
        // More than twice the pause, so a question wrongly scheduled by the last two calls would
        // have reached the stub by now.
        QTest::qWait(150);
        QCOMPARE(stub->requests().size(), 2);
    }

    // A server that cannot say proposes nothing; a suggester gone before its answer touches
    // nothing.
    void suggesterFailuresAndLateAnswers() {
        // Held by a pointer so that the test can destroy it while a request is still on its way.
        auto suggester = std::make_unique<CategorySuggester>(*api);
        suggester->setPause(std::chrono::milliseconds(10));
        QSignalSpy proposed(suggester.get(), &CategorySuggester::suggested);
        stub->enqueue(StubReply::json(500, R"({"error":"Panne"})"));
        suggester->setLine("ENERGIE", 64_eur, false);
        // A failure is also announced, as a signal with no category, so a listener learns that
        // there is nothing to propose.
        QTRY_COMPARE(proposed.count(), 1);
        QCOMPARE(proposed.at(0).at(0).value<std::optional<QString>>(), std::nullopt);

        StubReply slow = StubReply::json(200, R"({"category":"Logement"})");
        slow.delayMs = 300;
        stub->enqueue(slow);
        suggester->setLine("ENERGIE DU VAL", 64_eur, false);
        // The stub must have received the question before the suggester goes; otherwise there
        // would be no pending answer to outlive it.
        QTRY_COMPARE(stub->requests().size(), 2);
        suggester.reset();
        // Outlasts the 300 ms delay, so the answer arrives with its asker gone. The test passes if
        // nothing crashes.
        QTest::qWait(400);
    }
};

// No widgets are used, so a core application is enough. It still provides the event loop that the
// timers and the network need.
QTEST_GUILESS_MAIN(TestImportApi)
#include "tst_imports_api.moc"
