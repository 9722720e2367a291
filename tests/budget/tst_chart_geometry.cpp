// The numbers the two charts draw: ring sectors and colours, bar slots and heights, legend amounts.
#include "app/budget/chart_geometry.h"

#include <QTest>
#include <vector>

using namespace mivelo;
using namespace mivelo::charts;

// QTest passes table cells from a _data slot to its test through the meta-type system, so vector
// column types are declared to it here. The macro must stand at global scope and before the first
// addColumn that uses the type.
Q_DECLARE_METATYPE(std::vector<double>)
Q_DECLARE_METATYPE(std::vector<MonthSummary>)

namespace {
// Only the third month (index 2) ever carries amounts; the other five stay at zero. Called without
// arguments it gives six months with nothing in them, which is the blank-chart case, not an empty
// vector.
std::vector<MonthSummary> sixMonths(double m3Income = 0, double m3Expenses = 0) {
    std::vector<MonthSummary> months{{"Oct", 0, 0}, {"Nov", 0, 0}, {"Déc", 0, 0},
                                     {"Jan", 0, 0}, {"Fév", 0, 0}, {"Mar", 0, 0}};
    months[2].income = m3Income;
    months[2].expenses = m3Expenses;
    return months;
}
}  // namespace

// QTest runs each private slot as a test. A slot named X_data fills a table first, then X runs
// once per row and reads its cells with QFETCH, so the names given to addColumn and the QFETCH
// variables must match exactly, types included.
class TestChartGeometry : public QObject {
    Q_OBJECT
private slots:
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
        // The palette has eight colours and repeats: position 8 falls back on 0, 15 on 7 and 16 on
        // 0. The last two rows check that the second round is complete and that a third begins.
        QTest::newRow("ninth green again") << 8 << quint32(0xFF43A047);
        QTest::newRow("sixteenth brown") << 15 << quint32(0xFF795548);
        QTest::newRow("seventeenth green") << 16 << quint32(0xFF43A047);
    }
    void ringColours() {
        QFETCH(int, position);
        QFETCH(quint32, colour);
        QCOMPARE(ringColour(position), colour);
    }

    void ringSectors_data() {
        QTest::addColumn<std::vector<double>>("values");
        QTest::addColumn<std::vector<double>>("starts");
        QTest::addColumn<std::vector<double>>("sweeps");
        QTest::addColumn<std::vector<double>>("fractions");
        // Three quarters from the top clockwise, then a quarter back to the top.
        QTest::newRow("30 and 10") << std::vector<double>{30, 10}
                                   << std::vector<double>{-1.570795, -1.570795 + 0.75 * 6.28318}
                                   << std::vector<double>{0.75 * 6.28318, 0.25 * 6.28318}
                                   << std::vector<double>{0.75, 0.25};
        // A zero category keeps its place (and its colour) with no sweep.
        QTest::newRow("zero between") << std::vector<double>{20, 0, 20}
                                      << std::vector<double>{-1.570795, -1.570795 + 3.14159, -1.570795 + 3.14159}
                                      << std::vector<double>{3.14159, 0, 3.14159}
                                      << std::vector<double>{0.5, 0, 0.5};
        // 12.34 out of 12.34 is a fraction of 1, so the single sector sweeps the whole turn.
        QTest::newRow("one category") << std::vector<double>{12.34} << std::vector<double>{-1.570795}
                                      << std::vector<double>{6.28318} << std::vector<double>{1.0};
    }
    void ringSectors() {
        QFETCH(std::vector<double>, values);
        QFETCH(std::vector<double>, starts);
        QFETCH(std::vector<double>, sweeps);
        QFETCH(std::vector<double>, fractions);
        const RingGeometry ring = ringGeometry(values, QSizeF(300, 200));
        QVERIFY(!ring.empty);
        // A failed QCOMPARE leaves the test function at once, so the loop below cannot index past
        // the end of a sector list that is too short.
        QCOMPARE(ring.sectors.size(), values.size());
        for (std::size_t i = 0; i < values.size(); ++i) {
            // The expected angles are built on 3.14159, not on a full-precision pi. A quarter turn
            // from the exact constant differs by about 1.3e-6, well beyond the 1e-9 allowed, so
            // changing the constant in the geometry means changing these tables too. The failure
            // message is the index of the sector.
            QVERIFY2(qAbs(ring.sectors[i].startAngle - starts[i]) < 1e-9, qPrintable(QString::number(i)));
            QVERIFY2(qAbs(ring.sectors[i].sweep - sweeps[i]) < 1e-9, qPrintable(QString::number(i)));
            QVERIFY2(qAbs(ring.sectors[i].fraction - fractions[i]) < 1e-12, qPrintable(QString::number(i)));
            // The colour goes with the position in the input, not with the rank among visible
            // sectors: in 20, 0, 20 the last category takes colour 2 although only two sectors
            // show.
            QCOMPARE(ring.sectors[i].colour, ringColour(int(i)));
        }
    }

    void ringShape_data() {
        QTest::addColumn<QSizeF>("area");
        QTest::addColumn<QPointF>("centre");
        QTest::addColumn<double>("radius");
        // The shorter side decides, whichever it is.
        QTest::newRow("wide") << QSizeF(300, 200) << QPointF(150, 100) << 76.0;
        // The radius is 0.38 of the shorter side: 0.38 × 100 = 38 here, and 0.38 × 200 = 76 in the
        // row above.
        QTest::newRow("tall") << QSizeF(100, 250) << QPointF(50, 125) << 38.0;
        // Neither centre nor radius is rounded to whole pixels: 171 / 2 = 85.5 and 0.38 × 171 =
        // 64.98.
        QTest::newRow("odd size") << QSizeF(171, 171) << QPointF(85.5, 85.5) << 64.98;
    }
    void ringShape() {
        QFETCH(QSizeF, area);
        QFETCH(QPointF, centre);
        QFETCH(double, radius);
        const std::vector<double> values{30, 10};
        const RingGeometry ring = ringGeometry(values, area);
        QCOMPARE(ring.centre, centre);
        QVERIFY(qAbs(ring.radius - radius) < 1e-9);
        // The hole scales with the ring, so a radius of 76 gives a hole of 36.48.
        QVERIFY(qAbs(ring.holeRadius - 0.48 * radius) < 1e-9);
    }

    void nineCategoriesWrapAround() {
        const std::vector<double> values(9, 5.0);
        const RingGeometry ring = ringGeometry(values, QSizeF(200, 200));
        QCOMPARE(ring.sectors.size(), std::size_t(9));
        QCOMPARE(ring.sectors[8].colour, ring.sectors[0].colour);
        // A literal colour for the eighth sector; the comparison above would also hold if all
        // sectors had the same colour.
        QCOMPARE(ring.sectors[7].colour, quint32(0xFF795548));
        // Sectors follow each other without gap or overlap.
        for (std::size_t i = 1; i < 9; ++i)
            QVERIFY(qAbs(ring.sectors[i].startAngle - (ring.sectors[i - 1].startAngle + ring.sectors[i - 1].sweep)) < 1e-12);
        // Nine equal sweeps must add up to one full turn, ending where the first began: -1.570795
        // + 6.28318 = 4.712385.
        QVERIFY(qAbs(ring.sectors[8].startAngle + ring.sectors[8].sweep - (-1.570795 + 6.28318)) < 1e-9);
    }

    void ringWithNothingToDraw_data() {
        QTest::addColumn<std::vector<double>>("values");
        QTest::addColumn<QSizeF>("area");
        QTest::newRow("no category") << std::vector<double>{} << QSizeF(200, 200);
        // A category exists but the total is 0, so its share would be 0 / 0.
        QTest::newRow("only expense of 0") << std::vector<double>{0} << QSizeF(200, 200);
        QTest::newRow("several zeros") << std::vector<double>{0, 0, 0} << QSizeF(200, 200);
        // -5 + 2 gives -3: one positive value is not enough, the total itself must be above zero.
        QTest::newRow("negative total") << std::vector<double>{-5, 2} << QSizeF(200, 200);
        // Dividing by an infinite total would give 0 for the 3 and NaN for the infinite value.
        QTest::newRow("infinite total") << std::vector<double>{qInf(), 3} << QSizeF(200, 200);
        QTest::newRow("no width") << std::vector<double>{30, 10} << QSizeF(0, 200);
        QTest::newRow("no height") << std::vector<double>{30, 10} << QSizeF(200, 0);
    }
    void ringWithNothingToDraw() {
        QFETCH(std::vector<double>, values);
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
        // Both bars share one scale, the largest amount of either kind over all months. 800 fills
        // the 175 above the baseline, and 200 takes 200 / 800 × 175 = 43.75, so its top is at
        // 131.25. Around the slot centre of 250, income spans -11 to -2 and expenses +2 to +11:
        // two bars 9 wide with a gap of 4.
        QTest::newRow("third month at the maximum")
            << sixMonths(800, 200) << 2 << QRectF(QPointF(239, 0), QPointF(248, 175))
            << QRectF(QPointF(252, 131.25), QPointF(261, 175));
        QTest::newRow("expenses set the maximum")
            << sixMonths(100, 400) << 2 << QRectF(QPointF(239, 131.25), QPointF(248, 175))
            << QRectF(QPointF(252, 0), QPointF(261, 175));
        // A zero amount still gets a rectangle at its usual x, with top and bottom both on the
        // baseline and so no height.
        QTest::newRow("empty month beside a full one")
            << sixMonths(800, 200) << 0 << QRectF(QPointF(39, 175), QPointF(48, 175))
            << QRectF(QPointF(52, 175), QPointF(61, 175));
        QTest::newRow("last month")
            << sixMonths(800, 200) << 5 << QRectF(QPointF(539, 175), QPointF(548, 175))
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
        const std::vector<MonthSummary> months = sixMonths(10, 0);
        const BarsGeometry geometry = barsGeometry(months, QSizeF(600, 200));
        // The last argument is the label's width: half of it is taken from the slot centre, 250 -
        // 20 / 2 = 240, and the top lies 4 below the baseline of 175.
        QCOMPARE(barLabelTopLeft(geometry.monthSlots[2], geometry.baseline, 20), QPointF(240, 179));
        QCOMPARE(barLabelTopLeft(geometry.monthSlots[0], geometry.baseline, 13), QPointF(43.5, 179));
    }

    void barsOfSevenMonths() {
        // 7 months over 350: slots of 50, centres at 25, 75, …
        std::vector<MonthSummary> months(7, MonthSummary("X", 1, 2));
        // The slot width follows the number of months, 350 / 7 = 50, while bar widths and offsets
        // stay as they are with six. The baseline stays 25 above the bottom, 125 - 25 = 100, and
        // with a maximum of 2 an income of 1 reaches half of it.
        const BarsGeometry geometry = barsGeometry(months, QSizeF(350, 125));
        QCOMPARE(geometry.baseline, 100.0);
        QCOMPARE(geometry.monthSlots[6].centreX, 325.0);
        QCOMPARE(geometry.monthSlots[6].income, QRectF(QPointF(314, 50), QPointF(323, 100)));
        QCOMPARE(geometry.monthSlots[6].expense, QRectF(QPointF(327, 0), QPointF(336, 100)));
    }

    void barsWithNothingToDraw_data() {
        QTest::addColumn<std::vector<MonthSummary>>("months");
        QTest::addColumn<QSizeF>("area");
        QTest::newRow("no month") << std::vector<MonthSummary>{} << QSizeF(600, 200);
        // Months are present but the largest amount is 0, which leaves no scale to divide by.
        QTest::newRow("six empty months") << sixMonths() << QSizeF(600, 200);
        QTest::newRow("no width") << sixMonths(5, 5) << QSizeF(0, 200);
    }
    void barsWithNothingToDraw() {
        QFETCH(std::vector<MonthSummary>, months);
        QFETCH(QSizeF, area);
        const BarsGeometry geometry = barsGeometry(months, area);
        QVERIFY(geometry.empty);
        QVERIFY(geometry.monthSlots.empty());  // no labels either
    }

    void legendAmounts_data() {
        QTest::addColumn<double>("total");
        QTest::addColumn<QString>("text");
        QTest::newRow("half up") << 12.5 << QString("13 €");
        QTest::newRow("below half") << 99.4 << QString("99 €");
        QTest::newRow("zero") << 0.0 << QString("0 €");
        // Tells rounding half away from zero, which gives 3, from rounding half to even, which
        // would give 2.
        QTest::newRow("even half away from zero") << 2.5 << QString("3 €");
        QTest::newRow("no thousands separator") << 12345.5 << QString("12346 €");
        QTest::newRow("cents") << 0.49 << QString("0 €");
        // Rounding -0.2 can leave a negative zero; the legend must not show it as "-0 €".
        QTest::newRow("tiny negative") << -0.2 << QString("0 €");
        // Halves go away from zero on the negative side too; rounding half upwards would give -1.
        QTest::newRow("negative half") << -1.5 << QString("-2 €");
    }
    void legendAmounts() {
        QFETCH(double, total);
        QFETCH(QString, text);
        QCOMPARE(legendAmount(total), text);
    }

    void legendLineHoldsNameThenAmount() {
        QCOMPARE(legendLine("Alimentation", 42.6), QString("Alimentation\n43 €"));
        QCOMPARE(legendLine("Café", 0), QString("Café\n0 €"));
    }
};

// The guiless main creates a QCoreApplication only, so these tests need no display. Code that
// needs fonts or widgets cannot run here, and label widths are passed in as plain numbers.
QTEST_GUILESS_MAIN(TestChartGeometry)
#include "tst_chart_geometry.moc"
