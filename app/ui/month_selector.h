// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
#include "app/ui/card.h"

#include <functional>

class QLabel;
class QPushButton;

namespace mivelo {

// A white rounded bar: previous month, the month label (with "Revenir à ce mois" under it away
// from the current month), next month. The month page and the banks page share it.
class MonthSelector : public Card {
    Q_OBJECT
public:
    MonthSelector(std::function<void()> previous, std::function<void()> next,
                  std::function<void()> current, QWidget* parent = nullptr);

    void showMonth(const QString& label, bool isCurrentMonth);

private:
    QLabel* label_;
    QPushButton* current_;
};

}  // namespace mivelo
