// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/ui/date_picker_dialog.h"

#include "app/ui/dialog_helper.h"
#include "app/ui/icons.h"
#include "app/ui/theme.h"

#include <QCalendarWidget>
#include <QLabel>
#include <QLocale>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QTextCharFormat>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>

namespace mivelo {

namespace {

// Lets a date be picked from a restyled French calendar and hands it back through a coroutine. The
// calendar holds the day shown, while initial_ and chosen_ record whether that day was really
// picked, which chosenDate() needs to decide what to return. A selection change updates the
// headline; OK, Enter or a double click accepts the dialog. pickDate() creates the dialog, and
// chosenIn() opens it, reads the date after acceptance and schedules its deletion.
QLocale french() { return QLocale(QLocale::French, QLocale::France); }

// The month grid: the chosen day in a filled circle, days of the neighbouring months faint, days
// out of range fainter still.
class MonthGrid : public QCalendarWidget {
public:
    explicit MonthGrid(QWidget* parent) : QCalendarWidget(parent) {}

protected:
    // Replaces the calendar's own cell drawing, so selection, focus and range have to be shown
    // here. The text colour is settled in order of precedence: the selected day first, then days
    // out of range, then the month a day belongs to. The painter is shared between cells, hence
    // the save and restore around the changes.
    void paintCell(QPainter* painter, const QRect& rect, QDate date) const override {
        painter->save();
        painter->setRenderHint(QPainter::Antialiasing);
        const bool inMonth = date.month() == monthShown() && date.year() == yearShown();
        const bool pickable = date >= minimumDate() && date <= maximumDate();
        QColor text = inMonth ? theme::onSurface : theme::outline;
        if (date == selectedDate()) {
            // QRect::center() works in whole pixels, so half a pixel is added to reach the middle
            // of an odd-sized cell. In a cell 45 by 41 at the origin the side is 37 and the centre
            // 22.5, 20.5, so the circle runs from 4 to 41 across and from 2 to 39 down.
            const qreal side = std::min(rect.width(), rect.height()) - 4.0;
            const QRectF circle(rect.center().x() + 0.5 - side / 2,
                                rect.center().y() + 0.5 - side / 2, side, side);
            painter->setPen(Qt::NoPen);
            painter->setBrush(theme::primary);
            painter->drawEllipse(circle);
            if (hasFocus()) {
                // The ring is drawn 2 inside the edge with a pen 2 wide, so it stays within the
                // filled circle.
                painter->setPen(QPen(theme::primaryContainer, 2));
                painter->setBrush(Qt::NoBrush);
                painter->drawEllipse(circle.adjusted(2, 2, -2, -2));
            }
            text = theme::onPrimary;
        } else if (!pickable) {
            text = theme::withAlpha(theme::onSurface, 0.3);
        }
        QFont font = painter->font();
        font.setWeight(date == selectedDate() ? QFont::DemiBold : QFont::Normal);
        painter->setFont(font);
        painter->setPen(text);
        painter->drawText(rect, Qt::AlignCenter, QString::number(date.day()));
        painter->restore();
    }
};

// Writes a colour with its opacity for a style sheet, as QColor::name() alone leaves the alpha
// out. Red 10, green 20, blue 30 at 0.08 becomes "rgba(10, 20, 30, 0.08)"; the opacity is rounded
// to two decimals.
QString rgba(const QColor& c, qreal alpha) {
    return QStringLiteral("rgba(%1, %2, %3, %4)")
        .arg(c.red())
        .arg(c.green())
        .arg(c.blue())
        .arg(alpha, 0, 'f', 2);
}

// The selection background equals the surface colour, so no coloured square shows behind the
// circle that paintCell() draws. The placeholders are the ink (%1), the hover tint (%2), the focus
// tint (%3) and the surface (%4).
QString calendarStyle() {
    return QStringLiteral(
               "QCalendarWidget QWidget#qt_calendar_navigationbar { background: %4; }"
               "QCalendarWidget QToolButton {"
               "  color: %1; background: transparent; border: none; border-radius: 18px;"
               "  padding: 6px 10px; font-size: 11pt; font-weight: 600; min-height: 24px; }"
               "QCalendarWidget QToolButton:hover { background: %2; }"
               "QCalendarWidget QToolButton:focus { background: %3; }"
               "QCalendarWidget QToolButton::menu-indicator { image: none; width: 0px; }"
               "QCalendarWidget QSpinBox { min-height: 0px; padding: 2px 6px; border-radius: 8px; }"
               "QCalendarWidget QAbstractItemView { background: %4; border: none; outline: 0;"
               "  selection-background-color: %4; selection-color: %1; }")
        .arg(theme::onSurface.name(), rgba(theme::onSurface, 0.08), rgba(theme::primary, 0.12),
             theme::surface.name());
}

}  // namespace

QDate DatePickerDialog::firstDate() { return QDate(2000, 1, 1); }
QDate DatePickerDialog::lastDate() { return QDate(2100, 1, 1); }

DatePickerDialog::DatePickerDialog(QDate initial, QWidget* parent) : ModalDialog(parent) {
    setObjectName(QStringLiteral("datePickerDialog"));
    // The help text heads the dialog; under it, the chosen day written out.
    setTitle(QStringLiteral("Choisir la date"));
    body()->setSpacing(0);
    buildHeadline();
    buildCalendar(initial);
    buildActions();

    // Set and connected only after buildCalendar() has selected the opening day, so that this
    // first selection does not count as a choice.
    initial_ = initial;
    connect(calendar_, &QCalendarWidget::selectionChanged, this, [this] {
        chosen_ = true;
        showSelection();
    });
    // Enter or a double click on the day already shown chooses it too.
    connect(calendar_, &QCalendarWidget::activated, this, [this] { chosen_ = true; });
    // A click on the day already selected changes no selection, so it has to be noted separately.
    connect(calendar_, &QCalendarWidget::clicked, this, [this] { chosen_ = true; });
    // Connected after the slot that sets chosen_: slots run in connection order, and whoever reads
    // chosenDate() once the dialog is accepted needs the flag already set.
    connect(calendar_, &QCalendarWidget::activated, this, &QDialog::accept);
    // The opening selection was made before the connections existed, so the headline is filled by
    // hand.
    showSelection();
    if (QWidget* grid = calendar_->findChild<QWidget*>(QStringLiteral("qt_calendar_calendarview")))
        setInitialFocus(grid);
}

// The chosen day written out, over a thin rule.
void DatePickerDialog::buildHeadline() {
    headline_ = new QLabel(this);
    headline_->setObjectName(QStringLiteral("datePickerHeadline"));
    headline_->setStyleSheet(
        QStringLiteral("font-size: 13pt; font-weight: 600; color: %1;").arg(theme::primary.name()));
    body()->addWidget(headline_);

    auto* rule = new QFrame(this);
    rule->setFixedHeight(1);
    rule->setStyleSheet(
        QStringLiteral("background: %1; border: none;").arg(theme::outlineVariant.name()));
    body()->addSpacing(12);
    body()->addWidget(rule);
    body()->addSpacing(8);
}

// The month grid in French, from Monday, opened on `initial` (or the nearest day of the range).
void DatePickerDialog::buildCalendar(QDate initial) {
    calendar_ = new MonthGrid(this);
    calendar_->setObjectName(QStringLiteral("dateCalendar"));
    calendar_->setLocale(french());
    calendar_->setFirstDayOfWeek(Qt::Monday);
    calendar_->setDateRange(firstDate(), lastDate());
    calendar_->setGridVisible(false);
    calendar_->setVerticalHeaderFormat(QCalendarWidget::NoVerticalHeader);
    calendar_->setHorizontalHeaderFormat(QCalendarWidget::SingleLetterDayNames);
    calendar_->setMinimumSize(320, 280);
    calendar_->setStyleSheet(calendarStyle());
    QTextCharFormat header;
    header.setForeground(theme::onSurfaceVariant);
    header.setFontWeight(QFont::DemiBold);
    calendar_->setHeaderTextFormat(header);
    QTextCharFormat weekend;  // weekends in the same ink as the other days
    weekend.setForeground(theme::onSurface);
    calendar_->setWeekdayTextFormat(Qt::Saturday, weekend);
    calendar_->setWeekdayTextFormat(Qt::Sunday, weekend);
    // The arrow buttons are reached through the object names Qt gives them inside the calendar. If
    // a lookup finds nothing, that button keeps its standard look.
    if (auto* previous =
            calendar_->findChild<QToolButton*>(QStringLiteral("qt_calendar_prevmonth"))) {
        previous->setIcon(icons::icon(QStringLiteral("chevron_left"), theme::onSurfaceVariant));
        previous->setIconSize(QSize(24, 24));
        previous->setToolTip(QStringLiteral("Mois précédent"));
        previous->setAccessibleName(QStringLiteral("Mois précédent"));
    }
    if (auto* next = calendar_->findChild<QToolButton*>(QStringLiteral("qt_calendar_nextmonth"))) {
        next->setIcon(icons::icon(QStringLiteral("chevron_right"), theme::onSurfaceVariant));
        next->setIconSize(QSize(24, 24));
        next->setToolTip(QStringLiteral("Mois suivant"));
        next->setAccessibleName(QStringLiteral("Mois suivant"));
    }
    // With the default range, 3 May 1990 opens on 1 January 2000, a day in 2150 on 1 January 2100,
    // and an invalid date on 1 January 2000. initial_ still keeps the date as it was given.
    const QDate start =
        initial.isValid() ? std::clamp(initial, firstDate(), lastDate()) : firstDate();
    calendar_->setSelectedDate(start);
    calendar_->setCurrentPage(start.year(), start.month());
    body()->addWidget(calendar_, 1);
}

// Both buttons end the dialog through QDialog, which gives chosenIn() the result code it tests.
void DatePickerDialog::buildActions() {
    QPushButton* cancel = addAction(QStringLiteral("Annuler"));
    cancel->setObjectName(QStringLiteral("cancelButton"));
    QPushButton* ok = addAction(QStringLiteral("OK"), ActionStyle::Filled);
    ok->setObjectName(QStringLiteral("okButton"));
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(ok, &QPushButton::clicked, this, &QDialog::accept);
}

// The day highlighted in the grid, even if nobody picked it; chosenDate() makes that distinction.
QDate DatePickerDialog::selectedDate() const { return calendar_->selectedDate(); }

void DatePickerDialog::setDateRange(QDate first, QDate last) {
    // An invalid or reversed range leaves everything as it was. The check also protects the
    // std::clamp() calls below, which require first <= last; a range of a single day is accepted.
    if (!first.isValid() || !last.isValid() || first > last) return;
    calendar_->setDateRange(first, last);
    if (initial_.isValid()) initial_ = std::clamp(initial_, first, last);
    // With a range of 10 to 20 March, a shown 5 March moves to 10 March and a shown 15 March
    // stays.
    const QDate shown = std::clamp(calendar_->selectedDate(), first, last);
    calendar_->setSelectedDate(shown);
    calendar_->setCurrentPage(shown.year(), shown.month());
    showSelection();
}

// Opened on 3 May 1990 with the default range, the grid shows 1 January 2000. OK without touching
// it returns 3 May 1990, whereas a click on the shown day returns 1 January 2000. With an invalid
// initial date there is nothing to keep, so the shown day is returned.
QDate DatePickerDialog::chosenDate() const {
    return chosen_ || !initial_.isValid() ? calendar_->selectedDate() : initial_;
}

void DatePickerDialog::showSelection() {
    QString text = french().toString(calendar_->selectedDate(), QStringLiteral("dddd d MMMM yyyy"));
    // French day names come in lower case: "vendredi 1 mars 2024" becomes "Vendredi 1 mars 2024".
    // The check matters because an empty string has no first character to replace.
    if (!text.isEmpty()) text[0] = text[0].toUpper();
    headline_->setText(text);
}

namespace {

// Opens the dialog and gives the date chosen, if any; the dialog goes afterwards.
QCoro::Task<std::optional<QDate>> chosenIn(QPointer<DatePickerDialog> dialog) {
    QCoro::Task<int> opening = openDialog(dialog);
    const int result = co_await opening;
    std::optional<QDate> date;
    // The dialog may have been destroyed during the wait, which leaves the date empty. Otherwise
    // the date is read before deletion is scheduled, and a rejected dialog also gives none.
    if (dialog) {
        if (result == QDialog::Accepted) date = dialog->chosenDate();
        dialog->deleteLater();
    }
    co_return date;
}

}  // namespace

QCoro::Task<std::optional<QDate>> pickDate(QWidget* over, QDate initial) {
    if (!over) co_return std::nullopt;
    QCoro::Task<std::optional<QDate>> choosing = chosenIn(new DatePickerDialog(initial, over));
    co_return co_await choosing;
}

QCoro::Task<std::optional<QDate>> pickDate(QWidget* over, QDate initial, QString helpText,
                                           QDate first, QDate last) {
    if (!over) co_return std::nullopt;
    auto* dialog = new DatePickerDialog(initial, over);
    // The title and range are set before chosenIn() opens the dialog, so it first appears with
    // them.
    dialog->setTitle(helpText);
    dialog->setDateRange(first, last);
    QCoro::Task<std::optional<QDate>> choosing = chosenIn(dialog);
    co_return co_await choosing;
}

}  // namespace mivelo
