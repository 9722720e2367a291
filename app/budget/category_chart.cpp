// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/budget/category_chart.h"

#include "app/budget/chart_geometry.h"
#include "app/ui/theme.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QScrollArea>
#include <QStackedLayout>
#include <QVBoxLayout>
#include <QtMath>

namespace mivelo {
namespace {

constexpr int kHalvesGap = 8;
constexpr int kLegendFontPixels = 11;
constexpr int kLegendLineSpace = 3;

// "Alimentation\n171 €", and " / 300 €" after it when the category has a budget of 300 €.
QString legendText(const QString& name, Money total, const QHash<QString, Money>& budgets) {
    QString text = charts::legendLine(name, total);
    if (const auto budget = budgets.constFind(name); budget != budgets.cend())
        text += QStringLiteral(" / ") + charts::legendAmount(*budget);
    return text;
}

// The ring itself. Its values are copied once per change of totals; the sectors are worked out at
// each paint, since they depend on the size and cost next to nothing.
class PiePainter : public QWidget {
public:
    explicit PiePainter(QWidget* parent) : QWidget(parent) {
        setObjectName(QStringLiteral("categoryRing"));
        setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Expanding);
    }

    void setValues(std::vector<Money> values) {
        values_ = std::move(values);
        update();
    }

    QSize sizeHint() const override { return {180, 180}; }
    QSize minimumSizeHint() const override { return {80, 80}; }

protected:
    void paintEvent(QPaintEvent*) override {
        const charts::RingGeometry ring = charts::ringGeometry(values_, QSizeF(size()));
        if (ring.empty) return;
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        const QRectF square(ring.centre.x() - ring.radius, ring.centre.y() - ring.radius,
                            2 * ring.radius, 2 * ring.radius);
        for (const charts::RingSector& sector : ring.sectors) {
            if (!(sector.sweep > 0)) continue;
            // The painter's angles grow counter-clockwise in degrees: negate the clockwise radians.
            QPainterPath path(ring.centre);
            path.arcTo(square, -qRadiansToDegrees(sector.startAngle),
                       -qRadiansToDegrees(sector.sweep));
            path.closeSubpath();
            p.setBrush(QColor::fromRgba(sector.colour));
            p.drawPath(path);
        }
        p.setBrush(Qt::white);
        p.drawEllipse(ring.centre, ring.holeRadius, ring.holeRadius);
    }

private:
    std::vector<Money> values_;
};

}  // namespace

CategoryChart::CategoryChart(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("categoryChart"));
    stack_ = new QStackedLayout(this);
    stack_->setContentsMargins(0, 0, 0, 0);

    chartPage_ = new QWidget(this);
    auto* row = new QHBoxLayout(chartPage_);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(kHalvesGap);
    ring_ = new PiePainter(chartPage_);
    row->addWidget(ring_, 1);

    legendArea_ = new QScrollArea(chartPage_);
    legendArea_->setObjectName(QStringLiteral("categoryLegend"));
    legendArea_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Expanding);
    legendArea_->setFrameShape(QFrame::NoFrame);
    legendArea_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    legendArea_->setWidgetResizable(true);
    legendArea_->viewport()->setAutoFillBackground(false);
    auto* legend = new QWidget;
    legend->setObjectName(QStringLiteral("scrollBody"));  // transparent by the application style
    legendLayout_ = new QVBoxLayout(legend);
    legendLayout_->setContentsMargins(0, 0, 0, 0);
    legendLayout_->setSpacing(0);
    legendLayout_->addStretch(1);
    legendArea_->setWidget(legend);
    row->addWidget(legendArea_, 1);
    stack_->addWidget(chartPage_);

    emptyLabel_ = new QLabel(QStringLiteral("Aucune dépense"), this);
    emptyLabel_->setObjectName(QStringLiteral("categoryChartEmpty"));
    emptyLabel_->setAlignment(Qt::AlignCenter);
    theme::setTextRole(emptyLabel_, theme::TextRole::Secondary);
    stack_->addWidget(emptyLabel_);
    stack_->setCurrentWidget(emptyLabel_);
}

void CategoryChart::setTotals(CategoryTotals totals) {
    // The home screen hands the totals over at every rebuild; most rebuilds change nothing here.
    if (totals == totals_) return;
    totals_ = std::move(totals);
    std::vector<Money> values;
    values.reserve(totals_.size());
    for (const auto& entry : totals_) values.push_back(entry.second);
    static_cast<PiePainter*>(ring_)->setValues(std::move(values));
    rebuildLegend();
    stack_->setCurrentWidget(totals_.empty() ? static_cast<QWidget*>(emptyLabel_) : chartPage_);
}

void CategoryChart::setBudgets(QHash<QString, Money> budgets) {
    if (budgets == budgets_) return;
    budgets_ = std::move(budgets);
    rebuildLegend();
}

void CategoryChart::rebuildLegend() {
    // The lines already there are given their new texts (a month change mostly keeps the same
    // categories); only the missing ones are made and the extra ones dropped.
    const int wanted = static_cast<int>(totals_.size());
    while (legendLayout_->count() - 1 > wanted) {
        QLayoutItem* item = legendLayout_->takeAt(legendLayout_->count() - 2);
        delete item->widget();
        delete item;
    }
    QFont font = this->font();
    font.setPixelSize(kLegendFontPixels);
    int row = 0;
    for (const auto& [name, total] : totals_) {
        const QString text = legendText(name, total, budgets_);
        if (row < legendLayout_->count() - 1) {
            auto* line = static_cast<QLabel*>(legendLayout_->itemAt(row)->widget());
            if (line->text() != text) line->setText(text);
            ++row;
            continue;
        }
        // Category names are typed by users: never read them as markup.
        auto* line = new QLabel(text);
        line->setObjectName(QStringLiteral("categoryLegendLine"));
        line->setTextFormat(Qt::PlainText);
        line->setWordWrap(true);
        line->setFont(font);
        line->setContentsMargins(0, kLegendLineSpace, 0, kLegendLineSpace);
        QPalette palette = line->palette();
        palette.setColor(QPalette::WindowText, theme::onSurface);
        line->setPalette(palette);
        legendLayout_->insertWidget(row++, line);
    }
}

QSize CategoryChart::sizeHint() const { return {360, 200}; }
QSize CategoryChart::minimumSizeHint() const { return {200, 100}; }

}  // namespace mivelo
