// SPDX-License-Identifier: GPL-3.0-or-later
// « Tout l’historique du compte » on the banks tab of the home screen, over the stub server: the
// chosen account's lines carried out, newest first, each with the balance after it, each month's
// movement, its own search, Enter going to the line's month, the month page's menu on a line, and
// the register closing when its account goes.
#include "app/api/formatting.h"
#include "app/banks/banks_month_page.h"
#include "app/budget/add_transaction_sheet.h"
#include "app/budget/history_view.h"
#include "app/startup/home_page.h"
#include "app/startup/mivelo_app.h"
#include "app/ui/modal_layer.h"
#include "app/ui/theme.h"
#include "tests/support/signed_in_stub.h"
#include "tests/support/widget_helpers.h"

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPointer>
#include <QPushButton>
#include <QTest>

using namespace mivelo;
using namespace mivelo::test;

namespace {

const QDate kToday = QDate::currentDate();
const QDate kThisMonth(kToday.year(), kToday.month(), 1);
const QDate kLastMonth = kThisMonth.addMonths(-1);

QByteArray banksJson(bool withCourant = true) {
    QByteArray json = "[";
    if (withCourant)
        json += R"({"id":"1","name":"Courant","bank_name":"Banque Verte","initial_balance":100,)"
                R"("current_balance":1863.3},)";
    return json + R"({"id":"2","name":"Livret","bank_name":"","current_balance":300}])";
}

// As the server lists them, the newest first; a day's lines by id, the newest first.
QByteArray linesJson() {
    struct Line {
        const char* id;
        const char* title;
        const char* category;
        double amount;
        bool income;
        QDate day;
        const char* account;
    };
    const Line lines[] = {
        {"20", "Abonnement futur", "Abonnement", 9.99, false, kToday.addDays(40), "1"},
        {"1", "Courses", "Alimentation", 84.2, false, kToday, "1"},
        {"2", "Loyer", "Logement", 720, false, kToday, "2"},
        {"3", "Salaire", "Revenus", 2100, true, kThisMonth, "1"},
        {"6", "Courses", "Alimentation", 40, false, kLastMonth.addDays(19), "1"},
        {"4", "Vers le livret", "Transfert bancaire", 200, false, kLastMonth.addDays(19), "1"},
        {"5", "Depuis le courant", "Transfert bancaire", 200, true, kLastMonth.addDays(19), "2"},
        {"7", "Café", "Sorties", 12.5, false, kLastMonth.addDays(1), "1"},
    };
    QStringList rows;
    for (const Line& l : lines)
        rows << QString(R"({"id":"%1","title":"%2","category_name":"%3","amount":%4,)"
                        R"("is_income":%5,"transaction_date":"%6","bank_account_id":"%7"})")
                    .arg(l.id, QString::fromUtf8(l.title), QString::fromUtf8(l.category))
                    .arg(l.amount)
                    .arg(l.income ? "true" : "false", dateKey(l.day), l.account);
    return ("[" + rows.join(',') + "]").toUtf8();
}

}  // namespace

class TestAccountRegister : public QObject, protected SignedInStub {
    Q_OBJECT
    std::unique_ptr<MiveloApp> shell;
    HomePage* home = nullptr;
    BanksMonthPage* page = nullptr;

    void enqueueLoad(bool withCourant = true) {
        stub->enqueue(StubReply::json(200, "[]"));
        stub->enqueue(StubReply::json(200, linesJson()));
        stub->enqueue(StubReply::json(200, banksJson(withCourant)));
        stub->enqueue(StubReply::json(200, "[]"));
    }
    // The home screen on its banks tab, loaded.
    bool openBanks() {
        enqueueLoad();
        shell = std::make_unique<MiveloApp>();
        home = new HomePage(*api, [] {});
        shell->resetTo(home);
        shell->resize(1100, 900);
        shell->show();
        shell->activateWindow();
        if (!QTest::qWaitForWindowActive(shell.get())) return false;
        if (!QTest::qWaitFor([&] { return !home->state().loading(); }, 5000)) return false;
        QTest::mouseClick(home->findChild<QAbstractButton*>("tab1"), Qt::LeftButton);
        page = qobject_cast<BanksMonthPage*>(home->currentPage());
        return page != nullptr;
    }
    // The register of « Courant », opened with the button of the chosen account.
    HistoryScreen* openRegister() {
        auto* button = find<QPushButton>(page, "accountRegisterButton");
        if (button->isVisible()) return nullptr;  // no account chosen yet: no register
        page->selectBank(QStringLiteral("1"));
        if (!button->isVisible()) return nullptr;
        snapshot(shell.get(), "banks_register_button");
        QTest::mouseClick(button, Qt::LeftButton);
        HistoryScreen* screen = page->accountRegister();
        if (!screen || !QTest::qWaitFor([screen] { return screen->isVisible(); }, 2000))
            return nullptr;
        return screen;
    }
    // Each row as read: "# <month> <movement>" for a header, "<title> | <balance>" for a line.
    static QStringList rowsOf(HistoryListView* list) {
        QStringList rows;
        const HistoryListModel* model = list->rows();
        for (int i = 0; i < model->rowCount(); ++i) {
            const QModelIndex index = model->index(i, 0);
            if (index.data(HistoryListModel::HeaderRole).toBool())
                rows << "# " + index.data().toString() + " " +
                            index.data(HistoryListModel::TotalRole).toString();
            else
                rows << index.data().toString() + " | " +
                            index.data(HistoryListModel::BalanceRole).toString();
        }
        return rows;
    }
    static QString header(const QDate& month, const char* total) {
        return "# " + monthLabel(month) + " " + QString::fromUtf8(total);
    }

private slots:
    void initTestCase() {
        theme::apply(*qApp);
        ModalLayer::setAnimationDurations(10, 10);
        qputenv("MIVELO_UPDATE_MANIFEST_URL", "http://127.0.0.1:1/manifest.json");
    }
    void init() { QVERIFY(signIn()); }
    void cleanup() {
        ModalLayer::setAnimationDurations(10, 10);
        shell.reset();
        signOff();
    }

    // Carried out only, newest first; each balance from the opening one, oldest first, moves
    // between own accounts included; each month's header says how the balance moved.
    void registerOfTheChosenAccount() {
        QVERIFY(openBanks());
        HistoryScreen* screen = openRegister();
        QVERIFY(screen);
        QCOMPARE(find<QLabel>(screen, "historyTitle")->text(),
                 QString("Tout l’historique du compte"));
        QCOMPARE(find<QLabel>(screen, "historySubtitle")->text(),
                 QString("Courant · Solde actuel : 1863,30 €"));
        QCOMPARE(screen->countLabel()->text(), QString("5 transactions"));
        const QStringList all{
            header(kThisMonth, "+2015,80 €"), "Courses | Solde : 1863,30 €",
            "Salaire | Solde : 1947,50 €",    header(kLastMonth, "-252,50 €"),
            "Courses | Solde : -152,50 €",    "Vers le livret | Solde : -112,50 €",
            "Café | Solde : 87,50 €"};
        QCOMPARE(rowsOf(screen->list()), all);
        QTRY_COMPARE(QApplication::focusWidget(), screen->searchField());
        // The newest line's balance is the one the server keeps.
        QVERIFY(rowsOf(screen->list())[1].endsWith(formatMoney(Money::fromCents(186330))));
        QCOMPARE(screen->list()->rows()->index(1, 0).data(Qt::AccessibleTextRole).toString(),
                 QString("Courses, Alimentation, %1, - 84,20 €, Solde : 1863,30 €")
                     .arg(formatDate(kToday)));
        snapshot(shell.get(), "account_register");

        // Its own search, the month page's matching; each line keeps its balance.
        typeInto(screen->searchField(), "COUR");
        QCOMPARE(screen->countLabel()->text(), QString("2 résultats"));
        QCOMPARE(rowsOf(screen->list()),
                 (QStringList{header(kThisMonth, "-84,20 €"), "Courses | Solde : 1863,30 €",
                              header(kLastMonth, "-40,00 €"), "Courses | Solde : -152,50 €"}));
        typeInto(screen->searchField(), "transfert");
        QCOMPARE(rowsOf(screen->list()), (QStringList{header(kLastMonth, "-200,00 €"),
                                                      "Vers le livret | Solde : -112,50 €"}));
        screen->searchField()->clear();
        QCOMPARE(rowsOf(screen->list()), all);
        QCOMPARE(screen->countLabel()->text(), QString("5 transactions"));
    }

    // Enter goes to the line's month on the banks page, the account still chosen.
    void enterGoesToTheMonth() {
        QVERIFY(openBanks());
        HistoryScreen* screen = openRegister();
        QVERIFY(screen);
        const QPointer<HistoryScreen> held(screen);
        HistoryListView* list = screen->list();
        list->setFocus(Qt::TabFocusReason);
        QTest::keyClick(list, Qt::Key_End);
        QCOMPARE(list->currentIndex().data().toString(), QString("Café"));
        QTest::keyClick(list, Qt::Key_Return);
        QTRY_VERIFY(!held);
        QCOMPARE(home->state().selectedMonth(), kLastMonth);
        QCOMPARE(home->state().tabIndex(), 1);
        QCOMPARE(page->selectedBankId(), std::optional<QString>("1"));
    }

    // The month page's menu: « Modifier » opens the transaction sheet over the register, which
    // stays under it.
    void editFromTheRegister() {
        QVERIFY(openBanks());
        HistoryScreen* screen = openRegister();
        QVERIFY(screen);
        HistoryListView* list = screen->list();
        list->setFocus(Qt::TabFocusReason);
        QTest::keyClick(list, Qt::Key_Menu);
        QMenu* menu = list->findChild<QMenu*>("transactionMenu");
        QVERIFY(menu && menu->isVisible());
        menu->actions().at(1)->trigger();  // « Modifier »
        AddTransactionSheet* sheet = nullptr;
        QTRY_VERIFY((sheet = shell->findChild<AddTransactionSheet*>()) && sheet->isVisible());
        QCOMPARE(find<QLineEdit>(sheet, "titleField")->text(), QString("Courses"));
        QTest::keyClick(find<QLineEdit>(sheet, "titleField"), Qt::Key_Escape);
        QTRY_VERIFY(!shell->findChild<AddTransactionSheet*>());
        QVERIFY(page->accountRegister());
        QVERIFY(screen->isVisible());
    }

    // Ctrl+F in the register goes to the register's own search, not to a search of every month.
    void findInTheRegisterGoesToItsField() {
        QVERIFY(openBanks());
        HistoryScreen* screen = openRegister();
        QVERIFY(screen);
        typeInto(screen->searchField(), "cour");
        screen->list()->setFocus(Qt::TabFocusReason);
        QTRY_COMPARE(QApplication::focusWidget(), screen->list());
        QTest::keyClick(screen->list(), Qt::Key_F, Qt::ControlModifier);
        QCOMPARE(QApplication::focusWidget(), screen->searchField());
        QCOMPARE(screen->searchField()->selectedText(), QString("cour"));
        QVERIFY(!shell->findChild<HistoryScreen*>("historySearch"));
    }

    // Opened again while the register just closed is still going away: a new one opens.
    void reopenedWhileClosing() {
        QVERIFY(openBanks());
        HistoryScreen* first = openRegister();
        QVERIFY(first);
        const QPointer<HistoryScreen> going(first);
        ModalLayer::setAnimationDurations(10, 2000);
        QTest::keyClick(first->searchField(), Qt::Key_Escape);
        QVERIFY(going && going->isVisible());
        page->openAccountRegister();
        HistoryScreen* second = page->accountRegister();
        ModalLayer::setAnimationDurations(10, 10);
        QVERIFY(second && second != first);
        QTRY_VERIFY(second->isVisible());
        QTRY_COMPARE(QApplication::focusWidget(), second->searchField());
    }

    // The account gone from the reloaded lists: its register closes.
    void closesWhenTheAccountGoes() {
        QVERIFY(openBanks());
        HistoryScreen* screen = openRegister();
        QVERIFY(screen);
        const QPointer<HistoryScreen> held(screen);
        enqueueLoad(false);
        QVERIFY(run(home->state().loadAll()).ok());
        QTRY_VERIFY(!held);
        QVERIFY(!page->selectedBankId());
        QVERIFY(!find<QPushButton>(page, "accountRegisterButton")->isVisible());
    }
};

QTEST_MAIN(TestAccountRegister)
#include "tst_account_register.moc"
