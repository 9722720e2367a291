// SPDX-License-Identifier: GPL-3.0-or-later
// The numbers the two charts draw: ring sectors and colours, bar slots and heights, legend amounts.
#include "app/budget/chart_geometry.h"
#include "tests/support/money_text.h"

#include <QTest>
#include <vector>

using namespace mivelo;
using namespace mivelo::charts;

// Checks the plain numbers behind the two charts without creating a widget: amounts and an area go
// in, and sectors, rectangles, points or legend text come out. Most tests are pairs in which a
// `_data` slot fills a table and the slot of the same name runs once per row. QFETCH finds a
// column by its name string and type, so both halves must change together. The bar tests share one
// six-month fixture whose amounts sit in the third month. Expected values are written out as
// numbers, so a changed proportion in the geometry code shows up here.
Q_DECLARE_METATYPE(std::vector<double>)
Q_DECLARE_METATYPE(std::vector<Money>)
Q_DECLARE_METATYPE(std::vector<MonthSummary>)

namespace {
// Six labelled months of which only index 2 can hold amounts. Called without arguments it gives
// six months of zeros, the case where there is nothing to draw.
std::vector<MonthSummary> sixMonths(Money m3Income = {}, Money m3Expenses = {}) {
    std::vector<MonthSummary> months;
    for (const char* label : {"Oct", "Nov", "Déc", "Jan", "Fév", "Mar"})
        months.emplace_back(label, Money(), Money());
    // The expected rectangles in bars_data rely on this index: with slots of 100, the third month
    // is centred at x 250.
    months[2].income = m3Income;
    months[2].expenses = m3Expenses;
    return months;
}
}  // namespace

class TestChartGeometry : public QObject {
    Q_OBJECT
private slots:
    // Eight colours used in a cycle, so the position counts modulo 8: 8 and 16 return to the green
    // of 0, and 15 lands on the brown of 7. Values are 0xAARRGGBB with full opacity.
    void ringColours_data() {
        QTest::addColumn<int>("position");
        QTest::addColumn<quint32>("colour");
        QTest::newRow("first green") << 0 << quint32(0xFF43A047);
        QTest::newRow("second orange") << 1 << quint32(0xFFFB8C00);
        QTest::newRow("third blue") << 2 << quint32(0xFF1E88E5);
        QTest::newRow("fourth purple") << 3 << quint32(0xFF9C27B0);
        QTest::newRow("fifth red") << 4 << quint32(0xFFF44336);
        QTest::newRow("sixth teal") << 5 << quint32(0xFF00897B);
        QTest::newRow("seventh indigo") << 6 << quint32(0xFF3F51B5);
        QTest::newRow("eighth brown") << 7 << quint32(0xFF795548);
        QTest::newRow("ninth green again") << 8 << quint32(0xFF43A047);
        QTest::newRow("sixteenth brown") << 15 << quint32(0xFF795548);
        QTest::newRow("seventeenth green") << 16 << quint32(0xFF43A047);
    }
    void ringColours() {
        QFETCH(int, position);
        QFETCH(quint32, colour);
        QCOMPARE(ringColour(position), colour);
    }

    // Angles are in radians, starting at the top (-1.570795) with a full turn of 6.28318. Both
    // come from 3.14159, not from the full value of pi: the two turns differ by about 5e-6, far
    // more than the 1e-9 the test accepts, so switching constants on one side only makes it fail.
    void ringSectors_data() {
        QTest::addColumn<std::vector<Money>>("values");
        QTest::addColumn<std::vector<double>>("starts");
        QTest::addColumn<std::vector<double>>("sweeps");
        QTest::addColumn<std::vector<double>>("fractions");
        // Three quarters from the top clockwise, then a quarter back to the top.
        QTest::newRow("30 and 10") << std::vector<Money>{30_eur, 10_eur}
                                   << std::vector<double>{-1.570795, -1.570795 + 0.75 * 6.28318}
                                   << std::vector<double>{0.75 * 6.28318, 0.25 * 6.28318}
                                   << std::vector<double>{0.75, 0.25};
        // A zero category keeps its place (and its colour) with no sweep.
        QTest::newRow("zero between")
            << std::vector<Money>{20_eur, Money(), 20_eur}
            << std::vector<double>{-1.570795, -1.570795 + 3.14159, -1.570795 + 3.14159}
            << std::vector<double>{3.14159, 0, 3.14159} << std::vector<double>{0.5, 0, 0.5};
        // A single category sweeps the full 6.28318; the angle must not wrap round to 0.
        QTest::newRow("one category")
            << std::vector<Money>{12.34_eur} << std::vector<double>{-1.570795}
            << std::vector<double>{6.28318} << std::vector<double>{1.0};
        // Shares depend on proportions only: 1 cent out of 4 is 0.25, just as 10 € out of 40 €
        // would be.
        QTest::newRow("one cent and three")
            << std::vector<Money>{0.01_eur, 0.03_eur}
            << std::vector<double>{-1.570795, -1.570795 + 0.25 * 6.28318}
            << std::vector<double>{0.25 * 6.28318, 0.75 * 6.28318}
            << std::vector<double>{0.25, 0.75};
    }
    void ringSectors() {
        QFETCH(std::vector<Money>, values);
        QFETCH(std::vector<double>, starts);
        QFETCH(std::vector<double>, sweeps);
        QFETCH(std::vector<double>, fractions);
        const RingGeometry ring = ringGeometry(values, QSizeF(300, 200));
        QVERIFY(!ring.empty);
        // A failed QCOMPARE leaves the test function, so the loop below never indexes past a
        // sector list that is too short.
        QCOMPARE(ring.sectors.size(), values.size());
        for (std::size_t i = 0; i < values.size(); ++i) {
            // An absolute tolerance also works where the expected value is 0, as for the sweep in
            // "zero between"; a relative comparison is of little use there.
            QVERIFY2(qAbs(ring.sectors[i].startAngle - starts[i]) < 1e-9,
                     qPrintable(QString::number(i)));
            QVERIFY2(qAbs(ring.sectors[i].sweep - sweeps[i]) < 1e-9,
                     qPrintable(QString::number(i)));
            QVERIFY2(qAbs(ring.sectors[i].fraction - fractions[i]) < 1e-12,
                     qPrintable(QString::number(i)));
            // The colour follows the position in the input, not the count of visible sectors: in
            // "zero between" the third value is blue although only two sectors have a sweep.
            QCOMPARE(ring.sectors[i].colour, ringColour(int(i)));
        }
    }

    // The centre is the middle of the area and the radius is 0.38 of the shorter side: 0.38 × 200
    // = 76, 0.38 × 100 = 38, 0.38 × 171 = 64.98.
    void ringShape_data() {
        QTest::addColumn<QSizeF>("area");
        QTest::addColumn<QPointF>("centre");
        QTest::addColumn<double>("radius");
        // The shorter side decides, whichever it is.
        QTest::newRow("wide") << QSizeF(300, 200) << QPointF(150, 100) << 76.0;
        QTest::newRow("tall") << QSizeF(100, 250) << QPointF(50, 125) << 38.0;
        QTest::newRow("odd size") << QSizeF(171, 171) << QPointF(85.5, 85.5) << 64.98;
    }
    void ringShape() {
        QFETCH(QSizeF, area);
        QFETCH(QPointF, centre);
        QFETCH(double, radius);
        const std::vector<Money> values{30_eur, 10_eur};
        const RingGeometry ring = ringGeometry(values, area);
        QCOMPARE(ring.centre, centre);
        QVERIFY(qAbs(ring.radius - radius) < 1e-9);
        // The hole scales with the ring: a radius of 76 gives a hole of 36.48.
        QVERIFY(qAbs(ring.holeRadius - 0.48 * radius) < 1e-9);
    }

    void nineCategoriesWrapAround() {
        const std::vector<Money> values(9, 5_eur);
        const RingGeometry ring = ringGeometry(values, QSizeF(200, 200));
        QCOMPARE(ring.sectors.size(), std::size_t(9));
        QCOMPARE(ring.sectors[8].colour, ring.sectors[0].colour);
        // Brown just before the wrap shows that the cycle really is eight long, and not a shorter
        // one that also brings green back at index 8.
        QCOMPARE(ring.sectors[7].colour, quint32(0xFF795548));
        // Sectors follow each other without gap or overlap.
        for (std::size_t i = 1; i < 9; ++i)
            QVERIFY(qAbs(ring.sectors[i].startAngle -
                         (ring.sectors[i - 1].startAngle + ring.sectors[i - 1].sweep)) < 1e-12);
        // The last sector closes the circle: nine sweeps of a ninth each must end one full turn
        // after the start.
        QVERIFY(qAbs(ring.sectors[8].startAngle + ring.sectors[8].sweep - (-1.570795 + 6.28318)) <
                1e-9);
    }

    void ringWithNothingToDraw_data() {
        QTest::addColumn<std::vector<Money>>("values");
        QTest::addColumn<QSizeF>("area");
        QTest::newRow("no category") << std::vector<Money>{} << QSizeF(200, 200);
        QTest::newRow("only expense of 0") << std::vector<Money>{Money()} << QSizeF(200, 200);
        QTest::newRow("several zeros")
            << std::vector<Money>{Money(), Money(), Money()} << QSizeF(200, 200);
        // The sum is -3 €, so a positive value among the others is not enough to get a ring.
        QTest::newRow("negative total") << std::vector<Money>{-5_eur, 2_eur} << QSizeF(200, 200);
        // Added as plain doubles these leave about -2.8e-17 instead of 0, so a test for equality
        // with zero would miss this case.
        QTest::newRow("cents that cancel out")
            << std::vector<Money>{0.30_eur, -0.10_eur, -0.20_eur} << QSizeF(200, 200);
        // The amounts here would make a ring; the area alone makes it empty, since a shorter side
        // of 0 gives a radius of 0.
        QTest::newRow("no width") << std::vector<Money>{30_eur, 10_eur} << QSizeF(0, 200);
        QTest::newRow("no height") << std::vector<Money>{30_eur, 10_eur} << QSizeF(200, 0);
    }
    void ringWithNothingToDraw() {
        QFETCH(std::vector<Money>, values);
        QFETCH(QSizeF, area);
        const RingGeometry ring = ringGeometry(values, area);
        QVERIFY(ring.empty);
        QVERIFY(ring.sectors.empty());
    }

    // 600 × 200: slots of 100, baseline at 175.
    void bars_data() {
        QTest::addColumn<std::vector<MonthSummary>>("months");
        QTest::addColumn<int>("index");
        QTest::addColumn<QRectF>("income");
        QTest::addColumn<QRectF>("expense");
        // The largest single amount, income or expense, fills the height down to the baseline.
        // Here 800 € takes the full 175 and 200 € takes 200 / 800 × 175 = 43.75, so its top is at
        // 131.25. Around the centre at 250 the income bar runs from -11 to -2 and the expense bar
        // from +2 to +11.
        QTest::newRow("third month at the maximum")
            << sixMonths(800_eur, 200_eur) << 2 << QRectF(QPointF(239, 0), QPointF(248, 175))
            << QRectF(QPointF(252, 131.25), QPointF(261, 175));
        QTest::newRow("expenses set the maximum")
            << sixMonths(100_eur, 400_eur) << 2 << QRectF(QPointF(239, 131.25), QPointF(248, 175))
            << QRectF(QPointF(252, 0), QPointF(261, 175));
        // A month without amounts keeps its slot, and its bars are rectangles of height 0 lying on
        // the baseline.
        QTest::newRow("empty month beside a full one")
            << sixMonths(800_eur, 200_eur) << 0 << QRectF(QPointF(39, 175), QPointF(48, 175))
            << QRectF(QPointF(52, 175), QPointF(61, 175));
        QTest::newRow("last month")
            << sixMonths(800_eur, 200_eur) << 5 << QRectF(QPointF(539, 175), QPointF(548, 175))
            << QRectF(QPointF(552, 175), QPointF(561, 175));
    }
    void bars() {
        QFETCH(std::vector<MonthSummary>, months);
        QFETCH(int, index);
        QFETCH(QRectF, income);
        QFETCH(QRectF, expense);
        const BarsGeometry geometry = barsGeometry(months, QSizeF(600, 200));
        QVERIFY(!geometry.empty);
        QCOMPARE(geometry.baseline, 175.0);
        QCOMPARE(geometry.monthSlots.size(), std::size_t(6));
        const MonthBarsSlot& slot = geometry.monthSlots[std::size_t(index)];
        QCOMPARE(slot.centreX, 50.0 + 100.0 * index);
        QCOMPARE(slot.label, months[std::size_t(index)].label);
        QCOMPARE(slot.income, income);
        QCOMPARE(slot.expense, expense);
    }

    void barsLabelsAreCentredUnderTheirSlot() {
        // One amount is needed: with six zero months the geometry has no slots, and there would be
        // nothing to index.
        const std::vector<MonthSummary> months = sixMonths(10_eur);
        const BarsGeometry geometry = barsGeometry(months, QSizeF(600, 200));
        // The label starts half its width left of the slot's centre and 4 below the baseline: 250
        // - 20 / 2 = 240 and 175 + 4 = 179. The text width is passed in, so no font is needed.
        QCOMPARE(barLabelTopLeft(geometry.monthSlots[2], geometry.baseline, 20), QPointF(240, 179));
        QCOMPARE(barLabelTopLeft(geometry.monthSlots[0], geometry.baseline, 13),
                 QPointF(43.5, 179));
    }

    void barsOfSevenMonths() {
        // 7 months over 350: slots of 50, centres at 25, 75, …
        std::vector<MonthSummary> months(7, MonthSummary("X", 1_eur, 2_eur));
        const BarsGeometry geometry = barsGeometry(months, QSizeF(350, 125));
        QCOMPARE(geometry.baseline, 100.0);
        QCOMPARE(geometry.monthSlots[6].centreX, 325.0);
        // Bars keep their width of 9 and gap of 4 although the slot is only half as wide: 325 - 11
        // = 314 to 325 - 2 = 323. The scale is shared, so 1 € against a maximum of 2 € reaches
        // half of the 100.
        QCOMPARE(geometry.monthSlots[6].income, QRectF(QPointF(314, 50), QPointF(323, 100)));
        QCOMPARE(geometry.monthSlots[6].expense, QRectF(QPointF(327, 0), QPointF(336, 100)));
    }

    void barsWithNothingToDraw_data() {
        QTest::addColumn<std::vector<MonthSummary>>("months");
        QTest::addColumn<QSizeF>("area");
        QTest::newRow("no month") << std::vector<MonthSummary>{} << QSizeF(600, 200);
        QTest::newRow("six empty months") << sixMonths() << QSizeF(600, 200);
        // Amounts are present, so only the missing width accounts for the empty result.
        QTest::newRow("no width") << sixMonths(5_eur, 5_eur) << QSizeF(0, 200);
    }
    void barsWithNothingToDraw() {
        QFETCH(std::vector<MonthSummary>, months);
        QFETCH(QSizeF, area);
        const BarsGeometry geometry = barsGeometry(months, area);
        QVERIFY(geometry.empty);
        QVERIFY(geometry.monthSlots.empty());  // no labels either
    }

    // Amounts are rounded to whole euros with halves going away from zero: 2.5 gives 3, where
    // rounding half to even would give 2, and -1.5 gives -2. Negative amounts that round to zero
    // must read "0 €" without a minus sign.
    void legendAmounts_data() {
        QTest::addColumn<Money>("total");
        QTest::addColumn<QString>("text");
        QTest::newRow("half up") << 12.5_eur << QString("13 €");
        QTest::newRow("below half") << 99.4_eur << QString("99 €");
        QTest::newRow("just below half") << 99.49_eur << QString("99 €");
        QTest::newRow("zero") << Money() << QString("0 €");
        QTest::newRow("even half away from zero") << 2.5_eur << QString("3 €");
        QTest::newRow("no thousands separator") << 12345.5_eur << QString("12346 €");
        QTest::newRow("cents") << 0.49_eur << QString("0 €");
        QTest::newRow("small negative") << -0.2_eur << QString("0 €");
        QTest::newRow("just above minus half") << -0.49_eur << QString("0 €");
        QTest::newRow("minus half") << -0.5_eur << QString("-1 €");
        QTest::newRow("negative half") << -1.5_eur << QString("-2 €");
    }
    void legendAmounts() {
        QFETCH(Money, total);
        QFETCH(QString, text);
        QCOMPARE(legendAmount(total), text);
    }

    void legendLineHoldsNameThenAmount() {
        // Name and amount are separated by a line break, and the amount is rounded as in
        // legendAmounts: 42.6 becomes 43.
        QCOMPARE(legendLine("Alimentation", 42.6_eur), QString("Alimentation\n43 €"));
        QCOMPARE(legendLine("Café", Money()), QString("Café\n0 €"));
    }
};

// Runs without a GUI application, so the functions tested here must not come to depend on fonts,
// widgets or a display.
QTEST_GUILESS_MAIN(TestChartGeometry)
#include "tst_chart_geometry.moc"
