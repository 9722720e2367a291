// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
#include "app/budget/budget_figures.h"
#include "app/ui/card.h"

#include <QColor>
#include <QString>
#include <QStringList>
#include <vector>

namespace mivelo {

// How far a budget's month has gone: well within it (under 80 % spent), close to its end (up to
// all of it), beyond it (something overspent).
enum class BudgetTone { OnTrack, NearLimit, Overspent };
BudgetTone budgetTone(const BudgetLine& line);
QColor budgetToneColour(BudgetTone tone);

// What one row of the budgets card says, worked out without a screen.
struct BudgetCardRow {
    QString category;
    QString remainder;  // "Reste : 54,20 €" or "Dépassé de 12,00 €"
    QStringList notes;  // "dont 20,00 € reportés", "dont 40,00 € prévus", in that order
    QString sentence;   // the whole row in words, for screen readers
    BudgetTone tone = BudgetTone::OnTrack;
    int filledPercent = 0;  // of the bar, 0 to 100

    static BudgetCardRow of(const BudgetLine& line);
    bool operator==(const BudgetCardRow&) const = default;
};

// "Budget du mois : 850,00 € · dépensé 612,40 €".
QString budgetTotalText(const BudgetMonth& month);

// The month page's « Budgets » card: one row per budgeted category (its name, what is left or
// overspent, the bar, what was carried and what the recurring debits will still take), then the
// month's total. One painted widget: its rows are no widgets. Its height comes from its fonts;
// too narrow for a row's notes or the total on one line, it gives them a line each. A long
// category name is cut. Hidden while the month has no budget.
class BudgetCard : public Card {
    Q_OBJECT
public:
    explicit BudgetCard(QWidget* parent = nullptr);

    // Repaints only when the figures differ from those shown.
    void setMonth(const BudgetMonth& month);

    const std::vector<BudgetCardRow>& rows() const { return rows_; }
    const QString& totalText() const { return total_; }

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    struct Fonts;
    void describe();

    BudgetMonth shown_;
    bool hasShown_ = false;
    std::vector<BudgetCardRow> rows_;
    QString total_;
};

}  // namespace mivelo
