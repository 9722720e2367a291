// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/budget/budget_card.h"

#include "app/api/formatting.h"
#include "app/ui/theme.h"
#include "app/ui/transaction_card.h"

#include <QEvent>
#include <QFontMetrics>
#include <QPainter>
#include <QPainterPath>
#include <algorithm>

namespace mivelo {

namespace {

// The card's measures, in logical pixels; the heights of the texts come from their fonts.
constexpr int kPad = 16;
constexpr int kTitleGap = 12;
constexpr int kLineGap = 6;
constexpr int kRowGap = 16;
constexpr int kTotalGap = 12;
constexpr int kNameGap = 12;  // between the name and what is left

const QString kNoteSeparator = QStringLiteral(" · ");

QFont scaled(QFont font, qreal factor, QFont::Weight weight) {
    if (font.pointSizeF() > 0)
        font.setPointSizeF(font.pointSizeF() * factor);
    else
        font.setPixelSize(qRound(font.pixelSize() * factor));
    font.setWeight(weight);
    return font;
}

}  // namespace

BudgetTone budgetTone(const BudgetLine& line) {
    if (line.left < Money()) return BudgetTone::Overspent;
    // Nothing left (an available amount of zero included) is as far as a budget goes.
    if (line.left == Money() || line.percent() >= 80) return BudgetTone::NearLimit;
    return BudgetTone::OnTrack;
}

QColor budgetToneColour(BudgetTone tone) {
    switch (tone) {
        case BudgetTone::OnTrack:
            return theme::budgetOnTrack;
        case BudgetTone::NearLimit:
            return theme::budgetNearLimit;
        case BudgetTone::Overspent:
            return theme::budgetOverspent;
    }
    return theme::budgetOnTrack;
}

BudgetCardRow BudgetCardRow::of(const BudgetLine& line) {
    BudgetCardRow row;
    row.category = line.category;
    const bool over = line.left < Money();
    row.remainder = over ? QStringLiteral("Dépassé de ") + formatMoney(-line.left)
                         : QStringLiteral("Reste : ") + formatMoney(line.left);
    // Something is carried only when the month before carried it on, whatever this month's own
    // budget does with what it leaves.
    if (line.carried > Money())
        row.notes.append(QStringLiteral("dont %1 reportés").arg(formatMoney(line.carried)));
    else if (line.carried < Money())
        row.notes.append(
            QStringLiteral("dont %1 de dépassement reporté").arg(formatMoney(-line.carried)));
    if (line.promised > Money())
        row.notes.append(QStringLiteral("dont %1 prévus").arg(formatMoney(line.promised)));
    row.tone = budgetTone(line);
    row.filledPercent = line.left <= Money() ? 100 : std::clamp(line.percent(), 0, 100);

    row.sentence = line.category + QStringLiteral(" : ") + formatMoney(line.available) +
                   QStringLiteral(" prévus au budget, ") + formatMoney(line.spent) +
                   QStringLiteral(" dépensés, ") +
                   (over ? QStringLiteral("dépassé de ") + formatMoney(-line.left)
                         : QStringLiteral("reste ") + formatMoney(line.left));
    for (const QString& note : row.notes) row.sentence += QStringLiteral(", ") + note;
    return row;
}

QString budgetTotalText(const BudgetMonth& month) {
    return QStringLiteral("Budget du mois : ") + formatMoney(month.totalAmount) +
           QStringLiteral(" · dépensé ") + formatMoney(month.totalSpent);
}

// ---------------------------------------------------------------------------------------------------

// The card's fonts, from the widget's own: they follow the application's text size.
struct BudgetCard::Fonts {
    QFont title, name, remainder, note, total;
    explicit Fonts(const QFont& base)
        : title(scaled(base, 1.08, QFont::DemiBold)),
          name(scaled(base, 1.0, QFont::Medium)),
          remainder(scaled(base, 1.0, QFont::DemiBold)),
          note(scaled(base, 0.9, QFont::Normal)),
          total(scaled(base, 0.95, QFont::DemiBold)) {}
};

namespace {

// The bar's thickness: a little under half a line of the name, never thinner than 6.
int barHeight(const QFontMetrics& name) { return std::max(6, qRound(name.height() * 0.45)); }

// Parts joined on one line when they fit the width, else one line each: a narrow card cuts no
// figure short when it need not.
QStringList partsInLines(const QStringList& parts, const QFontMetrics& metrics, int width) {
    if (parts.isEmpty()) return {};
    const QString joined = parts.join(kNoteSeparator);
    if (metrics.horizontalAdvance(joined) <= width) return {joined};
    return parts;
}

// The total's two halves, for a card too narrow for it on one line.
QStringList totalParts(const QString& total) { return total.split(kNoteSeparator); }

}  // namespace

BudgetCard::BudgetCard(QWidget* parent) : Card(parent) {
    setObjectName(QStringLiteral("budgetCard"));
    setRadius(16);
    setContentsMargins(0, 0, 0, 0);
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    policy.setHeightForWidth(true);  // a narrow card puts its notes and total on more lines
    setSizePolicy(policy);
    setAccessibleName(QStringLiteral("Budgets du mois"));
    hide();  // until a month with a budget comes
}

void BudgetCard::setMonth(const BudgetMonth& month) {
    // The page hands the figures over at every change of the home state (a keystroke in the
    // search among them); most of them leave the budgets as they were.
    if (hasShown_ && month.month == shown_.month && month.lines == shown_.lines &&
        month.totalAmount == shown_.totalAmount && month.totalSpent == shown_.totalSpent)
        return;
    hasShown_ = true;
    shown_ = month;
    rows_.clear();
    rows_.reserve(month.lines.size());
    for (const BudgetLine& line : month.lines) rows_.push_back(BudgetCardRow::of(line));
    total_ = budgetTotalText(month);
    describe();
    setVisible(!month.empty());
    updateGeometry();
    update();
}

void BudgetCard::describe() {
    QStringList sentences;
    for (const BudgetCardRow& row : rows_) sentences.append(row.sentence);
    if (!rows_.empty()) sentences.append(total_);
    setAccessibleDescription(sentences.join(QLatin1Char('\n')));
}

int BudgetCard::heightForWidth(int width) const {
    const Fonts fonts(font());
    const QFontMetrics title(fonts.title), name(fonts.name), remainder(fonts.remainder),
        note(fonts.note), total(fonts.total);
    const int inner = std::max(0, width - 2 * kPad);
    int height = kPad + title.height() + kTitleGap;
    const int firstLine = std::max(name.height(), remainder.height());
    for (const BudgetCardRow& row : rows_) {
        height += firstLine + kLineGap + barHeight(name);
        if (const auto lines = partsInLines(row.notes, note, inner).size())
            height += kLineGap + int(lines) * note.height();
        height += kRowGap;
    }
    const auto totalLines = partsInLines(totalParts(total_), total, inner).size();
    return height + 1 + kTotalGap + int(totalLines) * total.height() + kPad;
}

QSize BudgetCard::sizeHint() const { return {360, heightForWidth(360)}; }
QSize BudgetCard::minimumSizeHint() const { return {200, heightForWidth(200)}; }

void BudgetCard::changeEvent(QEvent* event) {
    Card::changeEvent(event);
    if (event->type() == QEvent::FontChange) {
        updateGeometry();
        update();
    }
}

void BudgetCard::paintEvent(QPaintEvent* event) {
    Card::paintEvent(event);
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const Fonts fonts(font());
    const QFontMetrics title(fonts.title), name(fonts.name), remainder(fonts.remainder),
        note(fonts.note), total(fonts.total);
    const int left = kPad;
    const int width = std::max(0, this->width() - 2 * kPad);
    int y = kPad;

    p.setFont(fonts.title);
    p.setPen(theme::onSurface);
    p.drawText(QRect(left, y, width, title.height()), Qt::AlignLeft | Qt::AlignVCenter,
               QStringLiteral("Budgets"));
    y += title.height() + kTitleGap;

    const int firstLine = std::max(name.height(), remainder.height());
    const int bar = barHeight(name);
    for (const BudgetCardRow& row : rows_) {
        // What is left keeps its whole width; a long name gives way.
        const int remainderWidth = std::min(width, remainder.horizontalAdvance(row.remainder) + 1);
        const int nameWidth = std::max(0, width - remainderWidth - kNameGap);
        p.setFont(fonts.name);
        p.setPen(theme::onSurface);
        p.drawText(QRect(left, y, nameWidth, firstLine), Qt::AlignLeft | Qt::AlignVCenter,
                   name.elidedText(row.category, Qt::ElideRight, nameWidth));
        p.setFont(fonts.remainder);
        p.setPen(row.tone == BudgetTone::Overspent ? tones::expenseText : theme::onSurface);
        p.drawText(QRect(left + width - remainderWidth, y, remainderWidth, firstLine),
                   Qt::AlignRight | Qt::AlignVCenter, row.remainder);
        y += firstLine + kLineGap;

        const QRectF track(left, y, width, bar);
        const qreal radius = bar / 2.0;
        p.setPen(Qt::NoPen);
        p.setBrush(theme::budgetTrack);
        p.drawRoundedRect(track, radius, radius);
        if (row.filledPercent > 0) {
            // At least as long as it is thick, so that a little spent still reads as a bar.
            const qreal filled = std::max<qreal>(bar, width * row.filledPercent / 100.0);
            p.setBrush(budgetToneColour(row.tone));
            p.drawRoundedRect(QRectF(left, y, std::min<qreal>(filled, width), bar), radius, radius);
        }
        y += bar;

        if (const QStringList lines = partsInLines(row.notes, note, width); !lines.isEmpty()) {
            y += kLineGap;
            p.setFont(fonts.note);
            p.setPen(tones::mutedText);
            for (const QString& text : lines) {
                p.drawText(QRect(left, y, width, note.height()), Qt::AlignLeft | Qt::AlignVCenter,
                           note.elidedText(text, Qt::ElideRight, width));
                y += note.height();
            }
        }
        y += kRowGap;
    }

    p.setPen(Qt::NoPen);
    p.setBrush(theme::cardBorder);
    p.drawRect(QRect(left, y, width, 1));
    y += 1 + kTotalGap;
    p.setFont(fonts.total);
    p.setPen(theme::onSurfaceVariant);
    for (const QString& text : partsInLines(totalParts(total_), total, width)) {
        p.drawText(QRect(left, y, width, total.height()), Qt::AlignLeft | Qt::AlignVCenter,
                   total.elidedText(text, Qt::ElideRight, width));
        y += total.height();
    }
}

}  // namespace mivelo
