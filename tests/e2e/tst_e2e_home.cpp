// SPDX-License-Identifier: GPL-3.0-or-later
// The home screen against a real server holding a year of everyday data: the month page reads the
// server's figures, a transaction typed in the sheet reaches the server, one deleted from its card
// leaves it. With MIVELO_SCREENSHOT_DIR set, the screens are saved as the user sees them.
#include "app/api/api_client.h"
#include "app/api/formatting.h"
#include "app/api/request_bodies.h"
#include "app/budget/add_transaction_sheet.h"
#include "app/budget/month_page.h"
#include "app/budget/transaction_list_view.h"
#include "app/startup/home_page.h"
#include "app/startup/mivelo_app.h"
#include "app/ui/confirm_dialog.h"
#include "app/ui/theme.h"
#include "tests/e2e/server_process.h"
#include "tests/support/in_memory_stores.h"
#include "tests/support/task_runner.h"
#include "tests/support/widget_helpers.h"

#include <QApplication>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>

using namespace mivelo;
using namespace mivelo::test;

namespace {
// Runs the request to its end and keeps only whether it succeeded; the error text is dropped, so a
// failed seeding step shows up as a plain false.
bool ok(QCoro::Task<Json> task) { return run(std::move(task)).ok(); }

// The row is a position in the list's model, the same number cardLayout() takes, which lets a row
// found by its title be clicked later.
QString rowText(MonthPage* month, int row, int role = Qt::DisplayRole) {
    return month->transactionList()->rows()->index(row, 0).data(role).toString();
}
}  // namespace

// The server, the account and the seeded year are created once and shared, while each test opens
// its own window on the same client. Qt Test runs the slots in declaration order: the count
// against linesThisMonth comes first, and the second test deletes the line it adds, so the server
// ends with the seeded lines.
class TestE2eHome : public QObject {
    Q_OBJECT
    ServerProcess server;
    InMemorySecureStore secure;
    InMemoryPreferencesStore prefs;
    std::unique_ptr<ApiClient> api;
    // Rows the month page should show. It is counted during seeding because the number depends on
    // the day the test runs.
    int linesThisMonth = 0;

    // Twelve months ending today: salary, rent, energy, subscriptions, groceries every week, fuel,
    // outings, and a transfer to the savings account each month.
    bool seedYear() {
        QString current, savings;
        for (const Json& row : run(api->getBanks()).value.value_or(std::vector<Json>{})) {
            // Any account not named "Compte courant" is taken as the savings one, which holds only
            // while initTestCase() creates exactly two.
            const BankAccount bank = BankAccount::fromMap(row);
            (bank.name == "Compte courant" ? current : savings) = bank.id.value_or(QString());
        }
        QHash<QString, QString> ids;
        // These two are created before the list is read back, so that their ids land in the map
        // with those of the categories the server already has.
        for (const char* name : {"Loisirs", "Santé"})
            if (!ok(api->createCategory(name))) return false;
        for (const Json& row : run(api->getCategories()).value.value_or(std::vector<Json>{}))
            ids.insert(jsonTextForm(row.at("name")), jsonTextForm(row.at("id")));

        const QDate today = QDate::currentDate();
        for (int back = 11; back >= 0; --back) {
            const QDate first = QDate(today.year(), today.month(), 1).addMonths(-back);
            // The current month stops at today, so nothing is dated in the future. Run on the
            // 10th, it gets the lines of days 1, 3, 5, 8 and 10, groceries on days 2 and 9, and
            // the two sides of the transfer: 9 rows.
            const int last = back == 0 ? today.day() : first.daysInMonth();
            auto add = [&](int day, const QString& title, const QString& category, Money amount) {
                // A day still to come counts as success; returning false here would break the &&
                // chain below and abort the seeding.
                if (day > last) return true;
                const bool income = category == "Revenus";
                // Income is sent without a category. For an expense, a name missing from the map
                // would give an empty id, not an absent one.
                const std::optional<QString> id =
                    income ? std::nullopt : std::optional<QString>(ids.value(category));
                if (back == 0) ++linesThisMonth;
                return ok(api->createTransaction(
                    transactionBody(title, id, amount, income, first.addDays(day - 1), current)));
            };
            // The month number varies the amounts without randomness, so every run in a given
            // month sends the same figures: in March, electricity is 52 + (21 % 40) = 73 €.
            const int m = first.month();
            bool sent = add(1, "Salaire", "Revenus", 2480_eur) &&
                        add(3, "Loyer", "Logement", 820_eur) &&
                        add(5, "Électricité", "Logement", 52_eur + 1_eur * ((m * 7) % 40)) &&
                        add(8, "Forfait mobile", "Abonnement", 14.99_eur) &&
                        add(12, "Plateforme vidéo", "Abonnement", 13.49_eur) &&
                        add(10, "Plein d’essence", "Transport", 58_eur + 3.2_eur * (m % 5)) &&
                        add(18, "Restaurant", "Loisirs", 31.5_eur + 1_eur * ((m * 11) % 35)) &&
                        add(21, "Pharmacie", "Santé", 8.9_eur + 6_eur * (m % 4));
            // Groceries fall on days 2, 9, 16 and 23, alternating between the two shops; the loop
            // stops at the first failed request.
            for (int week = 0; week < 4 && sent; ++week)
                sent = add(2 + week * 7, week % 2 ? "Marché" : "Supermarché", "Alimentation",
                           41.2_eur + 1_eur * ((m * 13 + week * 17) % 60));
            if (!sent) return false;
            // The transfer is dated the 6th and bypasses add(), so it needs its own check against
            // today.
            if (first.addDays(5) <= today) {
                if (!ok(api->createTransfer(transferBody(current, savings, 150_eur,
                                                         first.addDays(5), "Épargne du mois"))))
                    return false;
                // One transfer shows as two rows, one for each account.
                if (back == 0) linesThisMonth += 2;
            }
        }
        // The next due date is the 3rd of next month: on 15 March, 1 March plus one month plus two
        // days gives 3 April. The current month's count is therefore left alone. The null QTime
        // means midnight.
        RecurringTransaction rent(
            std::nullopt, std::nullopt, "Loyer", "Logement", ids.value("Logement"), 820_eur, false,
            "monthly", 3,
            QDateTime(QDate(today.year(), today.month(), 1).addMonths(1).addDays(2), QTime()),
            std::nullopt, current, true);
        return ok(api->createRecurring(recurringBody(rent)));
    }

    // Returns null if the window is not exposed, if loading exceeds ten seconds or if the first
    // page is of another type, so callers check it before use. The page belongs to the window and
    // must not be used after the shell is gone.
    MonthPage* openHome(MiveloApp& shell, QSize size) {
        auto* home = new HomePage(*api, [] {});
        shell.resetTo(home);
        shell.resize(size);
        shell.show();
        if (!QTest::qWaitForWindowExposed(&shell)) return nullptr;
        if (!QTest::qWaitFor([&] { return !home->state().loading(); }, 10000)) return nullptr;
        return qobject_cast<MonthPage*>(home->page(0));
    }

private slots:
    void initTestCase() {
        theme::apply(*qApp);
        qputenv("MIVELO_UPDATE_MANIFEST_URL",
                "http://127.0.0.1:1/manifest.json");  // nothing listens: no update
        QString error;
        QVERIFY2(server.start(&error), qPrintable(error));
        api = std::make_unique<ApiClient>(server.baseUrl(), secure, prefs);
        QVERIFY(run(api->registerUser("camille@exemple.fr", "Camille", "motdepasse")).ok());
        // Logs in only when registering did not already open a session; the requests that follow
        // need one.
        if (!api->isAuthenticated())
            QVERIFY(run(api->login("camille@exemple.fr", "motdepasse")).ok());
        // seedYear() recognises this account by its exact name.
        QVERIFY(ok(
            api->createBank(bankBody("Compte courant", "Banque Verte", 1850_eur, std::nullopt))));
        QVERIFY(ok(api->createBank(bankBody("Livret A", "Banque Verte", 4200_eur, std::nullopt))));
        QVERIFY(seedYear());
    }

    void monthPageReadsTheServersYear() {
        MiveloApp shell;
        MonthPage* month = openHome(shell, QSize(1280, 900));
        QVERIFY(month);
        QCOMPARE(int(month->shownRows().size()), linesThisMonth);
        QCOMPARE(find<QLabel>(month, "transactionCount")->text(), QString::number(linesThisMonth));
        QCOMPARE(find<QLabel>(month, "monthLabel")->text(), monthLabel(QDate::currentDate()));
        snapshot(&shell, "month-page");
        auto* scroll = find<QScrollArea>(month, "monthScroll");
        // Leaves 12 pixels above the toolbar in the picture.
        scroll->verticalScrollBar()->setValue(find<QWidget>(month, "transactionToolbar")->y() - 12);
        snapshot(&shell, "month-page-transactions");

        // Narrow: the two analysis panels stack.
        shell.resize(700, 900);
        // Side by side, neither panel would be lower than the other. The check is retried because
        // the new layout may settle only after the resize events are processed.
        QTRY_VERIFY(find<QWidget>(month, "trendPanel")->y() >
                    find<QWidget>(month, "categoryPanel")->y());
        scroll->verticalScrollBar()->setValue(find<QWidget>(month, "analyticsSection")->y() - 12);
        snapshot(&shell, "month-page-narrow");
    }

    void addThenDeleteThroughTheScreens() {
        MiveloApp shell;
        MonthPage* month = openHome(shell, QSize(1280, 900));
        QVERIFY(month);
        const size_t before = month->shownRows().size();

        QTest::mouseClick(find<QPushButton>(&shell, "addButton"), Qt::LeftButton);
        AddTransactionSheet* sheet = nullptr;
        // The search is repeated at each try, since the sheet may not exist yet just after the
        // click.
        QTRY_VERIFY((sheet = shell.findChild<AddTransactionSheet*>()) && sheet->isVisible());
        typeInto(find<QLineEdit>(sheet, "titleField"), "Fromagerie du marché");
        typeInto(find<QLineEdit>(sheet, "amountField"), "18,40");
        snapshot(&shell, "transaction-sheet");
        QTest::keyClick(find<QLineEdit>(sheet, "amountField"), Qt::Key_Return);
        // The sheet closes only after the request is answered, hence the longer wait.
        QTRY_VERIFY_WITH_TIMEOUT(!shell.findChild<AddTransactionSheet*>(), 10000);
        QTRY_COMPARE(month->shownRows().size(), before + 1);

        int added = -1;
        for (int i = 0; i < int(month->shownRows().size()); ++i)
            if (rowText(month, i) == "Fromagerie du marché") added = i;
        QVERIFY(added >= 0);
        QCOMPARE(rowText(month, added, TransactionListModel::AmountRole), QString("- 18,40 €"));
        // Asks the server directly, as the row on screen alone would not prove the transaction was
        // stored.
        bool onServer = false;
        for (const Json& row : run(api->getTransactions()).value.value_or(std::vector<Json>{}))
            onServer = onServer || Transaction::fromMap(row, QDateTime::currentDateTime()).title ==
                                       "Fromagerie du marché";
        QVERIFY(onServer);

        TransactionListView* list = month->transactionList();
        // The card's menu button is an area of the list rather than a widget, so the click goes to
        // the viewport at the centre of its rectangle.
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {},
                          list->cardLayout(added).menuButton.center());
        QMenu* menu = nullptr;
        QTRY_VERIFY((menu = list->findChild<QMenu*>("transactionMenu")) && menu->isVisible());
        for (QAction* action : menu->actions())
            if (action->text() == "Supprimer") action->trigger();
        // Triggering an action from code does not close its menu as a click would, and an open
        // popup would catch the click meant for the dialog.
        menu->close();
        ConfirmDialog* dialog = nullptr;
        QTRY_VERIFY((dialog = shell.findChild<ConfirmDialog*>()) && dialog->isVisible());
        snapshot(&shell, "transaction-delete");
        QTest::mouseClick(dialog->confirmButton(), Qt::LeftButton);
        QTRY_COMPARE(month->shownRows().size(), before);
        QTRY_COMPARE(barText(&shell), QString("Transaction supprimée."));
        for (const Json& row : run(api->getTransactions()).value.value_or(std::vector<Json>{}))
            QVERIFY(Transaction::fromMap(row, QDateTime::currentDateTime()).title !=
                    "Fromagerie du marché");
    }

    void cleanupTestCase() {
        // Runs the event loop so that work left by the closed windows can finish while the client
        // still exists; the second wait does the same for what its destruction queues.
        QTest::qWait(50);
        api.reset();
        QTest::qWait(50);
    }
};

QTEST_MAIN(TestE2eHome)
#include "tst_e2e_home.moc"
