// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
#include <QCoroTask>
#include <QString>
#include <functional>
#include <optional>

#include "app/ui/modal_dialog.h"

class QLabel;
class QLineEdit;

namespace mivelo {

struct Prompt {
    QString title;
    QString message;      // optional text above the field
    QString label;        // the field's label ("Nom", "Adresse email", …)
    QString placeholder;  // hint inside the field
    QString text;         // initial text
    QString iconName;     // optional icon at the start of the field
    QString confirmLabel;
    QString cancelLabel = QStringLiteral("Annuler");
    bool dismissible = true;
    // What the confirm action does with the trimmed text, when the dialog does more than ask: the
    // dialog waits for it (busy, not dismissible), closes when it answers true and otherwise stays
    // open as typed (the operation has told the person why).
    std::function<QCoro::Task<bool>(QString)> submit = {};
};

// One text field with a cancel and a confirm action. Confirm does nothing while the trimmed text is
// empty; otherwise the dialog closes with that trimmed text (once the prompt's submit operation has
// succeeded, when there is one). The field has the focus when it opens.
class PromptDialog : public ModalDialog {
    Q_OBJECT
public:
    PromptDialog(const Prompt& prompt, QWidget* parent);

    QLineEdit* field() const { return field_; }
    QPushButton* confirmButton() const { return confirm_; }
    QPushButton* cancelButton() const { return cancel_; }
    // The accepted text, trimmed (empty until accepted).
    QString acceptedText() const { return accepted_; }

private:
    void submit();
    QCoro::Task<> send(QString text);
    std::function<QCoro::Task<bool>(QString)> onSubmit_;
    QLineEdit* field_;
    QPushButton* cancel_;
    QPushButton* confirm_;
    QString accepted_;
};

// Asks for one text over the window of `parent`: the trimmed text, or nothing when cancelled,
// dismissed or when the parent goes away.
QCoro::Task<std::optional<QString>> askText(QWidget* parent, Prompt prompt);

}  // namespace mivelo
