// SPDX-License-Identifier: GPL-3.0-or-later
// Recurring items against a real server, through the home state as the client uses it: the job
// books an item due today within its period; "Générer maintenant" books today's line once, however
// often it is pressed; a suspended item and one past its end date are never booked; and a server
// stopped for months books each missed occurrence once when it starts again (day 31 falling on the
// last day of shorter months), and nothing more when it restarts. What a card says is left of an
// item is what the job books of it. An item whose own category was deleted keeps that name through
// suspension, reactivation and edits.
#include "app/api/api_client.h"
#include "app/api/formatting.h"
#include "app/api/recurrence_rules.h"
#include "app/api/request_bodies.h"
#include "app/budget/custom_categories.h"
#include "app/budget/home_page_state.h"
#include "app/recurring/recurring_form.h"
#include "tests/e2e/server_process.h"
#include "tests/support/in_memory_stores.h"
#include "tests/support/money_text.h"
#include "tests/support/scripted_home_ui.h"
#include "tests/support/task_runner.h"

#include <QProcess>
#include <QTest>
#include <algorithm>

using namespace mivelo;
using namespace mivelo::test;

namespace {

QDateTime midnight(QDate day) { return QDateTime(day, QTime(0, 0)); }

RecurringTransaction item(QString title, QString frequency, int day, QDate nextRun,
                          bool active = true, std::optional<QDate> end = std::nullopt) {
    RecurringTransaction r;
    r.title = std::move(title);
    r.category = "Logement";
    r.amount = 100_eur;
    r.frequency = std::move(frequency);
    r.dayOfMonth = day;
    r.nextRun = midnight(nextRun);
    if (end) r.endDate = midnight(*end);
    r.isActive = active;
    return r;
}

}  // namespace

class TestE2eRecurring : public QObject {
    Q_OBJECT
    ServerProcess server;
    InMemorySecureStore secure;
    InMemoryPreferencesStore prefs;
    std::unique_ptr<ApiClient> api;
    ScriptedHomeUi ui;
    ScriptedHome home;

    // The lines the server holds for one item, as "YYYY-MM-DD", in date order.
    QStringList linesOf(const QString& title) {
        QStringList dates;
        const auto rows = run(api->getTransactions());
        if (!rows.ok()) qFatal("GET /transactions: %s", qPrintable(rows.failureText()));
        for (const Json& row : *rows.value) {
            const Transaction t = Transaction::fromMap(row, QDateTime::currentDateTime());
            if (t.title == title) dates << t.transactionDate.date().toString(Qt::ISODate);
        }
        dates.sort();
        return dates;
    }
    // The item as the client reads it back from the server.
    std::optional<RecurringTransaction> loaded(const QString& title) {
        if (!run(home->loadRecurringWithoutProcessing()).ok()) return std::nullopt;
        for (const RecurringTransaction& r : home->recurring())
            if (r.title == title) return r;
        return std::nullopt;
    }
    // A control item due today, and the wait until the job has booked it and made one pass more:
    // what it has not booked by then, it will not book.
    bool jobHasPassed(const QString& control) {
        const QDate today = QDate::currentDate();
        if (!run(home.recurringOps->saveRecurring(item(control, "monthly", today.day(), today)))
                 .ok())
            return false;
        if (!QTest::qWaitFor([&] { return linesOf(control).size() == 1; }, 15000)) return false;
        QTest::qWait(1500);
        return true;
    }
    bool signIn() {
        api = std::make_unique<ApiClient>(server.baseUrl(), secure, prefs);
        if (!run(api->login("lou@exemple.fr", "motdepasse")).ok()) return false;
        home = ScriptedHome(*api, ui);
        return run(home->loadAll()).ok();
    }

private slots:
    void initTestCase() {
        // The job runs every second, so that a due item is booked within the test's patience.
        server.setExtraArguments({"--job-interval", "1"});
        QString error;
        QVERIFY2(server.start(&error), qPrintable(error));
        api = std::make_unique<ApiClient>(server.baseUrl(), secure, prefs);
        QVERIFY(run(api->registerUser("lou@exemple.fr", "Lou", "motdepasse")).ok());
        if (!api->isAuthenticated()) QVERIFY(run(api->login("lou@exemple.fr", "motdepasse")).ok());
        home = ScriptedHome(*api, ui);
        QVERIFY(run(home->loadAll()).ok());  // as the home screen does first: the category table
        QVERIFY(home->categoryIdForName("Logement"));
    }
    void cleanupTestCase() {
        home.reset();
        api.reset();
        server.stop();
    }

    void anItemDueTodayIsBookedByTheJob() {
        const QDate today = QDate::currentDate();
        QVERIFY(run(home.recurringOps->saveRecurring(item("Loyer", "monthly", today.day(), today)))
                    .ok());
        QCOMPARE(ui.shown.last(), QString("Prélèvement récurrent enregistré."));
        QTRY_COMPARE_WITH_TIMEOUT(linesOf("Loyer"), QStringList{today.toString(Qt::ISODate)},
                                  15000);
        // The item moved on to next month, and the job does not book today again.
        const auto rent = loaded("Loyer");
        QVERIFY(rent);
        QVERIFY(rent->nextRun.date() > today);
        // "Générer maintenant" on the day the job already booked adds nothing.
        ui.shown.clear();
        QVERIFY(run(home.recurringOps->createRecurringNow(*rent)).ok());
        QCOMPARE(ui.shown, QStringList{"Transaction récurrente générée pour aujourd’hui."});
        QTest::qWait(2500);
        QCOMPARE(linesOf("Loyer").size(), 1);
    }

    void runNowBooksTodayOnce() {
        const QDate today = QDate::currentDate();
        const QDate later = today.addMonths(1);
        QVERIFY(run(home.recurringOps->saveRecurring(
                        item("Abonnement musique", "monthly", later.day(), later)))
                    .ok());
        const auto music = loaded("Abonnement musique");
        QVERIFY(music);
        const RecurringTransaction copy = *music;
        ui.shown.clear();
        QVERIFY(run(home.recurringOps->createRecurringNow(copy)).ok());
        QCOMPARE(ui.shown, QStringList{"Transaction récurrente générée pour aujourd’hui."});
        QCOMPARE(linesOf("Abonnement musique"), QStringList{today.toString(Qt::ISODate)});
        // The full reload brought the line into the client's list.
        QVERIFY(std::any_of(home->transactions().begin(), home->transactions().end(),
                            [](const Transaction& t) { return t.title == "Abonnement musique"; }));

        // A second press the same day books nothing more.
        ui.shown.clear();
        QVERIFY(run(home.recurringOps->createRecurringNow(copy)).ok());
        QCOMPARE(ui.shown, QStringList{"Transaction récurrente générée pour aujourd’hui."});
        QCOMPARE(linesOf("Abonnement musique"), QStringList{today.toString(Qt::ISODate)});
    }

    void aSuspendedItemIsNeverBooked() {
        const QDate today = QDate::currentDate();
        QVERIFY(run(home.recurringOps->saveRecurring(
                        item("Salle de sport", "weekly", today.day(), today, false)))
                    .ok());
        // And one suspended through the menu before the job came by.
        QVERIFY(run(home.recurringOps->saveRecurring(
                        item("Presse", "weekly", today.day(), today.addDays(1))))
                    .ok());
        const auto press = loaded("Presse");
        QVERIFY(press);
        QVERIFY(run(home.recurringOps->toggleRecurring(*press)).ok());
        // While suspended, its next run is brought to today.
        auto suspended = loaded("Presse");
        QVERIFY(suspended && !suspended->isActive);
        suspended->nextRun = midnight(today);
        QVERIFY(run(home.recurringOps->saveRecurring(*suspended)).ok());
        QCOMPARE(loaded("Presse").value_or(RecurringTransaction()).nextRun.date(), today);
        QVERIFY(jobHasPassed("Contrôle suspendus"));
        QVERIFY(linesOf("Salle de sport").isEmpty());
        QVERIFY(linesOf("Presse").isEmpty());

        // Run now is refused by the server too; the message says why.
        const auto gymItem = loaded("Salle de sport");
        QVERIFY(gymItem);
        const RecurringTransaction gym = *gymItem;
        ui.shown.clear();
        QVERIFY(run(home.recurringOps->createRecurringNow(gym)).ok());
        QCOMPARE(ui.shown.size(), 1);
        QVERIFY(ui.shown.first().startsWith("Impossible de générer la transaction : "));
        QVERIFY(linesOf("Salle de sport").isEmpty());
    }

    void anItemPastItsEndDateIsNeverBooked() {
        const QDate today = QDate::currentDate();
        // Its next run (today) lies after its end (yesterday): it is over.
        RecurringTransaction over =
            item("Cours de piano", "weekly", today.day(), today, true, today.addDays(-1));
        QVERIFY(run(api->createRecurring(recurringBody(over))).ok());
        QVERIFY(jobHasPassed("Contrôle terminés"));
        QVERIFY(linesOf("Cours de piano").isEmpty());
        const auto stored = loaded("Cours de piano");
        QVERIFY(stored);
        ui.shown.clear();
        QVERIFY(run(home.recurringOps->createRecurringNow(*stored)).ok());
        QCOMPARE(ui.shown, QStringList{"La date de fin de ce prélèvement est dépassée."});
        QVERIFY(linesOf("Cours de piano").isEmpty());
    }

    // Items whose whole run lies in the past, from their next run to their end date: the job books
    // each of their occurrences, and what the card said was left is exactly what it booked.
    void remainingInstalmentsAreWhatTheServerBooks() {
        struct Case {
            const char* title;
            const char* frequency;
            int day;
            QDate next, end;
        };
        const Case cases[] = {
            {"Reste jour 15 fin le 10", "monthly", 15, {2023, 1, 15}, {2023, 6, 10}},
            {"Reste jour 15 fin sur une échéance", "monthly", 15, {2023, 1, 15}, {2023, 6, 15}},
            {"Reste jour 31 fin le 30", "monthly", 31, {2023, 1, 31}, {2023, 5, 30}},
            {"Reste jour 31 fin le 30 avril", "monthly", 31, {2023, 1, 31}, {2023, 4, 30}},
            {"Reste jour 29 février commun", "monthly", 29, {2023, 1, 29}, {2023, 3, 28}},
            {"Reste jour 29 fin le 28 février bissextile",
             "monthly",
             29,
             {2024, 1, 29},
             {2024, 2, 28}},
            {"Reste jour 29 fin le 29 février", "monthly", 29, {2024, 1, 29}, {2024, 2, 29}},
            {"Reste jour 31 depuis le 29 février", "monthly", 31, {2024, 2, 29}, {2024, 3, 30}},
            {"Reste décembre à janvier", "monthly", 20, {2023, 12, 20}, {2024, 1, 19}},
            {"Reste fin avant la prochaine", "monthly", 15, {2023, 2, 15}, {2023, 2, 14}},
            {"Reste semaine fin de mois", "weekly", 29, {2023, 1, 29}, {2023, 2, 4}},
            {"Reste semaine fin de mois sur une échéance",
             "weekly",
             29,
             {2023, 1, 29},
             {2023, 2, 5}},
            {"Reste semaine 29 février", "weekly", 26, {2024, 2, 26}, {2024, 3, 4}},
            {"Reste année fin avant le jour", "yearly", 10, {2021, 6, 10}, {2023, 6, 9}},
            {"Reste année fin le jour", "yearly", 10, {2021, 6, 10}, {2023, 6, 10}},
            {"Reste 29 février années communes", "yearly", 29, {2016, 2, 29}, {2020, 2, 28}},
            {"Reste 29 février jusqu’au 29", "yearly", 29, {2017, 2, 28}, {2020, 2, 29}},
        };
        std::vector<RecurringTransaction> sent;
        for (const Case& c : cases) {
            RecurringTransaction r = item(c.title, c.frequency, c.day, c.next, true, c.end);
            r.amount = 250_eur;
            QVERIFY(run(api->createRecurring(recurringBody(r))).ok());
            sent.push_back(r);
        }
        QVERIFY(jobHasPassed("Contrôle échéances restantes"));
        for (const RecurringTransaction& r : sent) {
            const qsizetype booked = linesOf(r.title).size();
            const QString label = remainingLabel(r);
            const QString expected =
                booked == 0 ? QString("Terminé") : QString::number(booked) + ' ';
            QVERIFY2(booked == 0 ? label == expected : label.startsWith(expected),
                     qPrintable(QString("%1: the server booked %2, the card says « %3 »")
                                    .arg(r.title)
                                    .arg(booked)
                                    .arg(label)));
            QVERIFY2(remainingAmount(r) == r.amount * booked,
                     qPrintable(QString("%1: the server booked %2 × 250, the card leaves %3")
                                    .arg(r.title)
                                    .arg(booked)
                                    .arg(formatMoney(remainingAmount(r)))));
        }
    }

    void editDeleteThroughTheClient() {
        const auto rent = loaded("Loyer");
        QVERIFY(rent);
        RecurringTransaction changed = *rent;
        changed.amount = 750_eur;
        changed.title = "Loyer T3";
        changed.categoryId.reset();
        QVERIFY(run(home.recurringOps->saveRecurring(changed)).ok());
        const auto edited = loaded("Loyer T3");
        QVERIFY(edited);
        QCOMPARE(edited->id, changed.id);
        QCOMPARE(edited->amount, 750_eur);
        QCOMPARE(edited->category, QString("Logement"));
        const size_t before = home->recurring().size();
        ui.answer = true;
        QVERIFY(run(home.recurringOps->deleteRecurring(*edited)).ok());
        QCOMPARE(home->recurring().size(), before - 1);
        QVERIFY(!loaded("Loyer T3"));
        QCOMPARE(home->recurring().size(), before - 1);
        // Its line stays, no longer linked to it.
        QCOMPARE(linesOf("Loyer").size(), 1);
    }

    // The person's category is deleted under the item: the item keeps its name when it is
    // suspended, reactivated and edited in the editor, and so does the line it then books.
    void aDeletedCategoryKeepsItsNameOnTheItem() {
        QVERIFY(run(api->createCategory("Voile")).ok());
        QVERIFY(run(home->loadCategories()).ok());
        const std::optional<QString> sailing = home->categoryIdForName("Voile");
        QVERIFY(sailing);
        const QDate later = QDate::currentDate().addMonths(1);
        RecurringTransaction club = item("Club nautique", "monthly", later.day(), later);
        club.category = "Voile";
        QVERIFY(run(home.recurringOps->saveRecurring(club)).ok());
        QCOMPARE(loaded("Club nautique").value_or(RecurringTransaction()).categoryId, sailing);
        QVERIFY(run(api->deleteCategory(*sailing)).ok());
        QVERIFY(run(home->loadAll()).ok());
        QVERIFY(!home->categoryIdForName("Voile"));
        std::optional<RecurringTransaction> stored = loaded("Club nautique");
        QVERIFY(stored);
        QCOMPARE(stored->category, QString("Voile"));
        QVERIFY(!stored->categoryId);

        for (const bool active : {false, true}) {
            ui.shown.clear();
            QVERIFY(run(home.recurringOps->toggleRecurring(*stored)).ok());
            QVERIFY2(ui.shown.isEmpty(), qPrintable(ui.shown.join(" / ")));
            stored = loaded("Club nautique");
            QVERIFY(stored);
            QCOMPARE(stored->isActive, active);
            QCOMPARE(stored->category, QString("Voile"));
        }

        // The editor on it, only the amount changed: its category stays the stored name.
        RecurringForm form(*stored, home->banks(), allCategories(*home),
                           QDateTime::currentDateTime());
        QVERIFY(!form.categoryEntries().contains("Voile"));
        form.amountText = "120";
        auto submission = form.submission();
        QVERIFY(std::holds_alternative<RecurringTransaction>(submission));
        QVERIFY(
            run(home.recurringOps->saveRecurring(std::get<RecurringTransaction>(submission))).ok());
        stored = loaded("Club nautique");
        QVERIFY(stored);
        QCOMPARE(stored->amount, 120_eur);
        QCOMPARE(stored->category, QString("Voile"));

        QVERIFY(run(home.recurringOps->createRecurringNow(*stored)).ok());
        const auto booked =
            std::find_if(home->transactions().begin(), home->transactions().end(),
                         [](const Transaction& t) { return t.title == "Club nautique"; });
        QVERIFY(booked != home->transactions().end());
        QCOMPARE((*booked).category, QString("Voile"));
    }

    // The server is stopped, and its item is left as it was four months ago: on start it books each
    // month it missed, on day 31 or the last day of a shorter month, once.
    void aServerStoppedForMonthsCatchesUpOnce() {
        const QDate today = QDate::currentDate();
        const QDate far = today.addMonths(2);
        QVERIFY(
            run(home.recurringOps->saveRecurring(item(
                    "Épargne", "monthly", 31, QDate(far.year(), far.month(), far.daysInMonth()))))
                .ok());
        QVERIFY(linesOf("Épargne").isEmpty());
        home.reset();
        api.reset();
        server.stop();

        const QDate monthStart = QDate(today.year(), today.month(), 1).addMonths(-4);
        const QDate seeded(monthStart.year(), monthStart.month(), monthStart.daysInMonth());
        QProcess sqlite;
        sqlite.start("sqlite3",
                     {server.databasePath(), QString("UPDATE recurring_items SET first_run = '%1', "
                                                     "next_run = '%1' WHERE title = 'Épargne';")
                                                 .arg(seeded.toString(Qt::ISODate))});
        // The sqlite3 tool comes with the packages scripts/install-deps installs.
        QVERIFY2(sqlite.waitForFinished(10000), "the sqlite3 tool is missing");
        QCOMPARE(sqlite.exitCode(), 0);

        QStringList expected;
        for (QDate month = monthStart;; month = month.addMonths(1)) {
            const QDate due(month.year(), month.month(), std::min(31, month.daysInMonth()));
            if (due > today) break;
            expected << due.toString(Qt::ISODate);
        }
        QVERIFY(expected.size() >= 4);

        QString error;
        QVERIFY2(server.start(&error), qPrintable(error));
        QVERIFY(signIn());
        QTRY_COMPARE_WITH_TIMEOUT(linesOf("Épargne"), expected, 15000);
        const auto saving = loaded("Épargne");
        QVERIFY(saving);
        QVERIFY(saving->nextRun.date() > today);
        QCOMPARE(saving->nextRun.date().day(), std::min(31, saving->nextRun.date().daysInMonth()));

        // Started once more: nothing is booked twice.
        home.reset();
        api.reset();
        server.stop();
        QVERIFY2(server.start(&error), qPrintable(error));
        QVERIFY(signIn());
        QVERIFY(jobHasPassed("Contrôle redémarrage"));
        QCOMPARE(linesOf("Épargne"), expected);
    }
};

QTEST_GUILESS_MAIN(TestE2eRecurring)
#include "tst_e2e_recurring.moc"
