// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/budget/chart_geometry.h"

#include <algorithm>

namespace mivelo::charts {

quint32 ringColour(int position) {
    // A negative position has to be clamped before the cast: -1 would become a huge unsigned
    // number, and its remainder by 8 would pick the last colour instead of the first.
    if (position < 0) position = 0;
    return ringPalette[static_cast<std::size_t>(position) % ringPalette.size()];
}

RingGeometry ringGeometry(std::span<const Money> values, QSizeF area) {
    RingGeometry ring;
    Money total;
    for (Money v : values) total += v;
    // Also catches an empty list, whose total stays 0, and so keeps the division by the total
    // below away from zero. Written as "not above 0", the size tests reject NaN as well.
    if (total <= Money() || !(area.width() > 0) || !(area.height() > 0)) return ring;

    ring.empty = false;
    ring.centre = QPointF(area.width() / 2, area.height() / 2);
    ring.radius = ringRadiusFactor * std::min(area.width(), area.height());
    ring.holeRadius = ringHoleFactor * ring.radius;
    ring.sectors.reserve(values.size());
    double angle = ringStartAngle;
    for (std::size_t i = 0; i < values.size(); ++i) {
        RingSector sector;
        // Totals of 30 € and 10 € give shares 0.75 and 0.25: the first sector starts at -1.570795
        // and sweeps 4.712385, so the second starts at 3.14159 and sweeps 1.570795.
        sector.fraction = values[i].euros() / total.euros();
        sector.startAngle = angle;
        sector.sweep = sector.fraction * ringFullTurn;
        sector.colour = ringColour(static_cast<int>(i % ringPalette.size()));
        angle += sector.sweep;
        ring.sectors.push_back(sector);
    }
    return ring;
}

BarsGeometry barsGeometry(std::span<const MonthSummary> months, QSizeF area) {
    BarsGeometry bars;
    if (months.empty() || !(area.width() > 0) || !(area.height() > 0)) return bars;
    Money maximum;
    // Income and expenses share one maximum, so that all the bars are drawn to the same scale.
    for (const MonthSummary& m : months) maximum = std::max({maximum, m.income, m.expenses});
    if (maximum <= Money()) return bars;

    bars.empty = false;
    bars.maximum = maximum;
    bars.baseline = area.height() - barsLabelBand;
    const double y0 = bars.baseline;
    const double top = maximum.euros();
    const double n = static_cast<double>(months.size());
    const double slotWidth = area.width() / n;
    bars.monthSlots.reserve(months.size());
    for (std::size_t i = 0; i < months.size(); ++i) {
        const MonthSummary& m = months[i];
        MonthBarsSlot slot;
        slot.label = m.label;
        // Middle of the month's slot: with six months across 600, the slots are 100 wide and the
        // centres fall at 50, 150, 250 and so on.
        slot.centreX = static_cast<double>(i) * slotWidth + area.width() / (2 * n);
        const double x = slot.centreX;
        // Heights are proportional to the maximum: with a baseline of 175 and a maximum of 2000 €,
        // an income of 1000 € starts at y = 87.5 and the maximum itself at y = 0.
        slot.income = QRectF(QPointF(x - barOuterOffset, y0 - m.income.euros() * y0 / top),
                             QPointF(x - barInnerOffset, y0));
        slot.expense = QRectF(QPointF(x + barInnerOffset, y0 - m.expenses.euros() * y0 / top),
                              QPointF(x + barOuterOffset, y0));
        bars.monthSlots.push_back(slot);
    }
    return bars;
}

QPointF barLabelTopLeft(const MonthBarsSlot& slot, double baseline, double labelWidth) {
    return QPointF(slot.centreX - labelWidth / 2, baseline + barsLabelGap);
}

QString legendAmount(Money total) {
    // Halves away from zero, on the magnitude; a total under half a euro either way reads "0 €".
    const qint64 cents = total.cents();
    // The division truncates, hence the 50 added first: -1250 cents give 1300 / 100 = 13, shown as
    // -13, while -20 cents give 70 / 100 = 0 and lose their sign.
    const qint64 euros = (cents < 0 ? -cents + 50 : cents + 50) / 100;
    return QString::number(cents < 0 && euros != 0 ? -euros : euros) + QStringLiteral(" €");
}

QString legendLine(const QString& name, Money total) {
    return name + QLatin1Char('\n') + legendAmount(total);
}

}  // namespace mivelo::charts
