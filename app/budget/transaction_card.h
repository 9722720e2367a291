#pragma once
#include "app/api/records.h"
#include "app/ui/card.h"

#include <QColor>
#include <QFont>
#include <QString>
#include <QStringList>

class QToolButton;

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

// One transaction as a card: the category badge, the title (or the direction of a transfer to or
// from a person, with its other side), the category, the account, the date, the signed amount and
// a menu with "Dupliquer", "Modifier" and "Supprimer".
class TransactionCard : public Card {
    Q_OBJECT
public:
    TransactionCard(Transaction transaction, QString accountLabel, QWidget* parent = nullptr);

    const Transaction& transaction() const { return transaction_; }
    const QString& accountLabel() const { return accountLabel_; }

    // Opens the card's menu under its menu button (without waiting for a choice).
    void openMenu();

signals:
    void duplicateRequested();
    void editRequested();
    void deleteRequested();

private:
    Transaction transaction_;
    QString accountLabel_;
    QToolButton* menuButton_;
};

}  // namespace mivelo
