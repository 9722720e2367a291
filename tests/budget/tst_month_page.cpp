// SPDX-License-Identifier: GPL-3.0-or-later
// The month page driven as a person would, over the stub server: the month selector, the balance
// card, the analysis layout, the painted transaction list and its menu, the search and the filters.
#include "app/api/api_client.h"
#include "app/api/formatting.h"
#include "app/api/transaction_display.h"
#include "app/budget/budget_card.h"
#include "app/budget/category_chart.h"
#include "app/budget/custom_categories.h"
#include "app/budget/home_page_state.h"
#include "app/budget/month_figures.h"
#include "app/budget/month_page.h"
#include "app/budget/transaction_list_view.h"
#include "app/ui/theme.h"
#include "app/ui/transaction_card.h"
#include "app/ui/wheel_guard.h"
#include "tests/support/in_memory_stores.h"
#include "tests/support/money_text.h"
#include "tests/support/signed_in_stub.h"
#include "tests/support/scripted_home_ui.h"
#include "tests/support/stub_http_server.h"
#include "tests/support/task_runner.h"
#include "tests/support/widget_helpers.h"

#include <QAccessible>
#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPointer>
#include <QPushButton>
#include <QRegularExpression>
#include <QScrollArea>
#include <QScrollBar>
#include <QSet>
#include <QSignalSpy>
#include <QTest>
#include <QtMath>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>

using namespace mivelo;
using namespace mivelo::test;

namespace {

// One line of the server's transaction list.
struct Line {
    // The id comes back as an optional string on the loaded transaction, so tests can tell lines
    // apart by it. Tests address rows by position, so the order in which lines are written into a
    // list matters more than their ids.
    QString id;
    QString title;
    QString category;
    // The test data gives the amount without a sign and leaves the direction to `income`: a spent
    // 84.20 is written as 84.2 with `income` false, and the page shows it as "- 84,20 €".
    double amount;
    bool income;
    QString date;       // "YYYY-MM-DD"
    // The default values here and on the next field let most test lines stop after the date. A
    // line without a bank is sent with a null account, and its card must then have no account
    // line.
    QString bank = {};  // account id, none when empty
    bool transfer = false;
};

// Turns a text into a JSON string literal in UTF-8. Backslashes are doubled before quotes are
// escaped: the other way round, the backslash just added in front of a quote would itself be
// doubled and the string would end too early. Control characters such as a newline are not
// escaped, so texts passed here must not hold one.
QByteArray quoted(const QString& text) {
    QString escaped = text;
    escaped.replace('\\', "\\\\").replace('"', "\\\"");
    return '"' + escaped.toUtf8() + '"';
}

// Builds the reply body by hand, in the order of the list, which is also the order the tests
// expect on the page. An empty list gives "[]".
QByteArray transactionsJson(const QList<Line>& lines) {
    QByteArray json = "[";
    for (const Line& l : lines) {
        // The buffer holds just "[" before the first object, so a size above 1 means that an
        // object was already written and a comma is due.
        if (json.size() > 1) json += ',';
        // Seventeen significant digits let a double survive the trip through text unchanged, which
        // the cases at the edge of a cent depend on. A missing bank is written as a bare null, not
        // as an empty string, and `is_transfer` is left out altogether unless it is true, so
        // ordinary lines show how the client reads an absent key.
        json += "{\"id\":" + quoted(l.id) + ",\"title\":" + quoted(l.title) +
                ",\"category_name\":" + quoted(l.category) +
                ",\"amount\":" + QByteArray::number(l.amount, 'g', 17) +
                ",\"is_income\":" + (l.income ? "true" : "false") +
                ",\"transaction_date\":" + quoted(l.date) +
                ",\"bank_account_id\":" + (l.bank.isEmpty() ? QByteArray("null") : quoted(l.bank)) +
                (l.transfer ? ",\"is_transfer\":true" : "") + '}';
    }
    return json + ']';
}

// Both accounts are shaped to test the label. The first name is padded with blanks and must be
// shown as "Compte courant"; the second name is empty, so the label falls back to the bank's,
// "Caisse du Val".
const QByteArray kBanks =
    "[{\"id\":\"b1\",\"name\":\"  Compte courant \",\"bank_name\":\"Banque du Parc\"},"
    "{\"id\":\"b2\",\"name\":\"\",\"bank_name\":\"Caisse du Val\"}]";

// Saturday 15 March 2025, mid-morning.
const QDateTime kNow{QDate(2025, 3, 15), QTime(10, 0)};

// One action the page asked for, with the transaction it passed. Keeping the whole transaction
// lets a test compare it with the state's own line, and so notice a menu that acts on the wrong
// row.
struct Call {
    QString action;
    Transaction transaction;
};

// The label is dereferenced at once, so this is for labels that exist whatever the page shows. A
// hidden label still returns its text: tests that care about visibility check it separately.
QString labelText(QWidget* root, const char* name) { return find<QLabel>(root, name)->text(); }

// Colour of the pixel of a widget as drawn on screen.
QColor pixelOf(QWidget* widget, QPoint at) { return widget->grab().toImage().pixelColor(at); }

}  // namespace

// Each test gets its own stub server, signed-in client, state and page. Qt Test runs `init()` and
// `cleanup()` around every test function and around every row of its data table, on this one
// object, so whatever is kept in a member must be reset there or it leaks into the next case.
class TestMonthPage : public QObject, protected SignedInStub {
    Q_OBJECT
    ScriptedHomeUi ui;
    // The page works on this state by reference, so the state has to outlive the window. Declaring
    // it before `window` gives that order on destruction too, since members are destroyed in
    // reverse.
    std::unique_ptr<HomePageState> state;
    std::unique_ptr<QWidget> window;
    // Owned by `window` through Qt's parent link, never deleted here. It points to a live page
    // only between `showPage()` and the reset of the window.
    MonthPage* page = nullptr;
    QList<Call> calls;
    int adds = 0;

    // Queues the five replies that one `loadAll()` uses up, so every load, reloads included, needs
    // its own call first. The replies are queued as categories, transactions, banks, recurring,
    // budgets; the parameters stand in another order, with the ones tests set most often in front.
    void enqueueLoad(const QByteArray& transactions, const QByteArray& banks = kBanks,
                     const QByteArray& recurring = "[]", const QByteArray& categories = "[]",
                     int transactionsDelayMs = 0, const QByteArray& budgets = "[]") {
        stub->enqueue(StubReply::json(200, categories));
        StubReply list = StubReply::json(200, transactions);
        // Only the transaction list can be held back. That is enough to keep the whole load
        // unfinished while a test looks at the page.
        list.delayMs = transactionsDelayMs;
        stub->enqueue(list);
        stub->enqueue(StubReply::json(200, banks));
        stub->enqueue(StubReply::json(200, recurring));
        stub->enqueue(StubReply::json(200, budgets));
    }

    // A state filled with these lines (already loaded), and the page over it in a shown window.
    void open(const QList<Line>& lines, QSize size = {900, 800}, const QByteArray& recurring = "[]",
              const QByteArray& categories = "[]", const QByteArray& budgets = "[]") {
        // The clock is a function that always returns 15 March 2025. It makes March the current
        // month on whatever day the tests run, which the dates of the test lines rely on.
        state = std::make_unique<HomePageState>(*api, ui, [] { return kNow; });
        enqueueLoad(transactionsJson(lines), kBanks, recurring, categories, 0, budgets);
        // The load is run to its end before the page exists, so the page is built over a filled
        // state. Tests about the loading itself, or with replies that `Line` cannot express, go
        // through `showPage()` directly instead.
        QVERIFY(run(state->loadAll()).ok());
        QVERIFY(!state->loading());
        showPage(size);
    }

    // Builds the page over whatever `state` holds at that moment, loaded or not. The layout has no
    // margins, so the page fills the window and a window size given by a test is the page's size.
    void showPage(QSize size) {
        window = std::make_unique<QWidget>();
        window->setObjectName("screen");
        auto* layout = new QVBoxLayout(window.get());
        layout->setContentsMargins(0, 0, 0, 0);
        // Each callback only records what it was given. Nothing is edited or deleted, so the rows
        // stay as they were and several menu entries can be tried one after the other on the same
        // line.
        MonthPageActions actions;
        actions.addTransaction = [this] { ++adds; };
        actions.editTransaction = [this](Transaction t) { calls.append({"edit", std::move(t)}); };
        actions.duplicateTransaction = [this](Transaction t) {
            calls.append({"duplicate", std::move(t)});
        };
        actions.deleteTransaction = [this](Transaction t) {
            calls.append({"delete", std::move(t)});
        };
        actions.createRule = [this](Transaction t) { calls.append({"rule", std::move(t)}); };
        page = new MonthPage(*state, actions, window.get());
        layout->addWidget(page);
        window->resize(size);
        window->show();
        // Geometry and grabbed pixels mean something only once the window is on screen and laid
        // out, so nothing is measured before this wait succeeds.
        QVERIFY(QTest::qWaitForWindowExposed(window.get()));
    }

    std::vector<TransactionRow> rows() const { return page->shownRows(); }
    TransactionListView* list() const { return page->transactionList(); }
    // Reads the row through the list's model, as the painting code and screen readers can. A role
    // without a value gives an empty string, which is how tests state that a card has no account
    // or no transfer line.
    QString rowText(int row, int role = Qt::DisplayRole) const {
        return list()->rows()->index(row, 0).data(role).toString();
    }
    // The row's card as drawn on screen, clear of its rounded corners.
    QImage drawnRow(TransactionListView* view, int row) const {
        // The inset of 16 pixels also leaves the card's border out, so a ringed card and a plain
        // one give the same image. Converting to RGB32 takes the alpha channel out of the
        // comparison: two grabs are equal when their visible colours are.
        const QRect card = view->cardLayout(row).card.adjusted(16, 16, -16, -16);
        return view->viewport()->grab(card).toImage().convertToFormat(QImage::Format_RGB32);
    }
    // Clicks the row's painted menu button and returns the menu it opened.
    QMenu* clickMenuButton(int row) {
        // As a person would, the page is scrolled to the button first: a click lands where it is seen.
        const QPoint button = list()->cardLayout(row).menuButton.center();
        // The button's position is known in the list's viewport, but the page's scroll area works
        // in the coordinates of its content widget, hence the mapping. The 40 pixels keep the
        // button off the edge of the visible part.
        auto* scroll = find<QScrollArea>(page, "monthScroll");
        const QPoint inPage = list()->viewport()->mapTo(scroll->widget(), button);
        scroll->ensureVisible(inPage.x(), inPage.y(), 0, 40);
        QTest::mouseClick(list()->viewport(), Qt::LeftButton, {}, button);
        // The menu is looked up right after the click, without waiting, so it must open within the
        // handling of that click. Null means that no menu was found or that it is not on screen;
        // callers check for it.
        QMenu* menu = list()->findChild<QMenu*>("transactionMenu");
        return menu && menu->isVisible() ? menu : nullptr;
    }
    // Closes the menu and waits until the object is really gone. Menus are found by name under the
    // list, so one still waiting to be deleted could be picked up by the next search, or make a
    // check that no menu exists fail.
    static void closeMenu(QMenu* menu) {
        QPointer<QMenu> open(menu);
        menu->close();
        QTRY_VERIFY(!open);
    }

    // Widens or narrows the window until the analysis section is exactly `width` wide.
    void setSectionWidth(int width) {
        QWidget* section = find<QWidget>(page, "analyticsSection");
        // The window is changed by what the section still lacks: with a section of 850 in a window
        // of 900, asking for 720 resizes the window to 770. One step may not be enough, for
        // instance when a scroll bar comes or goes and alters the margin, so it is repeated up to
        // six times with a short wait for the layout.
        for (int i = 0; i < 6 && section->width() != width; ++i) {
            window->resize(window->width() + width - section->width(), window->height());
            QTest::qWait(20);
        }
        QCOMPARE(section->width(), width);
    }

    // Six lines of March followed by one of February, deliberately not sorted by date. Many tests
    // count on the positions: row 1 is the groceries, row 2 the rent, row 5 the market. New lines
    // should be appended, as tests do with their own, or those indexes and the expected sums all
    // shift.
    static QList<Line> fixture() {
        return {
            {"1", "Salaire", "Revenus", 2100, true, "2025-03-01", "b1"},
            {"2", "Courses du samedi", "Alimentation", 84.2, false, "2025-03-08", "b1"},
            {"3", "Loyer", "Logement", 720, false, "2025-03-05", "b2"},
            {"4", "Essence", "Transport", 61.35, false, "2025-03-11"},
            {"5", "Cinéma", "Abonnement", 11.99, false, "2025-03-12", "b1"},
            {"6", "Marché", "Alimentation", 23.5, false, "2025-03-14", "b1"},
            {"7", "Facture février", "Logement", 40, false, "2025-02-20", "b1"},
        };
    }

private slots:
    // Runs once, before the first test. The theme must be in place before any page is made,
    // because the tests compare painted colours with the theme's tones and measure text in the
    // application's font.
    void initTestCase() {
        theme::apply(*qApp);
        ui::installWheelGuard(*qApp);  // as the shell does
    }
    // The recorded calls live in the test object, which is shared by all tests, so they are
    // emptied here. Without that, a count such as `calls.size() == 1` would depend on which tests
    // ran before.
    void init() {
        QVERIFY(signIn());
        calls.clear();
        adds = 0;
    }
    // The order follows who uses whom: the window holds the page that reads the state, the state
    // uses the client, and the client talks to the stub server. Each goes before what it depends
    // on. Qt Test calls this after a failed test as well.
    void cleanup() {
        window.reset();
        state.reset();
        api.reset();
        stub.reset();
    }

    void monthSelector() {
        open(fixture());
        auto* back = find<QToolButton>(page, "previousMonthButton");
        auto* next = find<QToolButton>(page, "nextMonthButton");
        auto* current = find<QPushButton>(page, "currentMonthButton");
        QCOMPARE(labelText(page, "monthLabel"), QString("Mars 2025"));
        // The button leading back to the current month is hidden while that month is shown. It
        // appears in April and in February alike, so it depends on being elsewhere, not on the
        // direction.
        QVERIFY(!current->isVisible());
        // Filters survive a change of month.
        state->setTypeFilter("Dépenses");
        // The filters are set by two routes on purpose, the type through the state and the search
        // through the field. After the change of month both must still be there, and the field
        // must still show its text.
        typeInto(find<QLineEdit>(page, "searchField"), "co");

        QTest::mouseClick(next, Qt::LeftButton);
        QCOMPARE(state->selectedMonth(), QDate(2025, 4, 1));
        QCOMPARE(labelText(page, "monthLabel"), QString("Avril 2025"));
        // The heading is the same month label put after "Transactions de ", without the elision
        // French would call for before a vowel.
        QCOMPARE(labelText(page, "transactionsTitle"), QString("Transactions de Avril 2025"));
        QVERIFY(current->isVisible());
        QCOMPARE(state->typeFilter(), QString("Dépenses"));
        QCOMPARE(state->searchQuery(), QString("co"));
        QCOMPARE(find<QLineEdit>(page, "searchField")->text(), QString("co"));

        QTest::mouseClick(current, Qt::LeftButton);
        QCOMPARE(state->selectedMonth(), QDate(2025, 3, 1));
        QCOMPARE(labelText(page, "monthLabel"), QString("Mars 2025"));
        QVERIFY(!current->isVisible());

        QTest::mouseClick(back, Qt::LeftButton);
        QCOMPARE(labelText(page, "monthLabel"), QString("Février 2025"));
        QVERIFY(current->isVisible());
        QCOMPARE(labelText(page, "transactionCount"),
                 QString("0"));  // February holds no expense with "co"
    }

    // Follows one set of lines through every figure on the page, then through the roles of the
    // list's model. The balance card includes what February left, while the two cards for income
    // and expenses count March alone, which is why 2100,00 less 901,04 is not the balance shown.
    void figures() {
        const QByteArray monthly =
            "[{\"id\":\"r1\",\"title\":\"Box internet\",\"amount\":29.99,\"is_income\":false,"
            "\"frequency\":\"monthly\",\"day_of_month\":4,\"next_run\":\"2025-03-04\",\"is_"
            "active\":true}]";
        open(fixture(), {900, 800}, monthly);
        // Carried from February: -40; March: +2100 - 84.2 - 720 - 61.35 - 11.99 - 23.5.
        QCOMPARE(labelText(page, "monthlyBalanceLabel"), QString("1158,96 €"));
        QCOMPARE(labelText(page, "balanceMonthLabel"), QString("Mars 2025"));
        QCOMPARE(labelText(page, "carriedBalanceLabel"), QString("Solde reporté : -40,00 €"));
        // All seven lines fall in March or earlier, so the overall balance and the balance at the
        // end of March are the same amount here.
        QCOMPARE(labelText(page, "totalBalanceLabel"), QString("Solde global : 1158,96 €"));
        QCOMPARE(find<QLabel>(find<QWidget>(page, "incomeCard"), "infoAmount")->text(),
                 QString("2100,00 €"));
        QCOMPARE(find<QLabel>(find<QWidget>(page, "expenseCard"), "infoAmount")->text(),
                 QString("901,04 €"));
        QCOMPARE(labelText(page, "forecastMonthLabel"), QString("Mars 2025"));
        // The rule's date, 4 March, is already past on the clock's 15 March, yet its 29.99 counts
        // in the month's forecast: the figure covers the whole month, not what is left of it.
        QCOMPARE(labelText(page, "forecastTotalLabel"), QString("29,99 €"));
        QCOMPARE(labelText(page, "transactionsTitle"), QString("Transactions de Mars 2025"));
        QCOMPARE(labelText(page, "transactionCount"), QString("6"));

        // The rows follow the list order, each with its account's label when it has one.
        QCOMPARE(int(rows().size()), 6);
        QStringList titles;
        for (int i = 0; i < 6; ++i) titles.append(rowText(i));
        QCOMPARE(titles, (QStringList{"Salaire", "Courses du samedi", "Loyer", "Essence", "Cinéma",
                                      "Marché"}));
        QCOMPARE(rowText(0, TransactionListModel::AmountRole), QString("+ 2100,00 €"));
        QCOMPARE(rowText(0, TransactionListModel::CategoryRole), QString("Revenus"));
        QCOMPARE(rowText(0, TransactionListModel::DateRole), QString("01/03/2025"));
        QCOMPARE(rowText(0, TransactionListModel::AccountRole), QString("Compte courant"));
        QCOMPARE(rowText(1, TransactionListModel::AmountRole), QString("- 84,20 €"));
        QCOMPARE(rowText(2, TransactionListModel::AccountRole),
                 QString("Caisse du Val"));                                  // no name: the bank's
        QCOMPARE(rowText(3, TransactionListModel::AccountRole), QString());  // no account: no line
        QCOMPARE(rowText(0, TransactionListModel::BadgeIconRole), QString("work"));
        QCOMPARE(rowText(1, TransactionListModel::BadgeIconRole), QString("shopping_cart"));
        // Each row reads as one sentence, to screen readers too.
        QCOMPARE(rowText(0, Qt::AccessibleTextRole),
                 QString("Salaire, Revenus, Compte courant, 01/03/2025, + 2100,00 €"));
        // With no account, its part of the sentence disappears together with its comma, so no
        // empty pause is left between the category and the date.
        QCOMPARE(rowText(3, Qt::AccessibleTextRole),
                 QString("Essence, Transport, 11/03/2025, - 61,35 €"));
        QAccessibleInterface* access = QAccessible::queryAccessibleInterface(list());
        QVERIFY(access);
        QStringList spoken;
        // The children are gathered and searched instead of being read by index, so the check does
        // not depend on where the accessible tree places the third row.
        for (int i = 0; i < access->childCount(); ++i)
            spoken.append(access->child(i)->text(QAccessible::Name));
        QVERIFY2(spoken.contains(rowText(2, Qt::AccessibleTextRole)),
                 qPrintable(spoken.join(" | ")));

        // The list is exactly as tall as its cards laid end to end, 8 pixels apart.
        int bottom = -8;
        for (int i = 0; i < 6; ++i) {
            const TransactionCardLayout card = list()->cardLayout(i);
            QCOMPARE(card.card.top(), bottom + 8);
            QCOMPARE(card.card.height(), card.contentHeight);
            // `QRect::bottom()` is the last pixel inside the rectangle, so one more gives the
            // first pixel below the card. Because the sum starts from -8, the first card must
            // begin at exactly 0.
            bottom = card.card.bottom() + 1;
        }
        // The height stops at the last card: a gap counted after it would make the list 8 pixels
        // too tall.
        QCOMPARE(list()->height(), bottom);
    }

    // A move between own accounts (its two lines) is listed, yet it is neither income nor expense:
    // not in the month's cards, the balances or the ring.
    void transferBetweenOwnAccountsTakesNoSlice() {
        // The two transfer lines are sent without the `is_transfer` key, so it is their category,
        // "Transfert bancaire", that keeps them out of the figures. Counted as ordinary lines they
        // would make income 200,30 and expenses 213,79; the balance alone would not show it, since
        // the two sides cancel out.
        open({{"1", "Intérêts", "Revenus", 0.3, true, "2025-03-01", "b1"},
              {"2", "Boulangerie", "Alimentation", 13.79, false, "2025-03-04", "b1"},
              {"3", "Virement vers Caisse du Val", "Transfert bancaire", 200, false, "2025-03-06",
               "b1"},
              {"4", "Virement de Compte courant", "Transfert bancaire", 200, true, "2025-03-06",
               "b2"}},
             {900, 800});
        QCOMPARE(find<QLabel>(find<QWidget>(page, "incomeCard"), "infoAmount")->text(),
                 QString("0,30 €"));
        QCOMPARE(find<QLabel>(find<QWidget>(page, "expenseCard"), "infoAmount")->text(),
                 QString("13,79 €"));
        QCOMPARE(labelText(page, "monthlyBalanceLabel"), QString("-13,49 €"));
        QCOMPARE(labelText(page, "totalBalanceLabel"), QString("Solde global : -13,49 €"));
        QCOMPARE(labelText(page, "transactionCount"), QString("4"));
        auto* chart = find<CategoryChart>(page, "categoryChart");
        // Only spending makes a slice: the interest is left out as income, and the outgoing 200 as
        // a transfer, although its line is marked as money spent.
        QCOMPARE(chart->totals(), (CategoryTotals{{"Alimentation", 13.79_eur}}));
        QStringList legend;
        for (QLabel* line : chart->findChildren<QLabel*>("categoryLegendLine"))
            legend << line->text();
        QVERIFY2(!legend.isEmpty() && !legend.join(' ').contains("Transfert"),
                 qPrintable(legend.join(" | ")));
    }

    // Green starts at zero, not above it, so the table sits on that edge: nothing at all, an even
    // month, one cent below, and a debt that comes only from the month before.
    void balanceCardColour_data() {
        QTest::addColumn<QList<Line>>("lines");
        QTest::addColumn<QString>("balance");
        QTest::addColumn<QColor>("fill");
        QTest::newRow("no line: zero is green") << QList<Line>{} << "0,00 €" << tones::positiveFill;
        QTest::newRow("even month: zero is green")
            << QList<Line>{{"1", "Vente", "Revenus", 12.5, true, "2025-03-02"},
                           {"2", "Pain", "Alimentation", 12.5, false, "2025-03-03"}}
            << "0,00 €" << tones::positiveFill;
        QTest::newRow("one cent short is red")
            << QList<Line>{{"1", "Pain", "Alimentation", 0.01, false, "2025-03-03"}} << "-0,01 €"
            << tones::negativeFill;
        QTest::newRow("carried debt is red")
            << QList<Line>{{"1", "Loyer", "Logement", 500, false, "2025-02-03"}} << "-500,00 €"
            << tones::negativeFill;
        // Cents that binary fractions cannot hold still sum to zero, in the month and in the next.
        const QList<Line> zeroSum{{"1", "Remboursement", "Revenus", 0.30, true, "2025-03-02"},
                                  {"2", "Timbre", "Autre", 0.10, false, "2025-03-03"},
                                  {"3", "Photocopie", "Autre", 0.20, false, "2025-03-04"}};
        // In binary, 0.30 - 0.10 - 0.20 does not give 0 but a tiny negative number, about
        // -2.8e-17. Judged on such a sum, the card would turn red and could read "-0,00 €"; the
        // expected zero holds only if the amounts are added as whole cents.
        QTest::newRow("+0,30 -0,10 -0,20 is zero and green")
            << zeroSum << "0,00 €" << tones::positiveFill;
        // The same three lines moved to February leave March empty. The zero then comes entirely
        // from the carried balance, which has to be just as exact as the month's own sum.
        QList<Line> carriedZero = zeroSum;
        for (Line& l : carriedZero) l.date.replace("2025-03", "2025-02");
        QTest::newRow("a zero carried is green") << carriedZero << "0,00 €" << tones::positiveFill;
    }
    void balanceCardColour() {
        QFETCH(QList<Line>, lines);
        QFETCH(QString, balance);
        QFETCH(QColor, fill);
        open(lines);
        QWidget* card = find<QWidget>(page, "balanceCard");
        QCOMPARE(labelText(card, "monthlyBalanceLabel"), balance);
        // The pixel is taken 6 pixels from the left edge at half the height, where the card shows
        // its plain background and not a rounded corner or a text.
        QCOMPARE(pixelOf(card, QPoint(6, card->height() / 2)), fill);
        // A negative zero would slip past a comparison of amounts but not past a reader, so the
        // texts of the two other balances are searched for it as well.
        QVERIFY(!find<QLabel>(page, "carriedBalanceLabel")->text().contains("-0,00"));
        QVERIFY(!find<QLabel>(page, "totalBalanceLabel")->text().contains("-0,00"));
    }

    // The line hides when the carried amount rounds to zero cents: 0.004 becomes 0,00 and is
    // hidden, 0.006 becomes 0,01 and is shown. The rounding is the same on both sides of zero,
    // which the two negative rows check.
    void carriedLine_data() {
        QTest::addColumn<double>("amount");
        QTest::addColumn<bool>("income");
        QTest::addColumn<QString>("shown");  // empty: hidden
        QTest::newRow("0.004 hidden") << 0.004 << true << "";
        QTest::newRow("-0.004 hidden") << 0.004 << false << "";
        QTest::newRow("0.006 shown") << 0.006 << true << "Solde reporté : 0,01 €";
        QTest::newRow("-0.006 shown") << 0.006 << false << "Solde reporté : -0,01 €";
    }
    void carriedLine() {
        QFETCH(double, amount);
        QFETCH(bool, income);
        QFETCH(QString, shown);
        open({{"1", "Arrondi", "Autre", amount, income, "2025-02-27"}});
        auto* line = find<QLabel>(page, "carriedBalanceLabel");
        QCOMPARE(line->isVisible(), !shown.isEmpty());
        if (!shown.isEmpty()) QCOMPARE(line->text(), shown);
        // The overall balance stays on screen even when the carried line is hidden. Only the
        // latter depends on its amount.
        QVERIFY(find<QLabel>(page, "totalBalanceLabel")->isVisible());
    }

    // The month's budgets: a row per budgeted category under the month's totals, their budget in
    // the ring's legend; a search paints neither again; a month without a budget has no card.
    void budgetsOfTheMonth() {
        // The two budgets differ in what April and December depend on. Food has had 300 since
        // January without rollover; housing has 700 with rollover, and only from March, so nothing
        // earlier can be carried into March.
        const QByteArray budgets =
            R"([{"id":"7","category_id":"2","category":"Alimentation","amount":300,)"
            R"("rollover":false,"start_month":"2025-01","end_month":null},)"
            R"({"id":"8","category_id":"3","category":"Logement","amount":700,"rollover":true,)"
            R"("start_month":"2025-03","end_month":null}])";
        open(fixture(), {900, 800}, "[]", "[]", budgets);
        auto* card = find<BudgetCard>(page, "budgetCard");
        // Flattens each row of the card into one string, so the category, the remainder and the
        // notes are compared together and a mismatch prints readable text. A row without notes
        // ends in " | ".
        const auto shown = [card] {
            QStringList texts;
            for (const BudgetCardRow& row : card->rows())
                texts << row.category + " | " + row.remainder + " | " + row.notes.join(" · ");
            return texts;
        };
        const auto legend = [this] {
            QStringList lines;
            for (QLabel* line : find<CategoryChart>(page, "categoryChart")
                                    ->findChildren<QLabel*>("categoryLegendLine"))
                lines << line->text();
            // Sorted so that the comparison covers the texts of the legend and not the order in
            // which the ring lists its categories.
            lines.sort();
            return lines;
        };
        QVERIFY(card->isVisible());
        // Under the income and expense cards, above the analysis.
        QVERIFY(card->mapTo(page, QPoint(0, 0)).y() >
                find<QWidget>(page, "expenseCard")->mapTo(page, QPoint(0, 0)).y());
        QVERIFY(card->mapTo(page, QPoint(0, card->height())).y() <
                find<QWidget>(page, "analyticsSection")->mapTo(page, QPoint(0, 0)).y());
        // Food: 84,20 + 23,50 = 107,70 spent out of 300, so 192,30 is left. Housing: 720 out of
        // 700, so the row gives the excess of 20,00 instead of a negative remainder.
        QCOMPARE(shown(), (QStringList{"Alimentation | Reste : 192,30 € | ",
                                       "Logement | Dépassé de 20,00 € | "}));
        // Only the budgeted categories enter these totals: 300 + 700 = 1000, and 107,70 + 720 =
        // 827,70 spent. Transport and subscriptions have no budget and are left out, which is why
        // the sum is not the 901,04 of the expense card.
        QCOMPARE(card->totalText(), QString("Budget du mois : 1000,00 € · dépensé 827,70 €"));
        // The legend rounds to whole euros, so 11,99 reads 12 and 107,70 reads 108. A category
        // without a budget shows its spending alone, without a slash.
        QCOMPARE(legend(), (QStringList{"Abonnement\n12 €", "Alimentation\n108 € / 300 €",
                                        "Logement\n720 € / 700 €", "Transport\n61 €"}));
        auto* scroll = find<QScrollArea>(page, "monthScroll");
        scroll->ensureWidgetVisible(card, 0, 0);
        snapshot(window.get(), "month-page-budgets");

        // A keystroke that leaves the list as it was ("co" and "cou" find the same line): the
        // page redraws from the state, the card's figures are the same, it is not painted again.
        scroll->verticalScrollBar()->setValue(0);
        auto* search = find<QLineEdit>(page, "searchField");
        typeInto(search, "co");
        // One match shows that the search does not look at account labels: four of the March lines
        // belong to "Compte courant", which contains "co" too.
        QCOMPARE(labelText(page, "transactionCount"), QString("1"));
        QTest::qWait(30);
        // A widget that is scrolled out of view gets no paint events, so the count of zero below
        // would prove nothing. The card must be visible before counting starts, and the short wait
        // just above lets paints already pending go by.
        QVERIFY(card->visibleRegion().boundingRect().height() > 0);
        // Counts the paint events sent to the card and lets them through, since returning false
        // passes an event on. It only overrides a virtual function, so this local type needs no
        // `Q_OBJECT`.
        struct : QObject {
            int paints = 0;
            bool eventFilter(QObject*, QEvent* event) override {
                if (event->type() == QEvent::Paint) ++paints;
                return false;
            }
        } counter;
        card->installEventFilter(&counter);
        QTest::keyClick(search, 'u');
        QCOMPARE(state->searchQuery(), QString("cou"));
        QCOMPARE(labelText(page, "transactionCount"), QString("1"));
        QTest::qWait(30);
        QCOMPARE(counter.paints, 0);
        card->removeEventFilter(&counter);
        search->clear();

        // April: nothing spent yet; what March overspent on the rent is carried into it.
        QTest::mouseClick(find<QToolButton>(page, "nextMonthButton"), Qt::LeftButton);
        // Housing starts April with 700 - 20 = 680, with the note that explains the difference.
        // Food has no rollover, so the 192,30 left over in March does not come along and its
        // budget is again 300.
        QCOMPARE(shown(), (QStringList{"Alimentation | Reste : 300,00 € | ",
                                       "Logement | Reste : 680,00 € | dont 20,00 € de "
                                       "dépassement reporté"}));
        // The total still adds the budgets as they were set, 300 + 700. The 20 carried over lowers
        // the row's remainder but not this sum.
        QCOMPARE(card->totalText(), QString("Budget du mois : 1000,00 € · dépensé 0,00 €"));

        // December: no budget yet, no card nor its room.
        for (int i = 0; i < 4; ++i)
            QTest::mouseClick(find<QToolButton>(page, "previousMonthButton"), Qt::LeftButton);
        // Four months back from April is December 2024, before the first month of both budgets,
        // January and March 2025.
        QCOMPARE(labelText(page, "monthLabel"), QString("Décembre 2024"));
        QVERIFY(!card->isVisible());
        QVERIFY(!find<QWidget>(page, "budgetsSection")->isVisible());
        // With the budget section hidden, the analysis moves up to 18 pixels below the income and
        // expense cards. A hidden section that still took its own spacing would make this distance
        // larger. The move is awaited because the layout is done on a later turn of the event
        // loop.
        QTRY_COMPARE(find<QWidget>(page, "analyticsSection")->mapTo(page, QPoint(0, 0)).y() -
                         find<QWidget>(page, "expenseCard")->mapTo(page, QPoint(0, 0)).y(),
                     find<QWidget>(page, "expenseCard")->height() + 18);
    }

    void analysisPanelsSideBySideFrom720() {
        open(fixture(), {900, 800});
        QWidget* first = find<QWidget>(page, "categoryPanel");
        QWidget* second = find<QWidget>(page, "trendPanel");
        QCOMPARE(first->findChild<QLabel*>("panelTitle")->text(),
                 QString("Dépenses par catégorie"));
        QCOMPARE(second->findChild<QLabel*>("panelTitle")->text(), QString("6 derniers mois"));

        // A change of direction changes the section's height: its parent lays it out on the next
        // turn of the event loop, so positions are awaited.
        setSectionWidth(720);
        QTRY_COMPARE(first->y(), second->y());
        QVERIFY(second->x() > first->x());
        // The gap of 12 leaves 708 pixels for two panels, 354 each. One pixel of difference is
        // allowed so that the check does not depend on how an odd width would be shared.
        QVERIFY(qAbs(first->width() - second->width()) <= 1);
        QCOMPARE(second->x() - first->geometry().right() - 1, 12);
        QCOMPARE(first->height(), 250);

        // A single pixel less changes the layout: the panels are stacked, each takes the full
        // width, and the gap of 12 now runs between them vertically.
        setSectionWidth(719);
        QTRY_COMPARE(first->x(), second->x());
        QTRY_COMPARE(second->y() - first->geometry().bottom() - 1, 12);
        QCOMPARE(first->width(), 719);
        QCOMPARE(second->width(), 719);

        // Going back over the edge shows that the direction is decided anew at each width and not
        // just once.
        setSectionWidth(720);  // and back
        QTRY_COMPARE(first->y(), second->y());
    }

    void transferCards_data() {
        QTest::addColumn<QString>("category");
        QTest::addColumn<QString>("title");
        QTest::addColumn<bool>("income");
        QTest::addColumn<QString>("heading");
        QTest::addColumn<QString>("otherSide");  // empty: no line
        QTest::addColumn<QString>("icon");
        QTest::addColumn<QColor>("badge");
        // A card is rewritten only when its category is "Virement" and its title begins with
        // "Virement vers " or "Virement de ". The heading then gives the direction, the name moves
        // to a line of its own, and the badge takes the colour of an expense or of an income.
        QTest::newRow("outgoing") << "Virement"
                                  << "Virement vers Livret A" << false << "Virement sortant"
                                  << "Vers : Livret A"
                                  << "swap_horiz" << tones::expenseBadge;
        QTest::newRow("incoming") << "Virement"
                                  << "Virement de Paul Martin" << true << "Virement entrant"
                                  << "De : Paul Martin"
                                  << "swap_horiz" << tones::incomeBadge;
        // Nothing but blanks follows the prefix, so there is no name to show. The heading and the
        // badge still change, but the card must not keep an empty "Vers :" line.
        QTest::newRow("no other side") << "Virement"
                                       << "Virement vers   " << false << "Virement sortant"
                                       << ""
                                       << "swap_horiz" << tones::expenseBadge;
        // The title has the right form but the category is the one for moves between own accounts.
        // The title therefore stays whole and the badge neutral; just the icon is that of a
        // transfer.
        QTest::newRow("between own accounts")
            << "Transfert bancaire"
            << "Virement vers Livret A" << false << "Virement vers Livret A"
            << ""
            << "swap_horiz" << tones::neutralBadge;
        // The category is right, but "Virement reçu de" does not begin with "Virement de", so the
        // title is kept as it is. The icon follows the category alone, and is still the one for
        // transfers.
        QTest::newRow("received from") << "Virement"
                                       << "Virement reçu de Paul" << true << "Virement reçu de Paul"
                                       << ""
                                       << "swap_horiz" << tones::neutralBadge;
        // Here the title alone looks like a transfer. The category decides first, so the card is
        // an ordinary one, with the icon of its category.
        QTest::newRow("ordinary expense")
            << "Alimentation"
            << "Virement vers Livret A" << false << "Virement vers Livret A"
            << ""
            << "shopping_cart" << tones::neutralBadge;
    }
    void transferCards() {
        QFETCH(QString, category);
        QFETCH(QString, title);
        QFETCH(bool, income);
        QFETCH(QString, heading);
        QFETCH(QString, otherSide);
        QFETCH(QString, icon);
        QFETCH(QColor, badge);
        open({{"1", title, category, 150, income, "2025-03-10", "b1"}});
        QCOMPARE(int(rows().size()), 1);
        QCOMPARE(rowText(0), heading);
        QCOMPARE(rowText(0, TransactionListModel::TransferRole), otherSide);
        const TransactionCardLayout card = list()->cardLayout(0);
        // The line must be missing from the layout, not merely empty: an empty string in this list
        // would still take up the height of a line on the card.
        QCOMPARE(card.transferLines.isEmpty(), otherSide.isEmpty());
        if (!otherSide.isEmpty()) QCOMPARE(card.transferLines, QStringList{otherSide});
        QCOMPARE(rowText(0, TransactionListModel::CategoryRole), category);
        QCOMPARE(rowText(0, TransactionListModel::AccountRole), QString("Compte courant"));
        QCOMPARE(rowText(0, TransactionListModel::AmountRole),
                 QString(income ? "+ 150,00 €" : "- 150,00 €"));
        QCOMPARE(rowText(0, TransactionListModel::BadgeIconRole), icon);
        // Above the icon, inside the circle.
        QCOMPARE(pixelOf(list()->viewport(), QPoint(card.badge.center().x(), card.badge.top() + 4)),
                 badge);
    }

    // The list measures every card from its line alone and draws from the card's content: both
    // must find the same lines, or a card would be cut or leave a gap.
    void cardHeightFromTheLineMatchesTheDrawnCard_data() {
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("category");
        QTest::addColumn<bool>("income");
        QTest::addColumn<Money>("amount");
        QTest::addColumn<QString>("account");
        // Both long texts pass the 40 characters that the test uses to recognise titles that must
        // wrap at some of its widths. Shortening them below that would silently drop the check.
        const QString longTitle =
            "Remboursement des frais de déplacement du séminaire annuel de printemps";
        const QString longOther = "Association des amis du jardin partagé de la rue des Lilas";
        QTest::newRow("short title, account")
            << "Pain"
            << "Alimentation" << false << 2.5_eur << "Compte courant";
        QTest::newRow("short title, no account") << "Pain"
                                                 << "Alimentation" << false << 2.5_eur << "";
        QTest::newRow("title on two lines")
            << longTitle << "Autre" << true << 350_eur << "Compte joint";
        QTest::newRow("wide amount")
            << "Voiture"
            << "Transport" << false << 123456789.99_eur << "Compte courant";
        QTest::newRow("transfer out, long other side")
            << "Virement vers " + longOther << "Virement" << false << 20_eur << "";
        QTest::newRow("transfer in, short other side")
            << "Virement de Léa"
            << "Virement" << true << 15_eur << "Compte courant";
        QTest::newRow("transfer without other side") << "Virement vers "
                                                     << "Virement" << false << 15_eur << "";
        QTest::newRow("blanks folded in the title") << "Pain   et\ncroissants"
                                                    << "Alimentation" << false << 4_eur << "";
    }
    // Compares three routes to the same height at each width: the quick one from the transaction,
    // the full layout with shared metrics, and the full layout from the font alone, which serves
    // as the reference. The quick one is told whether there is an account, not which, so an
    // account label can never change a card's height.
    void cardHeightFromTheLineMatchesTheDrawnCard() {
        QFETCH(QString, title);
        QFETCH(QString, category);
        QFETCH(bool, income);
        QFETCH(Money, amount);
        QFETCH(QString, account);
        Transaction t;
        t.title = title;
        t.category = category;
        t.isIncome = income;
        t.amount = amount;
        t.transactionDate = kNow;
        const QFont font = QApplication::font();
        TransactionCardMetrics kept(font);  // shared by the widths, as in a list
        const TransactionCardContent content = TransactionCardContent::of(t, account);
        QSet<int> heights;
        for (int width : {240, 360, 520, 1200}) {
            // The rectangle has no height because the layout works it out: only the width is an
            // input, and the result is read from `contentHeight`.
            const TransactionCardLayout drawn =
                TransactionCardLayout::of(content, QRect(0, 0, width, 0), font);
            QCOMPARE(TransactionCardLayout::heightOf(t, !account.isEmpty(), width, kept),
                     drawn.contentHeight);
            QCOMPARE(TransactionCardLayout::of(content, QRect(0, 0, width, 0), kept).contentHeight,
                     drawn.contentHeight);
            QCOMPARE(TransactionCardLayout::of(content, QRect(0, 0, width, 0), kept).titleLines,
                     drawn.titleLines);
            heights.insert(drawn.contentHeight);
        }
        // The long texts do wrap at the narrow widths and not at the widest: the table reaches both.
        if (title.size() > 40) QVERIFY(heights.size() > 1);
    }

    // A card's height is first told from its characters' widths alone: that bound must never fall
    // under the shaped width, kerning, ligatures and folded blanks included, or a title that needs
    // two lines would be cut to one. Texts it does not know are left to the shaped width.
    void widthBoundNeverUnderTheShapedWidth_data() {
        // The second column says whether a bound is expected at all. Accented letters, ligatures,
        // typographic signs and special blanks must have one; an emoji, a combining accent and
        // another script must be declined.
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("bounded");
        QTest::newRow("accents") << "Éléphant à l’œil d’été, ça côûte" << true;
        QTest::newRow("kerning pairs") << "AVATAR Tout Vous Wagon LTA yoyo" << true;
        QTest::newRow("ligatures") << "affiné officiel ff fi fl ffi" << true;
        QTest::newRow("guillemets and euro") << "« Offre » – 1 234,56 € …" << true;
        QTest::newRow("amount") << "- 123 456 789,99 €" << true;
        QTest::newRow("folded blanks") << QString("  Pain\t\tet\ncroissants  ") << true;
        // The text mixes a narrow no-break space, a no-break space and a line separator. These are
        // blanks whose width or folding differs from an ordinary space, so they need a bound of
        // their own.
        QTest::newRow("narrow and no-break spaces")
            << QString("1\u202F234\u00A0€ x\u2028y") << true;
        QTest::newRow("single letter") << "W" << true;
        QTest::newRow("empty") << "" << true;
        QTest::newRow("emoji") << QString("Café ") + QString::fromUcs4(U"\U0001F600") << false;
        QTest::newRow("combining accent") << QString("Cafe\u0301") << false;
        QTest::newRow("other script") << QString("Épicerie 東京") << false;
    }
    // A negative result from `advanceAtMost()` means that the text is not covered and has to be
    // shaped. Any other result is a promise: it may be too wide, which costs only an extra
    // measurement, but not too narrow.
    void widthBoundNeverUnderTheShapedWidth() {
        QFETCH(QString, text);
        QFETCH(bool, bounded);
        TransactionCardMetrics metrics(QApplication::font());
        using Face = TransactionCardMetrics::Face;
        for (const Face face : {Face::Title, Face::Small, Face::Amount}) {
            const qreal atMost = metrics.advanceAtMost(face, text);
            QCOMPARE(atMost >= 0, bounded);
            if (bounded)
                QVERIFY2(atMost >= metrics.advance(face, text),
                         qPrintable(QString::number(atMost)));
        }
    }

    // Around the width where a title stops fitting on one line, its line count and the card's height
    // follow the shaped width, pixel by pixel, whether the bound or the shaping decided.
    void titleWrapsWhereItsShapedWidthPassesTheColumn() {
        Transaction t;
        t.title = "Remboursement des frais du séminaire";
        t.category = "Autre";
        t.amount = 42.5_eur;
        t.transactionDate = kNow;
        const QFont font = QApplication::font();
        TransactionCardMetrics kept(font);
        const TransactionCardContent content = TransactionCardContent::of(t, QString());
        // The real width of the title once shaped is the reference for everything below: both the
        // layout and the quick height must change exactly where the column becomes narrower than
        // this.
        const qreal shaped = kept.advance(TransactionCardMetrics::Title, t.title);
        // The card width whose text column is as wide as the title, then a range around it.
        const int column = TransactionCardLayout::of(content, QRect(0, 0, 2000, 0), font).textWidth;
        // The part of the card that is not text, 2000 less its column, is added to the title's
        // width rounded up. If a card of 2000 had a column of 1850 and the title measured 250.4,
        // the first fitting width would be 150 + 251 = 401.
        const int fitting = 2000 - column + qCeil(shaped);
        QSet<int> counts;
        // The range runs half a title's width to each side, in steps of one pixel. Near the edge
        // the bound is too close to decide and the text is shaped; further away the bound can
        // decide alone, so both routes are met.
        for (int width = fitting - int(shaped / 2); width <= fitting + int(shaped / 2); ++width) {
            const TransactionCardLayout drawn =
                TransactionCardLayout::of(content, QRect(0, 0, width, 0), font);
            const int expected = shaped <= drawn.textWidth ? 1 : 2;
            QVERIFY2(drawn.titleLines.size() == expected, qPrintable(QString::number(width)));
            QCOMPARE(TransactionCardLayout::heightOf(t, false, width, kept), drawn.contentHeight);
            counts.insert(expected);
        }
        QCOMPARE(counts.size(), 2);  // both sides of the edge were met
    }

    // Rows given to a hidden list are measured once it is shown and laid out, at the width it is
    // given then: whether showing it changes its width (a list never shown yet) or not.
    void rowsGivenWhileHiddenMeasuredWhenShown() {
        // Builds one row per title. Every second row, starting with the second, gets an account
        // label, so the expected height mixes cards with and without that line.
        const auto rowsTitled = [](const QStringList& titles) {
            std::vector<TransactionRow> made;
            for (const QString& title : titles) {
                Transaction t;
                t.title = title;
                t.category = "Autre";
                t.amount = 12.5_eur;
                t.transactionDate = kNow;
                made.push_back({t, made.size() % 2 ? QString("Compte courant") : QString()});
            }
            return made;
        };
        // `setRows()` takes the rows and, separately, the indexes of those to show. Here that is
        // every index in order: 0, 1, 2 for three rows.
        const auto allShown = [](size_t count) {
            std::vector<size_t> shown(count);
            for (size_t i = 0; i < count; ++i) shown[i] = i;
            return shown;
        };
        // The heights at the view's width, one gap between two cards.
        const auto expectedHeight = [](TransactionListView& view,
                                       const std::vector<TransactionRow>& lines) {
            // The metrics are built from the view's own font, not the application's, since the
            // view measures with the font it really has.
            TransactionCardMetrics metrics(view.font());
            int total = 0;
            for (const TransactionRow& line : lines)
                total +=
                    TransactionCardLayout::heightOf(line.transaction, !line.accountLabel.isEmpty(),
                                                    view.cardWidth(), metrics) +
                    8;
            // Each card added 8 for the gap below it, so the last one is taken back: three cards
            // have two gaps. The function is meant for at least one row, as an empty list would
            // give -8.
            return total - 8;
        };
        QWidget window;
        auto* layout = new QVBoxLayout(&window);
        auto* view = new TransactionListView;
        layout->addWidget(view);
        // The stretch takes the space left in the window of 1200, so the list's height is the one
        // it asks for and not the one the window would impose.
        layout->addStretch();
        // Hidden before the window is first shown, so the list has not been laid out when it
        // receives its rows. Its width at that point tells nothing about the one it will have.
        view->hide();
        window.resize(420, 1200);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));

        const std::vector<TransactionRow> shortOnes = rowsTitled({"Pain", "Loyer", "Essence"});
        view->setRows(shortOnes, allShown(shortOnes.size()));
        view->show();
        // The list has its real width only after the layout has run. Waiting for more than 300 of
        // the window's 420 pixels ensures that the expected height is computed at that width and
        // not at a provisional one.
        QTRY_VERIFY(view->width() > 300);
        QTRY_COMPARE(view->height(), expectedHeight(*view, shortOnes));

        // Hidden and given rows whose titles wrap at this width: shown again at the same width.
        const int width = view->width();
        view->hide();
        const QString wrapping =
            "Remboursement des frais de déplacement du séminaire annuel de printemps";
        const std::vector<TransactionRow> longOnes =
            rowsTitled({wrapping, "Pain", wrapping, wrapping});
        view->setRows(longOnes, allShown(longOnes.size()));
        view->show();
        QTRY_COMPARE(view->height(), expectedHeight(*view, longOnes));
        // The width did not change, so the list cannot have counted on a resize to measure its new
        // rows. Being shown again had to be enough.
        QCOMPARE(view->width(), width);
        // Makes sure that the long titles did wrap. If they fitted on one line, the height would
        // equal that of four short rows and the comparison above could pass on heights never
        // measured for these titles.
        QVERIFY(view->height() >
                expectedHeight(*view, rowsTitled({"Pain", "Pain", "Pain", "Pain"})));
    }

    // Searches, filters, months and reloads in turn: the list always holds the month's lines that
    // pass the filters, with their accounts, however the change came.
    void listFollowsFiltersMonthsAndReloads() {
        QList<Line> lines = fixture();
        open(lines);
        // Recomputes the expected lines from the state's transactions, month and filters, and
        // compares them with what the page shows. The page may update its list by shortcuts; this
        // full computation is the answer they must agree with. `step` names the change in a
        // failure message.
        const auto expectShown = [this](const char* step) {
            const MonthView expected = computeMonthView(
                state->transactions(), state->selectedMonth(),
                MonthFilters{state->typeFilter(), state->categoryFilter(), state->searchQuery()});
            const std::vector<TransactionRow> shown = rows();
            // The sizes are compared first because a failed check leaves the lambda at once,
            // before the loop could index past the shorter of the two lists.
            QVERIFY2(shown.size() == expected.filteredTransactions.size(), step);
            for (size_t i = 0; i < shown.size(); ++i) {
                QVERIFY2(shown[i].transaction == expected.filteredTransactions[i], step);
                QVERIFY2(shown[i].accountLabel ==
                             state->bankLabelForId(shown[i].transaction.bankAccountId),
                         step);
            }
            QVERIFY2(labelText(page, "transactionCount") == QString::number(shown.size()), step);
            // Each row is as tall as its drawn card and its gap.
            for (int i = 0; i < int(shown.size()); ++i) {
                const TransactionCardLayout card = list()->cardLayout(i);
                QVERIFY2(
                    list()->visualRect(list()->rows()->index(i, 0)).height() - card.contentHeight ==
                        8,
                    step);
            }
        };
        expectShown("loaded");
        typeInto(find<QLineEdit>(page, "searchField"), "co");
        expectShown("search");
        state->setTypeFilter("Dépenses");
        expectShown("type");
        state->changeMonth(-1);
        expectShown("previous month, filters kept");
        find<QLineEdit>(page, "searchField")->clear();
        expectShown("search cleared");
        state->changeMonth(1);
        expectShown("back to March");
        state->setCategoryFilter("Alimentation");
        expectShown("category");
        // A failed check inside the lambda returns from the lambda only. The test asks here
        // whether one failed, so that it does not go on to the reload from a page that is already
        // wrong.
        if (QTest::currentTestFailed()) return;

        // A reload brings a new March line and renames an account: the lines are made again.
        lines.append({"8", "Primeur", "Alimentation", 12.4, false, "2025-03-15", "b2"});
        const QByteArray renamed =
            "[{\"id\":\"b1\",\"name\":\"Compte principal\",\"bank_name\":\"Banque du Parc\"},"
            "{\"id\":\"b2\",\"name\":\"Livret\",\"bank_name\":\"Caisse du Val\"}]";
        // The transactions and the accounts change in the same load. The new names must reach the
        // rows that were already there as well as the added one, so keeping rows because their
        // transaction is unchanged would fail here.
        enqueueLoad(transactionsJson(lines), renamed);
        QVERIFY(run(state->loadAll()).ok());
        expectShown("reloaded");
        const std::vector<TransactionRow> reloaded = rows();  // one copy: its begin and its end
        QVERIFY(std::any_of(reloaded.begin(), reloaded.end(),
                            [](const TransactionRow& r) { return r.accountLabel == "Livret"; }));

        // A filter changed while the state is silent shows at the next change.
        {
            // Blocks the state's signals while two filters change, so the page hears of neither.
            // The inner scope ends the block before the next change of month.
            const QSignalBlocker quiet(state.get());
            state->setCategoryFilter("Toutes");
            state->setSearchText("loy");
        }
        // Moving by zero months stays in March but still makes the state announce a change. The
        // page must then compare its filters with the state's, not just the month, or it would
        // keep the old rows.
        state->changeMonth(0);
        expectShown("filters changed silently");
        QCOMPARE(int(rows().size()), 1);
        state->changeMonth(-1);
        expectShown("February after the silent change");
    }

    void otherSideCutAfterTwoLines() {
        Transaction t;
        t.category = "Virement";
        // The repeated name is far too long for two lines at 360 pixels, which forces the cut, yet
        // fits on one line at 3000.
        t.title =
            "Virement vers " +
            QString("Association des amis du jardin partagé de la rue des Lilas ").repeated(3);
        t.isIncome = false;
        t.amount = 20_eur;
        t.transactionDate = kNow;
        const TransactionCardContent content = TransactionCardContent::of(t, QString());
        const QString text = "Vers : " + transferText(t);
        QCOMPARE(content.transfer, text);
        const QFont font = QApplication::font();
        const TransactionCardLayout narrow =
            TransactionCardLayout::of(content, QRect(0, 0, 360, 0), font);
        QCOMPARE(narrow.transferLines.size(), 2);
        QVERIFY2(narrow.transferLines.last().endsWith(QChar(0x2026)),
                 qPrintable(narrow.transferLines.last()));
        QVERIFY(text.startsWith(narrow.transferLines.first()));

        // Wide enough, the whole text on one line, without ellipsis, and the card one line shorter.
        const TransactionCardLayout wide =
            TransactionCardLayout::of(content, QRect(0, 0, 3000, 0), font);
        QCOMPARE(wide.transferLines, QStringList{text});
        // The distance between the two tops is one line of text plus the gap of 2 below it. With a
        // line of 16 that is 18, and two lines take 2 × 18 - 2 = 34, since the gap comes once,
        // after the last line.
        const int oneLine = wide.categoryTop - wide.transferTop;
        QCOMPARE(narrow.categoryTop - narrow.transferTop,
                 2 * oneLine - 2);  // two lines, one gap under them
        QCOMPARE(narrow.contentHeight - wide.contentHeight, oneLine - 2);
        // The geometry alone counts the same lines as the drawn layout.
        QCOMPARE(TransactionCardLayout::of(content, QRect(0, 0, 360, 0), font, false).contentHeight,
                 narrow.contentHeight);
    }

    void elidedLinesTable_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("widthInChars");  // of "x"
        QTest::addColumn<QStringList>("lines");
        QTest::newRow("fits") << "Vers : Paul" << 40 << QStringList{"Vers : Paul"};
        QTest::newRow("two lines, no cut") << "aaaa bbbb" << 6 << QStringList{"aaaa", "bbbb"};
        // An empty text gives no line at all, not one empty line. The cards rely on this to leave
        // out the line for the other side of a transfer.
        QTest::newRow("empty") << "" << 10 << QStringList{};
    }
    void elidedLinesTable() {
        QFETCH(QString, text);
        QFETCH(int, widthInChars);
        QFETCH(QStringList, lines);
        // With a fixed-width font a width can be given in characters, so the rows of the table
        // hold whichever font the machine provides.
        QFont mono("monospace");
        mono.setStyleHint(QFont::Monospace);
        const qreal width = QFontMetricsF(mono).horizontalAdvance(QString(widthInChars, 'x'));
        QCOMPARE(elidedLines(text, mono, width, 2), lines);
        // Three words on three lines at most two: the second ends with the ellipsis.
        const QStringList cut =
            elidedLines("aaaa bbbb cccc", mono, QFontMetricsF(mono).horizontalAdvance("xxxxx"), 2);
        // Five characters hold "aaaa" but not two words. What remains, "bbbb cccc", has just one
        // line left and must be cut there, so the ellipsis goes on the second line and the first
        // is left whole.
        QCOMPARE(cut.size(), 2);
        QCOMPARE(cut.first(), QString("aaaa"));
        QVERIFY(cut.last().endsWith(QChar(0x2026)));
    }

    void searchWithoutResult() {
        open(fixture());
        auto* field = find<QLineEdit>(page, "searchField");
        auto* clear = field->findChild<QAction*>("clearSearchAction");
        QVERIFY(clear);
        QVERIFY(!clear->isVisible());
        typeInto(field, "zzz");
        QCOMPARE(state->searchQuery(), QString("zzz"));
        QVERIFY(clear->isVisible());
        QWidget* empty = find<QWidget>(page, "emptyTransactions");
        QVERIFY(empty->isVisible());
        QCOMPARE(labelText(empty, "emptyTitle"), QString("Aucun résultat"));
        // The same panel serves the empty month and the search without a result. Only the first
        // offers to add a transaction, as adding one is no answer to a search.
        QVERIFY(!find<QPushButton>(empty, "addTransactionButton")->isVisible());
        QCOMPARE(labelText(page, "transactionCount"), QString("0"));
        QVERIFY(!find<QWidget>(page, "transactionList")->isVisible());
        // The field was never rebuilt: focus and cursor stayed while typing.
        QVERIFY(field->hasFocus());
        QCOMPARE(field->cursorPosition(), 3);

        // Triggering the action stands for a click on the cross inside the field. Emptying the
        // field has to go through the state, which brings back the six rows and hides the cross
        // again.
        clear->trigger();
        QCOMPARE(field->text(), QString());
        QCOMPARE(state->searchQuery(), QString());
        QVERIFY(!clear->isVisible());
        QVERIFY(!empty->isVisible());
        QCOMPARE(int(rows().size()), 6);
    }

    // An amount the client refuses (not finite, or far beyond any real one) reads as zero: the line
    // is still counted and shown, also after a search, and no figure takes the refused value.
    void lineWithAnUnreadableAmountIsShown() {
        // `open()` cannot be used here: a `Line` carries its amount as a number, while one of
        // these amounts is a text. The reply is therefore written out in full.
        state = std::make_unique<HomePageState>(*api, ui, [] { return kNow; });
        enqueueLoad(
            R"([{"id":"n1","title":"Montant illisible","category_name":"Autre","amount":"NaN",
                         "is_income":false,"transaction_date":"2025-03-10"},
                        {"id":"n2","title":"Pain","category_name":"Alimentation","amount":2.5,
                         "is_income":false,"transaction_date":"2025-03-11"},
                        {"id":"n3","title":"Montant démesuré","category_name":"Autre","amount":1e308,
                         "is_income":true,"transaction_date":"2025-03-12"}])");
        // Each call expects one warning, and two amounts are refused, so it is said twice. The
        // calls must come before the load, and the test fails if either warning does not come.
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("amount .* refused"));
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("amount .* refused"));
        QVERIFY(run(state->loadAll()).ok());
        showPage({900, 800});
        QCOMPARE(labelText(page, "transactionCount"), QString("3"));
        QCOMPARE(int(rows().size()), 3);
        // The refused amount reads as zero, but the sign is still that of the line's direction:
        // "-" for the expense here and "+" for the income below.
        QCOMPARE(rowText(0, TransactionListModel::AmountRole), QString("- 0,00 €"));
        QCOMPARE(rowText(2, TransactionListModel::AmountRole), QString("+ 0,00 €"));
        QCOMPARE(labelText(page, "monthlyBalanceLabel"), QString("-2,50 €"));
        QCOMPARE(find<QLabel>(find<QWidget>(page, "incomeCard"), "infoAmount")->text(),
                 QString("0,00 €"));
        QCOMPARE(find<QLabel>(find<QWidget>(page, "expenseCard"), "infoAmount")->text(),
                 QString("2,50 €"));
        typeInto(find<QLineEdit>(page, "searchField"), "illisible");
        QCOMPARE(int(rows().size()), 1);
        QCOMPARE(rows().front().transaction.id, std::optional<QString>("n1"));
    }

    void searchNarrowsTheRows() {
        open(fixture());
        const auto before = rows();
        auto* field = find<QLineEdit>(page, "searchField");
        typeInto(field, "MARCH");  // "Marché": without case
        QCOMPARE(labelText(page, "transactionCount"), QString("1"));
        // The row must be equal to the one shown before the search, account label included, not
        // merely have the same title.
        QCOMPARE(rows(), std::vector<TransactionRow>{before[5]});
        typeInto(field, "alim");  // the category matches too
        QCOMPARE(rows(), (std::vector<TransactionRow>{before[1], before[5]}));
        QVERIFY(field->hasFocus());
        // The list shrinks to its rows and draws the rows it now has.
        QCOMPARE(list()->height(), list()->cardLayout(1).card.bottom() + 1);
        // The market line is row 1 of the narrowed list and row 5 of the full one. Its picture is
        // kept to check that the card looks the same at both places, so that nothing painted
        // depends on the position.
        const QImage marche = drawnRow(list(), 1);
        field->clear();
        QCOMPARE(rows(), before);
        QCOMPARE(drawnRow(list(), 5), marche);
    }

    void reloadKeepsUnchangedCardsAndScroll() {
        QList<Line> lines = fixture();
        for (int i = 0; i < 20; ++i)
            lines.append({QString("x%1").arg(i), QString("Achat %1").arg(i), "Autre", 5.0 + i,
                          false, "2025-03-13"});
        open(lines, {900, 700});
        const auto before = rows();
        QCOMPARE(int(before.size()), 26);
        // Attached after the page has opened, so the reset that filled the list the first time is
        // not counted.
        QSignalSpy resets(list()->rows(), &QAbstractItemModel::modelReset);
        auto* bar = find<QScrollArea>(page, "monthScroll")->verticalScrollBar();
        bar->setValue(bar->maximum() / 2);
        const int scrolled = bar->value();
        QVERIFY(scrolled > 0);

        enqueueLoad(transactionsJson(lines));  // the same lists again: nothing moves
        QVERIFY(run(state->loadAll()).ok());
        QCOMPARE(rows(), before);
        // A reset would measure every card again and could move the page, so a reload that brings
        // the same lines must not cause one.
        QCOMPARE(resets.count(), 0);  // no relayout either
        QCOMPARE(bar->value(), scrolled);

        // Row 2 gets a new amount and row 4 disappears. Afterwards rows 0 and 3 are where they
        // were, and the former row 5 has become row 4, as the comparisons below follow one by one.
        lines[2].amount = 730;  // one line changed, one gone
        lines.removeAt(4);
        enqueueLoad(transactionsJson(lines));
        QVERIFY(run(state->loadAll()).ok());
        const auto after = rows();
        QCOMPARE(int(after.size()), 25);
        QCOMPARE(after[2].transaction, state->monthView().monthTransactions[2]);
        QCOMPARE(rowText(2, TransactionListModel::AmountRole), QString("- 730,00 €"));
        QCOMPARE(after[0], before[0]);
        QCOMPARE(after[3], before[3]);
        QCOMPARE(after[4], before[5]);
        QCOMPARE(after.back(), before.back());
        // The two differences arrive with a single load and must give a single reset, not one for
        // each line.
        QCOMPARE(resets.count(), 1);
        QCOMPARE(bar->value(), scrolled);
    }

    void emptyMonthOffersToAdd() {
        // The only line is in February, so March is empty although the state does hold a
        // transaction. The panel depends on the month shown, not on the whole list.
        open({{"7", "Facture", "Logement", 40, false, "2025-02-20"}});
        QWidget* empty = find<QWidget>(page, "emptyTransactions");
        QVERIFY(empty->isVisible());
        QCOMPARE(labelText(empty, "emptyTitle"), QString("Aucune transaction pour ce mois"));
        auto* add = find<QPushButton>(empty, "addTransactionButton");
        QVERIFY(add->isVisible());
        QCOMPARE(add->text(), QString("Ajouter une transaction"));
        QTest::mouseClick(add, Qt::LeftButton);
        QCOMPARE(adds, 1);

        // Any filter makes it a search without result, without the button.
        for (const auto& [type, category] :
             {std::pair<QString, QString>{"Revenus", "Toutes"}, {"Tous", "Logement"}}) {
            // The first pair sets only the type and the second only the category, each with the
            // other at its neutral value. This shows that either filter alone is enough to change
            // the panel.
            state->setTypeFilter(type);
            state->setCategoryFilter(category);
            QCOMPARE(labelText(empty, "emptyTitle"), QString("Aucun résultat"));
            QVERIFY(!add->isVisible());
        }
    }

    void dropDownsAndReset() {
        open(fixture(), {900, 800}, "[]",
             "[{\"id\":5,\"name\":\"Vacances\"},{\"id\":6,\"name\":\"Autre\"}]");
        auto* type = find<QComboBox>(page, "typeFilter");
        auto* category = find<QComboBox>(page, "categoryFilter");
        QStringList typeItems, categoryItems;
        for (int i = 0; i < type->count(); ++i) typeItems.append(type->itemText(i));
        for (int i = 0; i < category->count(); ++i) categoryItems.append(category->itemText(i));
        QCOMPARE(typeItems, (QStringList{"Tous", "Revenus", "Dépenses"}));
        // The entries are compared in order with the list the rest of the application uses, after
        // the neutral "Toutes". The test therefore does not repeat the built-in names, and checks
        // separately that the custom "Vacances" is among them.
        QCOMPARE(categoryItems, QStringList{"Toutes"} + allCategories(*state));
        QVERIFY(categoryItems.contains("Vacances"));
        QCOMPARE(type->width(), category->width());
        QCOMPARE(type->currentText(), QString("Tous"));
        QCOMPARE(category->currentText(), QString("Toutes"));

        // Chosen with the keyboard, as a person would without the mouse.
        type->setFocus();
        // On a closed list each Down key selects the next entry and applies it at once: from
        // "Tous" to "Revenus", then to "Dépenses". No list is opened and nothing has to be
        // confirmed.
        QTest::keyClick(type, Qt::Key_Down);
        QTest::keyClick(type, Qt::Key_Down);
        QCOMPARE(state->typeFilter(), QString("Dépenses"));
        category->setFocus();
        QTest::keyClick(category, Qt::Key_Down);
        QTest::keyClick(category, Qt::Key_Down);
        QCOMPARE(state->categoryFilter(), QString("Logement"));
        QCOMPARE(labelText(page, "transactionCount"), QString("1"));
        typeInto(find<QLineEdit>(page, "searchField"), "loy");
        QCOMPARE(labelText(page, "transactionCount"), QString("1"));

        // One click has to reset the search, the type and the category together. The state and the
        // widgets are both checked, since a widget left on an old value would no longer tell what
        // is being filtered.
        QTest::mouseClick(find<QPushButton>(page, "resetFiltersButton"), Qt::LeftButton);
        QCOMPARE(find<QLineEdit>(page, "searchField")->text(), QString());
        QCOMPARE(state->searchQuery(), QString());
        QCOMPARE(state->typeFilter(), QString("Tous"));
        QCOMPARE(state->categoryFilter(), QString("Toutes"));
        QCOMPARE(type->currentText(), QString("Tous"));
        QCOMPARE(category->currentText(), QString("Toutes"));
        QCOMPARE(labelText(page, "transactionCount"), QString("6"));
    }

    // Twelve notches of the wheel over each closed filter scroll the page and filter nothing.
    void wheelOverTheFiltersScrollsThePage() {
        QList<Line> lines = fixture();
        for (int i = 0; i < 20; ++i)
            lines.append({QString("x%1").arg(i), QString("Achat %1").arg(i), "Autre", 5.0 + i,
                          false, "2025-03-13"});
        open(lines, {900, 600});
        auto* scroll = find<QScrollArea>(page, "monthScroll");
        QScrollBar* bar = scroll->verticalScrollBar();
        for (const char* name : {"typeFilter", "categoryFilter"}) {
            auto* filter = find<QComboBox>(page, name);
            // Down first, then up. The second turn is also what would betray a filter that takes
            // the wheel: its entry is the first one, so only a turn downwards can move it, and the
            // upward turn checks the page's other direction.
            for (int notches : {-12, 12}) {
                // The page has moved since the last turn, so the filter is brought back into view
                // each time: the wheel must turn over it and not over something else.
                scroll->ensureWidgetVisible(filter, 0, 0);
                const int at = bar->value();
                turnWheel(filter, filter->rect().center(), notches);
                QVERIFY2(notches < 0 ? bar->value() > at : bar->value() < at, name);
                QCOMPARE(state->typeFilter(), QString("Tous"));
                QCOMPARE(state->categoryFilter(), QString("Toutes"));
                QCOMPARE(filter->currentIndex(), 0);
            }
        }
        QCOMPARE(int(rows().size()), 26);
    }

    // Each filter's open list shows every entry whole, the last ones included.
    void filterListsShowEveryEntry() {
        open(fixture(), {780, 700}, "[]",
             "[{\"id\":5,\"name\":\"Vacances\"},{\"id\":6,\"name\":\"Cadeaux\"}]");
        for (const char* name : {"typeFilter", "categoryFilter"}) {
            auto* filter = find<QComboBox>(page, name);
            find<QScrollArea>(page, "monthScroll")->ensureWidgetVisible(filter);
            QVERIFY(filter->count() >= 3);
            // The helper returns a description of what is wrong, or an empty text when every entry
            // is shown whole. The description goes into the failure message with the filter's
            // name.
            const QString problem = popupProblem(filter);
            QVERIFY2(problem.isEmpty(), qPrintable(QString(name) + ": " + problem));
        }
    }

    void filterOnAVanishedCategoryStaysShown() {
        open(fixture());
        // The server sent no custom category, so this name is not among the entries. The box must
        // show it all the same, or the list would be filtered by something nobody can see.
        state->setCategoryFilter("Vacances");  // e.g. a custom category deleted meanwhile
        auto* category = find<QComboBox>(page, "categoryFilter");
        QCOMPARE(category->currentText(), QString("Vacances"));
        QCOMPARE(labelText(page, "emptyTitle"), QString("Aucun résultat"));
    }

    void cardMenuCallsTheActions() {
        open(fixture());
        const QStringList order{"Dupliquer", "Modifier", "Créer une règle", "Supprimer"};
        // The menu is opened afresh for each entry because every round closes it and waits for its
        // deletion. Using the labels as the loop also checks their order four times.
        for (const QString& entry : order) {
            QMenu* menu = clickMenuButton(2);  // "Loyer"
            QVERIFY(menu);
            QStringList texts;
            for (QAction* action : menu->actions()) texts.append(action->text());
            QCOMPARE(texts, order);
            // Triggering an action from code does not close its menu as a click on the entry
            // would, so each trigger is followed by an explicit close.
            menu->actions().at(order.indexOf(entry))->trigger();
            closeMenu(menu);
        }
        QCOMPARE(calls.size(), 4);
        QCOMPARE(calls[0].action, QString("duplicate"));
        QCOMPARE(calls[1].action, QString("edit"));
        QCOMPARE(calls[2].action, QString("rule"));
        QCOMPARE(calls[3].action, QString("delete"));
        for (const Call& call : calls)
            QCOMPARE(call.transaction, state->monthView().monthTransactions[2]);

        // A click on a card away from its button opens nothing.
        const TransactionCardLayout loyer = list()->cardLayout(2);
        QTest::mouseClick(list()->viewport(), Qt::LeftButton, {},
                          QPoint(loyer.textLeft + 4, loyer.titleTop + 4));
        // Meaningful only because `closeMenu()` waited for the last menu to be deleted: any menu
        // found here was opened by this click.
        QVERIFY(!list()->findChild<QMenu*>("transactionMenu"));
        // A right click anywhere on a card opens its menu.
        const QPoint onTitle(loyer.textLeft + 4, loyer.titleTop + 4);
        // The event is built and sent by hand to the viewport, with the position both in the
        // widget and on the screen: the first tells which card is meant, the second where a menu
        // belongs.
        QContextMenuEvent rightClick(QContextMenuEvent::Mouse, onTitle,
                                     list()->viewport()->mapToGlobal(onTitle));
        QApplication::sendEvent(list()->viewport(), &rightClick);
        QMenu* menu = nullptr;
        QTRY_VERIFY((menu = list()->findChild<QMenu*>("transactionMenu")) && menu->isVisible());
        calls.clear();
        menu->actions().at(1)->trigger();
        closeMenu(menu);
        QCOMPARE(calls.size(), 1);
        QCOMPARE(calls[0].transaction, state->monthView().monthTransactions[2]);
    }

    // A line moved between the person's own accounts is filed by the transfer, not by a rule: its
    // menu has no « Créer une règle »; any other line's has, incomes included.
    void ruleEntryLeavesTransfersOut() {
        QList<Line> lines = fixture();
        // The last value sets the `is_transfer` key, which the other lines leave out. The menu is
        // checked against that flag as it was loaded.
        lines.append(
            {"8", "Vers Livret", "Transfert bancaire", 150, false, "2025-03-13", "b1", true});
        open(lines);
        const std::vector<TransactionRow> shown = rows();
        int checked = 0;
        for (size_t row = 0; row < shown.size(); ++row) {
            const Transaction& line = shown[row].transaction;
            QMenu* menu = clickMenuButton(int(row));
            QVERIFY(menu);
            QStringList texts;
            for (QAction* action : menu->actions()) texts.append(action->text());
            QCOMPARE(texts.contains("Créer une règle"), !line.isTransfer);
            closeMenu(menu);
            ++checked;
        }
        // The count shows that the loop went through all seven rows, and the next check that a
        // transfer was among them, so both outcomes of the comparison were really met.
        QCOMPARE(checked, 7);  // the six lines of March and the transfer
        QVERIFY(std::any_of(shown.begin(), shown.end(),
                            [](const TransactionRow& r) { return r.transaction.isTransfer; }));
        // Opening and closing menus without choosing an entry must not run any action.
        QVERIFY(calls.isEmpty());
    }

    // Scrolled down, the first click on a card's menu button opens that card's menu and the page
    // stays where it is: the focus the click gives the list must not make the first card current
    // and bring it into view before the press is handled.
    void menuButtonAfterScrollingOpensThatCardsMenu() {
        QList<Line> lines = fixture();
        for (int i = 0; i < 20; ++i)
            lines.append({QString("x%1").arg(i), QString("Achat %1").arg(i), "Autre", 5.0 + i,
                          false, "2025-03-13"});
        open(lines, {900, 700});
        // A widget gets the keyboard focus only in an active window. Without this, the click might
        // give the list no focus and the case described above would not arise.
        window->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(window.get()));
        auto* scroll = find<QScrollArea>(page, "monthScroll");
        QScrollBar* bar = scroll->verticalScrollBar();
        const int row = 20;
        const QPoint button = list()->cardLayout(row).menuButton.center();
        const QPoint inPage = list()->viewport()->mapTo(scroll->widget(), button);
        // The scrolling is done here and not by `clickMenuButton()`, because the position just
        // before the click has to be recorded: it is what must not change.
        scroll->ensureVisible(inPage.x(), inPage.y(), 0, 60);
        const int scrolled = bar->value();
        QVERIFY(scrolled > 0);
        // These two checks are the starting point of the test: the click must be the one that
        // gives the list its first focus, with no current row yet. Had either been set before, the
        // jump to the first card could not happen.
        QVERIFY(!list()->hasFocus());
        QVERIFY(!list()->currentIndex().isValid());

        QTest::mouseClick(list()->viewport(), Qt::LeftButton, {}, button);
        QCOMPARE(bar->value(), scrolled);
        QMenu* menu = list()->findChild<QMenu*>("transactionMenu");
        QVERIFY(menu && menu->isVisible());
        // The menu carries the number of its row as a property, so the test can tell directly
        // which card it was opened for, before any action is triggered.
        QCOMPARE(menu->property("row").toInt(), row);
        QCOMPARE(list()->currentIndex().row(), row);
        menu->actions().at(1)->trigger();  // "Modifier"
        closeMenu(menu);
        QCOMPARE(calls.size(), 1);
        QCOMPARE(calls[0].transaction, rows()[size_t(row)].transaction);
        QCOMPARE(bar->value(), scrolled);
    }

    // The wheel over the cards scrolls the page, down to its end and past it: the list itself,
    // whose last gap lies below its bottom, never scrolls its first card out of sight.
    void wheelOverTheCardsScrollsThePageOnly() {
        QList<Line> lines = fixture();
        for (int i = 0; i < 6; ++i)
            lines.append({QString("x%1").arg(i), QString("Achat %1").arg(i), "Autre", 5.0 + i,
                          false, "2025-03-13"});
        open(lines, {900, 700});
        auto* scroll = find<QScrollArea>(page, "monthScroll");
        QScrollBar* bar = scroll->verticalScrollBar();
        QVERIFY(bar->maximum() > 0);
        const int last = int(rows().size()) - 1;
        // Computed again for every turn of the wheel, since the card moves inside the scroll
        // area's viewport as the page scrolls. The 200 pixels to the left put the pointer over the
        // body of the card and not on its button.
        auto overLastCard = [&] {
            return list()->viewport()->mapTo(
                scroll->viewport(), list()->cardLayout(last).menuButton.center() - QPoint(200, 0));
        };
        const QPoint lastInPage = list()->viewport()->mapTo(
            scroll->widget(), list()->cardLayout(last).menuButton.center());
        scroll->ensureVisible(lastInPage.x(), lastInPage.y(), 0, 40);
        const int before = bar->value();
        // There must be some way left to scroll, or the first turn could not show that the page
        // moves.
        QVERIFY(before < bar->maximum());
        turnWheel(scroll->viewport(), overLastCard(), -1);
        QVERIFY(bar->value() > before);  // the page moved
        // Ten more turns go past the end of the page. Once the page can move no further, the wheel
        // must not be passed on to the list's own hidden range.
        for (int turn = 0; turn < 10; ++turn) turnWheel(scroll->viewport(), overLastCard(), -1);
        QCOMPARE(bar->value(), bar->maximum());
        QCOMPARE(list()->verticalScrollBar()->value(), 0);
        QCOMPARE(list()->indexAt(list()->cardLayout(0).menuButton.center()).row(), 0);
    }

    // From the keyboard: the list takes the focus on its first card, the arrows move the current
    // card (ringed), and each of these keys opens the current card's menu.
    void keyboardWalksTheCardsAndOpensTheMenu_data() {
        QTest::addColumn<int>("key");
        // The key and the modifiers travel through the table as plain integers and are turned back
        // into Qt's types where the key is sent.
        QTest::addColumn<int>("modifiers");
        QTest::newRow("Enter") << int(Qt::Key_Return) << int(Qt::NoModifier);
        QTest::newRow("Space") << int(Qt::Key_Space) << int(Qt::NoModifier);
        QTest::newRow("menu key") << int(Qt::Key_Menu) << int(Qt::NoModifier);
        QTest::newRow("Shift+F10") << int(Qt::Key_F10) << int(Qt::ShiftModifier);
    }
    void keyboardWalksTheCardsAndOpensTheMenu() {
        QFETCH(int, key);
        QFETCH(int, modifiers);
        open(fixture());
        window->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(window.get()));
        QCOMPARE(list()->focusPolicy() & Qt::TabFocus, Qt::TabFocus);
        // The current card is ringed: its border is drawn otherwise, its inside the same.
        const auto border = [this](int row) {
            // One pixel below the card's top edge, in the middle of its width, lies on the border
            // and far from the rounded corners.
            const QRect card = list()->cardLayout(row).card;
            return pixelOf(list()->viewport(), QPoint(card.center().x(), card.top() + 1));
        };
        // Taken before the list has the focus, when no card is ringed, so it can serve as the
        // plain colour for every card.
        const QColor plainBorder = border(1);
        const QImage plain = drawnRow(list(), 1);
        // The reason matters: arriving with the Tab key makes the first card current, whereas the
        // focus given by a click must leave the choice to the click.
        list()->setFocus(Qt::TabFocusReason);
        QTRY_VERIFY(list()->hasFocus());
        QCOMPARE(list()->currentIndex().row(), 0);
        QVERIFY(border(0) != plainBorder);
        QTest::keyClick(list(), Qt::Key_Down);
        QTest::keyClick(list(), Qt::Key_Down);
        // Two steps down and one up lead from row 0 to 2 and back to 1. The arrows are thus tested
        // in both directions, and row 0 is left behind to check that it lost its ring.
        QTest::keyClick(list(), Qt::Key_Up);
        QCOMPARE(list()->currentIndex().row(), 1);
        QVERIFY(border(1) != plainBorder);
        QCOMPARE(border(0), plainBorder);
        QCOMPARE(drawnRow(list(), 1), plain);

        QTest::keyClick(list(), Qt::Key(key), Qt::KeyboardModifiers(modifiers));
        QMenu* menu = nullptr;
        QTRY_VERIFY((menu = list()->findChild<QMenu*>("transactionMenu")) && menu->isVisible());
        menu->actions().last()->trigger();  // "Supprimer"
        closeMenu(menu);
        QCOMPARE(calls.size(), 1);
        QCOMPARE(calls[0].action, QString("delete"));
        QCOMPARE(calls[0].transaction, state->monthView().monthTransactions[1]);
    }

    // The list is given other lines as the month changes: each card must show all of its new
    // line, nothing left of the previous one, and act on it.
    void cardsFollowTheMonthThereAndBack() {
        // What one card is expected to show, as text. The amounts and headings are written out
        // instead of being computed, so that an error in the formatting cannot hide on both sides
        // of the comparison.
        struct Shown {
            QString title, amount, transfer, account;  // empty transfer or account: no such line
        };
        const QList<Shown> march{{"Virement sortant", "- 200,00 €", "Vers : Livret A", ""},
                                 {"Salaire", "+ 2100,00 €", "", "Compte courant"},
                                 {"Essence", "- 61,35 €", "", ""},
                                 {"Loyer", "- 720,00 €", "", "Caisse du Val"}};
        // February has fewer lines than March and another mix: row 0 changes from a transfer
        // without an account to an ordinary line, row 1 from an income to a transfer. Whatever is
        // kept from the previous month would show up there.
        const QList<Shown> february{
            {"Courses", "- 84,20 €", "", ""},
            {"Virement entrant", "+ 45,00 €", "De : Paul Martin", "Compte courant"}};
        open({{"1", "Virement vers Livret A", "Virement", 200, false, "2025-03-02"},
              {"2", "Salaire", "Revenus", 2100, true, "2025-03-01", "b1"},
              {"3", "Essence", "Transport", 61.35, false, "2025-03-11"},
              {"4", "Loyer", "Logement", 720, false, "2025-03-05", "b2"},
              {"5", "Courses", "Alimentation", 84.2, false, "2025-02-08"},
              {"6", "Virement de Paul Martin", "Virement", 45, true, "2025-02-10", "b1"}});

        const auto check = [&](const QList<Shown>& expected) {
            QCOMPARE(int(rows().size()), int(expected.size()));
            QVERIFY(list()->isVisible());
            const std::vector<Transaction>& month = state->monthView().monthTransactions;
            for (int i = 0; i < expected.size(); ++i) {
                QCOMPARE(rows()[size_t(i)].transaction, month[size_t(i)]);
                QCOMPARE(rowText(i), expected[i].title);
                QCOMPARE(rowText(i, TransactionListModel::AmountRole), expected[i].amount);
                QCOMPARE(rowText(i, TransactionListModel::TransferRole), expected[i].transfer);
                QCOMPARE(rowText(i, TransactionListModel::AccountRole), expected[i].account);
                QCOMPARE(rowText(i, TransactionListModel::DateRole),
                         formatDate(month[size_t(i)].transactionDate));
                // Drawn as a list made for this line alone (colours, icons, cut lines included).
                TransactionListView fresh;
                // A new list that has never shown anything else gives the reference picture. It
                // must have the same width as the page's list, because the width decides where
                // texts wrap and so how tall the card is; the viewports are compared to make sure.
                fresh.setRows({rows()[size_t(i)]}, {0});
                fresh.resize(list()->width(), 10);
                fresh.show();
                QVERIFY(QTest::qWaitForWindowExposed(&fresh));
                QCOMPARE(fresh.viewport()->width(), list()->viewport()->width());
                QCOMPARE(fresh.cardLayout(0).card.size(), list()->cardLayout(i).card.size());
                QCOMPARE(drawnRow(list(), i), drawnRow(&fresh, 0));
                // Its menu acts on what it shows now.
                calls.clear();
                QMenu* menu = clickMenuButton(i);
                QVERIFY(menu);
                menu->actions().at(1)->trigger();  // "Modifier"
                closeMenu(menu);
                QCOMPARE(calls.size(), 1);
                QCOMPARE(calls[0].transaction, month[size_t(i)]);
            }
        };
        check(march);
        if (QTest::currentTestFailed()) return;

        // A menu left open goes with the line it was opened on.
        list()->openMenu(0);
        // The menu refers to the first row of March. Once the month changes, that row is another
        // transaction, so the menu has to go rather than act on the newcomer.
        QPointer<QMenu> leftOpen;
        QTRY_VERIFY((leftOpen = list()->findChild<QMenu*>("transactionMenu")));

        state->changeMonth(-1);
        QTRY_VERIFY(!leftOpen);
        QCOMPARE(labelText(page, "monthLabel"), QString("Février 2025"));
        check(february);
        if (QTest::currentTestFailed()) return;
        // Two months on from February. April is empty, so the list is emptied and hidden before
        // March fills it again: the cards must also come back right from nothing.
        state->changeMonth(2);  // April: nothing
        QCOMPARE(int(rows().size()), 0);
        QVERIFY(find<QWidget>(page, "emptyTransactions")->isVisible());
        state->changeMonth(-1);
        check(march);
        if (QTest::currentTestFailed()) return;
        state->changeMonth(-1);
        check(february);
    }

    void progressWhileLoading() {
        // The page is shown before anything was loaded, which `open()` never does. A state without
        // data must look like one that is still waiting, not like an empty month.
        state = std::make_unique<HomePageState>(*api, ui, [] { return kNow; });
        showPage({900, 800});
        QWidget* progress = find<QWidget>(page, "transactionsLoading");
        QWidget* list = find<QWidget>(page, "transactionList");
        QWidget* empty = find<QWidget>(page, "emptyTransactions");
        QVERIFY(progress->isVisible());  // before the first load ends
        QVERIFY(!list->isVisible());
        QVERIFY(!empty->isVisible());

        enqueueLoad(transactionsJson(fixture()), kBanks, "[]", "[]", 300);
        // The load is started but not waited for. The checks that follow see the page while the
        // delayed reply is on its way, and `QTRY_VERIFY` then lets the event loop run until the
        // load has ended.
        QCoro::Task<> first = state->loadAll();
        QVERIFY(progress->isVisible());
        QCOMPARE(labelText(page, "monthlyBalanceLabel"),
                 QString("0,00 €"));  // empty lists meanwhile
        QTRY_VERIFY(!state->loading());
        QVERIFY(!progress->isVisible());
        QVERIFY(list->isVisible());
        QCOMPARE(int(rows().size()), 6);
        const QString balance = labelText(page, "monthlyBalanceLabel");
        // Without this, comparing the balance during the reload would prove nothing: a page that
        // had fallen back to zero would match as well.
        QVERIFY(balance != "0,00 €");

        // A reload: the figures above stay while the list waits.
        enqueueLoad(transactionsJson(fixture()), kBanks, "[]", "[]", 300);
        QCoro::Task<> second = state->loadAll();
        // During a reload the progress takes the place of the rows, although the state already had
        // some. The balance above keeps its last value until the new one is known.
        QVERIFY(progress->isVisible());
        QVERIFY(!list->isVisible());
        QCOMPARE(labelText(page, "monthlyBalanceLabel"), balance);
        QTRY_VERIFY(!state->loading());
        QVERIFY(list->isVisible());
        QVERIFY(!progress->isVisible());
    }

    void screenshots() {
        // The pictures are for a person to look at and nothing is compared, so the test is skipped
        // unless a directory for them is set in the environment.
        if (!qEnvironmentVariableIsSet("MIVELO_SCREENSHOT_DIR"))
            QSKIP("MIVELO_SCREENSHOT_DIR not set");
        const QByteArray recurring =
            "[{\"id\":\"r1\",\"title\":\"Box internet\",\"amount\":29.99,\"is_income\":false,"
            "\"frequency\":\"monthly\",\"day_of_month\":4,\"next_run\":\"2025-03-04\",\"is_"
            "active\":true},"
            "{\"id\":\"r2\",\"title\":\"Assurance\",\"amount\":42.5,\"is_income\":false,"
            "\"frequency\":\"monthly\",\"day_of_month\":10,\"next_run\":\"2025-03-10\",\"is_"
            "active\":true}]";
        QList<Line> lines = {
            {"1", "Salaire", "Revenus", 2350, true, "2025-03-01", "b1"},
            {"2", "Loyer", "Logement", 780, false, "2025-03-03", "b1"},
            {"3", "Courses du samedi", "Alimentation", 86.4, false, "2025-03-08", "b1"},
            {"4", "Virement vers Livret A", "Virement", 200, false, "2025-03-09", "b1"},
            {"5", "Virement de Camille Durand", "Virement", 45, true, "2025-03-10", "b1"},
            {"6", "Plein d’essence", "Transport", 62.3, false, "2025-03-11", "b2"},
            {"7", "Abonnement streaming", "Abonnement", 13.49, false, "2025-03-12", "b1"},
            {"8", "Marché", "Alimentation", 24.8, false, "2025-03-13"},
            {"9", "Épargne", "Transfert bancaire", 150, false, "2025-03-14", "b1"},
            {"10", "Pharmacie", "Autre", 17.9, false, "2025-03-14", "b1"},
            {"11", "Restaurant", "Alimentation", 38, false, "2025-03-15", "b1"},
            {"12", "Remboursement", "Revenus", 60, true, "2025-03-15", "b2"},
        };
        // Five earlier months, which with March fill the six months of the trend panel.
        const QStringList earlier{"2024-10-", "2024-11-", "2024-12-", "2025-01-", "2025-02-"};
        // The amounts vary by formula so that the trend is not flat: the salary rises from 2300 to
        // 2380, the groceries run 320, 365, 410, 320, 365, and December alone has a peak of 640
        // for the holidays.
        for (int m = 0; m < earlier.size(); ++m) {
            lines.append({QString("s%1").arg(m), "Salaire", "Revenus", 2300.0 + 20 * m, true,
                          earlier[m] + "01", "b1"});
            lines.append(
                {QString("l%1").arg(m), "Loyer", "Logement", 780, false, earlier[m] + "03", "b1"});
            lines.append({QString("c%1").arg(m), "Courses", "Alimentation", 320.0 + 45 * (m % 3),
                          false, earlier[m] + "12", "b1"});
            lines.append({QString("v%1").arg(m), "Vacances", "Autre", m == 2 ? 640.0 : 90.0, false,
                          earlier[m] + "20", "b2"});
        }
        open(lines, {1280, 800}, recurring);
        snapshot(window.get(), "month-page");
        auto* bar = find<QScrollArea>(page, "monthScroll")->verticalScrollBar();
        // Scrolls the toolbar to the top and keeps 12 pixels above it, so that it does not touch
        // the edge of the picture.
        bar->setValue(find<QWidget>(page, "transactionToolbar")->y() - 12);
        snapshot(window.get(), "month-page-transactions");
        bar->setValue(0);
        // At 700 the section is below the 720 pixels needed for two columns, so the following
        // pictures show the panels stacked.
        window->resize(700, 800);
        snapshot(window.get(), "month-page-narrow");
        bar->setValue(find<QWidget>(page, "analyticsSection")->y() - 12);
        snapshot(window.get(), "month-page-narrow-analysis");
        QTest::mouseClick(find<QToolButton>(page, "nextMonthButton"), Qt::LeftButton);
        bar->setValue(0);
        snapshot(window.get(), "month-page-narrow-next-month");
        bar->setValue(bar->maximum());
        snapshot(window.get(), "month-page-narrow-empty-month");
        QTest::mouseClick(find<QPushButton>(page, "currentMonthButton"), Qt::LeftButton);
        typeInto(find<QLineEdit>(page, "searchField"), "introuvable");
        bar->setValue(bar->maximum());
        snapshot(window.get(), "month-page-no-result");
    }

private:
    // For titles that name another side only: the result is an optional and is dereferenced
    // without a check.
    static QString transferText(const Transaction& t) { return *transferOtherBank(t); }
};

// Provides the `main()` that creates the application and runs each private slot as a test. The
// generated file is included below because a class with `Q_OBJECT` defined in a source file needs
// its moc output in the same file.
QTEST_MAIN(TestMonthPage)
#include "tst_month_page.moc"
