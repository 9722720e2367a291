/*
 * Draws a transaction as a card in three steps: its texts and colours become a content value, a
 * layout places them in a rectangle, and a paint function draws both. Layout and painting each
 * derive their fonts from the base font they are given, so both calls need the same one, or the
 * lines miss the places measured for them. The title and a transfer's other side are drawn from
 * lines stored in the layout; one made without texts still gives the height and positions, but
 * leaves those lines blank when painted.
 */
#include "app/budget/transaction_card.h"

#include "app/api/formatting.h"
#include "app/budget/transaction_display.h"
#include "app/ui/icons.h"
#include "app/ui/theme.h"

#include <QFontMetrics>
#include <QFontMetricsF>
#include <QPainter>
#include <QTextLayout>
#include <algorithm>
#include <cmath>

namespace mivelo {

QStringList elidedLines(const QString& text, const QFont& font, qreal width, int maxLines) {
    if (text.isEmpty() || maxLines < 1) return {};
    const QString flat = text.simplified();  // a line break in a title is drawn as a space
    const QFontMetricsF metrics(font);
    // Without a usable width the result is a single line whatever maxLines says, and a negative
    // width counts as zero.
    if (maxLines == 1 || width <= 0) return {metrics.elidedText(flat, Qt::ElideRight, qMax<qreal>(width, 0))};

    QStringList lines;
    QTextLayout layout(flat, font);
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    layout.beginLayout();
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        // Setting the width is what breaks the line: its length is known only afterwards, and the
        // next createLine() starts where this one ended.
        line.setLineWidth(width);
        // With maxLines 2, the first pass compares 0 with 1 and stores a wrapped line; the second
        // compares 1 with 1 and takes the rest.
        if (lines.size() == maxLines - 1) {
            // The last line allowed takes the whole rest, cut at the end when it does not fit.
            lines.append(metrics.elidedText(flat.mid(line.textStart()), Qt::ElideRight, width));
            break;
        }
        // A line wrapped at a space still counts that space, hence the trim.
        lines.append(flat.mid(line.textStart(), line.textLength()).trimmed());
    }
    layout.endLayout();
    return lines;
}

namespace {

// The card's measures: its inner margins, the badge, the gaps and the menu button.
constexpr int kPadLeft = 14;
constexpr int kPadTop = 12;
// Smaller than the left margin because the button has blank room around its icon: 6 + (36 - 20) /
// 2 = 14 pixels from icon to edge, the same as on the left.
constexpr int kPadRight = 6;
constexpr int kPadBottom = 12;
constexpr int kBadge = 42;
constexpr int kColumnGap = 14;
constexpr int kLineGap = 2;
constexpr int kMark = 15;  // the small icon in front of a line
constexpr int kMarkGap = 6;
constexpr int kButton = 36;
constexpr int kButtonIcon = 20;
constexpr int kRadius = 16;

QFont scaled(QFont font, qreal factor, QFont::Weight weight) {
    // A font sized in pixels reports a point size of -1, so its pixel size is scaled instead,
    // rounded to a whole number: 14 at 0.92 is 12.88, giving 13.
    if (font.pointSizeF() > 0)
        font.setPointSizeF(font.pointSizeF() * factor);
    else
        font.setPixelSize(qRound(font.pixelSize() * factor));
    font.setWeight(weight);
    return font;
}

struct Fonts {
    QFont title, small, amount;
    explicit Fonts(const QFont& base)
        : title(scaled(base, 1.0, QFont::DemiBold)), small(scaled(base, 0.92, QFont::Normal)),
          amount(scaled(base, 1.08, QFont::Bold)) {}
};

// An opaque mix of two colours: the card stays opaque over its shadow when tinted.
QColor blend(const QColor& under, const QColor& over, qreal alpha) {
    // For example, 255 under 100 at alpha 0.04 gives 244.8 + 4 = 248.8, so 249.
    const auto mix = [alpha](int a, int b) { return qRound(a * (1 - alpha) + b * alpha); };
    return QColor(mix(under.red(), over.red()), mix(under.green(), over.green()), mix(under.blue(), over.blue()));
}

// Lines a text takes on the card: one when it fits, else the most allowed (a text wider than a
// line needs two, and no card line takes more than two). Cheaper than laying the text out, so
// that a list measures thousands of cards at once; the lines drawn are cut to that count.
int linesNeeded(const QString& text, const QFont& font, int width, int maxLines) {
    if (text.isEmpty()) return 0;
    if (maxLines <= 1 || QFontMetricsF(font).horizontalAdvance(text.simplified()) <= width) return 1;
    return maxLines;
}

int lineHeight(const QFont& font) { return QFontMetrics(font).height(); }

// A text's width as the card reserves it: whole, rounded up, one pixel to spare.
int wholeWidth(const QString& text, const QFont& font) {
    // An advance of 120.0 reserves 121 pixels, one of 120.3 reserves 122.
    return qCeil(QFontMetricsF(font).horizontalAdvance(text.simplified())) + 1;
}

}  // namespace

TransactionCardContent TransactionCardContent::of(const Transaction& t, const QString& accountLabel) {
    TransactionCardContent c;
    const bool income = t.isIncome;
    // Being a transfer changes the title and the badge; the ink and the sign of the amount follow
    // isIncome alone.
    const bool transfer = isOutgoingTransfer(t) || isIncomingTransfer(t);
    c.ink = income ? tones::incomeText : tones::expenseText;
    c.badgeIcon = categoryIconName(t.category);
    c.badgeFill = transfer ? (income ? tones::incomeBadge : tones::expenseBadge) : tones::neutralBadge;
    c.badgeInk = transfer ? c.ink : tones::neutralBadgeInk;
    if (transfer) {
        c.title = income ? QStringLiteral("Virement entrant") : QStringLiteral("Virement sortant");
        c.titleLines = 1;
        // An unknown other side and an empty one are treated alike: the transfer text stays empty,
        // and layout and painting then leave out its row.
        const QString other = transferOtherBank(t).value_or(QString());
        if (!other.isEmpty()) {
            c.transfer = (income ? QStringLiteral("De : ") : QStringLiteral("Vers : ")) + other;
            c.transferIcon = income ? QStringLiteral("call_received") : QStringLiteral("call_made");
        }
    } else {
        c.title = t.title;
    }
    c.category = t.category;
    c.account = accountLabel;
    c.date = formatDate(t.transactionDate);
    // The sign written here comes from the direction, not from the amount's own value.
    c.amount = (income ? QStringLiteral("+ ") : QStringLiteral("- ")) + formatMoney(t.amount);
    return c;
}

// The list model returns this for both the tooltip and the accessible text. Optional parts are
// skipped when empty, so no doubled comma appears for them.
QString TransactionCardContent::sentence() const {
    QStringList parts{title.simplified()};
    if (!transfer.isEmpty()) parts << transfer.simplified();
    parts << category;
    if (!account.isEmpty()) parts << account;
    parts << date << amount;
    return parts.join(QStringLiteral(", "));
}

TransactionCardLayout TransactionCardLayout::of(const TransactionCardContent& c, const QRect& card, const QFont& base,
                                                bool withTexts) {
    const Fonts fonts(base);
    TransactionCardLayout l;
    l.card = card;
    const int titleStep = lineHeight(fonts.title);
    const int smallStep = lineHeight(fonts.small);
    const int amountStep = lineHeight(fonts.amount);

    // The amount and the menu button make the right-hand side, as wide as the wider of the two.
    const int amountWidth = wholeWidth(c.amount, fonts.amount);
    const int sideWidth = qMax(amountWidth, kButton);
    const int sideRight = card.left() + card.width() - kPadRight;  // one past the side
    const int top = card.top() + kPadTop;
    l.amount = QRect(sideRight - amountWidth, top, amountWidth, amountStep);
    // The list view tests the mouse and places its menu against this same rectangle, so the drawn
    // button and the clickable one move together.
    l.menuButton = QRect(sideRight - kButton, top + amountStep + kLineGap, kButton, kButton);
    const int sideHeight = amountStep + kLineGap + kButton;

    l.textLeft = card.left() + kPadLeft + kBadge + kColumnGap;
    // For a card at 0 that is 400 wide with an amount of 80: the side ends at 394, the text starts
    // at 14 + 42 + 14 = 70, and 394 - 80 - 14 - 70 leaves 230.
    l.textWidth = qMax(0, sideRight - sideWidth - kColumnGap - l.textLeft);

    // The text column, top to bottom.
    int y = top;
    l.titleTop = y;
    // The count fixes the height and also caps the lines cut below, so the text never outgrows the
    // room reserved for it.
    const int titleCount = linesNeeded(c.title, fonts.title, l.textWidth, c.titleLines);
    if (withTexts) l.titleLines = elidedLines(c.title, fonts.title, l.textWidth, titleCount);
    // An empty title counts zero lines but still keeps one row.
    y += titleStep * qMax(1, titleCount);
    if (!c.transfer.isEmpty()) {
        y += kLineGap;
        l.transferTop = y;
        const int width = l.textWidth - kMark - kMarkGap;
        const int count = linesNeeded(c.transfer, fonts.small, width, 2);
        if (withTexts) l.transferLines = elidedLines(c.transfer, fonts.small, width, count);
        // With a small font the icon is taller than the text; the row then takes the icon's height
        // so that the next one starts below it.
        y += qMax(kMark, smallStep * qMax(1, count));
    }
    y += kLineGap;
    l.categoryTop = y;
    y += smallStep;
    if (!c.account.isEmpty()) {
        y += kLineGap;
        l.accountTop = y;
        y += qMax(kMark, smallStep);
    }
    y += kLineGap;
    l.dateTop = y;
    y += smallStep;

    // The tallest of badge, text column and side decides. With a column of 70 and a side of 58,
    // inner is 70, the height 12 + 70 + 12 = 94, and the badge starts 14 below the top padding.
    // The height of the card rectangle passed in is not read, so a caller can measure before
    // knowing it.
    const int inner = std::max({kBadge, y - top, sideHeight});
    l.contentHeight = kPadTop + inner + kPadBottom;
    l.badge = QRect(card.left() + kPadLeft, top + (inner - kBadge) / 2, kBadge, kBadge);
    return l;
}

void paintTransactionCard(QPainter& p, const TransactionCardContent& c, const TransactionCardLayout& l, const QFont& base,
                          TransactionCardPaint state) {
    const Fonts fonts(base);
    // The list paints its cards with one painter, so the pen, brush, font and hints set here must
    // not carry over to the next.
    p.save();
    p.setRenderHint(QPainter::Antialiasing);

    // A two-step shadow under a white card with a hairline border, as every card of the pages.
    const QRectF body = QRectF(l.card).adjusted(1, 1, -1, -2);
    p.setPen(Qt::NoPen);
    p.setBrush(theme::withAlpha(theme::onSurface, 0.03));
    p.drawRoundedRect(body.translated(0, 2).adjusted(-0.5, 0, 0.5, 0.5), kRadius + 1, kRadius + 1);
    p.setBrush(theme::withAlpha(theme::onSurface, 0.04));
    p.drawRoundedRect(body.translated(0, 1), kRadius, kRadius);
    p.setBrush(state.hovered ? blend(theme::surface, theme::primary, 0.04) : theme::surface);
    // A pen straddles its path, so each outline is inset by half its width, 1 for the focus ring
    // and 0.5 for the hairline, which keeps the stroke inside the body.
    if (state.focused) {
        p.setPen(QPen(theme::primary, 2));
        p.drawRoundedRect(body.adjusted(1, 1, -1, -1), kRadius, kRadius);
    } else {
        p.setPen(QPen(theme::cardBorder, 1));
        p.drawRoundedRect(body.adjusted(0.5, 0.5, -0.5, -0.5), kRadius, kRadius);
    }

    // The border's pen is still set; without this the badge would be outlined too.
    p.setPen(Qt::NoPen);
    p.setBrush(c.badgeFill);
    p.drawEllipse(QRectF(l.badge));
    icons::paint(p, QRectF(l.badge).adjusted(10, 10, -10, -10), c.badgeIcon, c.badgeInk);

    p.setFont(fonts.amount);
    p.setPen(c.ink);
    p.drawText(l.amount, Qt::AlignRight | Qt::AlignVCenter, c.amount);

    if (state.buttonHovered || state.buttonDown) {
        p.setPen(Qt::NoPen);
        p.setBrush(theme::withAlpha(theme::onSurface, state.buttonDown ? 0.12 : 0.08));
        p.drawEllipse(QRectF(l.menuButton));
    }
    // The centre is taken in QRectF because QRect::center() rounds to whole pixels: for a 36 pixel
    // button it gives 17 rather than 18, which would shift the icon.
    const QPointF centre = QRectF(l.menuButton).center();
    icons::paint(p, QRectF(centre.x() - kButtonIcon / 2.0, centre.y() - kButtonIcon / 2.0, kButtonIcon, kButtonIcon),
                 QStringLiteral("more_vert"), theme::onSurfaceVariant);

    const int titleStep = lineHeight(fonts.title);
    const int smallStep = lineHeight(fonts.small);
    // `top` is a copy that moves down one step per line; the step must be the line height the
    // layout used for the same font.
    const auto drawLines = [&](const QStringList& lines, int left, int top, int width, int step) {
        for (const QString& line : lines) {
            p.drawText(QRect(left, top, width, step), Qt::AlignLeft | Qt::AlignVCenter, line);
            top += step;
        }
    };
    p.setFont(fonts.title);
    p.setPen(theme::onSurface);
    drawLines(l.titleLines, l.textLeft, l.titleTop, l.textWidth, titleStep);

    p.setFont(fonts.small);
    const int markedLeft = l.textLeft + kMark + kMarkGap;
    const int markedWidth = l.textWidth - kMark - kMarkGap;
    if (!c.transfer.isEmpty()) {
        icons::paint(p, QRectF(l.textLeft, l.transferTop, kMark, kMark), c.transferIcon, c.ink);
        p.setPen(theme::onSurface);
        drawLines(l.transferLines, markedLeft, l.transferTop, markedWidth, smallStep);
    }
    p.setPen(tones::mutedText);
    // Category and account are cut here rather than in the layout, to one line each, matching the
    // single row reserved for them.
    drawLines(elidedLines(c.category, fonts.small, l.textWidth, 1), l.textLeft, l.categoryTop, l.textWidth, smallStep);
    if (!c.account.isEmpty()) {
        icons::paint(p, QRectF(l.textLeft, l.accountTop, kMark, kMark), QStringLiteral("account_balance"), tones::mutedText);
        p.setPen(tones::mutedText);
        drawLines(elidedLines(c.account, fonts.small, markedWidth, 1), markedLeft, l.accountTop, markedWidth, smallStep);
    }
    p.setPen(tones::mutedText);
    // The rectangle is as wide as the date itself, whatever the column's width, since the date is
    // not elided.
    p.drawText(QRect(l.textLeft, l.dateTop, wholeWidth(c.date, fonts.small), smallStep), Qt::AlignLeft | Qt::AlignVCenter, c.date);
    p.restore();
}

}  // namespace mivelo
