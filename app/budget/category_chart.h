// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
#include "app/budget/month_figures.h"

#include <QHash>
#include <QWidget>

class QLabel;
class QScrollArea;
class QStackedLayout;
class QVBoxLayout;

namespace mivelo {

// The month's expenses by category: a ring on the left half and, on the right half, a scrolling
// legend with one line per category ("name", then the rounded total, then " / " and the rounded
// budget of the month when the category has one). Colours and order follow the totals' order. Without any category it shows "Aucune dépense" alone; with categories whose totals
// are all 0 the ring area stays empty while the legend still lists them.
class CategoryChart : public QWidget {
    Q_OBJECT
public:
    explicit CategoryChart(QWidget* parent = nullptr);

    void setTotals(CategoryTotals totals);
    const CategoryTotals& totals() const { return totals_; }
    // The month's budget amount of each budgeted category, by category name.
    void setBudgets(QHash<QString, Money> budgets);
    const QHash<QString, Money>& budgets() const { return budgets_; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

private:
    void rebuildLegend();

    CategoryTotals totals_;
    QHash<QString, Money> budgets_;
    QStackedLayout* stack_;
    QWidget* chartPage_;
    QWidget* ring_;
    QScrollArea* legendArea_;
    QVBoxLayout* legendLayout_;
    QLabel* emptyLabel_;
};

}  // namespace mivelo
