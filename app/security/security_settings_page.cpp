// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/security/security_settings_page.h"

#include "app/security/close_account_dialog.h"
#include "app/ui/form_layout.h"
#include "app/ui/busy_button.h"
#include "app/ui/icon_label.h"
#include "app/ui/icons.h"
#include "app/ui/message_bar.h"
#include "app/ui/password_field.h"

#include <QHBoxLayout>
#include <QToolButton>

namespace mivelo {

namespace {
using Field = SecuritySettingsState::PasswordField;

// A six-digit PIN field: always bullets, digits, at most six characters.
PasswordField* pinField(const QString& objectName, QWidget* parent) {
    auto* field = new PasswordField(parent);
    field->setObjectName(objectName);
    field->setRevealButtonVisible(false);
    field->setMaxLength(6);
    // Hints only steer on-screen keyboards and prediction; they do not stop letters typed on a
    // real keyboard.
    field->setInputMethodHints(Qt::ImhDigitsOnly | Qt::ImhSensitiveData | Qt::ImhNoPredictiveText);
    return field;
}

// The presentation of a password field: its label above it, a lock in front, and the eye button at
// its end that shows or hides the text (the field's own button, reported through `toggle`).
QWidget* passwordDecoration(const QString& label, PasswordField* field, bool obscured,
                            std::function<void(bool)> toggle, QWidget* parent) {
    field->addAction(icons::icon(QStringLiteral("lock_outline"), theme::onSurfaceVariant),
                     QLineEdit::LeadingPosition);
    // The starting value is set before the connection below, so it cannot reach toggle as if the
    // user had pressed the eye.
    field->setObscured(obscured);
    // With the field as context, the connection and its copy of toggle last exactly as long as the
    // field.
    QObject::connect(field, &PasswordField::obscuredChanged, field, toggle);
    return form::labelled(label, field, parent);
}

// The heading of a card: an icon in a tinted disc, the card's title in bold and a line under it.
QWidget* cardHeading(const QString& iconName, const QString& title, const QString& subtitle,
                     QWidget* parent, const QColor& disc = theme::secondaryContainer,
                     const QColor& ink = theme::primary) {
    auto* box = new QWidget(parent);
    auto* row = new QHBoxLayout(box);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(14);
    auto* round = new QWidget(box);
    round->setObjectName(QStringLiteral("headingDisc"));
    round->setFixedSize(44, 44);
    // The radius of 22 is half of the fixed 44, which makes the square a circle. The rule names
    // the disc by its object name, so the icon inside does not take the background.
    round->setStyleSheet(
        QStringLiteral("QWidget#headingDisc { background: %1; border-radius: 22px; }")
            .arg(disc.name()));
    auto* discLayout = new QHBoxLayout(round);
    discLayout->setContentsMargins(0, 0, 0, 0);
    discLayout->addWidget(new IconLabel(iconName, 24, ink, round), 0, Qt::AlignCenter);
    row->addWidget(round, 0, Qt::AlignTop);
    // Made without a parent; addLayout() below puts it under the row, which then owns it.
    auto* texts = new QVBoxLayout;
    texts->setSpacing(2);
    auto* heading = new QLabel(title, box);
    heading->setStyleSheet(QStringLiteral("font-size: 17px; font-weight: 700; color: %1;")
                               .arg(theme::onSurface.name()));
    texts->addWidget(heading);
    auto* line = new QLabel(subtitle, box);
    line->setWordWrap(true);
    line->setStyleSheet(QStringLiteral("color: %1;").arg(theme::onSurfaceVariant.name()));
    texts->addWidget(line);
    // The stretch gives the texts all the width the disc leaves, so the wrapped subtitle has room
    // to break into lines.
    row->addLayout(texts, 1);
    return box;
}

// Returns the card and hands its layout back through the reference, so each caller can start from
// a null pointer and add its rows directly. The layout belongs to the card and goes with it.
Card* formCard(QVBoxLayout*& layout, QWidget* parent) {
    auto* card = new Card(parent);
    layout = new QVBoxLayout(card);
    layout->setContentsMargins(28, 24, 28, 24);
    layout->setSpacing(14);
    return card;
}

// Writing only a differing text matters while the user types: setText() moves the cursor to the
// end, so a refresh in the middle of an edit would otherwise make it jump.
void syncText(QLineEdit* field, const QString& text) {
    if (field->text() != text) field->setText(text);
}
}  // namespace

// Order matters here. The state comes first because the password card reads it while being built,
// the cards come before the layout that holds them, and the connections, arrangeCards() and
// refresh() come last because they use the fields and boxes the builders have stored.
SecuritySettingsPage::SecuritySettingsPage(ApiClient& api, QString userKey, QWidget* parent)
    : QWidget(parent) {
    setObjectName(QStringLiteral("screen"));
    state_ = new SecuritySettingsState(api, std::move(userKey), *this, {}, this);

    QWidget* bar = buildAppBar();

    // The two cards, one above the other, in a column of readable width.
    auto* scroll = new QScrollArea(this);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    // The child selectors reach the viewport and the widget directly inside it, and stop there, so
    // the cards deeper down are not made transparent.
    scroll->setStyleSheet(QStringLiteral(
        "QScrollArea, QScrollArea > QWidget > QWidget { background: transparent; }"));
    auto* inner = new QWidget(scroll);
    auto* column = new QVBoxLayout(inner);
    column->setContentsMargins(24, 16, 24, 32);
    column->setSpacing(20);
    Card* pinCard = buildPinCard(inner);
    Card* passwordCard = buildPasswordCard(inner);
    Card* closeCard = buildCloseCard(inner);
    column->addLayout(buildCards(inner, pinCard, passwordCard, closeCard));
    column->addStretch(1);
    // Called once the inner widget has its layout, as QScrollArea requires; the scroll area then
    // owns the widget.
    scroll->setWidget(inner);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(bar);
    layout->addWidget(scroll, 1);

    connectFields();
    connect(state_, &SecuritySettingsState::changed, this, &SecuritySettingsPage::refresh);
    setFocusProxy(oldPin_);
    arrangeCards();
    refresh();
}

// The app bar: back arrow and title.
QWidget* SecuritySettingsPage::buildAppBar() {
    auto* bar = new QWidget(this);
    bar->setObjectName(QStringLiteral("appBar"));
    bar->setStyleSheet(
        QStringLiteral("QWidget#appBar { background: %1; }").arg(theme::background.name()));
    auto* barLayout = new QHBoxLayout(bar);
    barLayout->setContentsMargins(12, 10, 20, 10);
    barLayout->setSpacing(8);
    auto* back = new QToolButton(bar);
    back->setObjectName(QStringLiteral("backButton"));
    back->setIcon(icons::icon(QStringLiteral("arrow_back"), theme::onSurface));
    back->setIconSize(QSize(24, 24));
    back->setAutoRaise(true);
    back->setToolTip(QStringLiteral("Retour"));
    back->setAccessibleName(QStringLiteral("Retour"));
    back->setCursor(Qt::PointingHandCursor);
    back->setFixedSize(44, 44);
    barLayout->addWidget(back);
    auto* title = new QLabel(QStringLiteral("Sécurité"), bar);
    title->setObjectName(QStringLiteral("pageTitle"));
    title->setStyleSheet(QStringLiteral("font-size: 22px; font-weight: 700;"));
    barLayout->addWidget(title);
    barLayout->addStretch();
    // The click is passed on as a signal, so the page does not decide where "back" leads.
    connect(back, &QToolButton::clicked, this, &SecuritySettingsPage::backRequested);
    return bar;
}

// Fills oldPin_, newPin_, pinConfirmation_ and pinButton_, which connectFields() and refresh() use
// without a null test, so it has to run before them.
Card* SecuritySettingsPage::buildPinCard(QWidget* inner) {
    QVBoxLayout* pinLayout = nullptr;
    Card* pinCard = formCard(pinLayout, inner);
    pinCard->setObjectName(QStringLiteral("pinCard"));
    pinLayout->addWidget(
        cardHeading(QStringLiteral("pin"), QStringLiteral("Modifier le code PIN"),
                    QStringLiteral("Le PIN reste stocké localement de façon sécurisée."), pinCard));
    pinLayout->addSpacing(4);
    oldPin_ = pinField(QStringLiteral("oldPinField"), pinCard);
    pinLayout->addWidget(form::labelled(QStringLiteral("Ancien code PIN"), oldPin_, pinCard));
    newPin_ = pinField(QStringLiteral("newPinField"), pinCard);
    pinLayout->addWidget(form::labelled(QStringLiteral("Nouveau code PIN"), newPin_, pinCard));
    pinConfirmation_ = pinField(QStringLiteral("confirmPinField"), pinCard);
    pinLayout->addWidget(
        form::labelled(QStringLiteral("Confirmer le nouveau PIN"), pinConfirmation_, pinCard));
    pinButton_ = new BusyButton(QStringLiteral("Modifier le PIN"), pinCard);
    pinButton_->setObjectName(QStringLiteral("changePinButton"));
    pinButton_->setMinimumHeight(46);
    pinLayout->addSpacing(4);
    pinLayout->addWidget(pinButton_);
    return pinCard;
}

Card* SecuritySettingsPage::buildPasswordCard(QWidget* inner) {
    QVBoxLayout* passwordLayout = nullptr;
    Card* passwordCard = formCard(passwordLayout, inner);
    passwordCard->setObjectName(QStringLiteral("passwordCard"));
    passwordLayout->addWidget(
        cardHeading(QStringLiteral("password"), QStringLiteral("Modifier le mot de passe"),
                    QStringLiteral("Modification du mot de passe du compte email."), passwordCard));
    passwordLayout->addSpacing(4);
    // Builds one decorated row and returns its field. It captures by reference because it is only
    // called inside this function; the toggle callback it creates outlives the function and so
    // copies what it needs.
    const auto passwordRow = [&](const QString& label, const QString& objectName, Field which) {
        auto* field = new PasswordField(passwordCard);
        field->setObjectName(objectName);
        passwordLayout->addWidget(passwordDecoration(
            label, field, state_->obscured(which),
            [this, which](bool obscured) {
                // Toggles only when field and state disagree. A press on the eye changes the field
                // first, so the state follows; when refresh() sets the field from the state, both
                // already agree and the signal ends here instead of toggling back.
                if (obscured != state_->obscured(which)) state_->toggleObscured(which);
            },
            passwordCard));
        return field;
    };
    currentPassword_ = passwordRow(QStringLiteral("Mot de passe actuel"),
                                   QStringLiteral("currentPasswordField"), Field::Current);
    newPassword_ = passwordRow(QStringLiteral("Nouveau mot de passe"),
                               QStringLiteral("newPasswordField"), Field::New);
    passwordConfirmation_ =
        passwordRow(QStringLiteral("Confirmer le nouveau mot de passe"),
                    QStringLiteral("confirmPasswordField"), Field::Confirmation);
    passwordButton_ = new BusyButton(QStringLiteral("Modifier le mot de passe"), passwordCard);
    passwordButton_->setObjectName(QStringLiteral("changePasswordButton"));
    passwordButton_->setMinimumHeight(46);
    passwordLayout->addSpacing(4);
    passwordLayout->addWidget(passwordButton_);
    return passwordCard;
}

// The closing of the account, last and apart: what it does, and its red button.
Card* SecuritySettingsPage::buildCloseCard(QWidget* inner) {
    QVBoxLayout* closeLayout = nullptr;
    Card* closeCard = formCard(closeLayout, inner);
    closeCard->setObjectName(QStringLiteral("closeAccountCard"));
    closeLayout->addWidget(cardHeading(
        QStringLiteral("delete_forever"), QStringLiteral("Supprimer mon compte"),
        QStringLiteral("Votre compte et toutes ses données sont effacés du serveur, sans retour "
                       "possible. Exportez d’abord ce que vous voulez garder."),
        closeCard, theme::errorContainer, theme::error));
    closeAccountButton_ = new BusyButton(QStringLiteral("Supprimer mon compte"), closeCard);
    closeAccountButton_->setObjectName(QStringLiteral("closeAccountButton"));
    theme::setButtonVariant(closeAccountButton_, theme::ButtonVariant::Danger);
    closeAccountButton_->setMinimumHeight(46);
    closeLayout->addSpacing(4);
    closeLayout->addWidget(closeAccountButton_);
    return closeCard;
}

// One column, or the two forms side by side when the window is wide enough for both
// (arrangeCards()); the closing of the account under them, as wide as they are.
QLayout* SecuritySettingsPage::buildCards(QWidget* inner, Card* pinCard, Card* passwordCard,
                                          Card* closeCard) {
    auto* centred = new QHBoxLayout;
    centred->addStretch(1);
    cardsBox_ = new QWidget(inner);
    auto* stacked = new QVBoxLayout(cardsBox_);
    stacked->setContentsMargins(0, 0, 0, 0);
    stacked->setSpacing(20);
    // Kept as a member because arrangeCards() turns its direction later. It has no parent until it
    // is added to the stacked layout.
    cards_ = new QBoxLayout(QBoxLayout::TopToBottom);
    cards_->setContentsMargins(0, 0, 0, 0);
    cards_->setSpacing(20);
    // Equal stretch gives both forms the same width when they stand side by side, and the top
    // alignment keeps the shorter one at its own height instead of pulling it down to match the
    // other.
    cards_->addWidget(pinCard, 1, Qt::AlignTop);
    cards_->addWidget(passwordCard, 1, Qt::AlignTop);
    stacked->addLayout(cards_);
    stacked->addWidget(closeCard);
    // Vertically the box grows no taller than its content, so spare height goes to the stretch at
    // the end of the column.
    cardsBox_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Maximum);
    // Against the two side stretches of 1, the 100 gives the box nearly the whole width until it
    // meets the maximum set in arrangeCards(). The rest is then split evenly: in a column of 1352
    // pixels, a box held at 1160 leaves 96 on each side.
    centred->addWidget(cardsBox_, 100);
    centred->addStretch(1);
    return centred;
}

// The fields feed the state; the state redraws the page.
void SecuritySettingsPage::connectFields() {
    // textEdited fires for the user's edits but not for setText(), so what refresh() writes into
    // the fields is not sent back to the state. This also means text set from code must go through
    // the state to be seen by it.
    connect(oldPin_, &QLineEdit::textEdited, this,
            [this](const QString& t) { state_->oldPin = t; });
    connect(newPin_, &QLineEdit::textEdited, this,
            [this](const QString& t) { state_->newPin = t; });
    connect(pinConfirmation_, &QLineEdit::textEdited, this,
            [this](const QString& t) { state_->pinConfirmation = t; });
    connect(currentPassword_, &QLineEdit::textEdited, this,
            [this](const QString& t) { state_->currentPassword = t; });
    connect(newPassword_, &QLineEdit::textEdited, this,
            [this](const QString& t) { state_->newPassword = t; });
    connect(passwordConfirmation_, &QLineEdit::textEdited, this,
            [this](const QString& t) { state_->passwordConfirmation = t; });
    // Enter submits from the last field of each form only; in the earlier fields it sends nothing.
    connect(pinConfirmation_, &QLineEdit::returnPressed, this, &SecuritySettingsPage::changePin);
    connect(passwordConfirmation_, &QLineEdit::returnPressed, this,
            &SecuritySettingsPage::changePassword);
    connect(pinButton_, &QPushButton::clicked, this, &SecuritySettingsPage::changePin);
    connect(passwordButton_, &QPushButton::clicked, this, &SecuritySettingsPage::changePassword);
    connect(closeAccountButton_, &QPushButton::clicked, this, &SecuritySettingsPage::closeAccount);
}

void SecuritySettingsPage::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // The choice between one and two columns depends on the page's width, so it is made again at
    // each resize.
    arrangeCards();
}

void SecuritySettingsPage::arrangeCards() {
    // At 1100 pixels and above the forms share up to 1160, which is 570 each with the gap of 20.
    // At 1099 they are stacked and held to 600. The card for closing the account lies in the same
    // box and follows the same limit.
    const bool sideBySide = width() >= 1100;
    cards_->setDirection(sideBySide ? QBoxLayout::LeftToRight : QBoxLayout::TopToBottom);
    cardsBox_->setMaximumWidth(sideBySide ? 1160 : 600);
}

void SecuritySettingsPage::changePin() {
    if (state_->savingPin() || state_->checkingPin())
        return;                                  // Enter in a field while a check or save runs
    QCoro::Task<> change = state_->changePin();  // reports through the message bar
}

void SecuritySettingsPage::changePassword() {
    // Enter in the confirmation field calls this too, so the guard keeps a second change from
    // starting while one is being saved.
    if (state_->savingPassword()) return;
    QCoro::Task<> change = state_->changePassword();  // reports through the message bar
}

namespace {
// Through the state while it is there; a plain function, so that the pointer lives in the
// coroutine's frame.
QCoro::Task<SecuritySettingsState::Closing> closeThrough(QPointer<SecuritySettingsState> state,
                                                         QString password) {
    // With the state gone there is nothing to ask, and the dialog gets a default Closing as its
    // answer.
    if (!state) co_return SecuritySettingsState::Closing{};
    QCoro::Task<SecuritySettingsState::Closing> closing = state->closeAccount(std::move(password));
    co_return co_await closing;
}
}  // namespace

void SecuritySettingsPage::closeAccount() {
    // Stops a second dialog from opening while a closing is already under way.
    if (state_->closingAccount()) return;
    // Captures a guarded pointer to the state rather than the page, because the dialog keeps this
    // operation and may call it after the page has been destroyed.
    CloseAccountDialog::CloseOperation onClose = [state = QPointer(state_)](QString password) {
        return closeThrough(state, std::move(password));
    };
    QCoro::Task<bool> asking = askToCloseAccount(this, std::move(onClose));  // runs on
}

// Redraws everything from the state on each change instead of tracking what changed. That is cheap
// and harmless to an edit in progress because syncText() skips equal texts. When the state empties
// a text, this is also what empties its field.
void SecuritySettingsPage::refresh() {
    syncText(oldPin_, state_->oldPin);
    syncText(newPin_, state_->newPin);
    syncText(pinConfirmation_, state_->pinConfirmation);
    syncText(currentPassword_, state_->currentPassword);
    syncText(newPassword_, state_->newPassword);
    syncText(passwordConfirmation_, state_->passwordConfirmation);
    // The state decides whether a password is hidden, so the fields are set from it here; the
    // callback in buildPasswordCard() then finds both sides equal.
    currentPassword_->setObscured(state_->obscured(Field::Current));
    newPassword_->setObscured(state_->obscured(Field::New));
    passwordConfirmation_->setObscured(state_->obscured(Field::Confirmation));
    pinButton_->setBusy(state_->savingPin());
    passwordButton_->setBusy(state_->savingPassword());
}

void SecuritySettingsPage::showMessage(const QString& text) { MessageBar::of(this)->replace(text); }
// Only passes the news on as a signal; going to the sign-in screen is left to whoever listens.
void SecuritySettingsPage::signedOut() { emit signInRequired(); }

}  // namespace mivelo
