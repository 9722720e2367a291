// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
#include "app/api/records.h"

#include <QDate>
#include <QDateTime>
#include <QString>
#include <QStringList>
#include <optional>
#include <variant>

namespace mivelo {

// What the transaction sheet holds while a person fills it in, and the rules that turn it into a
// record: no widget here, so every rule is checked without a screen.
class TransactionForm {
public:
    // `edited` is the transaction being changed, or none for a new one; `categories` the expense
    // category names on offer (the fallback list when empty); `today` the local date of a new one.
    TransactionForm(std::optional<Transaction> edited, QStringList categories, QDate today);

    // The state the sheet edits.
    bool isIncome = false;
    QString category;
    QDateTime selectedDate;
    std::optional<QString> bankAccountId;
    QString title;
    QString amountText;
    bool saving = false;

    bool isEditing() const { return edited_.has_value(); }
    const std::optional<Transaction>& edited() const { return edited_; }

    QString heading() const;
    QString saveLabel() const;

    // The entries of the category drop-down, in order.
    const QStringList& categoryEntries() const { return entries_; }
    // The entry the drop-down shows for `category`, or -1 when it shows "Alimentation" while that
    // name is not an entry (the drop-down then shows it as its placeholder).
    int shownCategoryIndex() const;
    // The text the category drop-down shows.
    QString shownCategory() const;

    // A date chosen in the picker, at the start of its day.
    void setPickedDate(QDate date);

    // The category the person chose in the drop-down: no proposal replaces it afterwards.
    void chooseCategory(const QString& name);
    // The category as it stands becomes the person's: what they saw when they saved.
    void keepCategory() { categoryChosen_ = true; }
    bool categoryChosen() const { return categoryChosen_; }
    // Whether a category proposed for the title may still fill the drop-down: not once the person
    // chose one, and on a line being changed only when it had no category.
    bool takesSuggestions() const;
    // A category proposed for the title as typed now. Taken (true) while the form takes
    // suggestions and the name is one of the entries; none puts back the category the form
    // started with when an earlier proposal had replaced it.
    bool suggestCategory(const std::optional<QString>& name);

    // The record to hand to the save operation, or the message to show when the name or the
    // amount is not valid.
    std::variant<Transaction, QString> submission() const;

    // The amount field's text for an amount: two decimals and a decimal comma ("12,50").
    static QString amountFieldText(Money amount);
    // Entries offered when the caller has no category names.
    static QStringList fallbackCategories();

    static QString invalidInputMessage();

private:
    // Index of `name` among the drop-down's entries as the drop-down would show it, else -1.
    int shownIndexOf(const QString& name) const;

    std::optional<Transaction> edited_;
    QStringList categories_;
    QStringList entries_;
    QString startCategory_;
    bool categoryChosen_ = false;
    bool suggestionTaken_ = false;
};

}  // namespace mivelo
