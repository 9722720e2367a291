// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
#include <QCoroTask>
#include <QString>

#include "app/ui/modal_dialog.h"

class QLabel;

namespace mivelo {

struct Confirmation {
    QString title;
    QString text;
    QString confirmLabel;
    QString cancelLabel = QStringLiteral("Annuler");
    // A red confirm button, for actions that delete something.
    bool destructive = false;
};

// A yes/no question: the title, a text, and the cancel and confirm actions on the right.
class ConfirmDialog : public ModalDialog {
    Q_OBJECT
public:
    ConfirmDialog(const Confirmation& confirmation, QWidget* parent);

    QPushButton* confirmButton() const { return confirm_; }
    QPushButton* cancelButton() const { return cancel_; }

private:
    QLabel* text_;
    QPushButton* cancel_;
    QPushButton* confirm_;
};

// Asks the question over the window of `parent`; true only when the confirm action was chosen
// (cancel, Escape, a click outside and the parent's destruction all answer false).
QCoro::Task<bool> askConfirmation(QWidget* parent, Confirmation confirmation);

}  // namespace mivelo
