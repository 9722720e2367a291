// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/budget/custom_categories_page.h"

#include "app/api/formatting.h"
#include "app/api/transaction_display.h"
#include "app/budget/budget_sheet.h"
#include "app/budget/custom_categories.h"
#include "app/budget/home_page_state.h"
#include "app/imports/rules_editor.h"
#include "app/ui/icon_label.h"
#include "app/ui/icons.h"
#include "app/ui/prompt_dialog.h"
#include "app/ui/theme.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>

namespace mivelo {

namespace {
constexpr int kColumnMaxWidth = 760;

// The guard and the name are taken by value, so they live in the coroutine for as long as it
// waits. After the wait only the local result is used, which is why the state is not checked
// again.
QCoro::Task<bool> createCategory(QPointer<HomePageState> state, QString name) {
    if (!state) co_return false;
    QCoro::Task<bool> adding = addCustomCategory(*state, std::move(name));
    const bool created = co_await adding;
    co_return created;
}

// One category: a round badge with the category icon, its name, then (added by the caller) its
// budget button and, for the user's own, the delete button. `name` names the row's frame; its
// label is that name with "Name" in place of "Row".
QFrame* categoryRow(const QString& category, const QString& icon, const QString& name,
                    QWidget* parent) {
    auto* row = new QFrame(parent);
    row->setObjectName(name);
    row->setAccessibleName(category);
    // The selector names this one frame because QLabel is a QFrame too: a plain "QFrame" rule
    // would also draw the border and background around the labels inside the row.
    row->setStyleSheet(
        QStringLiteral("QFrame#%1 { background: %2; border: 1px solid %3; border-radius: 16px; }")
            .arg(name, theme::surface.name(), theme::cardBorder.name()));
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(14, 10, 10, 10);
    layout->setSpacing(14);

    auto* badge = new QWidget(row);
    badge->setObjectName(QStringLiteral("categoryBadge"));
    badge->setFixedSize(40, 40);
    // A radius of 20 on a fixed 40 by 40 square makes the badge round; change them together.
    badge->setStyleSheet(
        QStringLiteral(
            "QWidget#categoryBadge { background: %1; border-radius: 20px; border: none; }")
            .arg(theme::secondaryContainer.name()));
    auto* badgeLayout = new QHBoxLayout(badge);
    badgeLayout->setContentsMargins(0, 0, 0, 0);
    badgeLayout->addWidget(new IconLabel(icon, 22, theme::primary, badge), 0, Qt::AlignCenter);
    layout->addWidget(badge);

    QString labelName = name;
    labelName.replace(QStringLiteral("Row"), QStringLiteral("Name"));
    auto* label = new QLabel(category, row);
    label->setObjectName(labelName);
    // Users type their category names, so they must not be read as markup.
    label->setTextFormat(Qt::PlainText);
    // A long name gives way to the buttons: cut, not wider than the page.
    label->setMinimumWidth(40);
    label->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    label->setStyleSheet(
        QStringLiteral("font-size: 15px; font-weight: 500; border: none; color: %1;")
            .arg(theme::onSurface.name()));
    layout->addWidget(label, 1);
    return row;
}

// Only builds the button; redrawRows connects it. Its fixed width of 40 is also the room
// buildBuiltIn leaves at the end of its rows, so the two must change together. The accessible name
// includes the category, since the icon and tooltip are the same on every row.
QToolButton* removeButton(const CustomCategory& category, QWidget* row) {
    auto* remove = new QToolButton(row);
    remove->setObjectName(QStringLiteral("deleteCategoryButton"));
    remove->setIcon(icons::icon(QStringLiteral("delete_outline"), theme::error));
    remove->setIconSize(QSize(22, 22));
    remove->setFixedSize(40, 40);
    remove->setAutoRaise(true);
    remove->setCursor(Qt::PointingHandCursor);
    remove->setToolTip(QStringLiteral("Supprimer"));
    remove->setAccessibleName(QStringLiteral("Supprimer ") + category.name);
    return remove;
}

QLabel* sectionTitle(const QString& text, const char* name, QWidget* parent) {
    auto* title = new QLabel(text, parent);
    title->setObjectName(QString::fromLatin1(name));
    title->setWordWrap(true);
    title->setStyleSheet(QStringLiteral("font-size: 18px; font-weight: 700; color: %1;")
                             .arg(theme::onSurface.name()));
    return title;
}

}  // namespace

// The wording without a budget differs from any wording with one. showBudgets relies on this: it
// compares only this text to decide whether a button's icon and accessible name are up to date.
QString categoryBudgetText(const std::optional<Budget>& budget) {
    if (!budget) return QStringLiteral("Définir un budget");
    QString text = formatMoney(budget->amount) + QStringLiteral(" par mois");
    if (budget->rollover) text += QStringLiteral(" · report");
    return text;
}

// Builds the page from top to bottom, then keeps it in step with the state through refresh. The
// built-in rows come first because their buttons must be the first entries of budgetButtons_. The
// connection and the first refresh come last, since refresh uses the rules editor, the empty label
// and the rows' layout.
CustomCategoriesPage::CustomCategoriesPage(HomePageState& state, QWidget* parent)
    : QWidget(parent), state_(&state) {
    setObjectName(QStringLiteral("customCategoriesPage"));

    auto* scroll = new QScrollArea(this);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setStyleSheet(QStringLiteral(
        "QScrollArea, QScrollArea > QWidget > QWidget { background: transparent; }"));
    auto* inner = new QWidget(scroll);
    auto* outer = new QHBoxLayout(inner);
    outer->setContentsMargins(16, 18, 16,
                              100);  // room at the bottom for the floating button of other pages
    auto* columnBox = new QWidget(inner);
    columnBox->setMaximumWidth(kColumnMaxWidth);
    auto* column = new QVBoxLayout(columnBox);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    // With stretches of 1, 100 and 1 the column takes nearly the whole width until it reaches its
    // maximum; beyond that the two sides share what is left and keep it centred.
    outer->addStretch(1);
    outer->addWidget(columnBox, 100);
    outer->addStretch(1);

    buildBuiltIn(columnBox, column);
    column->addSpacing(28);
    column->addLayout(buildHeader(columnBox));
    column->addSpacing(8);

    // Its parent matters too: redrawRows asks this label for the column box in which to create the
    // rows.
    empty_ = new QLabel(QStringLiteral("Aucune catégorie personnalisée."), columnBox);
    empty_->setObjectName(QStringLiteral("noCategoriesLabel"));
    empty_->setStyleSheet(QStringLiteral("color: %1; padding: 8px 0;").arg(theme::outline.name()));
    column->addWidget(empty_);

    rows_ = new QVBoxLayout;
    rows_->setContentsMargins(0, 4, 0, 0);
    rows_->setSpacing(8);
    column->addLayout(rows_);
    column->addSpacing(32);

    // Loads its rules the first time it is shown.
    rules_ = new RulesEditor(state.api(), allCategories(state), columnBox);
    column->addWidget(rules_);
    column->addStretch(1);
    scroll->setWidget(inner);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(scroll);

    connect(&state, &HomePageState::changed, this, &CustomCategoriesPage::refresh);
    refresh();
}

// The title and « Ajouter ».
QLayout* CustomCategoriesPage::buildHeader(QWidget* columnBox) {
    auto* header = new QHBoxLayout;
    header->setSpacing(12);
    header->addWidget(
        sectionTitle(QStringLiteral("Mes catégories personnalisées"), "categoriesTitle", columnBox),
        1);
    auto* add = new QPushButton(QStringLiteral("Ajouter"), columnBox);
    add->setObjectName(QStringLiteral("addCategoryButton"));
    theme::setButtonVariant(add, theme::ButtonVariant::Outlined);
    add->setIcon(icons::icon(QStringLiteral("add"), theme::primary));
    add->setCursor(Qt::PointingHandCursor);
    header->addWidget(add);
    // A QCoro task starts at once and keeps running after its Task object is gone, so the handler
    // can drop it and return at the first wait. The other click handlers and the rule reloads do
    // the same.
    connect(add, &QPushButton::clicked, this, [this] { QCoro::Task<> adding = addCategory(); });
    return header;
}

// The four categories every person has; they cannot be deleted, and get a budget like the others.
void CustomCategoriesPage::buildBuiltIn(QWidget* columnBox, QVBoxLayout* column) {
    column->addWidget(sectionTitle(QStringLiteral("Catégories prédéfinies"),
                                   "builtInCategoriesTitle", columnBox));
    column->addSpacing(12);
    auto* rows = new QVBoxLayout;
    rows->setContentsMargins(0, 0, 0, 0);
    rows->setSpacing(8);
    for (QStringView name : builtInCategories) {
        const QString category = name.toString();
        QFrame* row = categoryRow(category, categoryIconName(category),
                                  QStringLiteral("builtInCategoryRow"), columnBox);
        // The cast holds because categoryRow always gives the row a QHBoxLayout; addSpacing and
        // spacing changes need the box layout, not the plain QLayout.
        auto* line = static_cast<QHBoxLayout*>(row->layout());
        line->addWidget(budgetButton(category, row));
        // Where the user's own have their delete button (and the gap before it, which a layout
        // leaves out next to a spacing): the budgets line up.
        line->addSpacing(line->spacing() + 40);
        rows->addWidget(row);
    }
    // Marks where the built-in entries end, so that redrawRows can drop the ones after it. It must
    // be taken once these rows are made and before any row of the user's own is.
    builtInButtons_ = budgetButtons_.size();
    column->addLayout(rows);
}

// The row's budget, as a button that opens the category's budget sheet.
QPushButton* CustomCategoriesPage::budgetButton(const QString& category, QWidget* row) {
    // The button starts without text or icon; showBudgets fills it in. The handler keeps its own
    // copy of the category name because the argument is only a reference.
    auto* button = new QPushButton(row);
    button->setObjectName(QStringLiteral("budgetButton"));
    theme::setButtonVariant(button, theme::ButtonVariant::Text);
    button->setCursor(Qt::PointingHandCursor);
    connect(button, &QPushButton::clicked, this,
            [this, category] { QCoro::Task<> editing = editBudget(category); });
    // This list holds plain pointers, so an entry has to leave it before its button is freed, as
    // redrawRows does.
    budgetButtons_.emplace_back(category, button);
    return button;
}

QCoro::Task<> CustomCategoriesPage::editBudget(QString category) {
    // One sheet at a time: a second click while one is open or still opening does nothing.
    if (!state_ || editing_) co_return;
    QPointer<CustomCategoriesPage> self(this);
    editing_ = true;
    QCoro::Task<> showing = showBudgetSheet(this, *state_, std::move(category));
    co_await showing;
    // The page may be destroyed while the sheet is open; resetting the flag would then write to
    // freed memory.
    if (!self) co_return;
    editing_ = false;
}

QCoro::Task<> CustomCategoriesPage::addCategory() {
    if (!state_) co_return;
    Prompt prompt;
    prompt.title = QStringLiteral("Nouvelle catégorie");
    prompt.label = QStringLiteral("Nom");
    prompt.placeholder = QStringLiteral("Ex. Vacances");
    prompt.iconName = QStringLiteral("label");
    prompt.confirmLabel = QStringLiteral("Créer");
    // The dialog stays open while the category is created, and after a refusal with the name as typed.
    prompt.submit = [state = state_](QString name) {
        return createCategory(state, std::move(name));
    };
    QCoro::Task<std::optional<QString>> asking = askText(this, prompt);
    // The answer is not needed, as the submit callback has already created the category. No row is
    // added here either: rows come only from refresh, when the state signals a change.
    co_await asking;
}

// The category is taken by value because the redraw that follows a deletion destroys the clicked
// button, and with it the copy held by its handler. Nothing of the page is used after the wait, so
// no guard on it is needed.
QCoro::Task<> CustomCategoriesPage::deleteCategory(CustomCategory category) {
    if (!state_) co_return;
    QCoro::Task<> deleting = deleteCustomCategory(*state_, std::move(category));
    co_await deleting;
}

void CustomCategoriesPage::rulesChanged() {
    // While the page is hidden the change is only noted, so several changes in a row cost a single
    // reload, made by showEvent.
    if (!isVisible()) {
        rulesStale_ = true;
        return;
    }
    QCoro::Task<> loading = rules_->reload();  // reports its own failure
}

void CustomCategoriesPage::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    if (!rulesStale_) return;
    // Cleared before loading, so a later show event without a new change does not load again.
    rulesStale_ = false;
    QCoro::Task<> loading = rules_->reload();
}

void CustomCategoriesPage::refresh() {
    if (!state_) return;
    // Done on each change, even when the user's list is the same; only the rows below are compared
    // first.
    rules_->setCategories(allCategories(*state_));
    const std::vector<CustomCategory>& list = state_->customCategories();
    // The state changes for many reasons; the rows are made again only for this list.
    const bool same = drawn_ && list == shown_;
    // drawn_ makes the first call draw even when the list is empty, as it would otherwise equal
    // the still empty shown_. The budgets are brought up to date in either case, and after the
    // redraw, because new buttons have no text yet.
    if (!same) redrawRows(list);
    showBudgets();
}

void CustomCategoriesPage::redrawRows(const std::vector<CustomCategory>& list) {
    drawn_ = true;
    shown_ = list;
    // Forgets the buttons of the user's own rows before those rows go: with four built-in
    // categories and two others, six entries become four. Otherwise showBudgets would reach freed
    // buttons.
    budgetButtons_.resize(builtInButtons_);
    // takeAt hands over the layout item but does not free its widget, so each is disposed of on
    // its own.
    while (QLayoutItem* item = rows_->takeAt(0)) {
        if (QWidget* widget = item->widget()) {
            widget->hide();
            widget->setParent(
                nullptr);  // gone from the page at once; freed once its click has returned
            widget->deleteLater();
        }
        delete item;
    }
    empty_->setVisible(shown_.empty());
    for (const CustomCategory& category : shown_) {
        QFrame* row = categoryRow(category.name, QStringLiteral("label"),
                                  QStringLiteral("categoryRow"), empty_->parentWidget());
        row->layout()->addWidget(budgetButton(category.name, row));
        QToolButton* remove = removeButton(category, row);
        row->layout()->addWidget(remove);
        // The handler holds a copy of the category, not a reference into shown_, which the next
        // redraw overwrites.
        connect(remove, &QToolButton::clicked, this,
                [this, category] { QCoro::Task<> deleting = deleteCategory(category); });
        rows_->addWidget(row);
    }
}

// Each row's budget of today's month, on its button.
void CustomCategoriesPage::showBudgets() {
    // Read again on each call, so the first refresh in a new month shows that month's budgets.
    const QDate today = state_->now().date();
    for (const auto& [category, button] : budgetButtons_) {
        // A category whose name has no id in the state is shown as having no budget.
        const std::optional<QString> id = state_->categoryIdForName(category);
        const std::optional<Budget> budget = id ? state_->budgetOf(*id, today) : std::nullopt;
        const QString text = categoryBudgetText(budget);
        // A new button's text is empty and so never matches, which gets its icon and accessible
        // name set too.
        if (button->text() == text) continue;
        button->setText(text);
        button->setIcon(
            icons::icon(budget ? QStringLiteral("edit") : QStringLiteral("add"), theme::primary));
        // Names the category for screen readers, as the visible text does not: "Définir un budget
        // pour" and the name without a budget, otherwise "Budget", the name and the amount.
        button->setAccessibleName(budget ? QStringLiteral("Budget ") + category +
                                               QStringLiteral(" : ") + text
                                         : text + QStringLiteral(" pour ") + category);
    }
}

}  // namespace mivelo
