#pragma once
#include "app/api/records.h"
#include "app/ui/card.h"

#include <QColor>
#include <QFont>
#include <QString>
#include <QStringList>

class QToolButton;
class QVBoxLayout;

namespace mivelo {

class IconLabel;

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

// One transaction as a card: the category badge, the title (or the direction of a transfer to or
// from a person, with its other side), the category, the account, the date, the signed amount and
// a menu with "Dupliquer", "Modifier" and "Supprimer". A card can be given another transaction
// in place, so that a list reuses its cards instead of making new ones.
class TransactionCard : public Card {
    Q_OBJECT
public:
    TransactionCard(Transaction transaction, QString accountLabel, QWidget* parent = nullptr);

    const Transaction& transaction() const { return transaction_; }
    const QString& accountLabel() const { return accountLabel_; }

    // Shows another transaction. A menu open on the previous one is closed: it would act on a
    // transaction the person no longer sees.
    void setContent(Transaction transaction, QString accountLabel);

    // Opens the card's menu under its menu button (without waiting for a choice).
    void openMenu();
    void closeMenu();

signals:
    void duplicateRequested();
    void editRequested();
    void deleteRequested();

private:
    class Text;
    class Badge;

    void apply();

    Transaction transaction_;
    QString accountLabel_;
    QFont smallFont_;  // of the lines under the title
    QVBoxLayout* column_;
    Badge* badge_;
    Text* title_;
    // The optional lines are made when a transaction first needs them, then kept (hidden when
    // the card shows a transaction without them).
    IconLabel* transferMark_ = nullptr;
    Text* transferLine_ = nullptr;
    Text* category_;
    IconLabel* accountMark_ = nullptr;
    Text* account_ = nullptr;
    Text* date_;
    Text* amount_;
    QToolButton* menuButton_;
};

}  // namespace mivelo
