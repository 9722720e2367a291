// SPDX-License-Identifier: GPL-3.0-or-later
// The search over every month, opened from the month page and driven as a person would over the
// stub server: the rows grouped by month with their totals, the count as one types, Enter and a
// double click going to the line's month, Escape, the line's menu, the lists reloading or the
// home screen going while it is open.
#include "app/api/api_client.h"
#include "app/budget/history_view.h"
#include "app/budget/home_page_state.h"
#include "app/budget/month_page.h"
#include "app/ui/modal_layer.h"
#include "app/ui/theme.h"
#include "tests/support/scripted_home_ui.h"
#include "tests/support/signed_in_stub.h"
#include "tests/support/stub_http_server.h"
#include "tests/support/task_runner.h"
#include "tests/support/widget_helpers.h"

#include <QAction>
#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QTest>
#include <QToolButton>
#include <QVBoxLayout>

using namespace mivelo;
using namespace mivelo::test;

namespace {

// A transaction as the server would send it. The amount carries no sign, income gives the
// direction, and an empty bank is sent as null.
struct Line {
    QString id;
    QString title;
    QString category;
    double amount;
    bool income;
    QString date;  // "YYYY-MM-DD"
    QString bank = {};
};

// A JSON string. Backslashes are doubled before quotes are escaped: the other way round, the
// backslash just put before a quote would be doubled and the quote would end the string early.
// Texts must hold no control characters, such as line breaks, which are not escaped here.
QByteArray quoted(const QString& text) {
    QString escaped = text;
    escaped.replace('\\', "\\\\").replace('"', "\\\"");
    return '"' + escaped.toUtf8() + '"';
}

QByteArray transactionsJson(const QList<Line>& lines) {
    QByteArray json = "[";
    for (const Line& l : lines) {
        // Anything past the opening bracket means a line is already written, so the comma goes
        // between lines and an empty list gives "[]".
        if (json.size() > 1) json += ',';
        // Seventeen significant digits are enough for any double to be read back as the same
        // value, so an amount such as 84.2 reaches the client unchanged.
        json += "{\"id\":" + quoted(l.id) + ",\"title\":" + quoted(l.title) +
                ",\"category_name\":" + quoted(l.category) +
                ",\"amount\":" + QByteArray::number(l.amount, 'g', 17) +
                ",\"is_income\":" + (l.income ? "true" : "false") +
                ",\"transaction_date\":" + quoted(l.date) +
                ",\"bank_account_id\":" + (l.bank.isEmpty() ? QByteArray("null") : quoted(l.bank)) +
                '}';
    }
    return json + ']';
}

// The accounts the lines refer to. An id outside this list, such as the "b9" of
// cardsFillTheirRows, stands for a line whose account is unknown.
const QByteArray kBanks =
    "[{\"id\":\"b1\",\"name\":\"Compte courant\",\"bank_name\":\"Banque du Parc\"},"
    "{\"id\":\"b2\",\"name\":\"Livret\",\"bank_name\":\"Caisse du Val\"}]";

// The clock the home state is given, so the month page opens on March 2025 whatever the real date.
const QDateTime kNow{QDate(2025, 3, 15), QTime(10, 0)};

// As the server lists them: the newest first.
QList<Line> fixture() {
    return {
        {"1", "Courses du samedi", "Alimentation", 84.2, false, "2025-03-08", "b1"},
        {"2", "Loyer mars", "Logement", 720, false, "2025-03-05", "b2"},
        {"3", "Salaire", "Revenus", 2100, true, "2025-03-01", "b1"},
        {"4", "Vers le livret", "Transfert bancaire", 200, false, "2025-02-20", "b1"},
        {"5", "Depuis le courant", "Transfert bancaire", 200, true, "2025-02-20", "b2"},
        {"6", "Loyer février", "Logement", 720, false, "2025-02-05", "b2"},
        {"7", "Café des Arts", "Sorties", 12.5, false, "2025-02-02"},
        {"8", "ÉCOLE de musique", "Loisirs", 40, false, "2024-12-10", "b1"},
        {"9", "Remboursement loyer", "Revenus", 100, true, "2024-12-03", "b1"},
    };
}

// One call received from the line's menu: which action, and the id of the transaction it was
// given.
struct Call {
    QString action;
    QString id;
};

}  // namespace

// init signs in to a fresh stub server, open() loads the lists and shows the month page,
// openSearch() brings up the sheet over it, and cleanup takes it all down. Nothing is shown before
// open(), so a test starts with it, with lines of its own if the usual ones do not suit.
class TestHistoryView : public QObject, protected SignedInStub {
    Q_OBJECT
    ScriptedHomeUi ui;
    // Holds the loaded lists that the month page and an open search show. It is made from the
    // signed-in api and must go before it.
    std::unique_ptr<HomePageState> state;
    std::unique_ptr<QWidget> window;
    // Owned by the window as its child, so it is gone once the window is reset and is set again by
    // the next open().
    MonthPage* page = nullptr;
    QList<Call> calls;

    // The replies to one loadAll, handed out in the order they are queued: the transactions
    // second, the accounts third, an empty list before and after. If loadAll came to ask in
    // another order, this order would have to follow. Call it before each load.
    void enqueueLoad(const QList<Line>& lines) {
        stub->enqueue(StubReply::json(200, "[]"));
        stub->enqueue(StubReply::json(200, transactionsJson(lines)));
        stub->enqueue(StubReply::json(200, kBanks));
        stub->enqueue(StubReply::json(200, "[]"));
    }

    void open(const QList<Line>& lines = fixture()) {
        state = std::make_unique<HomePageState>(*api, ui, [] { return kNow; });
        enqueueLoad(lines);
        // Loaded before the page is built, so the page starts with its lines already there.
        QVERIFY(run(state->loadAll()).ok());
        window = std::make_unique<QWidget>();
        window->setObjectName("screen");
        auto* layout = new QVBoxLayout(window.get());
        layout->setContentsMargins(0, 0, 0, 0);
        MonthPageActions actions;
        // Makes a callback that notes its name and the transaction's id in calls instead of
        // changing anything, so a test can see which action ran and on which line.
        const auto record = [this](const char* action) {
            return [this, action](Transaction t) { calls.append({action, t.id.value_or("")}); };
        };
        actions.editTransaction = record("edit");
        actions.duplicateTransaction = record("duplicate");
        actions.deleteTransaction = record("delete");
        actions.createRule = record("rule");
        page = new MonthPage(*state, actions, window.get());
        layout->addWidget(page);
        window->resize(900, 860);
        window->show();
        // Keyboard focus, visibility and the rows' geometry are checked later, and they mean
        // something only once the window is really on screen.
        QVERIFY(QTest::qWaitForWindowExposed(window.get()));
    }

    // The search opened with the button under the month page's search, once that holds `query`.
    HistoryScreen* openSearch(const QString& query = {}) {
        // Returns null when the search was not created or is not visible within two seconds, so
        // callers check the result before using it. The wait is needed because the sheet comes in
        // with an animation.
        auto* monthSearch = find<QLineEdit>(page, "searchField");
        if (!query.isEmpty()) typeInto(monthSearch, query);
        QTest::mouseClick(find<QPushButton>(page, "historySearchButton"), Qt::LeftButton);
        HistoryScreen* screen = page->historySearch();
        if (!screen || !QTest::qWaitFor([screen] { return screen->isVisible(); }, 2000))
            return nullptr;
        return screen;
    }

    // Each row as read: "# <month> <total>" for a header, the title for a line.
    static QStringList rowsOf(HistoryListView* list) {
        // Read through the model's roles, as the view gets them, so the month names and the signed
        // totals are compared exactly as shown.
        QStringList rows;
        const HistoryListModel* model = list->rows();
        for (int i = 0; i < model->rowCount(); ++i) {
            const QModelIndex index = model->index(i, 0);
            if (index.data(HistoryListModel::HeaderRole).toBool())
                rows << "# " + index.data().toString() + " " +
                            index.data(HistoryListModel::TotalRole).toString();
            else
                rows << index.data().toString();
        }
        return rows;
    }
    static QString currentTitle(HistoryListView* list) {
        return list->currentIndex().isValid() ? list->currentIndex().data().toString() : QString();
    }

private slots:
    void initTestCase() {
        theme::apply(*qApp);
        // Ten milliseconds each way keeps the sheets' animations running, as in real use, without
        // slowing the tests.
        ModalLayer::setAnimationDurations(10, 10);
    }
    void init() {
        QVERIFY(signIn());
        calls.clear();
    }
    void cleanup() {
        // Put back here because reopenedWhileClosing lengthens the closing, and a test that fails
        // midway would leave that to the next ones.
        ModalLayer::setAnimationDurations(10, 10);
        // The order matters: the window and its page read the state, the state uses the api, and
        // the api talks to the stub, so each goes before what it depends on.
        window.reset();
        state.reset();
        api.reset();
        stub.reset();
        QTest::qWait(30);  // the sheets' closing, resumed from the event loop, ends
    }

    // The month page's search comes along, in a field of its own that has the keyboard.
    void opensFromTheMonthPage() {
        open();
        snapshot(find<QWidget>(page, "transactionToolbar"), "history_search_button");
        HistoryScreen* screen = openSearch("loyer");
        QVERIFY(screen);
        QCOMPARE(find<QLabel>(screen, "historyTitle")->text(),
                 QString("Rechercher dans tout l’historique"));
        QCOMPARE(screen->searchField()->text(), QString("loyer"));
        // Tried repeatedly, since the keyboard reaches the field through the event loop and may
        // come shortly after the sheet shows.
        QTRY_COMPARE(QApplication::focusWidget(), screen->searchField());
        QCOMPARE(screen->countLabel()->text(), QString("3 résultats"));
        // The totals cover the lines found and not the whole month: March shows -720.00 although
        // the salary and the shopping of that month are loaded too.
        QCOMPARE(
            rowsOf(screen->list()),
            (QStringList{"# Mars 2025 -720,00 €", "Loyer mars", "# Février 2025 -720,00 €",
                         "Loyer février", "# Décembre 2024 +100,00 €", "Remboursement loyer"}));
        // A line reads as its card does, to screen readers too.
        QCOMPARE(screen->list()->rows()->index(1, 0).data(Qt::AccessibleTextRole).toString(),
                 QString("Loyer mars, Logement, Livret, 05/03/2025, - 720,00 €"));
        snapshot(window.get(), "history_search");
        // A second call gives the open one the keyboard rather than opening another.
        screen->list()->setFocus();
        page->openHistorySearch();
        // The same pointer as before shows that the open sheet was reused; the focus, moved to the
        // list just above, must be back in the field.
        QCOMPARE(page->historySearch(), screen);
        QCOMPARE(QApplication::focusWidget(), screen->searchField());
    }

    void typing_data() {
        QTest::addColumn<QString>("query");
        QTest::addColumn<QString>("count");
        QTest::addColumn<QStringList>("rows");
        // Both the February and the March rent hold "loyer ", and the f alone tells them apart.
        QTest::newRow("capitals") << "LOYER F"
                                  << "1 résultat"
                                  << QStringList{"# Février 2025 -720,00 €", "Loyer février"};
        QTest::newRow("accent typed small")
            << "école"
            << "1 résultat" << QStringList{"# Décembre 2024 -40,00 €", "ÉCOLE de musique"};
        QTest::newRow("a category")
            << "sorties"
            << "1 résultat" << QStringList{"# Février 2025 -12,50 €", "Café des Arts"};
        // Listed, not counted.
        QTest::newRow("moves between own accounts")
            << "transfert"
            << "2 résultats"
            << QStringList{"# Février 2025 0,00 €", "Vers le livret", "Depuis le courant"};
        // Eight of the nine lines: the February rent has no s in its title or its category. March
        // is 2100 - 84.20 - 720 = 1295.80, February counts only the 12.50 since the two moves are
        // left out, and December is 100 - 40 = 60.
        QTest::newRow("incomes and expenses")
            << "s"
            << "8 résultats" << QStringList{"# Mars 2025 +1295,80 €",
                                            "Courses du samedi",
                                            "Loyer mars",
                                            "Salaire",
                                            "# Février 2025 -12,50 €",
                                            "Vers le livret",
                                            "Depuis le courant",
                                            "Café des Arts",
                                            "# Décembre 2024 +60,00 €",
                                            "ÉCOLE de musique",
                                            "Remboursement loyer"};
        QTest::newRow("nothing") << "zzz"
                                 << "Aucun résultat" << QStringList{};
        // Trimmed, this is an empty query, so the hint stays and no count shows, unlike a word
        // that finds nothing.
        QTest::newRow("blanks only") << "   "
                                     << "" << QStringList{};
    }
    void typing() {
        QFETCH(QString, query);
        QFETCH(QString, count);
        QFETCH(QStringList, rows);
        open();
        HistoryScreen* screen = openSearch();
        QVERIFY(screen);
        // Empty: a hint, no list and no count.
        auto* empty = find<QWidget>(screen, "historyEmpty");
        QVERIFY(empty->isVisible());
        QVERIFY(!screen->list()->isVisible());
        QVERIFY(!screen->countLabel()->isVisible());
        QVERIFY(find<QLabel>(screen, "historyEmptyText")->text().startsWith("Tapez un mot"));
        snapshot(window.get(), "history_search_empty");

        typeInto(screen->searchField(), query);
        QCOMPARE(screen->countLabel()->text(), count);
        QCOMPARE(screen->countLabel()->isVisible(), !count.isEmpty());
        QCOMPARE(rowsOf(screen->list()), rows);
        QCOMPARE(screen->list()->isVisible(), !rows.isEmpty());
        // The list and the panel with the hint share the place: whichever query is typed, one
        // shows and the other does not.
        QCOMPARE(empty->isVisible(), rows.isEmpty());
        // The same panel serves both cases, so its text must have changed from the hint to a
        // message quoting what was typed.
        if (count == "Aucun résultat") {
            QCOMPARE(find<QLabel>(screen, "historyEmptyText")->text(),
                     QString("Aucune transaction ne correspond à « zzz »."));
            snapshot(window.get(), "history_search_nothing");
        }
        // Cleared again: the hint.
        screen->searchField()->clear();
        QVERIFY(empty->isVisible());
        QVERIFY(!screen->countLabel()->isVisible());
    }

    void openingALine_data() {
        QTest::addColumn<QString>("how");
        QTest::newRow("enter") << "enter";
        QTest::newRow("double click") << "double click";
    }
    // The line's month on the month page, with the search, and the sheet gone.
    void openingALine() {
        QFETCH(QString, how);
        open();
        // The rent is an expense, so with this filter kept the month page would open on February
        // and show nothing.
        state->setTypeFilter("Revenus");  // would hide the line: the filters go back to all
        HistoryScreen* screen = openSearch("loyer");
        QVERIFY(screen);
        HistoryListView* list = screen->list();
        // From the field, Down goes into the list on its first line, row 1, since row 0 is the
        // header of March.
        QTest::keyClick(screen->searchField(), Qt::Key_Down);
        QCOMPARE(QApplication::focusWidget(), list);
        QCOMPARE(currentTitle(list), QString("Loyer mars"));
        QTest::keyClick(list, Qt::Key_Down);  // over the header of February
        QCOMPARE(currentTitle(list), QString("Loyer février"));
        // Becomes null when the screen is destroyed. Waiting on it shows that the sheet is really
        // gone, not merely hidden, and avoids touching a dead pointer.
        const QPointer<HistoryScreen> held(screen);
        if (how == "enter") {
            QTest::keyClick(list, Qt::Key_Return);
        } else {
            const QRect row = list->visualRect(list->currentIndex());
            QTest::mouseDClick(list->viewport(), Qt::LeftButton, {}, row.center() - QPoint(60, 0));
        }
        QTRY_VERIFY(!held);
        // The filters are checked one by one and then through the rows shown: month, tab, search
        // and type must all agree for the one line to appear.
        QCOMPARE(state->selectedMonth(), QDate(2025, 2, 1));
        QCOMPARE(state->tabIndex(), 0);
        QCOMPARE(state->searchQuery(), QString("loyer"));
        QCOMPARE(state->typeFilter(), QString("Tous"));
        QStringList shown;
        for (const TransactionRow& row : page->shownRows()) shown << row.transaction.title;
        QCOMPARE(shown, QStringList{"Loyer février"});
        QVERIFY(ModalLayer::layersOf(window.get()).isEmpty());
    }

    void escapeAndClose_data() {
        QTest::addColumn<QString>("how");
        QTest::newRow("escape in the field") << "field";
        QTest::newRow("escape on the list") << "list";
        QTest::newRow("close button") << "button";
    }
    void escapeAndClose() {
        QFETCH(QString, how);
        open();
        HistoryScreen* screen = openSearch("loyer");
        QVERIFY(screen);
        const QPointer<HistoryScreen> held(screen);
        if (how == "field") {
            QTest::keyClick(screen->searchField(), Qt::Key_Escape);
        } else if (how == "list") {
            screen->list()->setFocus(Qt::TabFocusReason);
            QTest::keyClick(screen->list(), Qt::Key_Escape);
        } else {
            QTest::mouseClick(find<QToolButton>(screen, "historyCloseButton"), Qt::LeftButton);
        }
        QTRY_VERIFY(!held);
        QVERIFY(ModalLayer::layersOf(window.get()).isEmpty());
        // Still the month of the fixed clock: leaving without choosing a line must not move the
        // page.
        QCOMPARE(state->selectedMonth(), QDate(2025, 3, 1));  // nothing moved
    }

    void lineMenu_data() {
        QTest::addColumn<QString>("how");
        QTest::newRow("menu key") << "menu";
        QTest::newRow("shift F10") << "shift+f10";
        QTest::newRow("right click") << "mouse";
        QTest::newRow("painted button") << "button";
    }
    // The month page's menu, acting on the line it was opened on through the month page's actions.
    void lineMenu() {
        QFETCH(QString, how);
        open();
        HistoryScreen* screen = openSearch("loyer");
        QVERIFY(screen);
        HistoryListView* list = screen->list();
        list->setFocus(Qt::TabFocusReason);
        // From the March rent to the February one, whose id is 6. The menu must act on this line
        // and not on the first.
        QTest::keyClick(list, Qt::Key_Down);
        const QRect row = list->visualRect(list->currentIndex());
        if (how == "menu") {
            QTest::keyClick(list, Qt::Key_Menu);
        } else if (how == "shift+f10") {
            QTest::keyClick(list, Qt::Key_F10, Qt::ShiftModifier);
        } else if (how == "mouse") {
            // Sent by hand, because a right click simulated by QTest brings no context menu event
            // with it. The event wants the place both in the viewport and on the screen.
            QContextMenuEvent event(QContextMenuEvent::Mouse, row.center(),
                                    list->viewport()->mapToGlobal(row.center()));
            QApplication::sendEvent(list->viewport(), &event);
        } else {
            // The button is painted on the card and is no widget to look up, so its place comes
            // from the card's layout for that row.
            QTest::mouseClick(list->viewport(), Qt::LeftButton, {},
                              list->cardLayout(list->currentIndex().row()).menuButton.center());
        }
        QMenu* menu = list->findChild<QMenu*>("transactionMenu");
        QVERIFY(menu && menu->isVisible());
        QStringList texts;
        for (QAction* action : menu->actions()) texts << action->text();
        QCOMPARE(texts, (QStringList{"Dupliquer", "Modifier", "Créer une règle", "Supprimer"}));
        menu->actions().at(1)->trigger();
        QCOMPARE(calls.size(), 1);
        QCOMPARE(calls[0].action, QString("edit"));
        QCOMPARE(calls[0].id, QString("6"));
        list->closeMenu();
        // The three other actions, the menu opened anew for each. Their positions are those of the
        // texts checked above, so a new entry in the menu means changing these numbers too.
        for (int i : {0, 2, 3}) {
            list->openMenu(list->currentIndex().row());
            list->menu()->actions().at(i)->trigger();
            list->closeMenu();
        }
        QCOMPARE(calls.size(), 4);
        QCOMPARE(calls[1].action, QString("duplicate"));
        QCOMPARE(calls[2].action, QString("rule"));
        QCOMPARE(calls[3].action, QString("delete"));
        QVERIFY(page->historySearch());  // the menu leaves the search open
    }

    // The lists reload under the open search: the results follow, and the keyboard's line stays
    // when it is still there, wherever it now stands.
    void reloadWhileOpen() {
        open();
        HistoryScreen* screen = openSearch("loyer");
        QVERIFY(screen);
        HistoryListView* list = screen->list();
        QTest::keyClick(screen->searchField(), Qt::Key_Down);
        QTest::keyClick(list, Qt::Key_Down);
        QCOMPARE(currentTitle(list), QString("Loyer février"));

        QList<Line> more = fixture();
        more.prepend({"10", "Loyer avril", "Logement", 730, false, "2025-04-05", "b2"});
        more.prepend({"11", "Loyer parking", "Logement", 60, false, "2025-03-07", "b2"});
        // The next load must have its replies queued beforehand, this time with an April rent and
        // a second March line, which makes March 60 + 720 = 780.
        enqueueLoad(more);
        QVERIFY(run(state->loadAll()).ok());
        QCOMPARE(screen->countLabel()->text(), QString("5 résultats"));
        QCOMPARE(rowsOf(list), (QStringList{"# Avril 2025 -730,00 €", "Loyer avril",
                                            "# Mars 2025 -780,00 €", "Loyer parking", "Loyer mars",
                                            "# Février 2025 -720,00 €", "Loyer février",
                                            "# Décembre 2024 +100,00 €", "Remboursement loyer"}));
        // The line has moved from row 3 to row 6, below a new month and a new line. Keeping the
        // row number instead of the line would have left the keyboard on the second line of
        // another month.
        QCOMPARE(currentTitle(list), QString("Loyer février"));
        // The id is compared as well as the title, since a title alone does not identify a
        // transaction.
        QCOMPARE(list->rows()->lineAt(list->currentIndex().row())->id, std::optional<QString>("6"));

        // Gone from the lists: the keyboard stays about where it was, on a line.
        QList<Line> fewer = more;
        fewer.removeIf([](const Line& l) { return l.id == "6"; });
        enqueueLoad(fewer);
        QVERIFY(run(state->loadAll()).ok());
        QCOMPARE(screen->countLabel()->text(), QString("4 résultats"));
        QVERIFY(!currentTitle(list).isEmpty());
        // Falling back on the same row number could land on a month's header, which the keyboard
        // does not stop on.
        QVERIFY(!list->currentIndex().data(HistoryListModel::HeaderRole).toBool());
        // Still searching as one types.
        typeInto(screen->searchField(), "loyer a");
        QCOMPARE(rowsOf(list), (QStringList{"# Avril 2025 -730,00 €", "Loyer avril"}));
    }

    // A line deleted from the menu goes from the results at once.
    void deletedWhileOpen() {
        open();
        HistoryScreen* screen = openSearch("loyer");
        QVERIFY(screen);
        Transaction line;
        line.id = "2";
        line.title = "Loyer mars";
        // Two replies, in this order: one for the deletion, one for the accounts, which are asked
        // for again afterwards.
        stub->enqueue(StubReply::json(200, "{}"));
        stub->enqueue(StubReply::json(200, kBanks));
        QVERIFY(run(state->deleteTransaction(line)).ok());
        QCOMPARE(screen->countLabel()->text(), QString("2 résultats"));
        // The rent was the only March line found, so its header goes with it and February comes
        // first.
        QCOMPARE(rowsOf(screen->list()).first(), QString("# Février 2025 -720,00 €"));
    }

    // The home screen goes while the search is open: the sheet goes with it.
    void homeGoesAway() {
        open();
        HistoryScreen* screen = openSearch("loyer");
        QVERIFY(screen);
        const QPointer<HistoryScreen> held(screen);
        // The reverse of cleanup's order: the state goes while the window and the open search
        // still stand. The search must let go of its lines by then, since the lists they came from
        // are gone.
        state.reset();
        QVERIFY(held);
        QCOMPARE(screen->list()->rows()->rowCount(), 0);
        // Paints at once rather than at the next event, so a view still reading the old lists
        // would show it here.
        screen->list()->repaint();
        window.reset();
        QTRY_VERIFY(!held);
    }

    // Each row is as tall as its card as painted, the gap under it included: a transfer to a
    // person with its other side, lines with and without an account, titles too long for a line,
    // at two widths.
    void cardsFillTheirRows() {
        open({{"1", "Virement vers Jeanne-Marie de La Tour d’Auvergne et sa famille", "Virement",
               30, false, "2025-03-09", "b1"},
              {"2", "Virement de Paul", "Virement", 12, true, "2025-03-08"},
              {"3", "Virement vers ", "Virement", 5, false, "2025-03-07", "b1"},
              {"4",
               "Une très longue description de la ligne telle que la banque l’écrit, qui ne "
               "tiendrait jamais sur une seule ligne de la carte",
               "Alimentation", 84.2, false, "2025-02-08", "b1"},
              {"5", "Essence", "Transport", 61.35, false, "2025-02-07"},
              {"6", "Compte inconnu", "Autre", 1, false, "2025-02-06", "b9"}});
        HistoryScreen* screen = openSearch("e");
        QVERIFY(screen);
        HistoryListView* list = screen->list();
        // All six lines hold an e, so each card shape below is really in the list and measured.
        QCOMPARE(list->rows()->grouped().lineCount(), size_t(6));
        // At 900 the sheet has its full 760, at 460 it takes the window's width. Narrower cards
        // leave less room for the titles, which is where a row's height could go wrong.
        for (const int width : {900, 460}) {
            window->resize(width, 860);
            const int sheet = qMin(width, 760);  // the sheet's width, its margins inside
            // Resizing reaches the list through the event loop. The bounds, 660 to 720 and then
            // 360 to 420, tell that the new layout is in place before any row is measured.
            QTRY_VERIFY(list->width() < sheet - 40 && list->width() > sheet - 100);
            QStringList wrong;
            for (int row = 0; row < list->rows()->rowCount(); ++row) {
                if (list->rows()->isHeader(row)) continue;
                const QString title = list->rows()->index(row, 0).data().toString();
                const TransactionCardLayout card = list->cardLayout(row);
                // The 8 is the gap under the card. A row shorter than that would cut the card, a
                // taller one would leave a hole.
                if (card.contentHeight + 8 !=
                    list->visualRect(list->rows()->index(row, 0)).height())
                    wrong << title;
                // However long, the title keeps to one line, and the other side of a transfer
                // takes one line at most.
                if (card.titleLines.size() != 1 || card.transferLines.size() > 1)
                    wrong << "lines of " + title;
            }
            QVERIFY2(wrong.isEmpty(),
                     qPrintable(QString::number(width) + ": " + wrong.join(" | ")));
        }
        // The other side of a transfer to a person has its line; an unnamed one, none.
        const auto transferOf = [list](int row) {
            // A row may have no content, and then it counts as having no other side.
            return list->rows()->content(row) ? list->rows()->content(row)->transfer : QString();
        };
        QVERIFY(transferOf(1).startsWith("Vers : Jeanne-Marie"));
        QCOMPARE(transferOf(2), QString("De : Paul"));
        QCOMPARE(transferOf(3), QString());
        QCOMPARE(list->rows()->index(2, 0).data(HistoryListModel::AccountRole).toString(),
                 QString());
        // Row 6 is the second February line, after the header in row 4: it has no account, so the
        // role gives an empty text.
        QCOMPARE(list->rows()->index(6, 0).data(HistoryListModel::AccountRole).toString(),
                 QString());
    }

    // Opened again while the search just closed is still going away: a new one opens and takes
    // the keyboard, the one going away is left to go.
    void reopenedWhileClosing() {
        open();
        HistoryScreen* first = openSearch("loyer");
        QVERIFY(first);
        const QPointer<HistoryScreen> going(first);
        // A slow closing leaves the first sheet on screen long enough to open another while it
        // goes. Set after the first has opened, so only what follows is affected.
        ModalLayer::setAnimationDurations(10, 2000);
        QTest::keyClick(first->searchField(), Qt::Key_Escape);
        QVERIFY(going && going->isVisible());
        page->openHistorySearch();
        HistoryScreen* second = page->historySearch();
        // The page must already have let go of the sheet on its way out, or it would hand back the
        // old one instead of opening a second.
        QVERIFY(second && second != first);
        QTRY_VERIFY(second->isVisible());
        QTRY_COMPARE(QApplication::focusWidget(), second->searchField());
        QCOMPARE(second->searchField()->text(), QString("loyer"));
        // The wait is longer than the two seconds of the closing. What follows checks that the old
        // sheet's end neither makes the page forget the new one nor takes the keyboard from it.
        QTRY_VERIFY_WITH_TIMEOUT(!going, 5000);
        QCOMPARE(page->historySearch(), second);
        QCOMPARE(QApplication::focusWidget(), second->searchField());
    }

    void headerOverItsFirstLine_data() {
        // The end to start from, opposite to the way the key goes, so that the whole list is
        // crossed.
        QTest::addColumn<int>("from");
        QTest::addColumn<int>("key");
        QTest::newRow("home") << int(Qt::Key_End) << int(Qt::Key_Home);
        QTest::newRow("page up") << int(Qt::Key_End) << int(Qt::Key_PageUp);
        QTest::newRow("up") << int(Qt::Key_End) << int(Qt::Key_Up);
        QTest::newRow("page down") << int(Qt::Key_Home) << int(Qt::Key_PageDown);
        QTest::newRow("down") << int(Qt::Key_Home) << int(Qt::Key_Down);
    }
    // Wherever the keyboard comes to a month's first line, the month's header, with its total,
    // shows above it; pressed again and again, the key goes as far as the first or the last line.
    void headerOverItsFirstLine() {
        QFETCH(int, from);
        QFETCH(int, key);
        QList<Line> lines;
        // One line every four days, from 10 March 2025 back to 17 July 2024: nine months and 69
        // rows with their headers, too many to fit in the list at once, so the keys have to
        // scroll.
        for (int i = 0; i < 60; ++i)
            lines.append({QString::number(100 + i), QStringLiteral("Courses %1").arg(i),
                          "Alimentation", 10, false,
                          QDate(2025, 3, 10).addDays(-4 * i).toString("yyyy-MM-dd"), "b1"});
        open(lines);
        HistoryScreen* screen = openSearch("courses");
        QVERIFY(screen);
        HistoryListView* list = screen->list();
        const HistoryListModel* rows = list->rows();
        QVERIFY(rows->grouped().groups.size() > 6);
        list->setFocus(Qt::TabFocusReason);
        QTest::keyClick(list, Qt::Key(from));
        QStringList hidden;
        int firstLines = 0;
        // The 200 is only a limit: even line by line, 60 lines take 59 moves and one more press
        // that changes nothing, which ends the loop.
        for (int press = 0; press < 200; ++press) {
            const int before = list->currentIndex().row();
            QTest::keyClick(list, Qt::Key(key));
            const int row = list->currentIndex().row();
            if (rows->isHeader(row - 1)) {
                ++firstLines;
                // Both must be in view: the header's top not above the viewport and the line's
                // bottom not below it. Scrolling only as far as the line would leave its header
                // cut off when coming from below.
                if (list->visualRect(rows->index(row - 1, 0)).top() < 0 ||
                    list->visualRect(rows->index(row, 0)).bottom() >= list->viewport()->height())
                    hidden << rows->index(row - 1, 0).data().toString();
            }
            if (row == before) break;
        }
        // Without this, a key that did not move at all could pass with no first line ever looked
        // at.
        QVERIFY(firstLines > 0);
        QVERIFY2(hidden.isEmpty(), qPrintable(hidden.join(" | ")));
        const bool back = key == Qt::Key_Home || key == Qt::Key_PageUp || key == Qt::Key_Up;
        // The first line is row 1, under its header, and the last row is a line, since a month is
        // listed only with lines under it.
        QCOMPARE(list->currentIndex().row(), back ? 1 : rows->rowCount() - 1);
    }

    // The arrows go from line to line over the headers, and stop at the ends.
    void arrowsOverHeaders() {
        open();
        HistoryScreen* screen = openSearch("e");
        QVERIFY(screen);
        HistoryListView* list = screen->list();
        list->setFocus(Qt::TabFocusReason);
        QStringList visited{currentTitle(list)};
        // Twelve presses for eight moves: the extra ones must leave the keyboard on the last line.
        // Only changes are noted, so a header stopped on would show up in the list as a month's
        // name.
        for (int i = 0; i < 12; ++i) {
            QTest::keyClick(list, Qt::Key_Down);
            if (currentTitle(list) != visited.last()) visited << currentTitle(list);
        }
        QCOMPARE(visited,
                 (QStringList{"Courses du samedi", "Loyer mars", "Salaire", "Vers le livret",
                              "Depuis le courant", "Loyer février", "Café des Arts",
                              "ÉCOLE de musique", "Remboursement loyer"}));
        QTest::keyClick(list, Qt::Key_Home);
        QCOMPARE(currentTitle(list), QString("Courses du samedi"));
        QTest::keyClick(list, Qt::Key_Up);
        QCOMPARE(currentTitle(list), QString("Courses du samedi"));
        QTest::keyClick(list, Qt::Key_End);
        QCOMPARE(currentTitle(list), QString("Remboursement loyer"));
        // Letters typed on the list go on with the search.
        QTest::keyClicks(list, "cole");
        QCOMPARE(screen->searchField()->text(), QString("ecole"));
        QCOMPARE(QApplication::focusWidget(), screen->searchField());
    }
};

// Widgets, focus and painting need a full QApplication, unlike the index's test, which does
// without one.
QTEST_MAIN(TestHistoryView)
#include "tst_history_view.moc"
