// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
#include "app/api/records.h"

#include <QWidget>
#include <vector>

namespace mivelo {

// Income and expense bars of the six months ending with the displayed one, oldest on the left, the
// short month name under each pair. Months without any amount leave the whole area blank.
class TrendChart : public QWidget {
    Q_OBJECT
public:
    explicit TrendChart(QWidget* parent = nullptr);

    void setMonths(std::vector<MonthSummary> months);
    const std::vector<MonthSummary>& months() const { return months_; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent*) override;

private:
    std::vector<MonthSummary> months_;
};

// The month page names the trend chart by what it shows.
using MonthBars = TrendChart;

}  // namespace mivelo
