// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/recurring/recurring_page.h"

#include "app/api/formatting.h"
#include "app/budget/home_page_state.h"
#include "app/recurring/recurring_list.h"
#include "app/recurring/recurring_operations.h"
#include "app/ui/card.h"
#include "app/ui/icon_label.h"
#include "app/ui/icons.h"
#include "app/ui/theme.h"
#include "app/ui/transaction_card.h"

#include <QAbstractButton>
#include <QApplication>
#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QPainter>
#include <QPainterPath>
#include <QPropertyAnimation>
#include <QScrollArea>
#include <QStackedWidget>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>
#include <array>
#include <utility>

namespace mivelo {

namespace {

// Builds the recurring page: a total card, a two-tab bar, and under it a card for each item or a
// row for each next run. The constructor lays out the fixed parts once and connects the home
// state's changed signal to refresh. That updates the total each time, but rebuilds both lists
// only when the items, the accounts or the day differ from the copies kept from the last build. A
// choice in a card's menu goes through one shared callback to the operations, and the reload that
// follows comes back through refresh as new cards.
const QColor kGreyBadge{0xEC, 0xEE, 0xEA};
const QColor kGreyInk{0x8A, 0x90, 0x87};

QLabel* makeLabel(const QString& text, QWidget* parent, const char* name, const QColor& colour,
                  int pixelSize, int weight = 400) {
    auto* label = new QLabel(text, parent);
    // Titles and account names are free text. As plain text, a title such as "<b>Gym</b>" is shown
    // letter for letter instead of being read as rich text.
    label->setTextFormat(Qt::PlainText);
    if (name) label->setObjectName(QString::fromLatin1(name));
    // HexArgb writes the alpha as well, so a translucent colour keeps its transparency in the
    // style sheet.
    label->setStyleSheet(QStringLiteral("color: %1; font-size: %2px; font-weight: %3;")
                             .arg(colour.name(QColor::HexArgb))
                             .arg(pixelSize)
                             .arg(weight));
    return label;
}

// An icon in a filled circle.
class Badge : public QWidget {
public:
    Badge(QString icon, QColor fill, QColor ink, int side, QWidget* parent)
        : QWidget(parent), icon_(std::move(icon)), fill_(fill), ink_(ink) {
        // Width and height are fixed to the same side, which is what makes the ellipse drawn below
        // a circle.
        setFixedSize(side, side);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(fill_);
        p.drawEllipse(QRectF(rect()));
        // The icon takes 55 % of the side and is centred: a 44 px badge gets a 24.2 px icon with
        // 9.9 px around it.
        const qreal icon = width() * 0.55;
        icons::paint(p, QRectF((width() - icon) / 2, (height() - icon) / 2, icon, icon), icon_,
                     ink_);
    }

private:
    QString icon_;
    QColor fill_, ink_;
};

// A white box with a grey sentence, for a tab with nothing to show.
Card* emptyBox(const QString& text, const char* name, QWidget* parent) {
    auto* box = new Card(parent);
    box->setObjectName(QString::fromLatin1(name));
    box->setRadius(16);
    auto* layout = new QVBoxLayout(box);
    layout->setContentsMargins(20, 26, 20, 26);
    auto* label = makeLabel(text, box, "emptyText", tones::mutedText, 14);
    label->setAlignment(Qt::AlignCenter);
    label->setWordWrap(true);
    layout->addWidget(label);
    return box;
}

// Shared by the cards and the next-run rows, so that both show the same sign and colour for an
// item.
QLabel* amountLabel(const RecurringTransaction& item, QWidget* parent) {
    auto* label = makeLabel(recurringAmountText(item), parent, "amountText",
                            item.isIncome ? tones::incomeText : tones::expenseText, 16, 700);
    label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    return label;
}

// One recurring item: its badge, its lines, its amount and its menu.
class RecurringCard : public Card {
public:
    // The card is a snapshot: the accounts are read only while its lines are built, and the item
    // is copied for the menu. A later change shows only when refresh leads to a new card.
    RecurringCard(const RecurringTransaction& item, const std::vector<BankAccount>& banks,
                  std::function<void(RecurringAction, RecurringTransaction)> act, QWidget* parent)
        : Card(parent), item_(item), act_(std::move(act)) {
        setObjectName(QStringLiteral("recurringCard"));
        setRadius(16);
        // rebuildItems reads this property to find the card that had the keyboard. An item without
        // an id stores an empty string.
        setProperty("recurringId", item.id.value_or(QString()));
        auto* row = new QHBoxLayout(this);
        row->setContentsMargins(16, 14, 10, 14);
        row->setSpacing(14);
        // The icon tells income from expense, while the colours and the object name tell active
        // from suspended.
        const QString icon =
            item.isIncome ? QStringLiteral("trending_up") : QStringLiteral("repeat");
        auto* badge = item.isActive
                          ? new Badge(icon, tones::incomeBadge, tones::incomeText, 44, this)
                          : new Badge(icon, kGreyBadge, kGreyInk, 44, this);
        badge->setObjectName(item.isActive ? QStringLiteral("activeBadge")
                                           : QStringLiteral("suspendedBadge"));
        row->addWidget(badge, 0, Qt::AlignTop);

        auto* texts = new QVBoxLayout;
        texts->setSpacing(3);
        auto* title = makeLabel(item.title, this, "titleText", theme::onSurface, 15, 700);
        title->setWordWrap(true);
        texts->addWidget(title);
        texts->addWidget(
            makeLabel(recurringScheduleLine(item), this, "scheduleText", tones::mutedText, 12));
        // The line is left out when the item names no account. The last argument adds the bank's
        // name, which the next-run rows omit.
        if (const auto account = recurringAccountLine(banks, item.bankAccountId, true))
            texts->addWidget(makeLabel(*account, this, "accountText", tones::mutedText, 12));
        texts->addWidget(
            makeLabel(recurringRemainingLine(item), this, "remainingText", tones::mutedText, 12));
        if (const auto left = recurringRemainingAmountLine(item))
            texts->addWidget(
                makeLabel(*left, this, "remainingAmountText", tones::incomeText, 12, 600));
        // The texts take all the spare width, so the amount and the menu button stay at the right
        // edge.
        row->addLayout(texts, 1);

        auto* right = new QVBoxLayout;
        right->setSpacing(2);
        right->addWidget(amountLabel(item, this), 0, Qt::AlignRight);
        menuButton_ = new QToolButton(this);
        menuButton_->setObjectName(QStringLiteral("recurringMenuButton"));
        menuButton_->setProperty(theme::kVariantProperty, QStringLiteral("icon"));
        menuButton_->setIcon(icons::icon(QStringLiteral("more_vert"), theme::onSurfaceVariant));
        menuButton_->setIconSize(QSize(20, 20));
        menuButton_->setFixedSize(36, 36);
        menuButton_->setCursor(Qt::PointingHandCursor);
        menuButton_->setFocusPolicy(Qt::StrongFocus);
        menuButton_->setToolTip(QStringLiteral("Actions"));
        // The buttons look alike on every card, so the accessible name carries the item's title to
        // tell them apart.
        menuButton_->setAccessibleName(QStringLiteral("Actions pour ") + item.title);
        right->addWidget(menuButton_, 0, Qt::AlignRight);
        right->addStretch(1);
        row->addLayout(right);
        // Suspension shows on the card only through the badge, so it is spelled out here for
        // screen readers.
        setAccessibleName(item.title + QStringLiteral(", ") + recurringAmountText(item) +
                          (item.isActive ? QString() : QStringLiteral(", suspendu")));
        connect(menuButton_, &QToolButton::clicked, this, [this] { openMenu(); });
    }

    // Opens the menu under its button; the choice runs the card's action with its item.
    void openMenu() {
        // The menu is a child of the button: it is destroyed with the card if the list is rebuilt
        // while it is open, and otherwise deletes itself on closing. A new one is therefore made
        // at each click.
        auto* menu = new QMenu(menuButton_);
        menu->setObjectName(QStringLiteral("recurringMenu"));
        menu->setAttribute(Qt::WA_DeleteOnClose);
        for (const RecurringMenuEntry& entry : recurringMenu(item_)) {
            const bool destructive = entry.action == RecurringAction::Delete;
            QAction* action = menu->addAction(
                icons::icon(entry.icon, destructive ? theme::error : theme::onSurface),
                entry.label);
            // Indexed by the value of RecurringAction, so the names must stay in the order Run,
            // Toggle, Edit, Delete, and a new action needs its name at the matching place.
            static const char* const names[] = {"runRecurringAction", "toggleRecurringAction",
                                                "editRecurringAction", "deleteRecurringAction"};
            action->setObjectName(QString::fromLatin1(names[static_cast<int>(entry.action)]));
            // The card can be rebuilt while the menu is open: the action keeps its own copy.
            connect(action, &QAction::triggered, menu,
                    [act = act_, kind = entry.action, item = item_] { act(kind, item); });
        }
        // The menu's right edge is lined up with the button's. For a 160 px menu under the 36 px
        // button, x is 36 - 160 = -124 from the button's left, and y is the button's height.
        const QSize size = menu->sizeHint();
        menu->popup(menuButton_->mapToGlobal(
            QPoint(menuButton_->width() - size.width(), menuButton_->height())));
    }

private:
    RecurringTransaction item_;
    std::function<void(RecurringAction, RecurringTransaction)> act_;
    QToolButton* menuButton_;
};

// One of the next runs: no menu.
class UpcomingRow : public Card {
public:
    // Everything is read during construction and no copy of the item is kept, since the row offers
    // no action.
    UpcomingRow(const RecurringTransaction& item, const std::vector<BankAccount>& banks,
                QWidget* parent)
        : Card(parent) {
        setObjectName(QStringLiteral("upcomingRow"));
        setRadius(16);
        auto* row = new QHBoxLayout(this);
        row->setContentsMargins(16, 12, 18, 12);
        row->setSpacing(14);
        row->addWidget(
            new Badge(QStringLiteral("event"), tones::incomeBadge, tones::incomeText, 40, this), 0,
            Qt::AlignVCenter);
        auto* texts = new QVBoxLayout;
        texts->setSpacing(2);
        texts->addWidget(makeLabel(item.title, this, "titleText", theme::onSurface, 15, 700));
        texts->addWidget(
            makeLabel(formatDate(item.nextRun), this, "dateText", tones::mutedText, 12));
        if (const auto account = recurringAccountLine(banks, item.bankAccountId, false))
            texts->addWidget(makeLabel(*account, this, "accountText", tones::mutedText, 12));
        row->addLayout(texts, 1);
        row->addWidget(amountLabel(item, this), 0, Qt::AlignVCenter);
        setAccessibleName(item.title + QStringLiteral(", ") + formatDate(item.nextRun) +
                          QStringLiteral(", ") + recurringAmountText(item));
    }
};

// One tab of the tab bar: filled green with white text when chosen.
class TabChip : public QAbstractButton {
public:
    TabChip(QString icon, const QString& label, QWidget* parent)
        : QAbstractButton(parent), icon_(std::move(icon)) {
        setText(label);
        setAccessibleName(label);
        setCheckable(true);
        // Chips with the same parent form an exclusive group: checking one unchecks the other, and
        // a click on the checked one leaves it checked. That is why showTab only ever checks the
        // chosen chip.
        setAutoExclusive(true);
        setCursor(Qt::PointingHandCursor);
        setFocusPolicy(Qt::StrongFocus);
        // Asks Qt for a repaint when the pointer enters or leaves; without it the hover tint in
        // paintEvent could appear late or linger.
        setAttribute(Qt::WA_Hover);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    }
    QSize sizeHint() const override {
        // Measured in the same weight that paintEvent uses, as a lighter font would give too small
        // a width. The extra 64 px hold the icon and its gap (28) and leave 36 for the edges.
        QFont bold = font();
        bold.setWeight(QFont::DemiBold);
        return QSize(QFontMetrics(bold).horizontalAdvance(text()) + 64, 44);
    }
    // Narrower than a long label needs, so the bar can shrink with the window; paintEvent then
    // shortens the text.
    QSize minimumSizeHint() const override { return QSize(120, 44); }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const QRectF box = QRectF(rect()).adjusted(2, 2, -2, -2);
        QPainterPath path;
        path.addRoundedRect(box, 12, 12);
        // The chosen state comes before hover, so the green fill stays when the pointer is over
        // the chip.
        if (isChecked())
            p.fillPath(path, tones::positiveFill);
        else if (underMouse())
            p.fillPath(path, theme::withAlpha(theme::primary, 0.07));
        if (hasFocus()) {
            p.setPen(QPen(isChecked() ? theme::onPrimary : theme::primary, 1.5, Qt::DashLine));
            p.drawRoundedRect(box.adjusted(3, 3, -3, -3), 9, 9);
        }
        const QColor ink = isChecked() ? theme::onPrimary : theme::onSurfaceVariant;
        QFont font = this->font();
        font.setWeight(QFont::DemiBold);
        p.setFont(font);
        const QFontMetrics metrics(font);
        // Icon, gap and text are centred as one block, with the text limited to what the box
        // leaves. In a 120 px chip the box is 116 wide, so the text gets at most 72; the block is
        // then 72 + 28 = 100 wide, with 8 px free on each side.
        const int textWidth = std::min(metrics.horizontalAdvance(text()), int(box.width()) - 44);
        const qreal left = box.center().x() - (textWidth + 28) / 2.0;
        icons::paint(p, QRectF(left, box.center().y() - 10, 20, 20), icon_, ink);
        p.setPen(ink);
        p.drawText(QRectF(left + 28, box.top(), textWidth + 2, box.height()),
                   Qt::AlignVCenter | Qt::AlignLeft,
                   metrics.elidedText(text(), Qt::ElideRight, textWidth + 2));
    }

private:
    QString icon_;
};

}  // namespace

// "Total des prélèvements": this calendar month's recurring debits.
class RecurringPage::TotalCard : public Card {
public:
    explicit TotalCard(QWidget* parent) : Card(parent) {
        setObjectName(QStringLiteral("recurringTotalCard"));
        setRadius(18);
        auto* row = new QHBoxLayout(this);
        row->setContentsMargins(20, 18, 22, 18);
        row->setSpacing(14);
        row->addWidget(
            new Badge(QStringLiteral("euro"), tones::incomeBadge, tones::incomeText, 48, this));
        auto* texts = new QVBoxLayout;
        texts->setSpacing(2);
        texts->addWidget(makeLabel(QStringLiteral("Total des prélèvements"), this, "totalTitle",
                                   theme::onSurface, 16, 700));
        // The month and the amount start empty; the page's constructor ends with a refresh that
        // fills them in through setFigures.
        month_ = makeLabel(QString(), this, "totalMonth", tones::mutedText, 12);
        texts->addWidget(month_);
        row->addLayout(texts, 1);
        total_ = makeLabel(QString(), this, "totalAmount", tones::incomeText, 26, 700);
        row->addWidget(total_);
    }
    void setFigures(const QString& monthLabel, Money total) {
        const QString month = QStringLiteral("Prévision pour ") + monthLabel;
        // refresh calls this on every change of the state, so a label is touched only when its
        // text really differs.
        if (month_->text() != month) month_->setText(month);
        const QString money = moneyStatic(total);
        if (total_->text() != money) total_->setText(money);
    }

private:
    QLabel* month_;
    QLabel* total_;
};

// The two tabs: the bar, the heading with "Ajouter" on the first, and the content, which
// cross-fades when the tab changes.
class RecurringPage::Tabs : public QWidget {
public:
    // onTab must hold a function, because the chips call it without a test, whereas onAdd may be
    // empty. The two pages have to be added with addPage before showTab is called.
    Tabs(std::function<void()> onAdd, std::function<void(int)> onTab, QWidget* parent)
        : QWidget(parent), onTab_(std::move(onTab)) {
        setObjectName(QStringLiteral("recurringTabs"));
        auto* column = new QVBoxLayout(this);
        column->setContentsMargins(0, 0, 0, 0);
        column->setSpacing(14);

        auto* bar = new Card(this);
        bar->setRadius(16);
        auto* barLayout = new QHBoxLayout(bar);
        barLayout->setContentsMargins(6, 6, 6, 6);
        barLayout->setSpacing(6);
        chips_[0] =
            new TabChip(QStringLiteral("repeat"), QStringLiteral("Prélèvements récurrents"), bar);
        chips_[1] = new TabChip(QStringLiteral("calendar_month"),
                                QStringLiteral("Prochains prélèvements"), bar);
        chips_[0]->setObjectName(QStringLiteral("recurringListTab"));
        chips_[1]->setObjectName(QStringLiteral("upcomingTab"));
        for (int i = 0; i < 2; ++i) {
            barLayout->addWidget(chips_[i]);
            // A click only reports its index. The page's setTabIndex stores it and calls showTab,
            // which makes the switch, so the stored index and the tab on screen stay in step.
            connect(chips_[i], &QAbstractButton::clicked, this, [this, i] { onTab_(i); });
        }
        column->addWidget(bar);

        auto* headingRow = new QHBoxLayout;
        heading_ = makeLabel(QString(), this, "tabHeading", theme::onSurface, 20, 700);
        headingRow->addWidget(heading_, 1);
        add_ = new QToolButton(this);
        add_->setObjectName(QStringLiteral("addRecurringButton"));
        add_->setText(QStringLiteral("Ajouter"));
        add_->setIcon(icons::icon(QStringLiteral("add"), theme::primary));
        add_->setIconSize(QSize(20, 20));
        add_->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
        add_->setCursor(Qt::PointingHandCursor);
        add_->setAutoRaise(true);
        add_->setStyleSheet(
            QStringLiteral("QToolButton { color: %1; font-weight: 600; padding: 6px 12px; "
                           "border-radius: 16px; }"
                           "QToolButton:hover, QToolButton:focus { background: %2; }")
                .arg(theme::primary.name(),
                     theme::withAlpha(theme::primary, 0.08).name(QColor::HexArgb)));
        connect(add_, &QToolButton::clicked, this, [onAdd = std::move(onAdd)] {
            if (onAdd) onAdd();
        });
        headingRow->addWidget(add_);
        column->addLayout(headingRow);

        pages_ = new QStackedWidget(this);
        pages_->setObjectName(QStringLiteral("recurringTabPages"));
        column->addWidget(pages_);
    }

    // The order of the calls sets the index: the first page added belongs to chip 0, the second to
    // chip 1. The stack becomes the page's parent and so its owner.
    QWidget* addPage(QWidget* page) {
        pages_->addWidget(page);
        return page;
    }

    void showTab(int index, bool animate) {
        // setChecked does not emit clicked, so this cannot call onTab_ again and loop back here.
        chips_[index]->setChecked(true);
        heading_->setText(chips_[index]->text());
        add_->setVisible(index == 0);
        // The chip, the heading and the button are already set at this point, so a call for the
        // page already on top still brings them up to date, as the first call from the constructor
        // needs.
        if (pages_->currentIndex() == index) return;
        // The fade takes a picture of the leaving page, so it has to start before setCurrentIndex
        // hides that page. A stack that is not on screen changes without it.
        if (animate && pages_->isVisible()) fadeFrom(pages_->currentWidget());
        // The stack is as tall as the page shown, not as the tallest of the two.
        for (int i = 0; i < pages_->count(); ++i)
            pages_->widget(i)->setSizePolicy(
                QSizePolicy::Preferred, i == index ? QSizePolicy::Preferred : QSizePolicy::Ignored);
        pages_->setCurrentIndex(index);
        // The size policies have just changed, so the surrounding layout is told to ask the stack
        // for its height again.
        pages_->updateGeometry();
    }

    QStackedWidget* pages() const { return pages_; }

private:
    // The page that leaves is painted over the one that comes and fades out in 180 ms.
    void fadeFrom(QWidget* leaving) {
        if (!leaving) return;
        // A second change within the 180 ms removes the earlier cover at once, so two of them do
        // not fade on top of each other.
        if (cover_) cover_->deleteLater();
        // The cover is a child of the stack but is not added as a page, so it shifts no index and
        // does not count in showTab's loop.
        cover_ = new QLabel(pages_);
        cover_->setObjectName(QStringLiteral("tabFade"));
        // Clicks made during the fade go through to the page underneath.
        cover_->setAttribute(Qt::WA_TransparentForMouseEvents);
        cover_->setPixmap(leaving->grab());
        cover_->setGeometry(leaving->geometry());
        // The widget takes ownership of the effect, and the animation is a child of the cover, so
        // deleting the cover cleans up all three.
        auto* opacity = new QGraphicsOpacityEffect(cover_);
        cover_->setGraphicsEffect(opacity);
        auto* fade = new QPropertyAnimation(opacity, "opacity", cover_);
        fade->setDuration(180);
        fade->setStartValue(1.0);
        fade->setEndValue(0.0);
        // The handler keeps its own pointer to this cover, because cover_ may refer to a newer one
        // by the time the animation ends.
        QPointer<QLabel> cover = cover_;
        connect(fade, &QPropertyAnimation::finished, this, [cover] {
            if (cover) cover->deleteLater();
        });
        // A child created after its parent has been shown stays hidden until show is called.
        cover_->show();
        cover_->raise();
        fade->start();
    }

    std::function<void(int)> onTab_;
    std::array<TabChip*, 2> chips_{};
    QLabel* heading_;
    QToolButton* add_;
    QStackedWidget* pages_;
    QPointer<QLabel> cover_;
};

RecurringPage::RecurringPage(HomePageState& state, RecurringOperations& operations, QWidget* parent)
    : QWidget(parent), state_(&state), operations_(&operations) {
    setObjectName(QStringLiteral("recurringPage"));
    auto* scroll = new QScrollArea(this);
    scroll->setObjectName(QStringLiteral("recurringScroll"));
    scroll->setFrameShape(QFrame::NoFrame);
    // The body follows the width of the view, so with the horizontal bar off the content is laid
    // out again in a narrow window and scrolls only vertically.
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setStyleSheet(QStringLiteral(
        "QScrollArea, QScrollArea > QWidget > QWidget { background: transparent; }"));
    auto* body = new QWidget(scroll);
    auto* outer = new QHBoxLayout(body);
    outer->setContentsMargins(20, 8, 20, 24);
    auto* columnBox = new QWidget(body);
    // The column stops growing at 880 px and the two stretches share what is left. In a 1220 px
    // view, 1180 remain inside the margins, so about 150 px stay free on each side; in a narrow
    // view the 100 to 1 factors give the column nearly everything.
    columnBox->setMaximumWidth(880);
    auto* column = new QVBoxLayout(columnBox);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(18);
    outer->addStretch(1);
    outer->addWidget(columnBox, 100);
    outer->addStretch(1);

    total_ = new TotalCard(columnBox);
    column->addWidget(total_);

    tabs_ = new Tabs(
        [this] {
            // Without an argument the sheet opens on a new item. The coroutine starts at once, and
            // dropping the local Task does not cancel it, so the sheet goes on after this handler
            // returns.
            if (operations_) QCoro::Task<> sheet = operations_->showRecurringSheet();
        },
        [this](int index) { setTabIndex(index); }, columnBox);
    // Created without a parent, since the stack adopts it in addPage.
    auto* items = new QWidget;
    items->setObjectName(QStringLiteral("recurringSection"));
    itemsLayout_ = new QVBoxLayout(items);
    itemsLayout_->setContentsMargins(0, 0, 0, 0);
    itemsLayout_->setSpacing(10);
    tabs_->addPage(items);
    auto* upcoming = new QWidget;
    upcoming->setObjectName(QStringLiteral("upcomingSection"));
    upcomingLayout_ = new QVBoxLayout(upcoming);
    upcomingLayout_->setContentsMargins(0, 0, 0, 0);
    upcomingLayout_->setSpacing(10);
    tabs_->addPage(upcoming);
    column->addWidget(tabs_);
    column->addStretch(1);

    scroll->setWidget(body);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(scroll);

    // Comes after both addPage calls, because showTab works on the pages by index. No fade is
    // asked for, as there is no earlier tab to leave.
    tabs_->showTab(tabIndex_, false);
    connect(&state, &HomePageState::changed, this, &RecurringPage::refresh);
    // The signal reports later changes only, so what the state already holds is shown by this
    // direct call.
    refresh();
}

RecurringPage::~RecurringPage() = default;

void RecurringPage::setTabIndex(int index) {
    // Values out of range are brought to the nearest tab: -3 gives 0 and 5 gives 1. showTab uses
    // the index on the chips without a check and relies on this.
    index = qBound(0, index, 1);
    // Compared before tabIndex_ is overwritten, so choosing the current tab again causes no fade.
    const bool changed = index != tabIndex_;
    tabIndex_ = index;
    tabs_->showTab(index, changed);
}

void RecurringPage::refresh() {
    if (!state_) return;
    const QDate today = state_->now().date();
    // The label is made from the first day of the current month, whatever today's day is.
    total_->setFigures(monthLabel(QDate(today.year(), today.month(), 1)),
                       state_->currentMonthRecurringForecast());
    // The state changes on every keystroke of the month page's search: the lists are built again
    // only when what they show has changed.
    if (built_ && state_->recurring() == shownItems_ && state_->banks() == shownBanks_ &&
        today == shownToday_)
        return;
    // Makes the first call build the lists whatever the copies hold; from then on the comparison
    // above decides.
    built_ = true;
    // The copies are taken before the rebuilds, which read them and not the state. The day is kept
    // too, because a run that was upcoming yesterday may be past today even though no item has
    // changed.
    shownItems_ = state_->recurring();
    shownBanks_ = state_->banks();
    shownToday_ = today;
    rebuildItems();
    rebuildUpcoming();
}

namespace {
void clearLayout(QVBoxLayout* layout) {
    // Taking an item moves the others up, so index 0 is taken until nothing is left. The layout
    // item belongs to the caller after takeAt and is deleted here; a stretch has no widget to
    // remove.
    while (QLayoutItem* item = layout->takeAt(0)) {
        if (QWidget* widget = item->widget()) {
            // deleteLater leaves the widget alive until control returns to the event loop, so it
            // is hidden now to keep old cards from showing among the new ones.
            widget->hide();
            widget->deleteLater();  // a card's menu may be the sender of the action that led here
        }
        delete item;
    }
}
}  // namespace

void RecurringPage::rebuildItems() {
    QWidget* owner = itemsLayout_->parentWidget();
    // The cards are made again: the keyboard stays on the card it was on (or the one that took
    // its place when it was deleted).
    // That card is the one holding the focus, or the one whose menu was last used (the menu
    // closes before the reload that leads here, and focus may not be back on its button yet).
    int focusedRow = -1;
    QString focusedId;
    QWidget* focused = QApplication::focusWidget();
    // Read and cleared in one step, so the menu choice counts for one rebuild only and a later one
    // does not pull the keyboard back to that card.
    const std::optional<QString> used = std::exchange(menuUsedOn_, std::nullopt);
    for (int i = 0; i < itemsLayout_->count(); ++i) {
        QWidget* card = itemsLayout_->itemAt(i)->widget();
        // The stretch at the end of the list is a layout item without a widget.
        if (!card) continue;
        const QString id = card->property("recurringId").toString();
        if ((focused && (card == focused || card->isAncestorOf(focused))) ||
            (used && *used == id)) {
            focusedRow = i;
            focusedId = id;
        }
    }
    // The old cards go only after the search above, since hiding the one with the focus would move
    // the focus away and lose the row.
    clearLayout(itemsLayout_);
    if (shownItems_.empty()) {
        itemsLayout_->addWidget(
            emptyBox(QStringLiteral("Aucun prélèvement récurrent."), "emptyRecurring", owner));
        return;
    }
    // The callback is copied into each card and each menu action, so it checks through a QPointer
    // that the page still exists.
    QPointer<RecurringPage> self(this);
    auto act = [self](RecurringAction action, RecurringTransaction item) {
        if (!self) return;
        // Noted before the operation starts, because the reload that follows leads back to
        // rebuildItems, which uses it to find the card.
        self->menuUsedOn_ = item.id;
        RecurringOperations* operations = self->operations_;
        if (!operations) return;
        switch (action) {
            case RecurringAction::Run: {
                // The coroutine takes its item by value and reports its own failures, so the task
                // can be dropped here while the request is still running.
                QCoro::Task<> running = operations->createRecurringNow(std::move(item));
                break;
            }
            case RecurringAction::Toggle: {
                QCoro::Task<> toggling = operations->toggleRecurring(std::move(item));
                break;
            }
            case RecurringAction::Edit: {
                // The item fills the optional argument, so the sheet opens on it rather than on a
                // new one.
                QCoro::Task<> sheet = operations->showRecurringSheet(std::move(item));
                break;
            }
            case RecurringAction::Delete: {
                // No question is asked here: deleteRecurring waits for the confirmation itself
                // before it sends anything.
                QCoro::Task<> deleting = operations->deleteRecurring(std::move(item));
                break;
            }
        }
    };
    QWidget* focusTarget = nullptr;
    int row = 0;
    for (const RecurringTransaction& item : shownItems_) {
        auto* card = new RecurringCard(item, shownBanks_, act, owner);
        itemsLayout_->addWidget(card);
        // The card with the same id wins wherever it now stands; until it is found, the first card
        // at or after the old row is held as a stand-by. With row 2 remembered in a, b, c, d,
        // deleting c puts the focus on d, now in row 2. If c has only moved to row 3, the card in
        // row 2 is taken first and then replaced by c.
        if (focusedRow >= 0 &&
            (item.id.value_or(QString()) == focusedId || (!focusTarget && row >= focusedRow)))
            focusTarget = card->findChild<QToolButton*>(QStringLiteral("recurringMenuButton"));
        ++row;
    }
    // Keeps the cards together at the top when the section is taller than they are.
    itemsLayout_->addStretch(1);
    // The cards fill the layout from index 0 with the stretch behind them, so size - 1 is the last
    // card. If c is deleted from a, b, c, the remembered row 2 no longer exists and the focus goes
    // to b, at index 1.
    if (focusedRow >= 0 && !focusTarget &&
        !shownItems_.empty())  // the last card went: the one before it
        focusTarget = itemsLayout_->itemAt(static_cast<int>(shownItems_.size()) - 1)
                          ->widget()
                          ->findChild<QToolButton*>(QStringLiteral("recurringMenuButton"));
    // The target stays null when no old card had the focus or a used menu, so a rebuild in the
    // background does not take the keyboard from another widget.
    if (focusTarget) focusTarget->setFocus(Qt::OtherFocusReason);
}

void RecurringPage::rebuildUpcoming() {
    clearLayout(upcomingLayout_);
    QWidget* owner = upcomingLayout_->parentWidget();
    // Works on the copies that refresh has just stored, so both tabs always describe the same
    // items and the same day. The result is already sorted and holds five items at most.
    const std::vector<RecurringTransaction> next = upcomingRecurring(shownItems_, shownToday_);
    if (next.empty()) {
        upcomingLayout_->addWidget(emptyBox(
            QStringLiteral("Aucun prélèvement prévu prochainement."), "emptyUpcoming", owner));
        return;
    }
    for (const RecurringTransaction& item : next)
        upcomingLayout_->addWidget(new UpcomingRow(item, shownBanks_, owner));
    // Holds the rows at the top of the section; the empty box above returns earlier and goes
    // without it.
    upcomingLayout_->addStretch(1);
}

}  // namespace mivelo
