// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/budget/budget_records.h"

#include "app/api/request_bodies.h"
#include "app/api/value_rules.h"

namespace mivelo {

namespace {

// Months counted from year 0, so that two months compare as two integers.
int monthIndex(const QDate& day) { return day.year() * 12 + day.month() - 1; }

// An identifier the client can send back in a path: a text that is not blank, or a whole number.
// Anything else (an object, a boolean, a fraction) names nothing the server would know.
std::optional<QString> readableId(const Json& value) {
    if (value.is_string()) {
        QString text = jsonTextForm(value);
        if (text.trimmed().isEmpty()) return std::nullopt;
        return text;
    }
    if (value.is_number_integer() || value.is_number_unsigned()) return jsonTextForm(value);
    return std::nullopt;
}

QDate monthValue(const Json& value) {
    if (!value.is_string()) return {};
    return monthFromKey(jsonTextForm(value));
}

int digitsAt(QStringView text, qsizetype from, qsizetype count) {
    int n = 0;
    for (qsizetype i = from; i < from + count; ++i) {
        const QChar c = text[i];
        if (c < u'0' || c > u'9') return -1;
        n = n * 10 + (c.unicode() - u'0');
    }
    return n;
}

}  // namespace

bool Budget::covers(const QDate& anyDay) const {
    if (!anyDay.isValid() || !startMonth.isValid()) return false;
    const int month = monthIndex(anyDay);
    if (month < monthIndex(startMonth)) return false;
    return !endMonth || (endMonth->isValid() && month <= monthIndex(*endMonth));
}

std::optional<Budget> Budget::fromJson(const Json& value) {
    if (!value.is_object()) return std::nullopt;
    Budget budget;
    const std::optional<QString> id = readableId(memberOrNull(value, "id"));
    const std::optional<QString> categoryId = readableId(memberOrNull(value, "category_id"));
    budget.startMonth = monthValue(memberOrNull(value, "start_month"));
    budget.amount = amountValue(memberOrNull(value, "amount"));
    if (!id || !categoryId || !budget.startMonth.isValid() || budget.amount <= Money())
        return std::nullopt;
    budget.id = *id;
    budget.categoryId = *categoryId;
    // As the server names the category: the lines carry that very name.
    budget.category = textValue(firstPresent(value, "category", "category_name"), QString());
    budget.rollover = asBool(memberOrNull(value, "rollover"));
    // An end month that cannot be read is taken as none: the budget runs on, as it was shown.
    if (const QDate end = monthValue(memberOrNull(value, "end_month")); end.isValid())
        budget.endMonth = end;
    return budget;
}

std::vector<Budget> budgetsFromList(const std::vector<Json>& rows) {
    std::vector<Budget> budgets;
    budgets.reserve(rows.size());
    for (const Json& row : rows)
        if (auto budget = Budget::fromJson(row)) budgets.push_back(std::move(*budget));
    return budgets;
}

QString monthKey(const QDate& anyDay) {
    if (!anyDay.isValid() || anyDay.year() < 1 || anyDay.year() > 9999) return {};
    return QStringLiteral("%1-%2")
        .arg(anyDay.year(), 4, 10, QLatin1Char('0'))
        .arg(anyDay.month(), 2, 10, QLatin1Char('0'));
}

QDate monthFromKey(QStringView key) {
    if (key.size() != 7 || key[4] != u'-') return {};
    const int year = digitsAt(key, 0, 4);
    const int month = digitsAt(key, 5, 2);
    if (year < 1 || month < 1 || month > 12) return {};
    return QDate(year, month, 1);
}

JsonBody BudgetDraft::toJson() const {
    JsonBody body = JsonBody::object();
    body["category_id"] = categoryId.toStdString();
    body["amount"] = amountBody(amount);
    body["rollover"] = rollover;
    body["start_month"] = monthKey(startMonth).toStdString();
    body["end_month"] = endMonth ? JsonBody(monthKey(*endMonth).toStdString()) : JsonBody(nullptr);
    return body;
}

}  // namespace mivelo
