// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/budget/trend_chart.h"

#include "app/budget/chart_geometry.h"
#include "app/ui/theme.h"

#include <QFontMetricsF>
#include <QPainter>

namespace mivelo {
namespace {
// Pixels, not points: the labels keep their size whatever the user's text size.
constexpr int kLabelFontPixels = 9;
}  // namespace

TrendChart::TrendChart(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("trendChart"));
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
}

void TrendChart::setMonths(std::vector<MonthSummary> months) {
    if (months == months_) return;
    months_ = std::move(months);
    update();
}

QSize TrendChart::sizeHint() const { return {360, 200}; }
QSize TrendChart::minimumSizeHint() const { return {160, 80}; }

// BarsPainter: the bars and labels as the geometry places them, worked out again at every paint.
void TrendChart::paintEvent(QPaintEvent*) {
    const charts::BarsGeometry bars = charts::barsGeometry(months_, QSizeF(size()));
    if (bars.empty) return;
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::TextAntialiasing);
    p.setPen(Qt::NoPen);
    const QColor income = QColor::fromRgba(charts::incomeBarColour);
    const QColor expense = QColor::fromRgba(charts::expenseBarColour);
    for (const charts::MonthBarsSlot& slot : bars.monthSlots) {
        // A bar of height 0 shows nothing (a rounded rectangle of no height would still leave a dot).
        if (slot.income.height() > 0) {
            p.setBrush(income);
            p.drawRoundedRect(slot.income, charts::barCornerRadius, charts::barCornerRadius);
        }
        if (slot.expense.height() > 0) {
            p.setBrush(expense);
            p.drawRoundedRect(slot.expense, charts::barCornerRadius, charts::barCornerRadius);
        }
    }

    QFont font = this->font();
    font.setPixelSize(kLabelFontPixels);
    p.setFont(font);
    p.setLayoutDirection(Qt::LeftToRight);
    p.setPen(theme::outline);
    const QFontMetricsF metrics(font);
    for (const charts::MonthBarsSlot& slot : bars.monthSlots) {
        const double width = metrics.horizontalAdvance(slot.label);
        const QPointF topLeft = charts::barLabelTopLeft(slot, bars.baseline, width);
        p.drawText(QPointF(topLeft.x(), topLeft.y() + metrics.ascent()), slot.label);
    }
}

}  // namespace mivelo
