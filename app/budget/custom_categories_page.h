// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
#include "app/api/records.h"
#include "app/budget/budget_records.h"

#include <QCoroTask>
#include <QPointer>
#include <QWidget>
#include <optional>
#include <utility>
#include <vector>

class QLabel;
class QLayout;
class QPushButton;
class QVBoxLayout;

namespace mivelo {

class HomePageState;
class RulesEditor;

// What a category's row says of its budget of the month: "300,00 € par mois" (then " · report"
// when what is left goes on to the next month), or "Définir un budget" without one.
QString categoryBudgetText(const std::optional<Budget>& budget);

// The fifth page of the home screen: the four built-in categories, then the user's own, with a
// button to add one and a delete button on each of those; each row shows the category's budget of
// today's month and opens its budget sheet. Then the category rules of the statement import, which
// offer every category. Drawn from the home state; the rows are made again when a load changes
// the list, the budgets' texts follow every change.
class CustomCategoriesPage : public QWidget {
    Q_OBJECT
public:
    // The page's tab.
    static QString tabLabel() { return QStringLiteral("Catégories"); }
    static QString tabIcon() { return QStringLiteral("category"); }

    explicit CustomCategoriesPage(HomePageState& state, QWidget* parent = nullptr);

    // "Ajouter": the "Nouvelle catégorie" dialog, which creates the category before it closes.
    QCoro::Task<> addCategory();
    QCoro::Task<> deleteCategory(CustomCategory category);
    // The category's budget sheet.
    QCoro::Task<> editBudget(QString category);

    RulesEditor* rulesEditor() const { return rules_; }
    // A rule was made elsewhere (from a line of the month): the list is read again now when shown,
    // else the next time it is.
    void rulesChanged();

protected:
    void showEvent(QShowEvent* event) override;

private:
    QLayout* buildHeader(QWidget* columnBox);
    void buildBuiltIn(QWidget* columnBox, QVBoxLayout* column);
    QPushButton* budgetButton(const QString& category, QWidget* row);
    void refresh();
    void redrawRows(const std::vector<CustomCategory>& list);
    void showBudgets();

    QPointer<HomePageState> state_;
    QLabel* empty_;
    QVBoxLayout* rows_;
    RulesEditor* rules_;
    bool rulesStale_ = false;
    std::vector<CustomCategory> shown_;
    // Every row's budget button, by category name: the built-in ones, then the user's own.
    std::vector<std::pair<QString, QPushButton*>> budgetButtons_;
    size_t builtInButtons_ = 0;
    bool editing_ = false;  // a budget sheet is open
    bool drawn_ = false;
};

}  // namespace mivelo
