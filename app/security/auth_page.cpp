// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/security/auth_page.h"

#include "app/api/api_client.h"
#include "app/ui/form_layout.h"
#include "app/security/forgot_password_email_dialog.h"
#include "app/security/new_password_dialog.h"
#include "app/ui/busy_button.h"
#include "app/ui/dialog_helper.h"
#include "app/ui/icon_label.h"
#include "app/ui/icons.h"
#include "app/ui/message_bar.h"
#include "app/ui/password_field.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QIntValidator>
#include <QPointer>
#include <QToolButton>

namespace mivelo {

// Builds the sign-in and registration card and keeps it in step with an AuthPageState, which holds
// the mode, the texts and the server calls. Edits flow from the fields into the state's public
// strings, clicks and Enter call its methods, and its changed signal comes back to refresh, which
// redraws the form from the state. The page is also the state's AuthPageUi: while a state
// coroutine runs, it shows the messages and opens the two reset dialogs here. The build methods
// must run before connectControls and refresh, since both use the widgets they create without
// checking them.
AuthPage::AuthPage(ApiClient& api, std::function<void()> onLoginSuccess, AuthPageState::Clock clock,
                   QWidget* parent)
    : QWidget(parent) {
    // The state receives this page as its AuthPageUi before any widget exists. That works because
    // its constructor only stores the reference and draws a question, without calling back into
    // the page.
    state_ = new AuthPageState(api, *this, std::move(onLoginSuccess), std::move(clock), this);

    auto* card = new Card(this);
    auto* layout = new QVBoxLayout(card);
    layout->setContentsMargins(32, 32, 32, 28);
    layout->setSpacing(14);
    buildHeading(card, layout);
    buildFields(card, layout);
    layout->addWidget(buildCaptcha(card));
    buildActions(card, layout);
    form::centreCard(this, card, 450);

    connectControls();
    connect(state_, &AuthPageState::changed, this, &AuthPage::refresh);
    // The state emitted changed while it was being constructed, before the connection above
    // existed, so the first drawing has to be asked for. Without it the subtitle, the question and
    // the button texts would stay empty until the next change.
    refresh();
    // Focus given to the page as a whole lands in the email field.
    setFocusProxy(email_);
}

// The wallet, the name and the line that says whether one signs in or registers.
void AuthPage::buildHeading(QWidget* card, QVBoxLayout* layout) {
    auto* wallet =
        new IconLabel(QStringLiteral("account_balance_wallet"), 56, theme::primary, card);
    layout->addWidget(wallet, 0, Qt::AlignHCenter);
    layout->addWidget(form::title(QStringLiteral("Mivelo"), card));
    // Created empty: refresh writes the text that fits the current mode.
    subtitle_ = form::subtitle(QString(), card);
    subtitle_->setObjectName(QStringLiteral("authSubtitle"));
    layout->addWidget(subtitle_);
    layout->addSpacing(6);
}

// The first name (registration only), the email and the password.
void AuthPage::buildFields(QWidget* card, QVBoxLayout* layout) {
    firstName_ = new QLineEdit(card);
    firstName_->setObjectName(QStringLiteral("firstNameField"));
    firstName_->setPlaceholderText(QStringLiteral("Votre prénom"));
    // The box holds the caption and the field together, so refresh hides both at once when signing
    // in.
    firstNameBox_ = form::labelled(QStringLiteral("Prénom"), firstName_, card);
    layout->addWidget(firstNameBox_);

    email_ = new QLineEdit(card);
    email_->setObjectName(QStringLiteral("emailField"));
    email_->setPlaceholderText(QStringLiteral("vous@exemple.fr"));
    email_->setInputMethodHints(Qt::ImhEmailCharactersOnly | Qt::ImhNoAutoUppercase);
    layout->addWidget(form::labelled(QStringLiteral("Adresse email"), email_, card));

    password_ = new PasswordField(card);
    password_->setObjectName(QStringLiteral("passwordField"));
    layout->addWidget(form::labelled(QStringLiteral("Mot de passe"), password_, card));
}

// The anti-robot question, its answer and the button that draws another one.
QWidget* AuthPage::buildCaptcha(QWidget* card) {
    auto* robot = new QFrame(card);
    robot->setObjectName(QStringLiteral("captchaBox"));
    // The selector names this one frame because QLabel derives from QFrame: a bare QFrame rule
    // would draw the border and background around the labels inside too. The object name set above
    // must stay identical to the one in the rule.
    robot->setStyleSheet(
        QStringLiteral(
            "QFrame#captchaBox { border: 1px solid %1; border-radius: 12px; background: %2; }")
            .arg(theme::outlineVariant.name(), theme::background.name()));
    auto* robotLayout = new QVBoxLayout(robot);
    robotLayout->setContentsMargins(16, 12, 16, 14);
    robotLayout->setSpacing(8);
    auto* robotTitle = new QLabel(QStringLiteral("Vérification anti-robot"), robot);
    robotTitle->setStyleSheet(
        QStringLiteral("font-weight: 600; color: %1; border: none;").arg(theme::primary.name()));
    robotLayout->addWidget(robotTitle);
    question_ = new QLabel(robot);
    question_->setObjectName(QStringLiteral("captchaQuestion"));
    question_->setStyleSheet(QStringLiteral("font-size: 16px; border: none;"));
    robotLayout->addWidget(question_);
    auto* answerRow = new QHBoxLayout;
    answerRow->setSpacing(10);
    answerRow->addWidget(
        new IconLabel(QStringLiteral("calculate"), 24, theme::onSurfaceVariant, robot));
    answer_ = new QLineEdit(robot);
    answer_->setObjectName(QStringLiteral("captchaField"));
    answer_->setPlaceholderText(QStringLiteral("Réponse"));
    answer_->setAccessibleName(QStringLiteral("Réponse"));
    // Only a hint for on-screen keyboards; letters can still be typed or pasted, and
    // Captcha::accepts refuses them.
    answer_->setInputMethodHints(Qt::ImhDigitsOnly);
    answerRow->addWidget(answer_, 1);
    newQuestion_ = new QToolButton(robot);
    newQuestion_->setObjectName(QStringLiteral("newCaptchaButton"));
    newQuestion_->setToolTip(QStringLiteral("Nouveau calcul"));
    newQuestion_->setAccessibleName(QStringLiteral("Nouveau calcul"));
    newQuestion_->setIcon(icons::icon(QStringLiteral("refresh"), theme::primary));
    newQuestion_->setIconSize(QSize(22, 22));
    newQuestion_->setAutoRaise(true);
    newQuestion_->setCursor(Qt::PointingHandCursor);
    answerRow->addWidget(newQuestion_);
    robotLayout->addLayout(answerRow);
    return robot;
}

// The forgotten password, the submit button, « Annuler » while a call runs, and the switch
// between signing in and registering.
void AuthPage::buildActions(QWidget* card, QVBoxLayout* layout) {
    forgot_ = new QPushButton(QStringLiteral("Mot de passe oublié ?"), card);
    forgot_->setObjectName(QStringLiteral("forgotPasswordButton"));
    forgot_->setFlat(true);
    forgot_->setCursor(Qt::PointingHandCursor);
    layout->addWidget(forgot_, 0, Qt::AlignRight);

    // No text yet, as for the toggle button below: both depend on the mode and are set in refresh.
    submit_ = new BusyButton(QString(), card);
    submit_->setObjectName(QStringLiteral("submitButton"));
    submit_->setMinimumHeight(46);
    submit_->setDefault(true);
    layout->addWidget(submit_);

    cancel_ = new QPushButton(QStringLiteral("Annuler"), card);
    cancel_->setObjectName(QStringLiteral("cancelButton"));
    cancel_->setFlat(true);
    cancel_->setCursor(Qt::PointingHandCursor);
    cancel_->hide();  // shown while a call is awaited
    layout->addWidget(cancel_, 0, Qt::AlignHCenter);

    toggle_ = new QPushButton(card);
    toggle_->setObjectName(QStringLiteral("toggleModeButton"));
    toggle_->setFlat(true);
    toggle_->setCursor(Qt::PointingHandCursor);
    layout->addWidget(toggle_, 0, Qt::AlignHCenter);
}

// The fields feed the state; the buttons call it.
void AuthPage::connectControls() {
    // textEdited fires for what the person types, not for setText, so the texts refresh writes
    // into the fields are not sent back to the state.
    connect(firstName_, &QLineEdit::textEdited, this,
            [this](const QString& t) { state_->firstName = t; });
    connect(email_, &QLineEdit::textEdited, this, [this](const QString& t) { state_->email = t; });
    connect(password_, &QLineEdit::textEdited, this,
            [this](const QString& t) { state_->password = t; });
    connect(answer_, &QLineEdit::textEdited, this,
            [this](const QString& t) { state_->captchaAnswer = t; });
    // The state can only flip its flag, so it is flipped only when the field disagrees with it.
    // The flip emits changed and refresh calls setObscured with the value the field already has,
    // so the exchange settles there.
    connect(password_, &PasswordField::obscuredChanged, this, [this](bool obscured) {
        if (obscured != state_->obscurePassword()) state_->toggleObscurePassword();
    });
    // Enter does not go through the submit button, so its busy look cannot stop a second attempt;
    // loading() is checked here and for the answer field instead. A second attempt would replace
    // the call that cancel() knows about.
    connect(password_, &QLineEdit::returnPressed, this, [this] {
        if (!state_->loading()) submit();
    });
    connect(answer_, &QLineEdit::returnPressed, this, [this] {
        if (!state_->loading()) submit();
    });
    connect(submit_, &QPushButton::clicked, this, &AuthPage::submit);
    // cancel() emits changed before it returns, so refresh has already hidden this button and
    // released the submit button when the focus moves there.
    connect(cancel_, &QPushButton::clicked, this, [this] {
        state_->cancel();
        // « Annuler » hides itself: the keyboard goes back to the button the call came from.
        submit_->setFocus(Qt::OtherFocusReason);
    });
    // Drawing another question also clears the typed answer, which refresh then removes from the
    // field.
    connect(newQuestion_, &QToolButton::clicked, state_, &AuthPageState::generateCaptcha);
    connect(toggle_, &QPushButton::clicked, state_, &AuthPageState::toggleMode);
    connect(forgot_, &QPushButton::clicked, this, [this] {
        QCoro::Task<> flow = state_->forgotPassword();  // runs on; its failures are reported inside
    });
}

// A QCoro task starts running at once and goes on after its handle is destroyed, so dropping the
// handle at the end of this method does not stop the attempt. The page hears of its progress
// through changed and showMessage.
void AuthPage::submit() {
    QCoro::Task<> attempt = state_->authenticate();  // reports its own failures
}

// Redraws everything from the state rather than tracking what changed, so it may run any number of
// times. Code that alters the state has to emit changed for the form to follow.
void AuthPage::refresh() {
    const bool login = state_->isLogin();
    const bool busy = state_->loading();
    subtitle_->setText(login ? QStringLiteral("Connectez-vous à votre compte")
                             : QStringLiteral("Créez votre compte gratuitement"));
    firstNameBox_->setVisible(!login);
    forgot_->setVisible(login);
    submit_->setText(login ? QStringLiteral("Se connecter") : QStringLiteral("Créer mon compte"));
    toggle_->setText(login ? QStringLiteral("Pas encore de compte ? Inscription")
                           : QStringLiteral("Déjà un compte ? Connexion"));
    question_->setText(state_->captcha().question());
    // Rewriting an equal text would move the cursor to the end while someone edits in the middle.
    // The texts differ when the state has cleared its own copy: the answer with each new question,
    // the password after a successful reset. The email and the first name are not written back
    // because the state does not alter them.
    if (answer_->text() != state_->captchaAnswer) answer_->setText(state_->captchaAnswer);
    if (password_->text() != state_->password) password_->setText(state_->password);
    password_->setObscured(state_->obscurePassword());

    // The fields are locked during a call so that they still match what was sent. The submit
    // button is left to setBusy, and the cancel button is absent because it has to stay usable.
    for (QWidget* control : std::initializer_list<QWidget*>{firstName_, email_, password_, answer_,
                                                            newQuestion_, forgot_, toggle_})
        control->setEnabled(!busy);
    password_->revealButton()->setEnabled(!busy);
    submit_->setBusy(busy);
    cancel_->setVisible(busy);
}

void AuthPage::showMessage(const QString& text) { MessageBar::of(this)->replace(text); }

// Waits for the dialog without blocking the event loop. The dialog is a child of this page and can
// be destroyed with it during the wait, so a QPointer tells whether it is still there; nothing is
// returned if it is gone or was rejected.
QCoro::Task<std::optional<QString>> AuthPage::askResetEmail(QString initialEmail, SendEmail send) {
    QPointer<ForgotPasswordEmailDialog> dialog =
        new ForgotPasswordEmailDialog(initialEmail, this, std::move(send));
    const int result = co_await openDialog(dialog);
    std::optional<QString> email;
    if (dialog) {
        if (result == QDialog::Accepted) email = dialog->email();
        // deleteLater rather than delete, because the coroutine may resume from inside one of the
        // dialog's own signals, with its code still on the stack. The address has been copied out
        // by then.
        dialog->deleteLater();
    }
    co_return email;
}

// Follows the same steps as askResetEmail: guarded pointer, wait, copy the value if accepted,
// deferred deletion. completePasswordReset waits only for the end of this task and ignores the
// value, the reset itself having run through the operation passed in.
QCoro::Task<std::optional<PasswordResetData>> AuthPage::askNewPassword(QString email,
                                                                       SendReset reset) {
    QPointer<NewPasswordDialog> dialog = new NewPasswordDialog(email, this, std::move(reset));
    const int result = co_await openDialog(dialog);
    std::optional<PasswordResetData> data;
    if (dialog) {
        if (result == QDialog::Accepted) data = dialog->result();
        dialog->deleteLater();
    }
    co_return data;
}

}  // namespace mivelo
