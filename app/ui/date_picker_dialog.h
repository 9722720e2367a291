// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
#include "app/ui/modal_dialog.h"

#include <QCoroTask>
#include <QDate>
#include <optional>

class QCalendarWidget;
class QLabel;

namespace mivelo {

// A calendar in a dialog of the window: the help text "Choisir la date", the chosen date written
// out in French, a month grid in French, and "Annuler" / "OK". Only dates from 1 January 2000 to
// 1 January 2100 can be chosen.
class DatePickerDialog : public ModalDialog {
    Q_OBJECT
public:
    // An initial date outside the range opens on the nearest date of the range.
    DatePickerDialog(QDate initial, QWidget* parent);

    QDate selectedDate() const;
    // The day the person chose; the date the picker opened with while no day was chosen (a date
    // outside the range shows its nearest day, which is not a choice).
    QDate chosenDate() const;
    QCalendarWidget* calendar() const { return calendar_; }
    // Narrows the days that can be chosen; the date shown (and an unchosen initial date) is brought
    // into the new range.
    void setDateRange(QDate first, QDate last);

    static QDate firstDate();
    static QDate lastDate();

private:
    void buildHeadline();
    void buildCalendar(QDate initial);
    void buildActions();
    void showSelection();
    QCalendarWidget* calendar_;
    QLabel* headline_;
    QDate initial_;
    bool chosen_ = false;
};

// Opens the picker over the window of `over`: the chosen date, or none when it is cancelled,
// dismissed, or when `over` goes away.
QCoro::Task<std::optional<QDate>> pickDate(QWidget* over, QDate initial);
// The same with its own help text and range of days.
QCoro::Task<std::optional<QDate>> pickDate(QWidget* over, QDate initial, QString helpText,
                                           QDate first, QDate last);

}  // namespace mivelo
