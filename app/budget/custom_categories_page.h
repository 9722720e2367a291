// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
#include "app/api/records.h"

#include <QCoroTask>
#include <QPointer>
#include <QWidget>
#include <vector>

class QLabel;
class QLayout;
class QVBoxLayout;

namespace mivelo {

class HomePageState;
class RulesEditor;

// The fifth page of the home screen: the user's own categories, with a button to add one and a
// delete button on each row, then the category rules of the statement import, which offer every
// category. Drawn from the home state; redrawn when a load changes the list.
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

    RulesEditor* rulesEditor() const { return rules_; }
    // A rule was made elsewhere (from a line of the month): the list is read again now when shown,
    // else the next time it is.
    void rulesChanged();

protected:
    void showEvent(QShowEvent* event) override;

private:
    QLayout* buildHeader(QWidget* columnBox);
    void refresh();

    QPointer<HomePageState> state_;
    QLabel* empty_;
    QVBoxLayout* rows_;
    RulesEditor* rules_;
    bool rulesStale_ = false;
    std::vector<CustomCategory> shown_;
    bool drawn_ = false;
};

}  // namespace mivelo
