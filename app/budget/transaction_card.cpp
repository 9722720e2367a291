#include "app/budget/transaction_card.h"

#include "app/api/formatting.h"
#include "app/budget/transaction_display.h"
#include "app/ui/icon_label.h"
#include "app/ui/icons.h"
#include "app/ui/theme.h"

#include <QEvent>
#include <QFontMetricsF>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QPainter>
#include <QTextLayout>
#include <QToolButton>
#include <QVBoxLayout>
#include <cmath>

namespace mivelo {

QStringList elidedLines(const QString& text, const QFont& font, qreal width, int maxLines) {
    if (text.isEmpty() || maxLines < 1) return {};
    const QString flat = text.simplified();  // a line break in a title is drawn as a space
    const QFontMetricsF metrics(font);
    if (maxLines == 1 || width <= 0) return {metrics.elidedText(flat, Qt::ElideRight, qMax<qreal>(width, 0))};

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

// A text of the card drawn in its own colour over at most `maxLines` lines, cut with an ellipsis
// when the card is too narrow. `text()` keeps the whole text (read by tests and screen readers).
class CardText : public QLabel {
public:
    enum class Fit { Cut, Whole };

    CardText(const QString& text, const QColor& colour, int maxLines, QWidget* parent, Fit fit = Fit::Cut)
        : QLabel(parent), colour_(colour), maxLines_(maxLines), fit_(fit) {
        setTextFormat(Qt::PlainText);
        setText(text);
        QSizePolicy policy(fit == Fit::Whole ? QSizePolicy::Fixed : QSizePolicy::Preferred, QSizePolicy::Preferred);
        policy.setHeightForWidth(maxLines > 1);
        setSizePolicy(policy);
    }

    void setTextFont(const QFont& font) {
        setFont(font);
        cachedWidth_ = -1;
    }

    bool hasHeightForWidth() const override { return maxLines_ > 1; }
    int heightForWidth(int width) const override { return lineHeight() * qMax<int>(1, linesFor(width).size()); }
    QSize sizeHint() const override {
        const int width = qCeil(QFontMetricsF(font()).horizontalAdvance(text().simplified())) + 1;
        return {width, lineHeight()};
    }
    QSize minimumSizeHint() const override {
        if (fit_ == Fit::Whole) return sizeHint();
        return {qCeil(QFontMetricsF(font()).horizontalAdvance(QStringLiteral("W…"))), lineHeight()};
    }

protected:
    void changeEvent(QEvent* event) override {
        if (event->type() == QEvent::FontChange) cachedWidth_ = -1;
        QLabel::changeEvent(event);
    }
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setFont(font());
        painter.setPen(colour_);
        const int step = lineHeight();
        int top = 0;
        for (const QString& line : linesFor(width())) {
            painter.drawText(QRect(0, top, width(), step), Qt::AlignVCenter | (alignment() & Qt::AlignHorizontal_Mask), line);
            top += step;
        }
    }

private:
    int lineHeight() const { return QFontMetrics(font()).height(); }
    const QStringList& linesFor(int width) const {
        if (width != cachedWidth_) {  // layouts ask many times for the same width
            cachedWidth_ = width;
            cachedLines_ = elidedLines(text(), font(), width, maxLines_);
        }
        return cachedLines_;
    }

    QColor colour_;
    int maxLines_;
    Fit fit_;
    mutable int cachedWidth_ = -1;
    mutable QStringList cachedLines_;
};

// The round badge with the category icon.
class CategoryBadge : public QWidget {
public:
    CategoryBadge(QString icon, QColor fill, QColor ink, QWidget* parent)
        : QWidget(parent), icon_(std::move(icon)), fill_(std::move(fill)), ink_(std::move(ink)) {
        setObjectName(QStringLiteral("categoryBadge"));
        setProperty("iconName", icon_);
        setFixedSize(42, 42);
        setAttribute(Qt::WA_TransparentForMouseEvents);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(fill_);
        painter.drawEllipse(QRectF(rect()));
        icons::paint(painter, QRectF(rect()).adjusted(10, 10, -10, -10), icon_, ink_);
    }

private:
    QString icon_;
    QColor fill_;
    QColor ink_;
};

QFont scaled(QFont font, qreal factor, QFont::Weight weight) {
    if (font.pointSizeF() > 0)
        font.setPointSizeF(font.pointSizeF() * factor);
    else
        font.setPixelSize(qRound(font.pixelSize() * factor));
    font.setWeight(weight);
    return font;
}

// A small icon in front of a line of the card, level with its first line.
QHBoxLayout* iconLine(const QString& icon, const QColor& colour, QWidget* text, QWidget* parent) {
    auto* line = new QHBoxLayout;
    line->setContentsMargins(0, 0, 0, 0);
    line->setSpacing(6);
    auto* mark = new IconLabel(icon, 15, colour, parent);
    line->addWidget(mark, 0, Qt::AlignTop);
    line->addWidget(text, 1);
    return line;
}

}  // namespace

TransactionCard::TransactionCard(Transaction transaction, QString accountLabel, QWidget* parent)
    : Card(parent), transaction_(std::move(transaction)), accountLabel_(std::move(accountLabel)) {
    setObjectName(QStringLiteral("transactionCard"));
    setRadius(16);
    setContentsMargins(0, 0, 0, 0);

    const Transaction& t = transaction_;
    const bool income = t.isIncome;
    const bool transfer = isOutgoingTransfer(t) || isIncomingTransfer(t);
    const QColor ink = income ? tones::incomeText : tones::expenseText;

    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(14, 12, 6, 12);
    row->setSpacing(14);

    auto* badge = new CategoryBadge(categoryIconName(t.category), transfer ? (income ? tones::incomeBadge : tones::expenseBadge) : tones::neutralBadge,
                                    transfer ? ink : tones::neutralBadgeInk, this);
    row->addWidget(badge, 0, Qt::AlignVCenter);

    const QFont base = font();
    const QFont strong = scaled(base, 1.0, QFont::DemiBold);
    const QFont small = scaled(base, 0.92, QFont::Normal);

    auto* column = new QVBoxLayout;
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(2);
    if (transfer) {
        auto* direction = new CardText(income ? QStringLiteral("Virement entrant") : QStringLiteral("Virement sortant"),
                                       theme::onSurface, 1, this);
        direction->setObjectName(QStringLiteral("transactionTitle"));
        direction->setTextFont(strong);
        column->addWidget(direction);
        const QString other = transferOtherBank(t).value_or(QString());
        if (!other.isEmpty()) {
            auto* side = new CardText((income ? QStringLiteral("De : ") : QStringLiteral("Vers : ")) + other, theme::onSurface, 2, this);
            side->setObjectName(QStringLiteral("transferLine"));
            side->setTextFont(small);
            column->addLayout(iconLine(income ? QStringLiteral("call_received") : QStringLiteral("call_made"), ink, side, this));
        }
    } else {
        auto* title = new CardText(t.title, theme::onSurface, 2, this);
        title->setObjectName(QStringLiteral("transactionTitle"));
        title->setTextFont(strong);
        column->addWidget(title);
    }
    auto* category = new CardText(t.category, tones::mutedText, 1, this);
    category->setObjectName(QStringLiteral("transactionCategory"));
    category->setTextFont(small);
    column->addWidget(category);
    if (!accountLabel_.isEmpty()) {
        auto* account = new CardText(accountLabel_, tones::mutedText, 1, this);
        account->setObjectName(QStringLiteral("transactionAccount"));
        account->setTextFont(small);
        column->addLayout(iconLine(QStringLiteral("account_balance"), tones::mutedText, account, this));
    }
    auto* date = new CardText(formatDate(t.transactionDate), tones::mutedText, 1, this, CardText::Fit::Whole);
    date->setObjectName(QStringLiteral("transactionDate"));
    date->setTextFont(small);
    column->addWidget(date);
    column->addStretch(1);  // lines stay together when the amount side is the taller
    row->addLayout(column, 1);

    auto* side = new QVBoxLayout;
    side->setContentsMargins(0, 0, 0, 0);
    side->setSpacing(2);
    auto* amount = new CardText((income ? QStringLiteral("+ ") : QStringLiteral("- ")) + formatMoney(t.amount), ink, 1, this,
                                CardText::Fit::Whole);
    amount->setObjectName(QStringLiteral("transactionAmount"));
    amount->setAlignment(Qt::AlignRight);
    amount->setTextFont(scaled(base, 1.08, QFont::Bold));
    amount->setContentsMargins(0, 0, 8, 0);
    side->addWidget(amount, 0, Qt::AlignRight);

    menuButton_ = new QToolButton(this);
    menuButton_->setObjectName(QStringLiteral("transactionMenuButton"));
    menuButton_->setProperty(theme::kVariantProperty, QStringLiteral("icon"));
    menuButton_->setIcon(icons::icon(QStringLiteral("more_vert"), theme::onSurfaceVariant));
    menuButton_->setIconSize(QSize(20, 20));
    menuButton_->setFixedSize(36, 36);
    menuButton_->setFocusPolicy(Qt::StrongFocus);
    menuButton_->setCursor(Qt::PointingHandCursor);
    menuButton_->setToolTip(QStringLiteral("Plus d’actions"));
    menuButton_->setAccessibleName(QStringLiteral("Actions de la transaction"));
    side->addWidget(menuButton_, 0, Qt::AlignRight);
    side->addStretch(1);
    row->addLayout(side);

    connect(menuButton_, &QToolButton::clicked, this, &TransactionCard::openMenu);
}

void TransactionCard::openMenu() {
    if (findChild<QMenu*>(QStringLiteral("transactionMenu"), Qt::FindDirectChildrenOnly)) return;  // already open
    // Made on demand: a month holds hundreds of cards and most menus are never opened.
    auto* menu = new QMenu(this);
    menu->setObjectName(QStringLiteral("transactionMenu"));
    menu->setAttribute(Qt::WA_DeleteOnClose);
    QAction* duplicate = menu->addAction(icons::icon(QStringLiteral("content_copy"), theme::onSurface), QStringLiteral("Dupliquer"));
    QAction* edit = menu->addAction(icons::icon(QStringLiteral("edit"), theme::onSurface), QStringLiteral("Modifier"));
    QAction* remove = menu->addAction(icons::icon(QStringLiteral("delete"), theme::error), QStringLiteral("Supprimer"));
    connect(duplicate, &QAction::triggered, this, &TransactionCard::duplicateRequested);
    connect(edit, &QAction::triggered, this, &TransactionCard::editRequested);
    connect(remove, &QAction::triggered, this, &TransactionCard::deleteRequested);
    const QSize size = menu->sizeHint();
    menu->popup(menuButton_->mapToGlobal(QPoint(menuButton_->width() - size.width(), menuButton_->height())));
}

}  // namespace mivelo
