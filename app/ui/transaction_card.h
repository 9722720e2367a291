// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
#include "app/api/records.h"

#include <QColor>
#include <QFont>
#include <QHash>
#include <QRect>
#include <QString>
#include <QStringList>
#include <vector>

class QPainter;

namespace mivelo {

// The colours of money on the budget pages: green for what comes in, red for what goes out.
namespace tones {
inline const QColor positiveFill{0x43, 0xA0, 0x47};  // green, shade 600
inline const QColor negativeFill{0xE5, 0x39, 0x35};  // red, shade 600
inline const QColor incomeText{0x2E, 0x7D, 0x32};
inline const QColor expenseText{0xC6, 0x28, 0x28};
inline const QColor incomeBadge{0xE3, 0xF2, 0xE4};
inline const QColor expenseBadge{0xFD, 0xE7, 0xEA};
inline const QColor neutralBadge{0xEC, 0xEE, 0xEA};
inline const QColor neutralBadgeInk{0x55, 0x5B, 0x53};
inline const QColor mutedText{0x6F, 0x75, 0x6C};  // mid grey, readable on white
}  // namespace tones

// The text cut into lines of at most `width` (at word boundaries, inside a word too long for a
// line), at most `maxLines` of them; when the text needs more, the last line kept ends with "…".
QStringList elidedLines(const QString& text, const QFont& font, qreal width, int maxLines);

// What the card of one transaction says, whatever its size: the title (or the direction of a
// transfer to or from a person), the other side of such a transfer, the category, the account,
// the date, the signed amount, and the badge's icon and colours.
struct TransactionCardContent {
    QString title;
    int titleLines = 2;     // at most; a transfer's direction keeps to one
    QString transfer;       // "Vers : …" / "De : …", empty when the card has no such line
    int transferLines = 2;  // at most
    QString transferIcon;
    QString category;
    QString account;  // empty: no account line
    QString date;
    QString amount;
    QString badgeIcon;
    QColor badgeFill, badgeInk, ink;

    static TransactionCardContent of(const Transaction& transaction, const QString& accountLabel);
    // Every text of the card in reading order, as one sentence for screen readers.
    QString sentence() const;
};

// The card's three fonts for one base font, their line heights, and the widths of the texts
// measured in them, kept per text: a month repeats its titles and amounts, and finding a width
// again costs far less than shaping the text. A list keeps one while its font stays the same.
class TransactionCardMetrics {
public:
    explicit TransactionCardMetrics(const QFont& base);

    enum Face { Title, Small, Amount };
    const QFont& base() const { return base_; }
    const QFont& font(Face face) const { return fonts_[face]; }
    int lineHeight(Face face) const { return steps_[face]; }
    // Advance of the text in that face, its blanks folded to single spaces as the card draws it.
    qreal advance(Face face, const QString& text);
    // At least that advance, told from the widths of the text's characters alone, with no shaping:
    // negative when the text holds a character other than the Latin letters, signs and punctuation
    // a card usually shows. Shaping such text moves its letters together (kerning, ligatures) far
    // more than apart; the bound allows a quarter more than the characters' widths, and two pixels.
    qreal advanceAtMost(Face face, const QString& text);

private:
    QFont base_;
    QFont fonts_[3];
    int steps_[3];
    QHash<QString, qreal> advances_[3];
    // The width of each character of the ranges above, measured when first met (negative before).
    std::vector<float> charAdvances_[3];
};

// Where each part of a card goes in a given rectangle, shared by the height, the painting and
// the clicks: nothing of a card is a widget.
struct TransactionCardLayout {
    QRect card;  // the painted card
    QRect badge;
    QRect amount;
    QRect menuButton;  // the "more" button under the amount
    int textLeft = 0;
    int textWidth = 0;
    QStringList titleLines, transferLines;
    int titleTop = 0, transferTop = 0, categoryTop = 0, accountTop = 0, dateTop = 0;
    int contentHeight = 0;  // of the card, margins included

    // The card laid out at `card`'s width from its top (its height plays no part); without
    // texts, only the geometry (the line counts are the same, the lines are not cut).
    static TransactionCardLayout of(const TransactionCardContent& content, const QRect& card,
                                    const QFont& base, bool withTexts = true);
    static TransactionCardLayout of(const TransactionCardContent& content, const QRect& card,
                                    TransactionCardMetrics& metrics, bool withTexts = true);
    // The height of the line's card at that width (contentHeight above), without making its
    // content: a list needs every height at once, but the rest only for the cards it paints.
    static int heightOf(const Transaction& transaction, bool withAccount, int width,
                        TransactionCardMetrics& metrics);
};

// Paints one transaction card at `card`: shadow, border, badge, texts, amount and menu button,
// with a tint under the mouse, a ring on the keyboard's row and a disc on the hovered button.
struct TransactionCardPaint {
    bool hovered = false;
    bool focused = false;
    bool buttonHovered = false;
    bool buttonDown = false;
};
void paintTransactionCard(QPainter& painter, const TransactionCardContent& content,
                          const TransactionCardLayout& layout, const QFont& base,
                          TransactionCardPaint state);

}  // namespace mivelo
