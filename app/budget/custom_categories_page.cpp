// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/budget/custom_categories_page.h"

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

QCoro::Task<bool> createCategory(QPointer<HomePageState> state, QString name) {
    if (!state) co_return false;
    QCoro::Task<bool> adding = addCustomCategory(*state, std::move(name));
    const bool created = co_await adding;
    co_return created;
}

// One category: a round badge with the category icon, its name, and the delete button at the end.
QFrame* categoryRow(const CustomCategory& category, QWidget* parent, QToolButton*& remove) {
    auto* row = new QFrame(parent);
    row->setObjectName(QStringLiteral("categoryRow"));
    row->setAccessibleName(category.name);
    row->setStyleSheet(
        QStringLiteral(
            "QFrame#categoryRow { background: %1; border: 1px solid %2; border-radius: 16px; }")
            .arg(theme::surface.name(), theme::cardBorder.name()));
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(14, 10, 10, 10);
    layout->setSpacing(14);

    auto* badge = new QWidget(row);
    badge->setObjectName(QStringLiteral("categoryBadge"));
    badge->setFixedSize(40, 40);
    badge->setStyleSheet(
        QStringLiteral(
            "QWidget#categoryBadge { background: %1; border-radius: 20px; border: none; }")
            .arg(theme::secondaryContainer.name()));
    auto* badgeLayout = new QHBoxLayout(badge);
    badgeLayout->setContentsMargins(0, 0, 0, 0);
    badgeLayout->addWidget(new IconLabel(QStringLiteral("label"), 22, theme::primary, badge), 0,
                           Qt::AlignCenter);
    layout->addWidget(badge);

    auto* name = new QLabel(category.name, row);
    name->setObjectName(QStringLiteral("categoryName"));
    name->setTextFormat(Qt::PlainText);
    name->setStyleSheet(
        QStringLiteral("font-size: 15px; font-weight: 500; border: none; color: %1;")
            .arg(theme::onSurface.name()));
    layout->addWidget(name, 1);

    remove = new QToolButton(row);
    remove->setObjectName(QStringLiteral("deleteCategoryButton"));
    remove->setIcon(icons::icon(QStringLiteral("delete_outline"), theme::error));
    remove->setIconSize(QSize(22, 22));
    remove->setFixedSize(40, 40);
    remove->setAutoRaise(true);
    remove->setCursor(Qt::PointingHandCursor);
    remove->setToolTip(QStringLiteral("Supprimer"));
    remove->setAccessibleName(QStringLiteral("Supprimer ") + category.name);
    layout->addWidget(remove);
    return row;
}
}  // namespace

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
    outer->addStretch(1);
    outer->addWidget(columnBox, 100);
    outer->addStretch(1);

    column->addLayout(buildHeader(columnBox));
    column->addSpacing(8);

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
    auto* title = new QLabel(QStringLiteral("Mes catégories personnalisées"), columnBox);
    title->setObjectName(QStringLiteral("categoriesTitle"));
    title->setWordWrap(true);
    title->setStyleSheet(QStringLiteral("font-size: 18px; font-weight: 700; color: %1;")
                             .arg(theme::onSurface.name()));
    header->addWidget(title, 1);
    auto* add = new QPushButton(QStringLiteral("Ajouter"), columnBox);
    add->setObjectName(QStringLiteral("addCategoryButton"));
    theme::setButtonVariant(add, theme::ButtonVariant::Outlined);
    add->setIcon(icons::icon(QStringLiteral("add"), theme::primary));
    add->setCursor(Qt::PointingHandCursor);
    header->addWidget(add);
    connect(add, &QPushButton::clicked, this, [this] { QCoro::Task<> adding = addCategory(); });
    return header;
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
    co_await asking;
}

QCoro::Task<> CustomCategoriesPage::deleteCategory(CustomCategory category) {
    if (!state_) co_return;
    QCoro::Task<> deleting = deleteCustomCategory(*state_, std::move(category));
    co_await deleting;
}

void CustomCategoriesPage::rulesChanged() {
    if (!isVisible()) {
        rulesStale_ = true;
        return;
    }
    QCoro::Task<> loading = rules_->reload();  // reports its own failure
}

void CustomCategoriesPage::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    if (!rulesStale_) return;
    rulesStale_ = false;
    QCoro::Task<> loading = rules_->reload();
}

void CustomCategoriesPage::refresh() {
    if (!state_) return;
    rules_->setCategories(allCategories(*state_));
    const std::vector<CustomCategory>& list = state_->customCategories();
    if (drawn_ && list == shown_)
        return;  // the state changes for many reasons; redraw only for this list
    drawn_ = true;
    shown_ = list;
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
        QToolButton* remove = nullptr;
        QFrame* row = categoryRow(category, empty_->parentWidget(), remove);
        connect(remove, &QToolButton::clicked, this,
                [this, category] { QCoro::Task<> deleting = deleteCategory(category); });
        rows_->addWidget(row);
    }
}

}  // namespace mivelo
