// SPDX-License-Identifier: GPL-3.0-or-later
// The month page's budgets card on its own: what each row says for a table of budget lines (left,
// overspent, carried either way, promised), the colour of its bar, the total, what screen readers
// are told, when it shows and when it paints again. Pictures go to $MIVELO_SCREENSHOT_DIR.
#include "app/budget/budget_card.h"
#include "app/ui/theme.h"
#include "tests/support/money_text.h"

#include <QAccessible>
#include <QApplication>
#include <QDir>
#include <QTest>
#include <QVBoxLayout>

using namespace mivelo;

// QTest keeps the cells of a data table as QVariant, so a BudgetLine needs a metatype to be a
// column. The macro has to stand at global scope, outside the namespaces.
Q_DECLARE_METATYPE(mivelo::BudgetLine)

namespace {

// A line as the figures make it: available = amount + carried, left = available − spent.
BudgetLine line(const QString& category, Money amount, Money spent, Money carried = Money(),
                bool rollover = false, Money promised = Money()) {
    BudgetLine l;
    // The two ids differ from each other and from the name, "b-Loisirs" and "c-Loisirs" for
    // "Loisirs", so that mixing them up would show.
    l.budgetId = QStringLiteral("b-") + category;
    l.categoryId = QStringLiteral("c-") + category;
    l.category = category;
    l.rollover = rollover;
    l.amount = amount;
    l.carried = carried;
    // With 300 € of amount, -12 € carried and 100 € spent, available is 288 € and left 188 €. The
    // promised sum is kept beside these and not taken off what is left.
    l.available = amount + carried;
    l.spent = spent;
    l.left = l.available - spent;
    l.promised = promised;
    return l;
}

// The totals add up the amounts and the spending but leave out what was carried: a line of 450 €
// with 20 € carried in counts for 450. The month is always March 2025, so a test that needs
// another one changes it afterwards.
BudgetMonth monthOf(std::vector<BudgetLine> lines) {
    BudgetMonth month;
    month.month = QDate(2025, 3, 1);
    for (const BudgetLine& l : lines) {
        month.totalAmount += l.amount;
        month.totalSpent += l.spent;
    }
    // The lines are moved away last, since the loop above still reads them.
    month.lines = std::move(lines);
    return month;
}

// Counts the paints a widget receives.
struct PaintCounter : QObject {
    // A test sets this back to 0 to count from a new starting point.
    int paints = 0;
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Paint) ++paints;
        // Returning false lets the event go on to the widget, which therefore paints as it would
        // without the counter.
        return false;
    }
};

// The card in a window of the page's background colour, `width` wide.
struct Shown {
    QWidget window;
    // The window is the card's parent and deletes it, so this pointer is good for as long as the
    // Shown object lives.
    BudgetCard* card;
    explicit Shown(int width) {
        window.setAutoFillBackground(true);
        QPalette palette = window.palette();
        palette.setColor(QPalette::Window, theme::background);
        window.setPalette(palette);
        auto* layout = new QVBoxLayout(&window);
        // With 16 pixels on either side, the card is 32 narrower than its window. The tests that
        // set a card's width count on this.
        layout->setContentsMargins(16, 16, 16, 16);
        card = new BudgetCard(&window);
        layout->addWidget(card);
        // The stretch takes up the rest of the window's 600 pixels, so the card is given its own
        // height and not the whole column.
        layout->addStretch(1);
        window.resize(width, 600);
        window.show();
    }
};

void save(QWidget* widget, const QString& name) {
    const QString dir = qEnvironmentVariable("MIVELO_SCREENSHOT_DIR");
    // Without the variable nothing is written, so tests can call this unconditionally.
    if (dir.isEmpty()) return;
    QDir().mkpath(dir);
    widget->grab().save(dir + "/" + name + ".png");
}

}  // namespace

class TestBudgetCard : public QObject {
    Q_OBJECT
private slots:
    // This runs once, before the first test, so the cards are measured and painted under the app's
    // own theme.
    void initTestCase() { theme::apply(*qApp); }

    // The table fixes the limits of the bar's colour: green below 80 % of what is available,
    // orange from 80 % up to and including all of it, red once the remainder is negative.
    // Percentages are rounded down, and the filled part stays between 0 and 100.
    void rowOfALine_data() {
        QTest::addColumn<BudgetLine>("budget");
        QTest::addColumn<QString>("remainder");
        QTest::addColumn<QStringList>("notes");
        QTest::addColumn<QColor>("bar");
        QTest::addColumn<int>("filled");
        QTest::addColumn<QString>("sentence");
        const QColor green = theme::budgetOnTrack, orange = theme::budgetNearLimit,
                     red = theme::budgetOverspent;
        QTest::newRow("nothing spent")
            << line("Transport", 100_eur, Money()) << "Reste : 100,00 €" << QStringList() << green
            << 0 << "Transport : 100,00 € prévus au budget, 0,00 € dépensés, reste 100,00 €";
        // 79.99 % is cut to 79 and not rounded up to 80, so the bar stays green.
        QTest::newRow("just under 80 %")
            << line("Transport", 100_eur, 79.99_eur) << "Reste : 20,01 €" << QStringList() << green
            << 79 << "Transport : 100,00 € prévus au budget, 79,99 € dépensés, reste 20,01 €";
        QTest::newRow("80 % is orange")
            << line("Transport", 100_eur, 80_eur) << "Reste : 20,00 €" << QStringList() << orange
            << 80 << "Transport : 100,00 € prévus au budget, 80,00 € dépensés, reste 20,00 €";
        // 245.80 of 300 is 81.9 %, shown as 81.
        QTest::newRow("between 80 and 100 %")
            << line("Alimentation", 300_eur, 245.8_eur) << "Reste : 54,20 €" << QStringList()
            << orange << 81
            << "Alimentation : 300,00 € prévus au budget, 245,80 € dépensés, reste 54,20 €";
        // A remainder of exactly zero still reads "Reste" and not "Dépassé".
        QTest::newRow("all of it is still orange")
            << line("Transport", 100_eur, 100_eur) << "Reste : 0,00 €" << QStringList() << orange
            << 100 << "Transport : 100,00 € prévus au budget, 100,00 € dépensés, reste 0,00 €";
        // 100.01 % rounds down to 100, the same figure as in the row before, so the percentage
        // cannot decide between orange and red. The sign of the remainder does.
        QTest::newRow("a cent beyond is red")
            << line("Transport", 100_eur, 100.01_eur) << "Dépassé de 0,01 €" << QStringList() << red
            << 100 << "Transport : 100,00 € prévus au budget, 100,01 € dépensés, dépassé de 0,01 €";
        QTest::newRow("overspent")
            << line("Loisirs", 100_eur, 112_eur) << "Dépassé de 12,00 €" << QStringList() << red
            << 100 << "Loisirs : 100,00 € prévus au budget, 112,00 € dépensés, dépassé de 12,00 €";
        // Spending of -20 € raises the remainder to 120 € and would give -20 %; the bar stops at
        // 0.
        QTest::newRow("refunds beyond the expenses")
            << line("Loisirs", 100_eur, -20_eur) << "Reste : 120,00 €" << QStringList() << green
            << 0 << "Loisirs : 100,00 € prévus au budget, -20,00 € dépensés, reste 120,00 €";
        // The share is taken of the 320 € available: 245.80 of 320 is 76.8 %, green. Of the 300 €
        // amount it would be 81 %, orange.
        QTest::newRow("carried in")
            << line("Alimentation", 300_eur, 245.8_eur, 20_eur, true) << "Reste : 74,20 €"
            << QStringList{"dont 20,00 € reportés"} << green << 76
            << "Alimentation : 320,00 € prévus au budget, 245,80 € dépensés, reste 74,20 €, dont "
               "20,00 € reportés";
        // The sign of the carried sum picks the wording, and the figure itself is written without
        // a minus. 100 of 288 is 34.7 %, cut to 34.
        QTest::newRow("overspending carried in")
            << line("Alimentation", 300_eur, 100_eur, -12_eur, true) << "Reste : 188,00 €"
            << QStringList{"dont 12,00 € de dépassement reporté"} << green << 34
            << "Alimentation : 288,00 € prévus au budget, 100,00 € dépensés, reste 188,00 €, "
               "dont 12,00 € de dépassement reporté";
        // This row and the next show that the note follows the carried sum and not the rollover
        // flag: rollover on with nothing carried gives no note, while 20 € carried with rollover
        // off gives one.
        QTest::newRow("rollover with nothing carried says nothing of it")
            << line("Alimentation", 300_eur, 30_eur, Money(), true) << "Reste : 270,00 €"
            << QStringList() << green << 10
            << "Alimentation : 300,00 € prévus au budget, 30,00 € dépensés, reste 270,00 €";
        QTest::newRow("carried into a month that keeps its own remainder")
            << line("Alimentation", 300_eur, 30_eur, 20_eur, false) << "Reste : 290,00 €"
            << QStringList{"dont 20,00 € reportés"} << green << 9
            << "Alimentation : 320,00 € prévus au budget, 30,00 € dépensés, reste 290,00 €, dont "
               "20,00 € reportés";
        // 300 - 300 leaves nothing available and nothing is spent. BudgetLine::percent() is 0 for
        // such a line, yet the card shows a full orange bar, so a line without anything available
        // needs its own case.
        QTest::newRow("a carried debt that takes the whole month")
            << line("Logement", 300_eur, Money(), -300_eur, true) << "Reste : 0,00 €"
            << QStringList{"dont 300,00 € de dépassement reporté"} << orange << 100
            << "Logement : 0,00 € prévus au budget, 0,00 € dépensés, reste 0,00 €, dont 300,00 € "
               "de dépassement reporté";
        // Here 300 - 400 makes -100 € available. Nothing was spent this month and the line is
        // still overspent; the sentence gives the negative sum as it is.
        QTest::newRow("a carried debt beyond the month")
            << line("Logement", 300_eur, Money(), -400_eur, true) << "Dépassé de 100,00 €"
            << QStringList{"dont 400,00 € de dépassement reporté"} << red << 100
            << "Logement : -100,00 € prévus au budget, 0,00 € dépensés, dépassé de 100,00 €, dont "
               "400,00 € de dépassement reporté";
        // The 40 € promised are mentioned, but the remainder stays at 90 - 30 = 60 €.
        QTest::newRow("promised")
            << line("Abonnement", 90_eur, 30_eur, Money(), false, 40_eur) << "Reste : 60,00 €"
            << QStringList{"dont 40,00 € prévus"} << green << 33
            << "Abonnement : 90,00 € prévus au budget, 30,00 € dépensés, reste 60,00 €, dont "
               "40,00 € prévus";
        QTest::newRow("carried and promised, in that order")
            << line("Abonnement", 90_eur, 30_eur, 10_eur, true, 40_eur) << "Reste : 70,00 €"
            << QStringList{"dont 10,00 € reportés", "dont 40,00 € prévus"} << green << 30
            << "Abonnement : 100,00 € prévus au budget, 30,00 € dépensés, reste 70,00 €, dont "
               "10,00 € reportés, dont 40,00 € prévus";
    }
    void rowOfALine() {
        QFETCH(BudgetLine, budget);
        QFETCH(QString, remainder);
        QFETCH(QStringList, notes);
        QFETCH(QColor, bar);
        QFETCH(int, filled);
        QFETCH(QString, sentence);
        // The row is built from the line alone, so these texts and colours can be checked without
        // a widget.
        const BudgetCardRow row = BudgetCardRow::of(budget);
        QCOMPARE(row.category, budget.category);
        QCOMPARE(row.remainder, remainder);
        QCOMPARE(row.notes, notes);
        // The tone is compared through the colour it is painted in, which covers the mapping from
        // tone to colour as well.
        QCOMPARE(budgetToneColour(row.tone), bar);
        QCOMPARE(row.filledPercent, filled);
        QCOMPARE(row.sentence, sentence);
    }

    // The card holds a row per line in the figures' order, the total under them, and tells
    // screen readers each row and the total.
    void cardOfAMonth() {
        Shown shown(420);
        BudgetCard* card = shown.card;
        const BudgetMonth month =
            monthOf({line("Alimentation", 300_eur, 245.8_eur), line("Loisirs", 100_eur, 112_eur),
                     line("Logement", 450_eur, 254.6_eur, 20_eur, true, 40_eur)});
        card->setMonth(month);
        QVERIFY(QTest::qWaitForWindowExposed(&shown.window));
        QVERIFY(card->isVisible());
        QStringList categories, remainders;
        for (const BudgetCardRow& row : card->rows()) {
            categories << row.category;
            remainders << row.remainder;
        }
        QCOMPARE(categories, (QStringList{"Alimentation", "Loisirs", "Logement"}));
        QCOMPARE(remainders,
                 (QStringList{"Reste : 54,20 €", "Dépassé de 12,00 €", "Reste : 215,40 €"}));
        // 850 is 300 + 100 + 450, without the 20 € carried into Logement, and 612.40 is the sum of
        // the three spent figures.
        QCOMPARE(card->totalText(), QString("Budget du mois : 850,00 € · dépensé 612,40 €"));

        // The interface can be null, hence the check before it is used. Qt keeps ownership of it,
        // so it is not deleted here.
        QAccessibleInterface* access = QAccessible::queryAccessibleInterface(card);
        QVERIFY(access);
        QCOMPARE(access->text(QAccessible::Name), QString("Budgets du mois"));
        // The description is one string with a line for each row and the total on the last.
        QCOMPARE(access->text(QAccessible::Description).split('\n'),
                 (QStringList{"Alimentation : 300,00 € prévus au budget, 245,80 € dépensés, "
                              "reste 54,20 €",
                              "Loisirs : 100,00 € prévus au budget, 112,00 € dépensés, dépassé de "
                              "12,00 €",
                              "Logement : 470,00 € prévus au budget, 254,60 € dépensés, reste "
                              "215,40 €, dont 20,00 € reportés, dont 40,00 € prévus",
                              "Budget du mois : 850,00 € · dépensé 612,40 €"}));
        save(&shown.window, "budget-card");

        // A month without any budget: no card.
        card->setMonth(monthOf({}));
        QVERIFY(!card->isVisible());
        QVERIFY(card->rows().empty());
        // The same figures as before the empty month must bring the card back, so a shortcut for
        // unchanged figures has to compare with the month set last.
        card->setMonth(month);
        QVERIFY(card->isVisible());
    }

    // The figures come at every change of the home state; only a change of them paints again.
    void paintsOnlyWhenTheFiguresChange() {
        Shown shown(420);
        BudgetCard* card = shown.card;
        BudgetMonth month = monthOf({line("Alimentation", 300_eur, 245.8_eur)});
        card->setMonth(month);
        QVERIFY(QTest::qWaitForWindowExposed(&shown.window));
        // The first paints after showing the window must be over before counting begins, or they
        // would be taken for paints caused by setMonth().
        QTest::qWait(20);
        PaintCounter counter;
        card->installEventFilter(&counter);

        // A separate copy with equal contents, so the card has to compare by value and not by
        // address.
        card->setMonth(BudgetMonth(month));
        // update() merely posts a paint. Without running the event loop for a moment the count
        // would be 0 whatever the card did.
        QTest::qWait(30);
        QCOMPARE(counter.paints, 0);

        // Both fields change together to keep left = available - spent: one euro more spent turns
        // 54.20 € into 53.20 €.
        month.lines[0].spent += 1_eur;
        month.lines[0].left -= 1_eur;
        card->setMonth(month);
        QTRY_VERIFY(counter.paints > 0);
        QCOMPARE(card->rows()[0].remainder, QString("Reste : 53,20 €"));

        // The same lines in another month are other figures.
        counter.paints = 0;
        // Every amount stays as it was, so the month itself has to be part of the comparison.
        month.month = month.month.addMonths(1);
        card->setMonth(month);
        QTRY_VERIFY(counter.paints > 0);
    }

    // The card's height comes from its fonts: larger text, a taller card; more rows, taller too.
    void heightFollowsTheText() {
        Shown shown(420);
        BudgetCard* card = shown.card;
        card->setMonth(monthOf({line("Alimentation", 300_eur, 245.8_eur)}));
        const int small = card->sizeHint().height();
        QFont font = card->font();
        const int lineBefore = QFontMetrics(font).height();
        // pointSizeF() is -1 for a font sized in pixels, so doubling it works as long as the
        // card's font is sized in points.
        font.setPointSizeF(font.pointSizeF() * 2);
        card->setFont(font);
        const int large = card->sizeHint().height();
        // The title, the row's line and the total each grow by as much as a line of text.
        const int growth = QFontMetrics(font).height() - lineBefore;
        // At least three times the growth, because spacing may grow with the font as well.
        QVERIFY2(
            large - small >= 3 * growth,
            qPrintable(QString("%1 then %2, lines %3 taller").arg(small).arg(large).arg(growth)));
        card->setMonth(monthOf({line("Alimentation", 300_eur, 245.8_eur),
                                line("Transport", 80_eur, 10_eur, Money(), false, 20_eur)}));
        // The font is still the doubled one, so this compares with the large height. The added row
        // also has a promised sum, which brings a note.
        QVERIFY(card->sizeHint().height() > large);
        // The layout gives the card its new height through the event loop, hence the retrying
        // comparison.
        QTRY_COMPARE(card->height(), card->heightForWidth(card->width()));
    }

    // Too narrow for a row's notes, or for the total, on one line: a line for each part, the
    // card taller by as much.
    void narrowCardGivesNotesTheirOwnLines() {
        Shown shown(720);
        BudgetCard* card = shown.card;
        // This line has both notes: 12 € of debt carried in and 29.99 € promised. One row then has
        // several parts to place.
        card->setMonth(monthOf({line("Abonnement", 60_eur, 21.98_eur, -12_eur, true, 29.99_eur)}));
        QVERIFY(QTest::qWaitForWindowExposed(&shown.window));
        // heightForWidth() answers for a width without resizing anything. The real resize further
        // down then has to end at the same height.
        const int wide = card->heightForWidth(700);
        const int narrow = card->heightForWidth(260);
        QVERIFY2(narrow > wide, qPrintable(QString("%1 and %2").arg(wide).arg(narrow)));
        // The window gets 32 more than the 260 meant for the card, for the layout's two side
        // margins.
        shown.window.resize(260 + 32, 600);
        QTRY_COMPARE(card->width(), 260);
        QTRY_COMPARE(card->height(), narrow);
    }

    // For the eye: a wide card, a narrow one with a long name, and the larger text.
    void pictures() {
        if (!qEnvironmentVariableIsSet("MIVELO_SCREENSHOT_DIR"))
            QSKIP("MIVELO_SCREENSHOT_DIR is not set");
        const BudgetMonth month = monthOf(
            {line("Alimentation", 300_eur, 171.2_eur, 20_eur, true),
             line("Cadeaux d’anniversaire de toute la famille et des amis", 150_eur, 40_eur),
             line("Logement", 700_eur, 720_eur), line("Loisirs", 100_eur, 84.5_eur),
             line("Abonnement", 60_eur, 21.98_eur, -12_eur, true, 29.99_eur)});
        for (int width : {720, 360}) {
            Shown shown(width);
            shown.card->setMonth(month);
            QVERIFY(QTest::qWaitForWindowExposed(&shown.window));
            // The window is cut to the card's height plus the top and bottom margins, so the
            // picture has no empty space below the card.
            shown.window.resize(width, shown.card->heightForWidth(width - 32) + 32);
            QTest::qWait(20);
            save(&shown.window, QStringLiteral("budget-card-%1").arg(width));
        }
    }
};

// The card is a widget, so this test needs a full QApplication and a platform to show windows on.
QTEST_MAIN(TestBudgetCard)
#include "tst_budget_card.moc"
