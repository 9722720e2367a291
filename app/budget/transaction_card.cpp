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

// A text of the card drawn in its own colour over at most `maxLines` lines, cut with an ellipsis
// when the card is too narrow. `text()` keeps the whole text (read by tests and screen readers).
class TransactionCard::Text : public QLabel {
public:
    enum class Fit { Cut, Whole };

    Text(const QColor& colour, int maxLines, QWidget* parent, Fit fit = Fit::Cut)
        : QLabel(parent), colour_(colour), maxLines_(maxLines), fit_(fit) {
        setTextFormat(Qt::PlainText);
        applyPolicy();
    }

    void setTextFont(const QFont& font) {
        setFont(font);
        cachedWidth_ = -1;
    }

    // Changes only what differs, so that an unchanged text costs no relayout.
    void display(const QString& text, const QColor& colour, int maxLines) {
        if (maxLines != maxLines_) {
            maxLines_ = maxLines;
            cachedWidth_ = -1;
            applyPolicy();
        }
        if (text != this->text()) {
            setText(text);
            cachedWidth_ = -1;
        }
        if (colour != colour_) {
            colour_ = colour;
            update();
        }
    }
    void display(const QString& text, const QColor& colour) { display(text, colour, maxLines_); }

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
    void applyPolicy() {
        QSizePolicy policy(fit_ == Fit::Whole ? QSizePolicy::Fixed : QSizePolicy::Preferred, QSizePolicy::Preferred);
        policy.setHeightForWidth(maxLines_ > 1);
        setSizePolicy(policy);
    }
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
class TransactionCard::Badge : public QWidget {
public:
    explicit Badge(QWidget* parent) : QWidget(parent) {
        setObjectName(QStringLiteral("categoryBadge"));
        setFixedSize(42, 42);
        setAttribute(Qt::WA_TransparentForMouseEvents);
    }

    void setLook(const QString& icon, const QColor& fill, const QColor& ink) {
        if (icon == icon_ && fill == fill_ && ink == ink_) return;
        icon_ = icon;
        fill_ = fill;
        ink_ = ink;
        setProperty("iconName", icon_);
        update();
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

namespace {

QFont scaled(QFont font, qreal factor, QFont::Weight weight) {
    if (font.pointSizeF() > 0)
        font.setPointSizeF(font.pointSizeF() * factor);
    else
        font.setPixelSize(qRound(font.pixelSize() * factor));
    font.setWeight(weight);
    return font;
}

// A small icon in front of a line of the card, level with its first line.
QHBoxLayout* iconLine(IconLabel* mark, QWidget* text) {
    auto* line = new QHBoxLayout;
    line->setContentsMargins(0, 0, 0, 0);
    line->setSpacing(6);
    line->addWidget(mark, 0, Qt::AlignTop);
    line->addWidget(text, 1);
    return line;
}

// Shows or hides a line of the card, touching it only when that changes.
void setShown(QWidget* widget, bool shown) {
    if (widget->isHidden() == shown) widget->setVisible(shown);
}

}  // namespace

TransactionCard::TransactionCard(Transaction transaction, QString accountLabel, QWidget* parent)
    : Card(parent), transaction_(std::move(transaction)), accountLabel_(std::move(accountLabel)) {
    setObjectName(QStringLiteral("transactionCard"));
    setRadius(16);
    setContentsMargins(0, 0, 0, 0);

    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(14, 12, 6, 12);
    row->setSpacing(14);

    badge_ = new Badge(this);
    row->addWidget(badge_, 0, Qt::AlignVCenter);

    const QFont base = font();
    const QFont strong = scaled(base, 1.0, QFont::DemiBold);
    const QFont small = scaled(base, 0.92, QFont::Normal);
    smallFont_ = small;

    column_ = new QVBoxLayout;
    column_->setContentsMargins(0, 0, 0, 0);
    column_->setSpacing(2);
    title_ = new Text(theme::onSurface, 2, this);
    title_->setObjectName(QStringLiteral("transactionTitle"));
    title_->setTextFont(strong);
    column_->addWidget(title_);
    category_ = new Text(tones::mutedText, 1, this);
    category_->setObjectName(QStringLiteral("transactionCategory"));
    category_->setTextFont(small);
    column_->addWidget(category_);
    date_ = new Text(tones::mutedText, 1, this, Text::Fit::Whole);
    date_->setObjectName(QStringLiteral("transactionDate"));
    date_->setTextFont(small);
    column_->addWidget(date_);
    column_->addStretch(1);  // lines stay together when the amount side is the taller
    row->addLayout(column_, 1);

    auto* side = new QVBoxLayout;
    side->setContentsMargins(0, 0, 0, 0);
    side->setSpacing(2);
    amount_ = new Text(tones::expenseText, 1, this, Text::Fit::Whole);
    amount_->setObjectName(QStringLiteral("transactionAmount"));
    amount_->setAlignment(Qt::AlignRight);
    amount_->setTextFont(scaled(base, 1.08, QFont::Bold));
    amount_->setContentsMargins(0, 0, 8, 0);
    side->addWidget(amount_, 0, Qt::AlignRight);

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
    apply();
}

void TransactionCard::setContent(Transaction transaction, QString accountLabel) {
    if (transaction == transaction_ && accountLabel == accountLabel_) return;
    closeMenu();
    transaction_ = std::move(transaction);
    accountLabel_ = std::move(accountLabel);
    apply();
}

void TransactionCard::apply() {
    const Transaction& t = transaction_;
    const bool income = t.isIncome;
    const bool transfer = isOutgoingTransfer(t) || isIncomingTransfer(t);
    const QColor ink = income ? tones::incomeText : tones::expenseText;

    badge_->setLook(categoryIconName(t.category), transfer ? (income ? tones::incomeBadge : tones::expenseBadge) : tones::neutralBadge,
                    transfer ? ink : tones::neutralBadgeInk);

    if (transfer)
        title_->display(income ? QStringLiteral("Virement entrant") : QStringLiteral("Virement sortant"), theme::onSurface, 1);
    else
        title_->display(t.title, theme::onSurface, 2);

    // The other side of a transfer to or from a person, under the title.
    const QString other = transfer ? transferOtherBank(t).value_or(QString()) : QString();
    if (!other.isEmpty() && !transferLine_) {
        transferMark_ = new IconLabel(QString(), 15, ink, this);
        transferLine_ = new Text(theme::onSurface, 2, this);
        transferLine_->setObjectName(QStringLiteral("transferLine"));
        transferLine_->setTextFont(smallFont_);
        column_->insertLayout(column_->indexOf(title_) + 1, iconLine(transferMark_, transferLine_));
    }
    if (transferLine_) {
        if (!other.isEmpty()) {
            transferMark_->setName(income ? QStringLiteral("call_received") : QStringLiteral("call_made"));
            transferMark_->setColour(ink);
            transferLine_->display((income ? QStringLiteral("De : ") : QStringLiteral("Vers : ")) + other, theme::onSurface);
        }
        setShown(transferMark_, !other.isEmpty());
        setShown(transferLine_, !other.isEmpty());
    }

    category_->display(t.category, tones::mutedText);

    if (!accountLabel_.isEmpty() && !account_) {
        accountMark_ = new IconLabel(QStringLiteral("account_balance"), 15, tones::mutedText, this);
        account_ = new Text(tones::mutedText, 1, this);
        account_->setObjectName(QStringLiteral("transactionAccount"));
        account_->setTextFont(smallFont_);
        column_->insertLayout(column_->indexOf(category_) + 1, iconLine(accountMark_, account_));
    }
    if (account_) {
        if (!accountLabel_.isEmpty()) account_->display(accountLabel_, tones::mutedText);
        setShown(accountMark_, !accountLabel_.isEmpty());
        setShown(account_, !accountLabel_.isEmpty());
    }

    date_->display(formatDate(t.transactionDate), tones::mutedText);
    amount_->display((income ? QStringLiteral("+ ") : QStringLiteral("- ")) + formatMoney(t.amount), ink);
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

void TransactionCard::closeMenu() {
    if (auto* menu = findChild<QMenu*>(QStringLiteral("transactionMenu"), Qt::FindDirectChildrenOnly)) {
        // Its actions no longer reach the card, even if the menu is still being handled.
        for (QAction* action : menu->actions()) action->disconnect(this);
        menu->close();  // deletes itself
    }
}

}  // namespace mivelo
