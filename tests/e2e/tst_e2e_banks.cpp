// SPDX-License-Identifier: GPL-3.0-or-later
// Accounts and transfers against a real server through the home screen: two accounts made in the
// editor, a transfer between them (both lines carry the transfer, the balances move on the server),
// a transfer to a person and one from a person, the banks page's balance against the server's, and
// an account deleted while its lines stay. Then, over the demo seeding when the seeder is built,
// the screens as a person sees them (with MIVELO_SCREENSHOT_DIR set).
#include "app/api/api_client.h"
#include "app/api/formatting.h"
#include "app/banks/add_bank_sheet.h"
#include "app/banks/banks_month_page.h"
#include "app/banks/completed_transactions_view.h"
#include "app/banks/transfer_sheet.h"
#include "app/startup/home_page.h"
#include "app/startup/mivelo_app.h"
#include "app/ui/confirm_dialog.h"
#include "app/ui/segmented_button.h"
#include "app/ui/theme.h"
#include "tests/e2e/server_process.h"
#include "tests/support/in_memory_stores.h"
#include "tests/support/task_runner.h"
#include "tests/support/widget_helpers.h"

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QProcess>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <QToolButton>
#include <QUrl>

using namespace mivelo;
using namespace mivelo::test;

namespace {

// Works the banks page the way a person would, with clicks and typed text, then reads accounts and
// lines back through the API to compare them with what the page shows. The helpers of the test
// class open the window, fill the sheets and wait for them to close; the slots do the comparing.
// One server and one client serve the first slot, and demoScreens() replaces the client with one
// signed in to the seeded account. Each slot builds its own window with openBanks(), and cleanup()
// destroys it.
std::vector<BankAccount> serverBanks(ApiClient& api) {
    std::vector<BankAccount> list;
    // A failed call gives an empty list instead of an error, so it shows up only in the
    // comparisons made by the callers.
    for (const Json& row : run(api.getBanks()).value.value_or(std::vector<Json>{}))
        list.push_back(BankAccount::fromMap(row));
    return list;
}

std::vector<Transaction> serverLines(ApiClient& api) {
    std::vector<Transaction> list;
    // value_or() returns the list by value, so the loop keeps it alive after the outcome it came
    // from is gone.
    for (const Json& row : run(api.getTransactions()).value.value_or(std::vector<Json>{}))
        list.push_back(Transaction::fromMap(row, QDateTime::currentDateTime()));
    return list;
}

Money sumOf(const std::vector<BankAccount>& banks) {
    Money sum;
    for (const BankAccount& b : banks) sum += b.balance;
    return sum;
}

}  // namespace

// Members are destroyed in reverse order, so the window goes before the client it uses, and the
// client before its stores and the server.
class TestE2eBanks : public QObject {
    Q_OBJECT
    ServerProcess server;
    InMemorySecureStore secure;
    InMemoryPreferencesStore prefs;
    std::unique_ptr<ApiClient> api;
    std::unique_ptr<MiveloApp> shell;
    // This pointer and the next lead into the window held by shell and are valid only as long as
    // it is.
    HomePage* home = nullptr;
    BanksMonthPage* page = nullptr;

    // Reports failure through its result: the QVERIFY and QTRY macros contain a plain return,
    // which does not compile in a function that returns a value.
    bool openBanks(QSize size) {
        shell = std::make_unique<MiveloApp>();
        home = new HomePage(*api, [] {});
        shell->resetTo(home);
        shell->resize(size);
        shell->show();
        shell->activateWindow();
        if (!QTest::qWaitForWindowExposed(shell.get())) return false;
        // The tab is clicked only once the home screen has finished its first load.
        if (!QTest::qWaitFor([&] { return !home->state().loading(); }, 10000)) return false;
        QTest::mouseClick(home->findChild<QAbstractButton*>("tab1"), Qt::LeftButton);
        // The cast gives null when the click led to another page, and the caller's QVERIFY then
        // stops the test.
        page = qobject_cast<BanksMonthPage*>(home->currentPage());
        return page != nullptr;
    }
    template <typename T>
    T* shownSheet() {
        T* sheet = nullptr;
        // The macro's plain return is confined to this lambda, so the function can still return
        // the sheet. After a timeout the failure is already recorded, but the pointer may be null,
        // which is why callers check it.
        [&] {
            QTRY_VERIFY_WITH_TIMEOUT((sheet = shell->findChild<T*>()) && sheet->isVisible(), 5000);
        }();
        return sheet;
    }
    // findChild() also finds hidden widgets, so this waits until the sheets are destroyed, not
    // merely closed. Otherwise the next shownSheet() could pick up an old one.
    bool sheetsGone() {
        return QTest::qWaitFor(
            [&] {
                return !shell->findChild<AddBankSheet*>() && !shell->findChild<TransferSheet*>();
            },
            10000);
    }
    // The checks in this helper return from the helper only; the calling slot goes on after a
    // failure.
    void addAccount(const QString& name, const QString& bank) {
        QTest::mouseClick(find<QToolButton>(page, "addBankButton"), Qt::LeftButton);
        auto* sheet = shownSheet<AddBankSheet>();
        QVERIFY(sheet);
        typeInto(find<QLineEdit>(sheet, "nameField"), name);
        typeInto(find<QLineEdit>(sheet, "bankField"), bank);
        // Return in the last field submits the form, leaving the IBAN empty.
        QTest::keyClick(find<QLineEdit>(sheet, "ibanField"), Qt::Key_Return);
        QVERIFY(sheetsGone());
        QTRY_COMPARE(barText(shell.get()), QString("Compte bancaire enregistré."));
    }
    // Fills the transfer sheet and sends it; `kind` is the segment, `destination` the row chosen.
    void transfer(int kind, const QString& person, const QString& amount, int destination = -1) {
        QTest::mouseClick(find<QPushButton>(page, "transferButton"), Qt::LeftButton);
        auto* sheet = shownSheet<TransferSheet>();
        QVERIFY(sheet);
        auto* kinds = find<SegmentedButton>(sheet, "kindButton");
        // The segments are areas of one widget, not buttons of their own, so the click is aimed at
        // the centre of the wanted rectangle.
        QTest::mouseClick(kinds, Qt::LeftButton, {}, kinds->segmentRect(kind).center());
        if (destination >= 0)
            find<QComboBox>(sheet, "destinationCombo")->setCurrentIndex(destination);
        // setCurrentIndex() does not emit activated(), which Qt keeps for a choice made by the
        // user, so the signal is sent by hand.
        if (destination >= 0)
            emit find<QComboBox>(sheet, "destinationCombo")->activated(destination);
        // Kind 0 moves money between own accounts and names nobody; 1 pays a person and 2 receives
        // from one.
        if (kind != 0) typeInto(find<QLineEdit>(sheet, "personField"), person);
        typeInto(find<QLineEdit>(sheet, "amountField"), amount);
        QTest::mouseClick(find<QPushButton>(sheet, "saveButton"), Qt::LeftButton);
        QVERIFY(sheetsGone());
        QTRY_COMPARE(barText(shell.get()), QString("Virement enregistré."));
    }
    // Titles as the list shows them, or none when the list is hidden, whatever rows its model
    // still holds.
    QStringList listedTitles() const {
        QStringList titles;
        auto* view = find<CompletedTransactionsView>(page, "completedTransactions");
        for (int i = 0; i < view->rows()->rowCount() && !view->isHidden(); ++i)
            titles << view->rows()->index(i).data().toString();
        return titles;
    }

private slots:
    void initTestCase() {
        theme::apply(*qApp);
        // Set before any window is built, so that none starts with another address.
        qputenv("MIVELO_UPDATE_MANIFEST_URL",
                "http://127.0.0.1:1/manifest.json");  // nothing listens: no update
        QString error;
        QVERIFY2(server.start(&error), qPrintable(error));
        api = std::make_unique<ApiClient>(server.baseUrl(), secure, prefs);
        QVERIFY(run(api->registerUser("noe@exemple.fr", "Noé", "motdepasse")).ok());
        // Signs in only if registration has not already done so.
        if (!api->isAuthenticated()) QVERIFY(run(api->login("noe@exemple.fr", "motdepasse")).ok());
    }
    // Runs after each slot, while the client is still alive, because the home page holds a
    // reference to it.
    void cleanup() {
        shell.reset();
        home = nullptr;
        page = nullptr;
    }
    void cleanupTestCase() { api.reset(); }

    void accountsAndTransfersReachTheServer() {
        QVERIFY(openBanks(QSize(1100, 900)));
        QVERIFY(find<QWidget>(page, "emptyBanks")->isVisible());
        snapshot(shell.get(), "banks-empty");

        addAccount("Compte courant", "Banque Verte");
        addAccount("Livret A", "");
        std::vector<BankAccount> banks = serverBanks(*api);
        QCOMPARE(banks.size(), size_t(2));
        // The cards are awaited because the page may redraw later than the server answers.
        QTRY_COMPARE(int(page->bankCards().size()), 2);

        // Between the two accounts: the server writes both lines, carrying the transfer.
        transfer(0, {}, "150");
        std::vector<Transaction> lines = serverLines(*api);
        QCOMPARE(lines.size(), size_t(2));
        // The first test matters: two empty ids would also compare equal.
        QVERIFY(lines[0].transferId && lines[0].transferId == lines[1].transferId);
        QVERIFY(lines[0].isTransfer && lines[1].isTransfer);
        banks = serverBanks(*api);
        // Both accounts started at zero, and the transfer took the first one as its source without
        // being told.
        QCOMPARE(banks[0].balance, -150_eur);
        QCOMPARE(banks[1].balance, 150_eur);

        // To a person from the first account, from a person into the second.
        transfer(1, "  Jean ", "40,5");
        // Row 1 of the destinations is the second account, Livret A.
        transfer(2, "Léa", "12", 1);
        lines = serverLines(*api);
        QCOMPARE(lines.size(), size_t(4));
        bool out = false, in = false;
        // Lines are recognised by title, so the test does not depend on their order.
        for (const Transaction& t : lines) {
            // The name was typed with spaces around it; the title must not keep them.
            if (t.title == "Virement vers Jean") {
                out = true;
                QCOMPARE(t.category, QString("Virement"));
                QVERIFY(!t.isIncome);
                // The amount was typed as 40,5 with a decimal comma.
                QCOMPARE(t.amount, 40.5_eur);
                QCOMPARE(t.bankAccountId, banks[0].id);
            }
            if (t.title == "Virement reçu de Léa") {
                in = true;
                QVERIFY(t.isIncome);
                QCOMPARE(t.bankAccountId, banks[1].id);
            }
        }
        QVERIFY(out && in);

        // The page's balance is the server's, for all accounts and for each.
        banks = serverBanks(*api);
        // -150 less the 40.50 paid to Jean is -190.50; below, 150 plus the 12 from Léa is 162.
        // Together the page must show -28.50.
        QCOMPARE(banks[0].balance, -190.5_eur);
        QCOMPARE(banks[1].balance, 162_eur);
        QTRY_COMPARE(find<QLabel>(page, "currentBalance")->text(), formatMoney(sumOf(banks)));
        QCOMPARE(find<QLabel>(page, "currentBalanceCaption")->text(), QString("Solde actuel : "));
        // Clicking a card narrows the page to that account, so the large balance must equal both
        // the server's figure and the one on the card.
        for (QWidget* card : page->bankCards()) {
            QTest::mouseClick(card, Qt::LeftButton);
            const QString id = card->property("bankId").toString();
            const auto match = std::find_if(banks.begin(), banks.end(),
                                            [&](const BankAccount& b) { return b.id == id; });
            QVERIFY(match != banks.end());
            QCOMPARE(find<QLabel>(page, "currentBalance")->text(), formatMoney(match->balance));
            QCOMPARE(find<QLabel>(card, "bankBalance")->text(), formatMoney(match->balance));
        }
        // The last card clicked is still chosen; without going back to all accounts the list would
        // hold that account's lines only.
        QTest::mouseClick(find<QWidget>(page, "allAccountsRow"), Qt::LeftButton);
        QCOMPARE(listedTitles().size(), 4);
        QVERIFY(listedTitles().contains("Virement sortant"));

        // Deleting the savings account: its lines stay, with no account named.
        for (QWidget* card : page->bankCards()) {
            if (find<QLabel>(card, "bankTitle")->text() != "Livret A") continue;
            QTest::mouseClick(find<QToolButton>(card, "bankMenuButton"), Qt::LeftButton);
            QMenu* menu = nullptr;
            // The menu is created by the click, so it is looked up again until it exists and is
            // visible.
            QTRY_VERIFY((menu = card->findChild<QMenu*>("bankMenu")) && menu->isVisible());
            // Triggering an action from code does not close the menu as a click would, hence the
            // explicit close().
            menu->findChild<QAction*>("deleteBankAction")->trigger();
            menu->close();
        }
        ConfirmDialog* dialog = nullptr;
        // Nothing is deleted until this dialog is confirmed.
        QTRY_VERIFY((dialog = shell->findChild<ConfirmDialog*>()) && dialog->isVisible());
        QTest::mouseClick(dialog->confirmButton(), Qt::LeftButton);
        QTRY_COMPARE(barText(shell.get()), QString("Compte bancaire supprimé."));
        QCOMPARE(serverBanks(*api).size(), size_t(1));
        QCOMPARE(serverLines(*api).size(), size_t(4));
        auto* rows = find<CompletedTransactionsView>(page, "completedTransactions")->rows();
        QTRY_COMPARE(rows->rowCount(), 4);
        int unnamed = 0;
        for (int i = 0; i < rows->rowCount(); ++i)
            if (rows->row(i).accountLabel == "Banque non renseignée") ++unnamed;
        QCOMPARE(unnamed, 2);  // the transfer's incoming line and Léa's
        // The lines of the deleted account are still listed, yet the total must follow the
        // accounts the server still has.
        QCOMPARE(find<QLabel>(page, "currentBalance")->text(),
                 formatMoney(sumOf(serverBanks(*api))));
    }

    // A year of demo data, seeded by the seeder program: the page wide and narrow with one account
    // chosen, and the transfer sheet in each kind.
    void demoScreens() {
#ifndef MIVELO_SEED_BINARY
        QSKIP("the seeder is not built (MIVELO_BUILD_BENCH off)");
#else
        // The seeder takes a bare port, which is cut out of the base address.
        const quint16 port = static_cast<quint16>(QUrl(server.baseUrl()).port());
        QProcess seeder;
        seeder.start(QStringLiteral(MIVELO_SEED_BINARY),
                     {"--port", QString::number(port), "--email", "demo@exemple.fr", "--password",
                      "motdepasse", "--demo"});
        QVERIFY(seeder.waitForFinished(120000));
        // The seeder's error output becomes the failure message.
        QVERIFY2(seeder.exitCode() == 0, seeder.readAllStandardError().constData());
        // Replacing the client is possible here because cleanup() has already destroyed the window
        // that used the old one.
        api = std::make_unique<ApiClient>(server.baseUrl(), secure, prefs);
        QVERIFY(run(api->login("demo@exemple.fr", "motdepasse")).ok());

        QVERIFY(openBanks(QSize(1280, 900)));
        QTRY_COMPARE(int(page->bankCards().size()), 3);
        // A transfer to a person and one from a person, as anyone would make them.
        transfer(1, "Jean", "35");
        // Row 2 is the last of the three seeded accounts.
        transfer(2, "Camille", "120", 2);
        QCOMPARE(find<QLabel>(page, "currentBalance")->text(),
                 formatMoney(sumOf(serverBanks(*api))));

        QWidget* current = nullptr;
        for (QWidget* card : page->bankCards())
            if (find<QLabel>(card, "bankTitle")->text() == "Compte courant") current = card;
        QVERIFY(current);
        QTest::mouseClick(current, Qt::LeftButton);
        QCOMPARE(find<QLabel>(page, "currentBalance")->text(),
                 find<QLabel>(current, "bankBalance")->text());
        // The wait for the message to fade is spent only when pictures are really taken.
        if (qEnvironmentVariableIsSet("MIVELO_SCREENSHOT_DIR"))
            QTRY_VERIFY_WITH_TIMEOUT(barText(shell.get()).isEmpty(),
                                     10000);  // the page alone, without the last message
        snapshot(shell.get(), "banks-page");
        auto* scroll = find<QScrollArea>(page, "banksScroll");
        // Scrolls until the summary sits 12 pixels below the top edge: at y = 600 in the scrolled
        // content, the bar is set to 588.
        scroll->verticalScrollBar()->setValue(
            find<QWidget>(page, "bankSummary")->mapTo(scroll->widget(), QPoint(0, 0)).y() - 12);
        snapshot(shell.get(), "banks-page-transactions");

        shell->resize(480, 900);
        // Lets the new layout settle before positions are read from it.
        QTest::qWait(100);
        scroll->verticalScrollBar()->setValue(0);
        snapshot(shell.get(), "banks-page-narrow");
        // Computed afresh, since the narrow layout moves the summary.
        scroll->verticalScrollBar()->setValue(
            find<QWidget>(page, "bankSummary")->mapTo(scroll->widget(), QPoint(0, 0)).y() - 12);
        snapshot(shell.get(), "banks-page-narrow-transactions");

        shell->resize(1280, 900);
        QTest::qWait(100);
        scroll->verticalScrollBar()->setValue(0);
        // Each sheet is filled and photographed but never saved, so the balances stay as they
        // were.
        for (int kind = 0; kind < 3; ++kind) {
            QTest::mouseClick(find<QPushButton>(page, "transferButton"), Qt::LeftButton);
            auto* sheet = shownSheet<TransferSheet>();
            QVERIFY(sheet);
            auto* kinds = find<SegmentedButton>(sheet, "kindButton");
            QTest::mouseClick(kinds, Qt::LeftButton, {}, kinds->segmentRect(kind).center());
            if (kind != 0)
                typeInto(find<QLineEdit>(sheet, "personField"), kind == 1 ? "Jean" : "Camille");
            typeInto(find<QLineEdit>(sheet, "amountField"), kind == 0 ? "200" : "45,50");
            if (kind == 0) typeInto(find<QLineEdit>(sheet, "noteField"), "Épargne de Noël");
            snapshot(shell.get(), QStringLiteral("transfer-sheet-%1")
                                      .arg(kind == 0   ? "banks"
                                           : kind == 1 ? "to-person"
                                                       : "from-person"));
            // Escape abandons the sheet; it must be gone before the next pass opens another.
            QTest::keyClick(find<QLineEdit>(sheet, "amountField"), Qt::Key_Escape);
            QVERIFY(sheetsGone());
        }
#endif
    }
};

// This test shows real widgets and so needs a full QApplication, not the guiless main.
QTEST_MAIN(TestE2eBanks)
#include "tst_e2e_banks.moc"
