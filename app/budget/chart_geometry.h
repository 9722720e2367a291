// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
#include "app/api/records.h"

#include <QPointF>
#include <QRectF>
#include <QSizeF>
#include <QString>
#include <QtGlobal>
#include <array>
#include <span>
#include <vector>

// The numbers behind the expense ring and the six-month bars: pure functions of the data and of the
// drawing area, in logical pixels, so that the painters only draw what these return. Colours are
// ARGB values (0xAARRGGBB), angles radians growing clockwise on screen (y points down).
namespace mivelo::charts {

// Ring colours, by a category's position in the totals; the ninth category starts over.
inline constexpr std::array<quint32, 8> ringPalette{
    0xFF43A047,  // green 600
    0xFFFB8C00,  // orange 600
    0xFF1E88E5,  // blue 600
    0xFF9C27B0,  // purple 500
    0xFFF44336,  // red 500
    0xFF00897B,  // teal 600
    0xFF3F51B5,  // indigo 500
    0xFF795548,  // brown 500
};
inline constexpr quint32 incomeBarColour = 0xFF4CAF50;   // green 500
inline constexpr quint32 expenseBarColour = 0xFFEF5350;  // red 400

// The ring starts at the top and a full turn is this literal, not 2π: the last sector ends a hair
// short of the top, as it always has.
inline constexpr double ringStartAngle = -1.570795;
inline constexpr double ringFullTurn = 6.28318;
inline constexpr double ringRadiusFactor = 0.38;  // of the shorter side of the area
inline constexpr double ringHoleFactor = 0.48;    // of the ring's radius

// Bars: the month labels take the last 25 units; bars are 9 wide, 2 off the slot's centre.
inline constexpr double barsLabelBand = 25;
inline constexpr double barInnerOffset = 2;
inline constexpr double barOuterOffset = 11;
inline constexpr double barCornerRadius = 3;
inline constexpr double barsLabelGap = 4;

// Colour of the category at `position` (0 = first in the totals); a negative position is taken as 0.
quint32 ringColour(int position);

struct RingSector {
    double startAngle = 0;  // radians, clockwise from the positive x axis on screen
    double sweep = 0;       // radians, clockwise
    double fraction = 0;    // share of the total, 0..1
    quint32 colour = 0;
};

struct RingGeometry {
    // Nothing to draw: no values, a total not above 0, or an empty area.
    bool empty = true;
    QPointF centre;
    double radius = 0;
    double holeRadius = 0;
    std::vector<RingSector> sectors;  // one per value, in the values' order
};

// Sectors of the ring for `values` (the totals in their order) drawn in an area of `area`. The
// total is summed in cents; only the shares are fractions.
RingGeometry ringGeometry(std::span<const Money> values, QSizeF area);

struct MonthBarsSlot {
    QString label;
    double centreX = 0;
    QRectF income;   // height 0 when the month has no income
    QRectF expense;  // height 0 when the month has no expense
};

struct BarsGeometry {
    // Nothing to draw, labels included: no month, no amount above 0, or an empty area.
    bool empty = true;
    double baseline = 0;                    // y of the bars' foot
    Money maximum;                          // the amount that reaches the top of the area
    std::vector<MonthBarsSlot> monthSlots;  // one per month, oldest first
};

BarsGeometry barsGeometry(std::span<const MonthSummary> months, QSizeF area);

// Top-left corner of a month label of the given width: centred under its slot, 4 below the baseline.
QPointF barLabelTopLeft(const MonthBarsSlot& slot, double baseline, double labelWidth);

// Legend amount: the total rounded to whole euros (halves away from zero), no thousands
// separator, then " €" (12,50 → "13 €").
QString legendAmount(Money total);
// One legend line: the category name, a line break, then its amount.
QString legendLine(const QString& name, Money total);

}  // namespace mivelo::charts
