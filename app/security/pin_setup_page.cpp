// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/security/pin_setup_page.h"

#include "app/ui/form_layout.h"
#include "app/ui/busy_button.h"
#include "app/ui/form_error.h"
#include "app/ui/icon_label.h"
#include "app/ui/password_field.h"

namespace mivelo {

namespace {
// A centred six-character PIN field with the usual "n/6" counter under it.
PasswordField* pinField(const QString& objectName, QLabel*& counter, QWidget* parent) {
    auto* field = new PasswordField(parent);
    field->setObjectName(objectName);
    field->setAlignment(Qt::AlignCenter);
    field->setMaxLength(6);
    field->setInputMethodHints(Qt::ImhDigitsOnly);
    field->setStyleSheet(QStringLiteral("font-size: 20px; letter-spacing: 6px;"));
    // The counter is handed back through the reference, because the caller has to place it under
    // the field.
    counter = new QLabel(QStringLiteral("0/6"), parent);
    counter->setAlignment(Qt::AlignRight);
    counter->setStyleSheet(
        QStringLiteral("color: %1; font-size: 11px;").arg(theme::onSurfaceVariant.name()));
    // The lambda holds a copy of the label's pointer, and the label is also the connection's
    // context, so the connection ends when the label is destroyed. Four typed characters show
    // "4/6"; letters count too.
    QObject::connect(field, &QLineEdit::textChanged, counter, [counter](const QString& text) {
        counter->setText(QStringLiteral("%1/6").arg(text.size()));
    });
    return field;
}

// Relies on form::labelled() returning a box laid out by a QVBoxLayout. The cast is unchecked, so
// another layout type there would break this function.
QWidget* withCounter(const QString& label, QWidget* field, QLabel* counter, QWidget* parent) {
    QWidget* box = form::labelled(label, field, parent);
    static_cast<QVBoxLayout*>(box->layout())->addWidget(counter);
    return box;
}
}  // namespace

PinSetupPage::PinSetupPage(QString userKey, std::function<void()> onPinCreated, QWidget* parent)
    : QWidget(parent) {
    // The state comes first because the connections below use it; the page is its parent and
    // deletes it.
    state_ = new PinSetupState(std::move(userKey), std::move(onPinCreated), this);

    auto* card = new Card(this);
    auto* layout = new QVBoxLayout(card);
    layout->setContentsMargins(32, 32, 32, 28);
    layout->setSpacing(14);
    layout->addWidget(new IconLabel(QStringLiteral("lock"), 56, theme::primary, card), 0,
                      Qt::AlignHCenter);
    QLabel* title = form::title(QStringLiteral("Créer votre code PIN"), card);
    title->setWordWrap(true);
    layout->addWidget(title);
    layout->addWidget(
        form::subtitle(QStringLiteral("Ce code sera demandé à chaque lancement de Mivelo."), card));
    layout->addSpacing(6);

    // pinField() has to run in its own statement before withCounter(): it fills pinCounter_, and
    // the order in which arguments of one call are evaluated is not fixed.
    pin_ = pinField(QStringLiteral("newPinField"), pinCounter_, card);
    layout->addWidget(withCounter(QStringLiteral("Nouveau code PIN"), pin_, pinCounter_, card));
    confirmation_ = pinField(QStringLiteral("confirmPinField"), confirmationCounter_, card);
    layout->addWidget(withCounter(QStringLiteral("Confirmer le code PIN"), confirmation_,
                                  confirmationCounter_, card));

    error_ = new FormError(card);
    error_->setObjectName(QStringLiteral("pinError"));
    error_->setAlignment(Qt::AlignCenter);
    layout->addWidget(error_);

    saveButton_ = new BusyButton(QStringLiteral("Enregistrer le PIN"), card);
    saveButton_->setObjectName(QStringLiteral("savePinButton"));
    saveButton_->setMinimumHeight(46);
    layout->addWidget(saveButton_);

    form::centreCard(this, card, 460);

    // The state mirrors both fields on every change, so save() works from the state and never
    // reads the widgets.
    connect(pin_, &QLineEdit::textChanged, this, [this](const QString& t) { state_->pin = t; });
    connect(confirmation_, &QLineEdit::textChanged, this,
            [this](const QString& t) { state_->confirmation = t; });
    connect(confirmation_, &QLineEdit::returnPressed, this, &PinSetupPage::save);
    connect(saveButton_, &QPushButton::clicked, this, &PinSetupPage::save);
    connect(state_, &PinSetupState::changed, this, &PinSetupPage::refresh);
    setFocusProxy(pin_);
    // No signal has fired yet, so the first drawing is asked for here.
    refresh();
}

// The local task can go out of scope: a QCoro coroutine starts at once and runs on without it. The
// outcome arrives later through changed() and refresh().
void PinSetupPage::save() {
    if (QWidget* focused = focusWidget()) focused->clearFocus();
    QCoro::Task<> saving = state_->save();  // reports through the error line
}

// Touches only the error line and the button, so the typed PINs stay in their fields after a
// refusal.
void PinSetupPage::refresh() {
    error_->setError(state_->error());
    saveButton_->setBusy(state_->saving());
}

}  // namespace mivelo
