// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
#include "app/ui/bottom_sheet.h"
#include "app/ui/busy_button.h"

#include <QCoroTask>
#include <QPointer>
#include <QString>
#include <QWidget>
#include <functional>
#include <utility>
#include <variant>

class QVBoxLayout;

namespace mivelo {

class DropDown;

// What every form shown in a bottom sheet shares: its heading on top, its fields in one column,
// the full-width save button at the bottom, the field the keyboard starts in, and the save itself
// (checked, handed to the operation, the sheet closed once it succeeded). A sheet derives from it,
// adds its heading, its fields and its save button in that order, and says in save() how its
// record is checked and stored (with submit()).
class SheetForm : public QWidget {
    Q_OBJECT
protected:
    SheetForm(const QString& objectName, QWidget* parent);

    // The column that holds the heading, the fields and the save button.
    QVBoxLayout* body() const { return body_; }
    // The sheet's title, which also names it for screen readers.
    void addHeading(const QString& text);
    // A drop-down of the sheet, wide enough for a dozen characters, listing ten entries at most.
    DropDown* makeDropDown(const char* objectName);
    // The save button under the fields: a click, or Enter while it has the focus, saves.
    BusyButton* addSaveButton(const QString& label, const QString& iconName);
    BusyButton* saveButton() const { return saveButton_; }
    // The field a person starts with, focused once the sheet has opened.
    void setFirstFocus(QWidget* field) { firstFocus_ = field; }

    // Starts save() and lets it run on; it catches the failure of the save itself.
    void startSave();
    virtual QCoro::Task<> save() = 0;

    // One save: nothing while `saving` says one is under way or while the sheet is on its way out
    // (dismissed, still sliding down). Otherwise `check` gives the record or what is wrong with
    // the input (shown by refuse()); the record goes to `onSave` (a copy of it, which outlives the
    // sheet) and the sheet closes once that succeeded. Meanwhile the save button turns busy and
    // the sheet cannot be dismissed: a line saved after all, or a failure with nothing left to show
    // what was typed, would surprise the person. A failing `onSave` has told the person already;
    // the sheet then stays as it was, ready to be sent again. `saving` belongs to the sheet: it is
    // not touched once the sheet has gone.
    template <typename Record, typename Check>
    QCoro::Task<> submit(bool& saving, Check check, std::function<QCoro::Task<>(Record)> onSave);

    // Tells the person why the input cannot be saved (by default in place of the message shown).
    virtual void refuse(const QString& problem);

    void showEvent(QShowEvent* event) override;

private:
    bool isLeaving();

    QVBoxLayout* body_;
    BusyButton* saveButton_ = nullptr;
    QWidget* firstFocus_ = nullptr;
    bool focused_ = false;
};

template <typename Record, typename Check>
QCoro::Task<> SheetForm::submit(bool& saving, Check check,
                                std::function<QCoro::Task<>(Record)> onSave) {
    if (saving || isLeaving()) co_return;
    std::variant<Record, QString> submission = check();
    if (const QString* problem = std::get_if<QString>(&submission)) {
        refuse(*problem);
        co_return;
    }
    QPointer<SheetForm> self(this);
    QPointer<BottomSheet> sheet = BottomSheet::of(this);
    saving = true;
    saveButton_->setBusy(true);
    if (sheet) sheet->setSaving(true);
    bool saved = false;
    try {
        QCoro::Task<> storing = onSave(std::get<Record>(std::move(submission)));
        co_await storing;
        saved = true;
    } catch (...) {}
    if (sheet) sheet->setSaving(false);
    if (!self) co_return;
    if (saved) {
        if (sheet && !sheet->isClosed()) sheet->close(true);
        co_return;
    }
    saving = false;
    saveButton_->setBusy(false);
}

}  // namespace mivelo
