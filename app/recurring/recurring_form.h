// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
#include "app/api/records.h"

#include <QDate>
#include <QDateTime>
#include <QString>
#include <QStringList>
#include <optional>
#include <variant>
#include <vector>

namespace mivelo {

// What the recurring editor holds while a person fills it in, and the rules that turn it into an
// item: no widget here, so every rule is checked without a screen. `now` is the moment the editor
// opened; "today" is its date.
class RecurringForm {
public:
    RecurringForm(std::optional<RecurringTransaction> edited, std::vector<BankAccount> banks,
                  QStringList categories, QDateTime now);

    // The state the sheet edits.
    QString title;
    QString amountText;
    QString dayText;
    QDate nextRun;  // the first run date shown
    bool isIncome = false;
    bool isActive = true;
    QString category;
    QString frequency = QStringLiteral("monthly");
    std::optional<QDate> endDate;
    std::optional<QString> bankAccountId;
    bool saving = false;

    bool isEditing() const { return edited_.has_value(); }
    const std::optional<RecurringTransaction>& edited() const { return edited_; }
    QDateTime now() const { return now_; }

    QString heading() const;
    QString saveLabel() const;
    QString incomeSubtitle() const;

    // The bank drop-down: "Aucun compte", then one entry per account ("Nom • Banque").
    QStringList bankEntries() const;
    // The entry shown for `bankAccountId`: 0 ("Aucun compte") also while it names no known account.
    int shownBankIndex() const;
    // Index into bankEntries(): 0 clears the account.
    void chooseBank(int index);

    const QStringList& categoryEntries() const { return entries_; }
    // The entry the drop-down shows: `category` when offered, else "Alimentation".
    int shownCategoryIndex() const;
    void chooseCategory(int index);

    // Frequency codes in the order of the drop-down, and their labels.
    static QStringList frequencyCodes();
    static QString frequencyLabel(const QString& code);
    bool asksDayOfMonth() const { return frequency == u"monthly"; }

    // The first run date picker: earliest today, latest 1 January 2100, opening on `nextRun` or on
    // today when that lies in the past. A picked date also sets the day field to its day.
    QDate firstRunEarliest() const { return now_.date(); }
    QDate firstRunInitial() const;
    void setPickedFirstRun(QDate date);
    // The end date picker: earliest `nextRun`, opening on the end date or a year after `nextRun`,
    // never before `nextRun`.
    QDate endEarliest() const { return nextRun; }
    QDate endInitial() const;
    static QDate latestDate() { return QDate(2100, 1, 1); }

    // "12 mois à payer" / "5 échéances à payer" while an end date is set, else empty.
    QString installmentsText() const;
    QString endDateLine() const;

    // The item to hand to the save operation, or the message to show, checked in this order:
    // name and amount, day of month (monthly only), end date not before the first run.
    std::variant<RecurringTransaction, QString> submission() const;

private:
    // The day of month the item is saved with: the day field for a monthly item (the first run's
    // day while the field holds no day of 1 to 31), else the first run's day.
    int appliedDay() const;

    std::optional<RecurringTransaction> edited_;
    std::vector<BankAccount> banks_;
    QStringList entries_;
    QDateTime now_;
    // The stored category of an edited item stays its own until the person picks another entry,
    // even when the drop-down cannot show it (the stored account likewise: see chooseBank).
    bool categoryChosen_ = false;
};

}  // namespace mivelo
