// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/budget/month_page.h"

#include "app/api/formatting.h"
#include "app/budget/budget_card.h"
#include "app/budget/category_chart.h"
#include "app/budget/custom_categories.h"
#include "app/budget/history_view.h"
#include "app/budget/home_page_state.h"
#include "app/budget/month_figures.h"
#include "app/budget/transaction_list_view.h"
#include "app/budget/trend_chart.h"
#include "app/ui/card.h"
#include "app/ui/drop_down.h"
#include "app/ui/icon_label.h"
#include "app/ui/icons.h"
#include "app/ui/month_selector.h"
#include "app/ui/progress_circle.h"
#include "app/ui/theme.h"
#include "app/ui/transaction_card.h"

#include <QAction>
#include <QBoxLayout>
#include <QComboBox>
#include <QHash>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QResizeEvent>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalBlocker>
#include <QToolButton>

namespace mivelo {

namespace {

// These two texts are filter values as well as captions: resetFilters() hands them to the state as
// they stand, and sync() looks the state's filter up among the drop-down entries by exact text.
// Rewording one here without the same change in what the state compares with would turn the
// neutral choice into a filter on an ordinary name.
const QString kAllTypes = QStringLiteral("Tous");
const QString kAllCategories = QStringLiteral("Toutes");

// Below this width the two analysis panels are stacked.
constexpr int kSideBySideWidth = 720;

const QColor kForecastTint{0xFF, 0xF4, 0xE5};
const QColor kForecastBorder{0xFF, 0xE0, 0xB2};
const QColor kForecastIcon{0xF5, 0x7C, 0x00};
const QColor kForecastTotal{0xE6, 0x51, 0x00};

QLabel* makeLabel(const QString& text, QWidget* parent, const char* name = nullptr) {
    auto* label = new QLabel(text, parent);
    // Qt's default format guesses, and renders a text that looks like HTML as rich text. Plain
    // text shows the characters as they are, whatever the string holds.
    label->setTextFormat(Qt::PlainText);
    if (name) label->setObjectName(QString::fromLatin1(name));
    return label;
}

// Colour, size in pixels (0 keeps the page's size) and weight of a label, in its own style sheet.
void styleLabel(QLabel* label, const QColor& colour, int pixelSize = 0, int weight = 0) {
    // HexArgb writes the alpha channel, which the default form of name() drops. The translucent
    // white of the balance card, alpha 200, comes out as #c8ffffff; without the alpha it would be
    // plain white.
    QString css = QStringLiteral("color: %1;").arg(colour.name(QColor::HexArgb));
    if (pixelSize > 0) css += QStringLiteral(" font-size: %1px;").arg(pixelSize);
    if (weight > 0) css += QStringLiteral(" font-weight: %1;").arg(weight);
    // This replaces the label's whole sheet, so a second call does not add to the first: a size or
    // weight left at 0 the second time is gone from the label.
    label->setStyleSheet(css);
}

// Sets the text only when it differs, so that an unchanged label costs no relayout.
void setTextIfChanged(QLabel* label, const QString& text) {
    if (label->text() != text) label->setText(text);
}

// A white rounded panel of the analysis section: a title, then its chart.
class ChartPanel : public Card {
public:
    ChartPanel(const QString& title, QWidget* chart, QWidget* parent) : Card(parent) {
        setRadius(16);
        setContentsMargins(0, 0, 0, 0);
        setFixedHeight(250);
        // An ignored width makes the layout disregard the hinted one. With the equal stretch given
        // to both panels, they split a shared row in halves whatever the charts inside would
        // prefer.
        setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
        auto* layout = new QVBoxLayout(this);
        layout->setContentsMargins(16, 16, 16, 16);
        layout->setSpacing(8);
        auto* heading = makeLabel(title, this, "panelTitle");
        styleLabel(heading, theme::onSurface, 15, 600);
        layout->addWidget(heading);
        // The chart arrives without a parent. Adding it to this layout makes it a child of the
        // panel, which deletes it from then on, and the stretch of 1 gives it the height left
        // under the heading.
        layout->addWidget(chart, 1);
    }
    QSize sizeHint() const override { return {320, 250}; }
    QSize minimumSizeHint() const override { return {160, 250}; }
};

}  // namespace

// ---------------------------------------------------------------------------------------------------

// The balance at the end of the month on a green card (red below zero), with the carried balance
// when there is one and the balance of every transaction.
class MonthPage::BalanceCard : public QWidget {
public:
    explicit BalanceCard(QWidget* parent) : QWidget(parent) {
        setObjectName(QStringLiteral("balanceCard"));
        auto* layout = new QVBoxLayout(this);
        layout->setContentsMargins(22, 18, 22, 18);
        layout->setSpacing(2);
        const QColor soft(255, 255, 255, 200);
        auto* caption = makeLabel(QStringLiteral("Solde du mois"), this, "balanceCaption");
        styleLabel(caption, soft, 14, 500);
        balance_ = makeLabel(QString(), this, "monthlyBalanceLabel");
        styleLabel(balance_, Qt::white, 32, 700);
        month_ = makeLabel(QString(), this, "balanceMonthLabel");
        styleLabel(month_, soft, 13);
        carried_ = makeLabel(QString(), this, "carriedBalanceLabel");
        styleLabel(carried_, Qt::white, 14);
        total_ = makeLabel(QString(), this, "totalBalanceLabel");
        styleLabel(total_, Qt::white, 14);
        layout->addWidget(caption);
        layout->addWidget(balance_);
        layout->addWidget(month_);
        layout->addSpacing(8);
        layout->addWidget(carried_);
        layout->addWidget(total_);
    }

    // The monthly balance alone picks the fill: a month at +50 is green even when the overall
    // balance under it is negative. The fill is painted by this widget and not by a child, so a
    // new colour needs its own update(); the labels repaint themselves when their text changes.
    void setFigures(Money monthly, Money carried, Money total, const QString& monthLabel) {
        // A month that comes out even is green.
        const QColor fill = monthly >= Money() ? tones::positiveFill : tones::negativeFill;
        if (fill != fill_) {
            fill_ = fill;
            update();
        }
        setTextIfChanged(balance_, formatMoney(monthly));
        setTextIfChanged(month_, monthLabel);
        setTextIfChanged(carried_, QStringLiteral("Solde reporté : ") + formatMoney(carried));
        // A hidden label takes no room in the layout, so the overall balance moves up when nothing
        // is carried over. A negative carried balance is still shown, since the test is for zero
        // and not for the sign.
        carried_->setVisible(carried != Money());
        setTextIfChanged(total_, QStringLiteral("Solde global : ") + formatMoney(total));
    }

protected:
    // The order of painting matters: the fill goes down first and the wallet over it, clipped to
    // the rounded shape so that it cannot spill past the corners. The labels are child widgets and
    // are drawn on top of both.
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QPainterPath card;
        card.addRoundedRect(QRectF(rect()), theme::cardRadius, theme::cardRadius);
        painter.fillPath(card, fill_);
        // A large, faint wallet at the right: it gives the card its purpose at a glance.
        painter.setClipPath(card);
        // The wallet takes 80% of the card's height, up to 110 pixels. A card 120 high gets a side
        // of 96 with 12 pixels above and below; one 150 high would get 120 and is held at 110. The
        // right edge stays 18 pixels inside the card.
        const qreal side = qMin<qreal>(110, height() * 0.8);
        icons::paint(painter, QRectF(width() - side - 18, (height() - side) / 2, side, side),
                     QStringLiteral("account_balance_wallet"), QColor(255, 255, 255, 36));
    }

private:
    // The same colour setFigures() picks for a balance of zero, so a card painted before its first
    // figures is green.
    QColor fill_ = tones::positiveFill;
    QLabel* balance_;
    QLabel* month_;
    QLabel* carried_;
    QLabel* total_;
};

// ---------------------------------------------------------------------------------------------------

// The month's recurring debits, on an orange-tinted card.
class MonthPage::ForecastCard : public QFrame {
public:
    explicit ForecastCard(QWidget* parent) : QFrame(parent) {
        setObjectName(QStringLiteral("forecastCard"));
        // The rule is tied to the object name set just above, and the two must stay the same.
        // QLabel derives from QFrame and a sheet reaches down to child widgets, so a bare QFrame
        // selector would put the border and the tint on the labels of the card too.
        setStyleSheet(QStringLiteral("QFrame#forecastCard { background: %1; border: 1px solid %2; "
                                     "border-radius: 16px; }")
                          .arg(kForecastTint.name(), kForecastBorder.name()));
        auto* row = new QHBoxLayout(this);
        row->setContentsMargins(16, 14, 18, 14);
        row->setSpacing(14);
        row->addWidget(new IconLabel(QStringLiteral("event_note"), 28, kForecastIcon, this), 0,
                       Qt::AlignVCenter);
        auto* texts = new QVBoxLayout;
        texts->setSpacing(2);
        auto* title =
            makeLabel(QStringLiteral("Prévisionnel des prélèvements"), this, "forecastTitle");
        title->setWordWrap(true);
        styleLabel(title, theme::onSurface, 15, 700);
        month_ = makeLabel(QString(), this, "forecastMonthLabel");
        styleLabel(month_, tones::mutedText, 12);
        texts->addWidget(title);
        texts->addWidget(month_);
        row->addLayout(texts, 1);
        total_ = makeLabel(QString(), this, "forecastTotalLabel");
        styleLabel(total_, kForecastTotal, 17, 700);
        row->addWidget(total_, 0, Qt::AlignVCenter | Qt::AlignRight);
    }

    void setFigures(const QString& monthLabel, Money total) {
        setTextIfChanged(month_, monthLabel);
        setTextIfChanged(total_, moneyStatic(total));
    }

private:
    QLabel* month_;
    QLabel* total_;
};

// ---------------------------------------------------------------------------------------------------

// One of the month's two totals: the icon in the card's colour, the caption, the amount.
class MonthPage::InfoCard : public Card {
public:
    InfoCard(const QString& caption, const QString& icon, const QColor& colour, QWidget* parent)
        : Card(parent) {
        setRadius(16);
        setContentsMargins(0, 0, 0, 0);
        setSizePolicy(QSizePolicy::Ignored,
                      QSizePolicy::Preferred);  // the two cards share the row equally
        auto* row = new QHBoxLayout(this);
        row->setContentsMargins(14, 14, 14, 14);
        row->setSpacing(12);
        auto* badge = new QLabel(this);
        badge->setFixedSize(40, 40);
        // A radius of 20 is half the badge's 40-pixel side, which turns the square into a disc;
        // change the two together. The tint is the card's colour at 12% opacity, so HexArgb is
        // needed here to keep the alpha.
        badge->setStyleSheet(QStringLiteral("background: %1; border-radius: 20px;")
                                 .arg(theme::withAlpha(colour, 0.12).name(QColor::HexArgb)));
        auto* badgeLayout = new QHBoxLayout(badge);
        badgeLayout->setContentsMargins(0, 0, 0, 0);
        badgeLayout->addWidget(new IconLabel(icon, 22, colour, badge), 0, Qt::AlignCenter);
        row->addWidget(badge, 0, Qt::AlignVCenter);
        auto* texts = new QVBoxLayout;
        texts->setSpacing(2);
        auto* captionLabel = makeLabel(caption, this, "infoCaption");
        styleLabel(captionLabel, tones::mutedText, 13);
        amount_ = makeLabel(QString(), this, "infoAmount");
        styleLabel(amount_, theme::onSurface, 17, 700);
        texts->addWidget(captionLabel);
        texts->addWidget(amount_);
        row->addLayout(texts, 1);
    }
    QSize minimumSizeHint() const override { return {120, Card::minimumSizeHint().height()}; }

    void setAmount(Money amount) { setTextIfChanged(amount_, formatMoney(amount)); }

private:
    QLabel* amount_;
};

// ---------------------------------------------------------------------------------------------------

// "Analyse": the month's expenses by category and the six-month bars, side by side on a wide page
// and one above the other on a narrow one.
class MonthPage::AnalyticsSection : public QWidget {
public:
    explicit AnalyticsSection(QWidget* parent) : QWidget(parent) {
        setObjectName(QStringLiteral("analyticsSection"));
        auto* layout = new QVBoxLayout(this);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->setSpacing(10);
        auto* title = makeLabel(QStringLiteral("Analyse"), this, "analyticsTitle");
        styleLabel(title, theme::onSurface, 19, 700);
        layout->addWidget(title);
        categories_ = new CategoryChart;
        bars_ = new MonthBars;
        auto* first = new ChartPanel(QStringLiteral("Dépenses par catégorie"), categories_, this);
        first->setObjectName(QStringLiteral("categoryPanel"));
        auto* second = new ChartPanel(QStringLiteral("6 derniers mois"), bars_, this);
        second->setObjectName(QStringLiteral("trendPanel"));
        // The panels start stacked, and resizeEvent() settles the direction once the section has a
        // width.
        panels_ = new QBoxLayout(QBoxLayout::TopToBottom);
        panels_->setSpacing(12);
        panels_->addWidget(first, 1);
        panels_->addWidget(second, 1);
        layout->addLayout(panels_);
    }

    // Takes the budgets by value, so the caller can move its hash in. They are passed on at each
    // call without a comparison here, while the totals and the months are compared with what the
    // charts themselves hold; the section keeps no copy of its own that could drift from them.
    void setData(const CategoryTotals& totals, const std::vector<MonthSummary>& months,
                 QHash<QString, Money> budgets) {
        // The charts rebuild their legend and repaint: only when their figures moved.
        categories_->setBudgets(std::move(budgets));
        if (totals != categories_->totals()) categories_->setTotals(totals);
        if (months != bars_->months()) bars_->setMonths(months);
    }

protected:
    // The section's own width decides, not the window's: at 719 pixels the panels are stacked, at
    // 720 they stand side by side. As both panels have a fixed height of 250, crossing the limit
    // changes their area from 250 + 12 + 250 = 512 pixels high to 250, and moves what follows on
    // the page.
    void resizeEvent(QResizeEvent* event) override {
        QWidget::resizeEvent(event);
        const auto direction =
            width() >= kSideBySideWidth ? QBoxLayout::LeftToRight : QBoxLayout::TopToBottom;
        if (panels_->direction() != direction) panels_->setDirection(direction);
    }

private:
    CategoryChart* categories_;
    MonthBars* bars_;
    QBoxLayout* panels_;
};

// ---------------------------------------------------------------------------------------------------

// The search field, the "Type" and "Catégorie" drop-downs, « Rechercher dans tout l’historique »
// and "Réinitialiser les filtres".
class MonthPage::TransactionToolbar : public QWidget {
public:
    // What the toolbar reports, so that it needs no knowledge of the home state. The five
    // functions are called without a test for emptiness, and calling an empty std::function
    // throws, so the caller must set them all. The search gets the field's text untrimmed, at each
    // change.
    struct Actions {
        std::function<void(const QString&)> search, type, category;
        std::function<void()> reset, history;
    };

    TransactionToolbar(Actions actions, QWidget* parent)
        : QWidget(parent), actions_(std::move(actions)) {
        setObjectName(QStringLiteral("transactionToolbar"));
        auto* layout = new QVBoxLayout(this);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->setSpacing(10);

        search_ = new QLineEdit(this);
        search_->setObjectName(QStringLiteral("searchField"));
        search_->setPlaceholderText(QStringLiteral("Rechercher une transaction"));
        search_->setAccessibleName(QStringLiteral("Rechercher une transaction"));
        search_->addAction(icons::icon(QStringLiteral("search"), theme::onSurfaceVariant),
                           QLineEdit::LeadingPosition);
        clear_ = search_->addAction(icons::icon(QStringLiteral("close"), theme::onSurfaceVariant),
                                    QLineEdit::TrailingPosition);
        clear_->setObjectName(QStringLiteral("clearSearchAction"));
        clear_->setToolTip(QStringLiteral("Effacer la recherche"));
        // The field starts empty, so there is nothing to clear. Afterwards the textChanged handler
        // keeps this in step with the field, and sync() does so when it writes the text with
        // signals blocked.
        clear_->setVisible(false);
        layout->addWidget(search_);

        auto* row = new QHBoxLayout;
        row->setSpacing(8);
        type_ = addDropDown(row, QStringLiteral("Type"), "typeFilter");
        // The entries are the filter's values, not just captions: textActivated passes the chosen
        // text on, and sync() finds the state's filter again by that same text.
        type_->addItems({kAllTypes, QStringLiteral("Revenus"), QStringLiteral("Dépenses")});
        category_ = addDropDown(row, QStringLiteral("Catégorie"), "categoryFilter");
        layout->addLayout(row);

        auto* links = new QHBoxLayout;
        links->setSpacing(8);
        auto* history =
            new QPushButton(icons::icon(QStringLiteral("manage_search"), theme::primary),
                            QStringLiteral("Rechercher dans tout l’historique"), this);
        history->setObjectName(QStringLiteral("historySearchButton"));
        theme::setButtonVariant(history, theme::ButtonVariant::Text);
        history->setCursor(Qt::PointingHandCursor);
        history->setToolTip(QStringLiteral("Ctrl+F"));
        links->addWidget(history, 0, Qt::AlignLeft);
        links->addStretch(1);
        auto* reset = new QPushButton(QStringLiteral("Réinitialiser les filtres"), this);
        reset->setObjectName(QStringLiteral("resetFiltersButton"));
        theme::setButtonVariant(reset, theme::ButtonVariant::Text);
        reset->setCursor(Qt::PointingHandCursor);
        links->addWidget(reset, 0, Qt::AlignRight);
        layout->addLayout(links);

        // Clearing the field emits textChanged, and the handler below then hides the button and
        // reports the empty search. That is why the action does not call the search callback
        // itself.
        connect(clear_, &QAction::triggered, search_, &QLineEdit::clear);
        connect(search_, &QLineEdit::textChanged, this, [this](const QString& text) {
            clear_->setVisible(!text.isEmpty());
            actions_.search(text);
        });
        // textActivated is emitted for a choice made by the user, not when code sets the index. A
        // value that sync() writes into the box is therefore not reported back as a new choice.
        connect(type_, &QComboBox::textActivated, this, [this](const QString& text) {
            if (!text.isEmpty()) actions_.type(text);
        });
        connect(category_, &QComboBox::textActivated, this, [this](const QString& text) {
            if (!text.isEmpty()) actions_.category(text);
        });
        connect(reset, &QPushButton::clicked, this, [this] { actions_.reset(); });
        connect(history, &QPushButton::clicked, this, [this] { actions_.history(); });
    }

    QLineEdit* searchField() const { return search_; }

    // Shows the state's values; never touches the field while it already holds the search.
    void sync(const QString& search, const QString& type, const QString& category,
              const QStringList& categories) {
        // The comparison uses the trimmed text, so that a space just typed survives. With "loyer "
        // in the field and "loyer" in the state the two count as equal and nothing is written;
        // calling setText() there would remove the space and move the cursor while the user is
        // typing.
        if (search_->text().trimmed() != search) {
            // Without the blocker, setText() would emit textChanged and send the state its own
            // search back. It silences the handler that shows the clear button as well, hence the
            // explicit setVisible() below.
            const QSignalBlocker quiet(search_);
            search_->setText(search);
            clear_->setVisible(!search.isEmpty());
        }
        QStringList entries{kAllCategories};
        entries += categories;
        // A filter on a category that has since gone stays visible, so the user sees why the list is short.
        if (!entries.contains(category)) entries.append(category);
        const QSignalBlocker quietCategory(category_);
        // Comparing with the last list spares the box a clear and refill at each refresh, when
        // most often just the selection has to follow. The order counts too: the same categories
        // in another order rebuild the box.
        if (entries != categoryEntries_) {
            categoryEntries_ = entries;
            category_->clear();
            category_->addItems(entries);
        }
        // The filter's text was added to the entries above if it was not there, so this lookup
        // finds it. Both tests are case-sensitive; a looser one here could select a category whose
        // name differs only in case.
        category_->setCurrentIndex(
            category_->findText(category, Qt::MatchExactly | Qt::MatchCaseSensitive));
        const QSignalBlocker quietType(type_);
        int typeIndex = type_->findText(type, Qt::MatchExactly | Qt::MatchCaseSensitive);
        // A type the box does not know is added rather than shown as no selection. Unlike the
        // category entries, this list is not rebuilt, so the added type stays in it for the life
        // of the toolbar.
        if (typeIndex < 0) {
            type_->addItem(type);
            typeIndex = type_->count() - 1;
        }
        type_->setCurrentIndex(typeIndex);
    }

private:
    QComboBox* addDropDown(QHBoxLayout* row, const QString& caption, const char* name) {
        auto* column = new QWidget(this);
        column->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);  // equal halves
        auto* layout = new QVBoxLayout(column);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->setSpacing(4);
        auto* label = makeLabel(caption, column);
        theme::setTextRole(label, theme::TextRole::Caption);
        auto* box = new DropDown(column);
        box->setObjectName(QString::fromLatin1(name));
        box->setAccessibleName(caption);
        // The width asked for comes from a minimum of six characters instead of the longest entry,
        // so a long category name cannot widen the column or the page.
        box->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
        box->setMinimumContentsLength(6);
        label->setBuddy(box);
        layout->addWidget(label);
        layout->addWidget(box);
        row->addWidget(column, 1);
        return box;
    }

    Actions actions_;
    QLineEdit* search_;
    QAction* clear_;
    QComboBox* type_;
    QComboBox* category_;
    // The entries the category box holds now, kept so that sync() can tell whether it must be
    // refilled.
    QStringList categoryEntries_;
};

// ---------------------------------------------------------------------------------------------------

// The list area without any transaction: "Aucun résultat" under a filter, else an invitation to add one.
class MonthPage::EmptyTransactions : public Card {
public:
    EmptyTransactions(std::function<void()> add, QWidget* parent) : Card(parent) {
        setObjectName(QStringLiteral("emptyTransactions"));
        setRadius(16);
        setContentsMargins(0, 0, 0, 0);
        auto* layout = new QVBoxLayout(this);
        layout->setContentsMargins(24, 28, 24, 28);
        layout->setSpacing(10);
        icon_ = new IconLabel(QStringLiteral("receipt_long"), 46, theme::outline, this);
        icon_->setObjectName(QStringLiteral("emptyIcon"));
        title_ = makeLabel(QString(), this, "emptyTitle");
        title_->setAlignment(Qt::AlignCenter);
        title_->setWordWrap(true);
        styleLabel(title_, theme::onSurface, 15, 700);
        add_ = new QPushButton(icons::icon(QStringLiteral("add"), theme::onPrimary),
                               QStringLiteral("Ajouter une transaction"), this);
        add_->setObjectName(QStringLiteral("addTransactionButton"));
        add_->setCursor(Qt::PointingHandCursor);
        layout->addWidget(icon_, 0, Qt::AlignHCenter);
        layout->addWidget(title_);
        layout->addSpacing(4);
        layout->addWidget(add_, 0, Qt::AlignHCenter);
        // The callback is moved into the connection, which keeps it alive after the constructor
        // returns. Like the toolbar's functions it is called without a test, so it must not be
        // empty.
        connect(add_, &QPushButton::clicked, this, [add = std::move(add)] { add(); });
        // Gives the title its first text, as the label was created empty. refresh() later calls
        // this at each change, even while the card is hidden, so the card already has the right
        // wording when it appears.
        setFilterActive(false);
    }

    void setFilterActive(bool active) {
        icon_->setName(active ? QStringLiteral("search_off") : QStringLiteral("receipt_long"));
        setTextIfChanged(title_, active ? QStringLiteral("Aucun résultat")
                                        : QStringLiteral("Aucune transaction pour ce mois"));
        add_->setVisible(!active);
    }

private:
    IconLabel* icon_;
    QLabel* title_;
    QPushButton* add_;
};

// ---------------------------------------------------------------------------------------------------

MonthPage::MonthPage(HomePageState& state, MonthPageActions actions, QWidget* parent)
    : QWidget(parent), state_(&state), actions_(std::move(actions)) {
    setObjectName(QStringLiteral("monthPage"));

    scroll_ = new QScrollArea(this);
    scroll_->setObjectName(QStringLiteral("monthScroll"));
    scroll_->setFrameShape(QFrame::NoFrame);
    // The body takes the width of the viewport, and with the horizontal bar off anything wider
    // would be cut at the right. The ignored widths of the info cards, the chart panels and the
    // drop-down columns keep the body's minimum width small enough to follow a narrow page.
    scroll_->setWidgetResizable(true);
    scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto* body = new QWidget(scroll_);
    body->setObjectName(QStringLiteral("scrollBody"));
    auto* column = new QVBoxLayout(body);
    column->setContentsMargins(16, 12, 16,
                               100);  // the bottom stays clear of the floating "Ajouter" button
    column->setSpacing(0);
    column->addWidget(selector_ = monthSelectorFor(state, body));
    column->addSpacing(12);
    buildFigures(body, column);
    column->addWidget(buildToolbar(body));
    column->addSpacing(12);
    column->addLayout(buildListHeader(body));
    column->addSpacing(10);
    buildList(body, column);
    // Takes up the spare height when the page is taller than its content, so that the sections
    // stay packed at the top instead of being spread apart.
    column->addStretch(1);

    scroll_->setWidget(body);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(scroll_);

    // The signal tells of later changes only, so one call fills the page with the state as it is
    // now. Both lines must come after the build methods: refresh() uses the widget pointers they
    // set, and these have no value before that.
    connect(&state, &HomePageState::changed, this, &MonthPage::refresh);
    refresh();
}

// The three functions are, in order, one month back, one month forward and the return to the
// current month. They hold a QPointer rather than the reference, because the selector belongs to
// its parent and may outlive the state; the pointer then reads null and a click does nothing.
MonthSelector* monthSelectorFor(HomePageState& state, QWidget* parent) {
    const QPointer<HomePageState> owner = &state;
    return new MonthSelector(
        [owner] {
            if (owner) owner->changeMonth(-1);
        },
        [owner] {
            if (owner) owner->changeMonth(1);
        },
        [owner] {
            if (owner) owner->goToCurrentMonth();
        },
        parent);
}

// The balance, the forecast, the month's incomes and expenses, and the analysis.
void MonthPage::buildFigures(QWidget* body, QVBoxLayout* column) {
    balance_ = new BalanceCard(body);
    column->addWidget(balance_);
    column->addSpacing(12);

    forecast_ = new ForecastCard(body);
    column->addWidget(forecast_);
    column->addSpacing(16);

    auto* totals = new QHBoxLayout;
    totals->setSpacing(12);
    // The two cards differ only in caption, icon and colour. refresh() fills them with the month's
    // income and expenses.
    income_ = new InfoCard(QStringLiteral("Revenus du mois"), QStringLiteral("arrow_downward"),
                           tones::positiveFill, body);
    income_->setObjectName(QStringLiteral("incomeCard"));
    expenses_ = new InfoCard(QStringLiteral("Dépenses du mois"), QStringLiteral("arrow_upward"),
                             tones::negativeFill, body);
    expenses_->setObjectName(QStringLiteral("expenseCard"));
    totals->addWidget(income_, 1);
    totals->addWidget(expenses_, 1);
    column->addLayout(totals);
    column->addSpacing(18);

    // The month's budgets, under its totals; neither the card nor its gap while it has none.
    budgetsBox_ = new QWidget(body);
    budgetsBox_->setObjectName(QStringLiteral("budgetsSection"));
    auto* budgetsLayout = new QVBoxLayout(budgetsBox_);
    budgetsLayout->setContentsMargins(0, 0, 0, 18);
    budgets_ = new BudgetCard(budgetsBox_);
    budgetsLayout->addWidget(budgets_);
    budgetsBox_->hide();
    column->addWidget(budgetsBox_);

    analytics_ = new AnalyticsSection(body);
    column->addWidget(analytics_);
    column->addSpacing(18);
}

// The search and the filters of the list; they go to the home state.
QWidget* MonthPage::buildToolbar(QWidget* body) {
    // The three filter functions test this guarded pointer, which becomes null if the state is
    // destroyed first; the last two go through page methods that make the same test on state_. The
    // functions are matched to Actions by position, and several share a type, so the compiler
    // would not notice two of them swapped.
    const QPointer<HomePageState> owner = state_;
    toolbar_ = new TransactionToolbar({[owner](const QString& text) {
                                           if (owner) owner->setSearchText(text);
                                       },
                                       [owner](const QString& type) {
                                           if (owner) owner->setTypeFilter(type);
                                       },
                                       [owner](const QString& category) {
                                           if (owner) owner->setCategoryFilter(category);
                                       },
                                       [this] { resetFilters(); }, [this] { openHistorySearch(); }},
                                      body);
    return toolbar_;
}

// The list's title and its count of lines.
QLayout* MonthPage::buildListHeader(QWidget* body) {
    // The layout is created without a parent and returned; the constructor's addLayout() takes it
    // over. The labels already belong to the body, so they do not depend on that step for their
    // ownership.
    auto* header = new QHBoxLayout;
    header->setSpacing(12);
    listTitle_ = makeLabel(QString(), body, "transactionsTitle");
    listTitle_->setWordWrap(true);
    styleLabel(listTitle_, theme::onSurface, 19, 700);
    count_ = makeLabel(QString(), body, "transactionCount");
    styleLabel(count_, tones::mutedText, 15, 600);
    header->addWidget(listTitle_, 1);
    header->addWidget(count_, 0, Qt::AlignRight | Qt::AlignVCenter);
    return header;
}

// The lines, the circle shown while they load, and what stands for them when there are none.
// A line's menu goes to the home screen's actions.
void MonthPage::buildList(QWidget* body, QVBoxLayout* column) {
    loadingBox_ = new QWidget(body);
    loadingBox_->setObjectName(QStringLiteral("transactionsLoading"));
    auto* loadingLayout = new QVBoxLayout(loadingBox_);
    loadingLayout->setContentsMargins(0, 60, 0, 60);
    loadingLayout->addWidget(new ProgressCircle(40, loadingBox_), 0,
                             Qt::AlignHCenter | Qt::AlignTop);
    // refresh() may give this box the height of a long list. The stretch takes the surplus, so the
    // circle stays 60 pixels from the top instead of drifting down to the middle of the area.
    loadingLayout->addStretch(1);
    column->addWidget(loadingBox_);

    list_ = new TransactionListView(body);
    // The four requests of the list are passed on with their transaction, and the page changes
    // nothing itself: an edit or a deletion shows up here when the state emits changed. Each
    // action is optional, and one that is not set leaves its request without effect.
    connect(list_, &TransactionListView::duplicateRequested, this,
            [this](const Transaction& transaction) {
                if (actions_.duplicateTransaction) actions_.duplicateTransaction(transaction);
            });
    connect(list_, &TransactionListView::editRequested, this,
            [this](const Transaction& transaction) {
                if (actions_.editTransaction) actions_.editTransaction(transaction);
            });
    connect(list_, &TransactionListView::deleteRequested, this,
            [this](const Transaction& transaction) {
                if (actions_.deleteTransaction) actions_.deleteTransaction(transaction);
            });
    connect(list_, &TransactionListView::createRuleRequested, this,
            [this](const Transaction& transaction) {
                if (actions_.createRule) actions_.createRule(transaction);
            });
    column->addWidget(list_);

    empty_ = new EmptyTransactions(
        [this] {
            if (actions_.addTransaction) actions_.addTransaction();
        },
        body);
    column->addWidget(empty_);
}

MonthPage::~MonthPage() = default;

std::vector<TransactionRow> MonthPage::shownRows() const {
    std::vector<TransactionRow> shown;
    // isHidden() tells whether the list itself was hidden, as refresh() does while loading or
    // without lines. isVisible() would be false as well whenever the page is not on screen, and
    // would wrongly give no rows then.
    if (list_->isHidden()) return shown;
    const TransactionListModel* rows = list_->rows();
    for (int i = 0; i < rows->rowCount(); ++i) shown.push_back(rows->row(i));
    return shown;
}

HistoryScreen* MonthPage::historySearch() const { return historySearch_; }

void MonthPage::openHistorySearch() {
    if (!state_) return;
    // The one going away is left to go: another opens.
    if (historySearch_ && !historySearch_->isClosing()) {
        historySearch_->searchField()->setFocus(Qt::ShortcutFocusReason);
        return;
    }
    // The query comes from the field and is trimmed here, so the history search starts with what
    // the user sees typed. It is used at the opening only: when a search is already open, the
    // branch above gives it the focus and leaves its query alone.
    HistoryScreen* screen =
        makeHistorySearch(*state_, actions_, toolbar_->searchField()->text().trimmed());
    historySearch_ = screen;
    // A QCoro task starts running at the call, and dropping its handle does not cancel it, so it
    // goes on after this function returns. The page keeps track of the screen through the guarded
    // pointer set above, which turns null when the screen is destroyed.
    QCoro::Task<> shown = showHistoryScreen(this, screen);
}

// The drop-downs are not touched here: the filters go to the state, and sync() moves the boxes
// when the page is refreshed. The search goes the other way, from the field to the state, through
// textChanged. If the field is already empty, clear() emits nothing and the search is left as it
// is.
void MonthPage::resetFilters() {
    if (!state_) return;
    toolbar_->searchField()->clear();  // the state follows the field
    state_->setTypeFilter(kAllTypes);
    state_->setCategoryFilter(kAllCategories);
}

// Runs at each change of the state and pushes its values into the existing widgets. A choice in
// the toolbar makes a full turn: callback, state, changed signal, then here and back into the
// toolbar through sync(). The blocked signals there are what keeps that turn from starting again.
// Calling this when nothing has changed is harmless to the field, the focus and the lists.
void MonthPage::refresh() {
    if (!state_) return;
    const HomePageState& state = *state_;
    const MonthView& view = state.monthView();
    const QDate month = state.selectedMonth();
    // Today's date comes from the state's clock and not from the system's, so the page agrees with
    // the state on which month is the current one.
    const QDate today = state.now().date();
    const QString label = monthLabel(month);

    // The test compares whole dates, so it relies on the selected month being held as its first
    // day. On the 17th, monthStart() gives the 1st, which equals the selection when the current
    // month is shown.
    selector_->showMonth(label, month == monthStart(today));
    balance_->setFigures(view.monthlyBalance, view.carriedBalance, view.totalBalance, label);
    forecast_->setFigures(label, state.recurringForecast());
    income_->setAmount(view.monthlyIncome);
    expenses_->setAmount(view.monthlyExpenses);
    const BudgetMonth& budgets = state.budgetMonth();
    budgets_->setMonth(budgets);
    budgetsBox_->setVisible(!budgets.empty());
    QHash<QString, Money> budgetAmounts;
    // insert() replaces an earlier value, so if two lines had the same category, the chart would
    // get the amount of the last one.
    for (const BudgetLine& line : budgets.lines) budgetAmounts.insert(line.category, line.amount);
    analytics_->setData(view.categoryTotals, view.lastSixMonths, std::move(budgetAmounts));
    toolbar_->sync(state.searchQuery(), state.typeFilter(), state.categoryFilter(),
                   allCategories(state));
    setTextIfChanged(listTitle_, QStringLiteral("Transactions de ") + label);
    // Counts the lines that pass the filters, not those of the whole month: with 40 transactions
    // of which 3 match the search, it shows 3.
    setTextIfChanged(count_, QString::number(view.filteredTransactions.size()));

    const bool loading = state.loading();
    const bool any = !view.filteredTransactions.empty();
    // The height is taken only on the way into loading, while the circle is still hidden. A
    // further refresh during the same load would find both the list and the empty card hidden, and
    // would reset the height to 0. On the first load nothing has been shown yet, so 0 is right and
    // the box has just its own height.
    if (loading && loadingBox_->isHidden()) {
        // The area keeps the height of what it showed, so that a reload does not move the page.
        QWidget* shown = !list_->isHidden()    ? list_
                         : !empty_->isHidden() ? static_cast<QWidget*>(empty_)
                                               : nullptr;
        loadingBox_->setMinimumHeight(shown ? shown->height() : 0);
    }
    // Also runs while loading, when the list is hidden, so that its lines are up to date by the
    // time it is shown again.
    syncList(view);
    empty_->setFilterActive(
        MonthFilters{state.typeFilter(), state.categoryFilter(), state.searchQuery()}.isActive());
    // Of the circle, the list and the empty card, exactly one is shown: the circle while loading,
    // whatever lines there are, and otherwise the list or the card depending on whether a line
    // passes the filters. This comes after the height was taken above, which needs to know what
    // was shown before.
    loadingBox_->setVisible(loading);
    list_->setVisible(!loading && any);
    empty_->setVisible(!loading && !any);
}

// Brings the list in line with the view, the cheap way when it can. Typing in the search field
// changes the filter but not the month's lines, so it just hands over new positions; a new
// revision rebuilds the rows with their account labels.
void MonthPage::syncList(const MonthView& view) {
    // The same month lines, filtered otherwise: only which of them are shown changes.
    const quint64 revision = state_->monthLinesRevision();
    // The recorded revision starts at 0, which stands for a list without lines, so the first other
    // revision takes the long way below.
    if (revision == listedRevision_) {
        list_->setShown(view.filteredPositions);
        return;
    }
    listedRevision_ = revision;
    std::vector<TransactionRow> rows;
    rows.reserve(view.monthTransactions.size());
    QHash<QString, QString> labels;  // account id to label: a month has many lines per account
    // One row is made for each of the month's transactions, filtered out or not, and in the same
    // order. Skipping or sorting lines here would make the filtered positions passed to setRows()
    // and setShown() point at the wrong rows.
    for (const Transaction& transaction : view.monthTransactions) {
        QString label;
        if (transaction.bankAccountId) {
            // Each account's label is asked of the state once per rebuild: 80 lines on 2 accounts
            // make 2 lookups instead of 80. A transaction without an account skips this and keeps
            // an empty label.
            auto found = labels.constFind(*transaction.bankAccountId);
            if (found == labels.cend())
                found = labels.insert(*transaction.bankAccountId,
                                      state_->bankLabelForId(transaction.bankAccountId));
            label = *found;
        }
        rows.push_back({transaction, std::move(label)});
    }
    list_->setRows(std::move(rows), view.filteredPositions);
}

}  // namespace mivelo
