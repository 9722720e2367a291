// SPDX-License-Identifier: GPL-3.0-or-later
// The expense ring and the six-month bars as drawn: the widgets are grabbed and their pixels and
// texts checked where a fault would show (wrong colour or order, a ring or labels drawn when there
// is nothing to show, bars off their slot). Pictures go to $MIVELO_SCREENSHOT_DIR when it is set.
#include "app/budget/category_chart.h"
#include "app/budget/chart_geometry.h"
#include "app/budget/trend_chart.h"
#include "app/ui/card.h"
#include "app/ui/theme.h"
#include "tests/support/money_text.h"

#include <QApplication>
#include <QDir>
#include <QHBoxLayout>
#include <QImage>
#include <QLabel>
#include <QTest>
#include <QVBoxLayout>
#include <QtMath>

using namespace mivelo;

Q_DECLARE_METATYPE(mivelo::CategoryTotals)
Q_DECLARE_METATYPE(std::vector<mivelo::MonthSummary>)
using Budgets = QHash<QString, mivelo::Money>;
Q_DECLARE_METATYPE(Budgets)

namespace {

const QRgb white = qRgb(255, 255, 255);
const QRgb green600 = 0xFF43A047;
const QRgb orange600 = 0xFFFB8C00;
const QRgb brown500 = 0xFF795548;
const QRgb barGreen = 0xFF4CAF50;
const QRgb barRed = 0xFFEF5350;

// A white panel of a fixed size holding one chart, as the month page's panels do.
template <typename Chart>
struct Panel {
    QWidget host;
    Chart* chart;
    explicit Panel(QSize size) {
        host.setAutoFillBackground(true);
        QPalette palette = host.palette();
        palette.setColor(QPalette::Window, Qt::white);
        host.setPalette(palette);
        auto* layout = new QVBoxLayout(&host);
        layout->setContentsMargins(0, 0, 0, 0);
        chart = new Chart(&host);
        layout->addWidget(chart);
        host.setFixedSize(size);
        host.show();
        QCoreApplication::processEvents();
    }
    QImage image() { return host.grab().toImage().convertToFormat(QImage::Format_RGB32); }
};

QString hex(QRgb c) { return QString::number(c & 0xFFFFFF, 16).rightJustified(6, '0'); }

// The point of the ring at `degrees` clockwise from the top, halfway through the ring's thickness,
// in the host's coordinates.
QPoint ringPoint(QWidget* host, QWidget* ring, double degrees) {
    const double side = std::min(ring->width(), ring->height());
    const double radius = 0.38 * side;
    const double middle = (0.48 * radius + radius) / 2;
    const double a = qDegreesToRadians(degrees);
    const QPointF centre(ring->width() / 2.0, ring->height() / 2.0);
    const QPointF p = centre + QPointF(middle * std::sin(a), -middle * std::cos(a));
    return ring->mapTo(host, p.toPoint());
}

QStringList legendTexts(CategoryChart* chart) {
    QStringList texts;
    for (QLabel* line : chart->findChildren<QLabel*>(QStringLiteral("categoryLegendLine")))
        if (line->parentWidget()) texts << line->text();
    return texts;
}

// Colours in the rectangle other than white: what the chart drew there.
int inkPixels(const QImage& image, const QRect& area) {
    int ink = 0;
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x)
            if (image.pixel(x, y) != white) ++ink;
    return ink;
}

void save(QWidget* widget, const QString& name) {
    const QString dir = qEnvironmentVariable("MIVELO_SCREENSHOT_DIR");
    if (dir.isEmpty()) return;
    QDir().mkpath(dir);
    widget->grab().save(dir + "/" + name + ".png");
}

}  // namespace

class TestCharts : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { theme::apply(*static_cast<QApplication*>(QCoreApplication::instance())); }

    void noCategoryShowsAucuneDepense() {
        Panel<CategoryChart> panel({400, 200});
        auto* empty = panel.chart->findChild<QLabel*>("categoryChartEmpty");
        auto* ring = panel.chart->findChild<QWidget*>("categoryRing");
        QVERIFY(empty && ring);
        QVERIFY(empty->isVisible());
        QCOMPARE(empty->text(), QString("Aucune dépense"));
        QVERIFY(!ring->isVisible());

        panel.chart->setTotals({{"Loyer", 30_eur}});
        QCoreApplication::processEvents();
        QVERIFY(!empty->isVisible());
        QVERIFY(ring->isVisible());

        // Back to a month without expenses: no stale ring nor legend.
        panel.chart->setTotals({});
        QCoreApplication::processEvents();
        QVERIFY(empty->isVisible());
        QVERIFY(!ring->isVisible());
        QVERIFY(legendTexts(panel.chart).isEmpty());
    }

    // Angles clockwise from the top, and the colour expected there.
    void ringSectors_data() {
        QTest::addColumn<CategoryTotals>("totals");
        QTest::addColumn<QList<double>>("angles");
        QTest::addColumn<QList<QRgb>>("colours");
        QTest::newRow("30 and 10")
            << CategoryTotals{{"Loyer", 30_eur}, {"Courses", 10_eur}}
            << QList<double>{10, 90, 180, 260, 280, 315, 350}
            << QList<QRgb>{green600, green600, green600, green600, orange600, orange600, orange600};
        CategoryTotals nine;
        for (int i = 0; i < 9; ++i) nine.emplace_back(QString("Catégorie %1").arg(i + 1), 10_eur);
        // Sectors of 40°: the eighth from 280° to 320°, the ninth from 320° to 360°.
        QTest::newRow("nine categories") << nine << QList<double>{20, 60, 300, 340}
                                         << QList<QRgb>{green600, orange600, brown500, green600};
    }
    void ringSectors() {
        QFETCH(CategoryTotals, totals);
        QFETCH(QList<double>, angles);
        QFETCH(QList<QRgb>, colours);
        Panel<CategoryChart> panel({400, 200});
        panel.chart->setTotals(totals);
        QCoreApplication::processEvents();
        auto* ring = panel.chart->findChild<QWidget*>("categoryRing");
        // The ring takes the left half, 8 from the legend.
        QCOMPARE(ring->width(), (400 - 8) / 2);
        const QImage image = panel.image();
        for (int i = 0; i < angles.size(); ++i) {
            const QRgb pixel = image.pixel(ringPoint(&panel.host, ring, angles[i]));
            QVERIFY2(pixel == colours[i], qPrintable(QString("at %1°: %2, expected %3")
                                                         .arg(angles[i])
                                                         .arg(hex(pixel), hex(colours[i]))));
        }
        // The hole is white, and nothing is drawn past the ring's edge.
        const QPoint centre =
            ring->mapTo(&panel.host, QPoint(ring->width() / 2, ring->height() / 2));
        QCOMPARE(hex(image.pixel(centre)), hex(white));
        const double radius = 0.38 * std::min(ring->width(), ring->height());
        QCOMPARE(hex(image.pixel(centre + QPoint(0, int(-0.4 * radius)))), hex(white));
        QCOMPARE(hex(image.pixel(centre + QPoint(int(radius) + 3, 0))), hex(white));

        QStringList expected;
        for (const auto& [name, total] : totals) expected << charts::legendLine(name, total);
        QCOMPARE(legendTexts(panel.chart), expected);
        save(&panel.host, QString("ring-%1").arg(QTest::currentDataTag()).replace(' ', '-'));
    }

    void onlyExpenseOfZeroLeavesTheRingAreaEmpty() {
        Panel<CategoryChart> panel({400, 200});
        panel.chart->setTotals({{"Café", 0_eur}});
        QCoreApplication::processEvents();
        auto* ring = panel.chart->findChild<QWidget*>("categoryRing");
        QVERIFY(ring->isVisible());
        QVERIFY(!panel.chart->findChild<QLabel*>("categoryChartEmpty")->isVisible());
        QCOMPARE(
            inkPixels(panel.image(), QRect(ring->mapTo(&panel.host, QPoint(0, 0)), ring->size())),
            0);
        QCOMPARE(legendTexts(panel.chart), QStringList{"Café\n0 €"});
    }

    void legendFollowsEveryChangeOfTotals() {
        Panel<CategoryChart> panel({400, 200});
        panel.chart->setTotals(
            {{"Loyer", 650_eur}, {"Courses", 212.5_eur}, {"Transport", 99.4_eur}});
        QCOMPARE(legendTexts(panel.chart),
                 (QStringList{"Loyer\n650 €", "Courses\n213 €", "Transport\n99 €"}));
        panel.chart->setTotals({{"Transport", 12.5_eur}});
        QCOMPARE(legendTexts(panel.chart), QStringList{"Transport\n13 €"});
        // Names are users' text: shown as typed, never read as markup.
        panel.chart->setTotals({{"<b>Cadeaux</b>", 5_eur}});
        auto* line = panel.chart->findChild<QLabel*>("categoryLegendLine");
        QCOMPARE(line->textFormat(), Qt::PlainText);
        QCOMPARE(line->text(), QString("<b>Cadeaux</b>\n5 €"));
    }

    // A budgeted category's line says its budget after its total, rounded the same way; the
    // others keep their form. Whichever of the two comes first, the legend ends up the same.
    void legendShowsTheBudget_data() {
        QTest::addColumn<Budgets>("budgets");
        QTest::addColumn<QStringList>("legend");
        QTest::newRow("no budget")
            << Budgets{} << QStringList{"Alimentation\n171 €", "Loyer\n650 €"};
        QTest::newRow("one budgeted") << Budgets{{"Alimentation", 300_eur}}
                                      << QStringList{"Alimentation\n171 € / 300 €", "Loyer\n650 €"};
        QTest::newRow("both, rounded like the totals")
            << Budgets{{"Alimentation", 299.5_eur}, {"Loyer", 620.49_eur}}
            << QStringList{"Alimentation\n171 € / 300 €", "Loyer\n650 € / 620 €"};
        QTest::newRow("a budget without expenses shows no line")
            << Budgets{{"Transport", 80_eur}} << QStringList{"Alimentation\n171 €", "Loyer\n650 €"};
        QTest::newRow("the name must match exactly")
            << Budgets{{"alimentation", 300_eur}}
            << QStringList{"Alimentation\n171 €", "Loyer\n650 €"};
    }
    void legendShowsTheBudget() {
        QFETCH(Budgets, budgets);
        QFETCH(QStringList, legend);
        const CategoryTotals totals{{"Alimentation", 171.2_eur}, {"Loyer", 650_eur}};
        Panel<CategoryChart> first({400, 200});
        first.chart->setTotals(totals);
        first.chart->setBudgets(budgets);
        QCOMPARE(legendTexts(first.chart), legend);
        Panel<CategoryChart> second({400, 200});
        second.chart->setBudgets(budgets);
        second.chart->setTotals(totals);
        QCOMPARE(legendTexts(second.chart), legend);
        // The budget gone again: the plain lines.
        first.chart->setBudgets({});
        QCOMPARE(legendTexts(first.chart), (QStringList{"Alimentation\n171 €", "Loyer\n650 €"}));
    }

    // 600 × 200: slots of 100, baseline at 175; the third month's income is the largest amount.
    void barsAtTheirPlace() {
        Panel<TrendChart> panel({600, 200});
        panel.chart->setMonths({{"Oct", 100_eur, 50_eur},
                                {"Nov", 0_eur, 0_eur},
                                {"Déc", 800_eur, 400_eur},
                                {"Jan", 0_eur, 200_eur},
                                {"Fév", 300_eur, 0_eur},
                                {"Mar", 0_eur, 0_eur}});
        QCoreApplication::processEvents();
        QCOMPARE(panel.chart->size(), QSize(600, 200));
        const QImage image = panel.image();
        // Income bar of the third month: x 239 to 248, y 0 to 175.
        QCOMPARE(hex(image.pixel(243, 4)), hex(barGreen));
        QCOMPARE(hex(image.pixel(243, 100)), hex(barGreen));
        QCOMPARE(hex(image.pixel(240, 170)), hex(barGreen));
        QCOMPARE(hex(image.pixel(247, 170)), hex(barGreen));
        QCOMPARE(hex(image.pixel(237, 100)), hex(white));
        QCOMPARE(hex(image.pixel(250, 100)), hex(white));  // the gap between the pair
        QCOMPARE(hex(image.pixel(243, 177)), hex(white));  // nothing below the baseline but labels
        // Its expense bar: x 252 to 261, from y 87.5.
        QCOMPARE(hex(image.pixel(256, 150)), hex(barRed));
        QCOMPARE(hex(image.pixel(256, 84)), hex(white));
        // A month with expenses only has no green at all in its slot.
        int green = 0;
        for (int y = 0; y < 175; ++y)
            for (int x = 300; x < 400; ++x) green += image.pixel(x, y) == barGreen;
        QCOMPARE(green, 0);
        QCOMPARE(hex(image.pixel(356, 150)), hex(barRed));
        // An empty month: nothing above its label.
        QCOMPARE(inkPixels(image, QRect(500, 0, 100, 176)), 0);

        // Each label sits under its slot, centred on it, starting 4 below the baseline.
        for (int i = 0; i < 6; ++i) {
            const QRect band(i * 100, 176, 100, 24);
            QRect ink;
            for (int y = band.top(); y <= band.bottom(); ++y)
                for (int x = band.left(); x <= band.right(); ++x)
                    if (qGray(image.pixel(x, y)) < 200) ink |= QRect(x, y, 1, 1);
            QVERIFY2(!ink.isEmpty(), qPrintable(QString("no label under month %1").arg(i)));
            QVERIFY2(qAbs(ink.center().x() - (50 + 100 * i)) <= 2,
                     qPrintable(QString("label %1 centred at %2").arg(i).arg(ink.center().x())));
            QVERIFY(ink.top() >= 179);
        }
        save(&panel.host, "bars-600x200");
    }

    void monthsWithoutAnyAmountLeaveTheChartBlank_data() {
        QTest::addColumn<std::vector<MonthSummary>>("months");
        std::vector<MonthSummary> empty;
        for (const char* label : {"Oct", "Nov", "Déc", "Jan", "Fév", "Mar"})
            empty.emplace_back(label, Money(), Money());
        QTest::newRow("six empty months") << empty;
        QTest::newRow("no month") << std::vector<MonthSummary>{};
    }
    void monthsWithoutAnyAmountLeaveTheChartBlank() {
        QFETCH(std::vector<MonthSummary>, months);
        Panel<TrendChart> panel({600, 200});
        // Data first, so that going back to nothing proves the old bars are gone.
        panel.chart->setMonths({{"Oct", 10_eur, 5_eur},
                                {"Nov", 0_eur, 0_eur},
                                {"Déc", 0_eur, 0_eur},
                                {"Jan", 0_eur, 0_eur},
                                {"Fév", 0_eur, 0_eur},
                                {"Mar", 0_eur, 0_eur}});
        QVERIFY(inkPixels(panel.image(), QRect(0, 0, 600, 200)) > 0);
        panel.chart->setMonths(months);
        QCOMPARE(inkPixels(panel.image(), QRect(0, 0, 600, 200)), 0);
    }

    // The analysis section as the month page lays it out, for the eye.
    void pictures() {
        if (!qEnvironmentVariableIsSet("MIVELO_SCREENSHOT_DIR"))
            QSKIP("MIVELO_SCREENSHOT_DIR is not set");
        const auto section = [](const CategoryTotals& totals,
                                const std::vector<MonthSummary>& months, int width) {
            auto* root = new QWidget;
            root->setAutoFillBackground(true);
            QPalette palette = root->palette();
            palette.setColor(QPalette::Window, theme::background);
            root->setPalette(palette);
            auto* row = new QBoxLayout(
                width >= 720 ? QBoxLayout::LeftToRight : QBoxLayout::TopToBottom, root);
            row->setContentsMargins(16, 16, 16, 16);
            row->setSpacing(12);
            const auto panel = [&](const QString& title, QWidget* chart) {
                auto* card = new Card;
                card->setFixedHeight(250);
                card->setContentsMargins(16, 16, 16, 16);
                auto* column = new QVBoxLayout(card);
                column->setContentsMargins(0, 0, 0, 0);
                column->setSpacing(8);
                auto* label = new QLabel(title);
                theme::setTextRole(label, theme::TextRole::Title);
                column->addWidget(label);
                column->addWidget(chart, 1);
                row->addWidget(card, 1);
            };
            auto* ring = new CategoryChart;
            ring->setTotals(totals);
            auto* bars = new TrendChart;
            bars->setMonths(months);
            panel("Dépenses par catégorie", ring);
            panel("6 derniers mois", bars);
            root->resize(width, width >= 720 ? 282 : 544);
            root->show();
            QCoreApplication::processEvents();
            return root;
        };
        const CategoryTotals totals{{"Logement", 720_eur},   {"Alimentation", 412.35_eur},
                                    {"Transport", 96.4_eur}, {"Abonnement", 42.97_eur},
                                    {"Loisirs", 80_eur},     {"Santé", 25_eur}};
        const std::vector<MonthSummary> months{
            {"Oct", 2450_eur, 1610_eur}, {"Nov", 2450_eur, 1920_eur},
            {"Déc", 2980_eur, 2410_eur}, {"Jan", 2450_eur, 1380_eur},
            {"Fév", 2450_eur, 1502_eur}, {"Mar", 2600_eur, 1376.72_eur}};
        std::unique_ptr<QWidget> wide(section(totals, months, 900));
        save(wide.get(), "charts-wide");
        std::unique_ptr<QWidget> narrow(section(totals, months, 400));
        save(narrow.get(), "charts-narrow");
        std::unique_ptr<QWidget> empty(
            section({{"Café", Money()}},
                    std::vector<MonthSummary>(6, MonthSummary("Jan", Money(), Money())), 900));
        save(empty.get(), "charts-zero");
        std::unique_ptr<QWidget> none(section({}, months, 900));
        save(none.get(), "charts-no-expense");
    }
};

QTEST_MAIN(TestCharts)
#include "tst_charts.moc"
