// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
#include "app/api/json_values.h"
#include "app/api/money.h"

#include <QDate>
#include <QString>
#include <optional>
#include <vector>

// A monthly budget of one category as the server keeps it, and the body the client sends for one.
// A month is held as the QDate of its first day; on the wire it is "YYYY-MM".
namespace mivelo {

struct Budget {
    QString id;
    QString categoryId;
    QString category;  // the category's name, as the lines carry it
    Money amount;      // for each month, > 0
    // What is left at the end of a month (or overspent) is carried into the next one.
    bool rollover = false;
    QDate startMonth;               // first day of its first month
    std::optional<QDate> endMonth;  // first day of its last month; none while it runs on

    // True when `anyDay`'s month lies from startMonth to endMonth, both included.
    bool covers(const QDate& anyDay) const;

    // None when the value is no object, or lacks a readable id, category id or start month, or
    // its amount is not above zero: such a row cannot be shown or edited.
    static std::optional<Budget> fromJson(const Json& value);

    bool operator==(const Budget&) const = default;
};

// Every readable budget of the list, in list order.
std::vector<Budget> budgetsFromList(const std::vector<Json>& rows);

// "2027-03" for any day of March 2027; an invalid date for a text of any other form.
QString monthKey(const QDate& anyDay);
QDate monthFromKey(QStringView key);

// What the client sends to create or change a budget: "category_id", "amount", "rollover",
// "start_month", "end_month" (null while it runs on).
struct BudgetDraft {
    QString categoryId;
    Money amount;
    bool rollover = false;
    QDate startMonth;
    std::optional<QDate> endMonth;

    JsonBody toJson() const;
    bool operator==(const BudgetDraft&) const = default;
};

}  // namespace mivelo
