// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
#include <QCoroTask>

class QDialog;

namespace mivelo {

// Opens the dialog with open() (never a nested event loop) and completes with its result code once
// it has finished. A dialog with a parent shows inside that parent's window over a dim scrim
// (modal_layer.h); one without a parent opens as a window of its own. The dialog stays alive after
// it closes (it is its parent's child again) so that its caller can read it, then delete it.
//
// Safe when the dialog dies first: deleting the dialog, or the widget that owns it, while it is
// awaited completes the task with QDialog::Rejected. A dialog's "dismissible" property (true when
// absent) decides whether a click on the scrim and Escape reject it.
QCoro::Task<int> openDialog(QDialog* dialog);

}  // namespace mivelo
