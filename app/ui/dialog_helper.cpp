// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/ui/dialog_helper.h"

#include "app/ui/await_signal.h"
#include "app/ui/modal_layer.h"

#include <QDialog>
#include <QPointer>

namespace mivelo {

// Opens a dialog and suspends until it finishes or is destroyed, the latter counting as rejected.
// With a parent, a ModalLayer is wired to it both ways: a dismiss request rejects the dialog, and
// the dialog's end closes the layer. Without one, the dialog opens directly and no layer is made.
QCoro::Task<int> openDialog(QDialog* dialog) {
    QPointer<QDialog> guard(dialog);
    if (!guard) co_return QDialog::Rejected;

    QPointer<QWidget> owner = dialog->parentWidget();
    if (!owner) {
        dialog->open();
        ui::SignalOrDestroyed<QDialog, int> finished(dialog, &QDialog::finished, QDialog::Rejected);
        const int result = co_await finished;
        co_return result;
    }

    auto* layer = new ModalLayer(owner, dialog, ModalLayer::Placement::Centre);
    const QVariant dismissible = dialog->property("dismissible");
    // An unset property reads as an invalid QVariant, which counts as dismissible; only a set
    // value that converts to false blocks dismissal.
    layer->setDismissible(!dismissible.isValid() || dismissible.toBool());
    QObject::connect(layer, &ModalLayer::dismissRequested, dialog, &QDialog::reject);
    QObject::connect(dialog, &QDialog::finished, layer, [layer] { layer->close(); });
    // The dialog belongs to the widget that opened it: it goes with it rather than stay on screen.
    QObject::connect(owner, &QObject::destroyed, dialog, [guard] {
        if (guard) delete guard.data();
    });

    dialog->open();
    layer->open();
    ui::SignalOrDestroyed<QDialog, int> finished(dialog, &QDialog::finished, QDialog::Rejected);
    const int result = co_await finished;
    co_return result;
}

}  // namespace mivelo
