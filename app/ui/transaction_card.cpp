// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/ui/transaction_card.h"

#include "app/api/formatting.h"
#include "app/api/transaction_display.h"
#include "app/ui/icons.h"
#include "app/ui/theme.h"

#include <QFontMetrics>
#include <QFontMetricsF>
#include <QPainter>
#include <QPixmap>
#include <QTextLayout>
#include <algorithm>
#include <cmath>

namespace mivelo {

QStringList elidedLines(const QString& text, const QFont& font, qreal width, int maxLines) {
    if (text.isEmpty() || maxLines < 1) return {};
    const QString flat = text.simplified();  // a line break in a title is drawn as a space
    const QFontMetricsF metrics(font);
    if (maxLines == 1 || width <= 0)
        return {metrics.elidedText(flat, Qt::ElideRight, qMax<qreal>(width, 0))};

    QStringList lines;
    QTextLayout layout(flat, font);
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    layout.beginLayout();
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        line.setLineWidth(width);
        if (lines.size() == maxLines - 1) {
            // The last line allowed takes the whole rest, cut at the end when it does not fit.
            lines.append(metrics.elidedText(flat.mid(line.textStart()), Qt::ElideRight, width));
            break;
        }
        lines.append(flat.mid(line.textStart(), line.textLength()).trimmed());
    }
    layout.endLayout();
    return lines;
}

namespace {

// The card's measures: its inner margins, the badge, the gaps and the menu button.
constexpr int kPadLeft = 14;
constexpr int kPadTop = 12;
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
    if (font.pointSizeF() > 0)
        font.setPointSizeF(font.pointSizeF() * factor);
    else
        font.setPixelSize(qRound(font.pixelSize() * factor));
    font.setWeight(weight);
    return font;
}

QFont titleFont(const QFont& base) { return scaled(base, 1.0, QFont::DemiBold); }
QFont smallFont(const QFont& base) { return scaled(base, 0.92, QFont::Normal); }
QFont amountFont(const QFont& base) { return scaled(base, 1.08, QFont::Bold); }

struct Fonts {
    QFont title, small, amount;
    explicit Fonts(const QFont& base)
        : title(titleFont(base)), small(smallFont(base)), amount(amountFont(base)) {}
};

// An opaque mix of two colours: the card stays opaque over its shadow when tinted.
QColor blend(const QColor& under, const QColor& over, qreal alpha) {
    const auto mix = [alpha](int a, int b) { return qRound(a * (1 - alpha) + b * alpha); };
    return QColor(mix(under.red(), over.red()), mix(under.green(), over.green()),
                  mix(under.blue(), over.blue()));
}

// How a layout measures its texts: exactly, or only by the bounds of advanceAtMost, for a height
// that can do without the exact widths.
enum class Measure { Exact, Bounds };
constexpr int kUnknown = -1;

// Lines a text takes on the card: one when it fits, else the most allowed (a text wider than a
// line needs two, and no card line takes more than two). Cheaper than laying the text out, so
// that a list measures thousands of cards at once; the lines drawn are cut to that count. A
// text that surely fits is not measured; by bounds alone, kUnknown for any other.
int linesNeeded(const QString& text, TransactionCardMetrics& metrics,
                TransactionCardMetrics::Face face, int width, int maxLines, Measure measure) {
    if (text.isEmpty()) return 0;
    if (maxLines <= 1) return 1;
    const qreal atMost = metrics.advanceAtMost(face, text);
    if (atMost >= 0 && atMost <= width) return 1;
    if (measure == Measure::Bounds) return kUnknown;
    return metrics.advance(face, text) <= width ? 1 : maxLines;
}

// A text's width as the card reserves it: whole, rounded up, one pixel to spare.
int wholeWidth(const QString& text, const QFont& font) {
    return qCeil(QFontMetricsF(font).horizontalAdvance(text.simplified())) + 1;
}
int wholeWidth(qreal advance) { return qCeil(advance) + 1; }

// The title of a line's card and, for a transfer to or from a person, the other side.
struct Headline {
    QString title;
    int titleLines = 2;
    QString transfer;
};

Headline headlineOf(const Transaction& t) {
    Headline h;
    if (isOutgoingTransfer(t) || isIncomingTransfer(t)) {
        h.title =
            t.isIncome ? QStringLiteral("Virement entrant") : QStringLiteral("Virement sortant");
        h.titleLines = 1;
        const QString other = transferOtherBank(t).value_or(QString());
        if (!other.isEmpty())
            h.transfer = (t.isIncome ? QStringLiteral("De : ") : QStringLiteral("Vers : ")) + other;
    } else {
        h.title = t.title;
    }
    return h;
}

QString amountText(const Transaction& t) {
    return (t.isIncome ? QStringLiteral("+ ") : QStringLiteral("- ")) + formatMoney(t.amount);
}

// What decides where the parts of a card go: its texts that may wrap, whether it has an account
// line, and its amount (as wide as the right-hand side).
struct Parts {
    const QString& title;
    int titleLines;
    const QString& transfer;
    int transferLines;
    bool account;
    const QString& amount;
};

// The card laid out at `card`'s width. By bounds, the amount is taken at its widest and every text
// by advanceAtMost: when a text may not fit, or the amount holds a character the bounds do not
// know, the height is kUnknown. A text that surely fits beside the widest amount fits beside the
// true one, so the heights known this way are those of the exact layout.
TransactionCardLayout layoutOf(const Parts& c, const QRect& card, TransactionCardMetrics& metrics,
                               bool withTexts, Measure measure = Measure::Exact) {
    using Face = TransactionCardMetrics::Face;
    TransactionCardLayout l;
    l.card = card;
    const auto unknown = [&l] {
        l.contentHeight = kUnknown;
        return l;
    };
    const int titleStep = metrics.lineHeight(Face::Title);
    const int smallStep = metrics.lineHeight(Face::Small);
    const int amountStep = metrics.lineHeight(Face::Amount);

    // The amount and the menu button make the right-hand side, as wide as the wider of the two.
    const qreal amountAdvance = measure == Measure::Exact
                                    ? metrics.advance(Face::Amount, c.amount)
                                    : metrics.advanceAtMost(Face::Amount, c.amount);
    if (amountAdvance < 0) return unknown();
    const int amountWidth = wholeWidth(amountAdvance);
    const int sideWidth = qMax(amountWidth, kButton);
    const int sideRight = card.left() + card.width() - kPadRight;  // one past the side
    const int top = card.top() + kPadTop;
    l.amount = QRect(sideRight - amountWidth, top, amountWidth, amountStep);
    l.menuButton = QRect(sideRight - kButton, top + amountStep + kLineGap, kButton, kButton);
    const int sideHeight = amountStep + kLineGap + kButton;

    l.textLeft = card.left() + kPadLeft + kBadge + kColumnGap;
    l.textWidth = qMax(0, sideRight - sideWidth - kColumnGap - l.textLeft);

    // The text column, top to bottom.
    int y = top;
    l.titleTop = y;
    const int titleCount =
        linesNeeded(c.title, metrics, Face::Title, l.textWidth, c.titleLines, measure);
    if (titleCount == kUnknown) return unknown();
    if (withTexts)
        l.titleLines = elidedLines(c.title, metrics.font(Face::Title), l.textWidth, titleCount);
    y += titleStep * qMax(1, titleCount);
    if (!c.transfer.isEmpty()) {
        y += kLineGap;
        l.transferTop = y;
        const int width = l.textWidth - kMark - kMarkGap;
        const int count =
            linesNeeded(c.transfer, metrics, Face::Small, width, c.transferLines, measure);
        if (count == kUnknown) return unknown();
        if (withTexts)
            l.transferLines = elidedLines(c.transfer, metrics.font(Face::Small), width, count);
        y += qMax(kMark, smallStep * qMax(1, count));
    }
    y += kLineGap;
    l.categoryTop = y;
    y += smallStep;
    if (c.account) {
        y += kLineGap;
        l.accountTop = y;
        y += qMax(kMark, smallStep);
    }
    y += kLineGap;
    l.dateTop = y;
    y += smallStep;

    const int inner = std::max({kBadge, y - top, sideHeight});
    l.contentHeight = kPadTop + inner + kPadBottom;
    l.badge = QRect(card.left() + kPadLeft, top + (inner - kBadge) / 2, kBadge, kBadge);
    return l;
}

// Pieces that many cards share (the frame of a card of one size, a badge, the menu glyph), drawn
// once into a pixmap and copied after: antialiased shapes and icon glyphs are the dearest part of
// a card's paint. The latest few of each kind are kept; used on the UI thread only.
class PieceCache {
public:
    explicit PieceCache(size_t capacity) : capacity_(capacity) {}

    template <class Draw>
    const QPixmap& get(const QString& key, QSize size, qreal ratio, Draw draw) {
        for (size_t i = 0; i < entries_.size(); ++i) {
            if (entries_[i].key == key && entries_[i].ratio == ratio) {
                std::rotate(entries_.begin() + static_cast<std::ptrdiff_t>(i),
                            entries_.begin() + static_cast<std::ptrdiff_t>(i) + 1, entries_.end());
                return entries_.back().pixmap;
            }
        }
        if (entries_.size() >= capacity_) entries_.erase(entries_.begin());
        QPixmap pixmap(size * ratio);
        pixmap.setDevicePixelRatio(ratio);
        pixmap.fill(Qt::transparent);
        {
            QPainter painter(&pixmap);
            painter.setRenderHint(QPainter::Antialiasing);
            draw(painter);
        }
        entries_.push_back({key, ratio, std::move(pixmap)});
        return entries_.back().pixmap;
    }

private:
    struct Entry {
        QString key;
        qreal ratio;
        QPixmap pixmap;
    };
    size_t capacity_;
    std::vector<Entry> entries_;  // the most recently used last
};

// The card's shadow, border and fill in `card`, `fill` inside.
void drawFrame(QPainter& p, const QRect& card, const QColor& fill, bool focused) {
    const QRectF body = QRectF(card).adjusted(1, 1, -1, -2);
    p.setPen(Qt::NoPen);
    p.setBrush(theme::withAlpha(theme::onSurface, 0.03));
    p.drawRoundedRect(body.translated(0, 2).adjusted(-0.5, 0, 0.5, 0.5), kRadius + 1, kRadius + 1);
    p.setBrush(theme::withAlpha(theme::onSurface, 0.04));
    p.drawRoundedRect(body.translated(0, 1), kRadius, kRadius);
    p.setBrush(fill);
    if (focused) {
        p.setPen(QPen(theme::primary, 2));
        p.drawRoundedRect(body.adjusted(1, 1, -1, -1), kRadius, kRadius);
    } else {
        p.setPen(QPen(theme::cardBorder, 1));
        p.drawRoundedRect(body.adjusted(0.5, 0.5, -0.5, -0.5), kRadius, kRadius);
    }
}

// Past this many texts per face the widths are forgotten and measured again as needed.
constexpr qsizetype kKeptAdvances = 20000;

}  // namespace

TransactionCardMetrics::TransactionCardMetrics(const QFont& base)
    : base_(base), fonts_{titleFont(base), smallFont(base), amountFont(base)} {
    for (int face = 0; face < 3; ++face) steps_[face] = QFontMetrics(fonts_[face]).height();
}

qreal TransactionCardMetrics::advance(Face face, const QString& text) {
    QHash<QString, qreal>& known = advances_[face];
    if (const auto found = known.constFind(text); found != known.cend()) return *found;
    if (known.size() >= kKeptAdvances) known.clear();
    const qreal width = QFontMetricsF(fonts_[face]).horizontalAdvance(text.simplified());
    known.insert(text, width);
    return width;
}

namespace {

// The characters advanceAtMost knows, numbered from 0: Latin through Latin Extended-B (controls
// aside), then general punctuation and the currency signs (’, « », …, €, the thin spaces).
constexpr int kLatinEnd = 0x250;
constexpr int kPunctuation = 0x2000;
constexpr int kPunctuationEnd = 0x20C0;
constexpr int kKnownChars = kLatinEnd + (kPunctuationEnd - kPunctuation);

int knownChar(char16_t c) {
    if ((c >= 0x20 && c < 0x7F) || (c >= 0xA0 && c < kLatinEnd)) return c;
    if (c >= kPunctuation && c < kPunctuationEnd) return kLatinEnd + (c - kPunctuation);
    return -1;
}

}  // namespace

qreal TransactionCardMetrics::advanceAtMost(Face face, const QString& text) {
    std::vector<float>& widths = charAdvances_[face];
    if (widths.empty()) widths.assign(kKnownChars, -1.0f);
    const auto widthOf = [&](int known, QChar c) {
        float& width = widths[static_cast<size_t>(known)];
        if (width < 0) width = static_cast<float>(QFontMetricsF(fonts_[face]).horizontalAdvance(c));
        return qreal(width);
    };
    // Blanks of any kind are drawn as plain spaces, at most one for each.
    const qreal space = widthOf(' ', QLatin1Char(' '));
    qreal sum = 0;
    for (const QChar c : text) {
        if (c.isSpace()) {
            sum += space;
            continue;
        }
        const int known = knownChar(c.unicode());
        if (known < 0) return -1;
        sum += widthOf(known, c);
    }
    return sum * 1.25 + 2;
}

TransactionCardContent TransactionCardContent::of(const Transaction& t,
                                                  const QString& accountLabel) {
    TransactionCardContent c;
    const bool income = t.isIncome;
    const bool transfer = isOutgoingTransfer(t) || isIncomingTransfer(t);
    c.ink = income ? tones::incomeText : tones::expenseText;
    c.badgeIcon = categoryIconName(t.category);
    c.badgeFill =
        transfer ? (income ? tones::incomeBadge : tones::expenseBadge) : tones::neutralBadge;
    c.badgeInk = transfer ? c.ink : tones::neutralBadgeInk;
    Headline headline = headlineOf(t);
    c.title = std::move(headline.title);
    c.titleLines = headline.titleLines;
    c.transfer = std::move(headline.transfer);
    if (!c.transfer.isEmpty())
        c.transferIcon = income ? QStringLiteral("call_received") : QStringLiteral("call_made");
    c.category = t.category;
    c.account = accountLabel;
    c.date = formatDate(t.transactionDate);
    c.amount = amountText(t);
    return c;
}

QString TransactionCardContent::sentence() const {
    QStringList parts{title.simplified()};
    if (!transfer.isEmpty()) parts << transfer.simplified();
    parts << category;
    if (!account.isEmpty()) parts << account;
    parts << date << amount;
    return parts.join(QStringLiteral(", "));
}

TransactionCardLayout TransactionCardLayout::of(const TransactionCardContent& c, const QRect& card,
                                                const QFont& base, bool withTexts) {
    TransactionCardMetrics metrics(base);
    return of(c, card, metrics, withTexts);
}

TransactionCardLayout TransactionCardLayout::of(const TransactionCardContent& c, const QRect& card,
                                                TransactionCardMetrics& metrics, bool withTexts) {
    return layoutOf(
        {c.title, c.titleLines, c.transfer, c.transferLines, !c.account.isEmpty(), c.amount}, card,
        metrics, withTexts);
}

int TransactionCardLayout::heightOf(const Transaction& transaction, bool withAccount, int width,
                                    TransactionCardMetrics& metrics) {
    const Headline headline = headlineOf(transaction);
    const QString amount = amountText(transaction);
    const Parts parts{headline.title, headline.titleLines, headline.transfer, 2, withAccount,
                      amount};
    const QRect card(0, 0, width, 0);
    // Most cards' texts surely fit on one line beside any amount: their heights need no shaping,
    // which is most of the cost of measuring a long list at once.
    const int bounded = layoutOf(parts, card, metrics, false, Measure::Bounds).contentHeight;
    return bounded != kUnknown ? bounded : layoutOf(parts, card, metrics, false).contentHeight;
}

void paintTransactionCard(QPainter& p, const TransactionCardContent& c,
                          const TransactionCardLayout& l, const QFont& base,
                          TransactionCardPaint state) {
    const Fonts fonts(base);
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    const qreal ratio = p.device() ? p.device()->devicePixelRatio() : 1.0;
    static PieceCache frames(6), badges(24), glyphs(4);

    // A two-step shadow under a white card with a hairline border, as every card of the pages. The
    // plain frame of a size is shared by all the cards of that size; a hovered or focused one (one
    // card at a time) is drawn in place.
    if (state.hovered || state.focused) {
        drawFrame(p, l.card,
                  state.hovered ? blend(theme::surface, theme::primary, 0.04) : theme::surface,
                  state.focused);
    } else {
        const QSize size = l.card.size();
        const QString key = QStringLiteral("%1x%2").arg(size.width()).arg(size.height());
        p.drawPixmap(l.card.topLeft(), frames.get(key, size, ratio, [&](QPainter& piece) {
            drawFrame(piece, QRect(QPoint(0, 0), size), theme::surface, false);
        }));
    }

    const QString badgeKey = c.badgeIcon + QLatin1Char('|') + c.badgeFill.name(QColor::HexArgb) +
                             c.badgeInk.name(QColor::HexArgb);
    p.drawPixmap(
        l.badge.topLeft(), badges.get(badgeKey, l.badge.size(), ratio, [&](QPainter& piece) {
            const QRectF circle(QPointF(0, 0), QSizeF(l.badge.size()));
            piece.setPen(Qt::NoPen);
            piece.setBrush(c.badgeFill);
            piece.drawEllipse(circle);
            icons::paint(piece, circle.adjusted(10, 10, -10, -10), c.badgeIcon, c.badgeInk);
        }));

    p.setFont(fonts.amount);
    p.setPen(c.ink);
    p.drawText(l.amount, Qt::AlignRight | Qt::AlignVCenter, c.amount);

    if (state.buttonHovered || state.buttonDown) {
        p.setPen(Qt::NoPen);
        p.setBrush(theme::withAlpha(theme::onSurface, state.buttonDown ? 0.12 : 0.08));
        p.drawEllipse(QRectF(l.menuButton));
    }
    const QPointF centre = QRectF(l.menuButton).center();
    const QPointF glyphAt(centre.x() - kButtonIcon / 2.0, centre.y() - kButtonIcon / 2.0);
    if (glyphAt == glyphAt.toPoint()) {
        p.drawPixmap(glyphAt.toPoint(),
                     glyphs.get(QStringLiteral("more_vert"), QSize(kButtonIcon, kButtonIcon), ratio,
                                [](QPainter& piece) {
                                    icons::paint(piece, QRectF(0, 0, kButtonIcon, kButtonIcon),
                                                 QStringLiteral("more_vert"),
                                                 theme::onSurfaceVariant);
                                }));
    } else {
        icons::paint(p, QRectF(glyphAt, QSizeF(kButtonIcon, kButtonIcon)),
                     QStringLiteral("more_vert"), theme::onSurfaceVariant);
    }

    const int titleStep = QFontMetrics(fonts.title).height();
    const int smallStep = QFontMetrics(fonts.small).height();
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
    drawLines(elidedLines(c.category, fonts.small, l.textWidth, 1), l.textLeft, l.categoryTop,
              l.textWidth, smallStep);
    if (!c.account.isEmpty()) {
        icons::paint(p, QRectF(l.textLeft, l.accountTop, kMark, kMark),
                     QStringLiteral("account_balance"), tones::mutedText);
        p.setPen(tones::mutedText);
        drawLines(elidedLines(c.account, fonts.small, markedWidth, 1), markedLeft, l.accountTop,
                  markedWidth, smallStep);
    }
    p.setPen(tones::mutedText);
    p.drawText(QRect(l.textLeft, l.dateTop, wholeWidth(c.date, fonts.small), smallStep),
               Qt::AlignLeft | Qt::AlignVCenter, c.date);
    p.restore();
}

}  // namespace mivelo
