// SPDX-License-Identifier: GPL-3.0-or-later
// The way in, driven as a person would: typing, clicking, pressing Enter and reading the screen.
#include "app/api/api_client.h"
#include "app/platform/platform_services.h"
#include "app/security/app_lock.h"
#include "app/security/auth_page.h"
#include "app/security/captcha.h"
#include "app/security/forgot_password_email_dialog.h"
#include "app/security/new_password_dialog.h"
#include "app/security/pin_lock_page.h"
#include "app/security/pin_setup_page.h"
#include "app/startup/auth_gate.h"
#include "app/startup/home_page.h"
#include "app/startup/mivelo_app.h"
#include "app/ui/busy_button.h"
#include "app/ui/confirm_dialog.h"
#include "app/ui/form_error.h"
#include "app/ui/message_bar.h"
#include "app/ui/password_field.h"
#include "app/ui/theme.h"
#include "tests/support/in_memory_stores.h"
#include "tests/support/stub_http_server.h"
#include "tests/support/task_runner.h"
#include "tests/support/widget_helpers.h"

#include <QAction>
#include <QApplication>
#include <QLabel>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <QToolButton>
#include <QVBoxLayout>

using namespace mivelo;
using namespace mivelo::test;

// Drives the sign-in, registration, password reset and PIN screens through simulated typing and
// clicks, then checks what shows, which requests reach a stub HTTP server and what the secure
// store holds. Before each test, or each data row, init() builds a new server, new in-memory
// stores and an ApiClient over them. Tests of one screen place it in a window through host(),
// while tests of the whole flow put an AuthGate in a local MiveloApp. Replies and stored values
// must be set up before the action that uses them. Results that arrive through the event loop are
// polled with the QTRY macros.
class TestAccessScreens : public QObject {
    Q_OBJECT
    std::unique_ptr<StubHttpServer> stub;
    // Non-owning. init() hands the store over to the platform services and keeps this pointer so
    // that tests can seed values, slow the store down and read back what the screens wrote.
    InMemorySecureStore* secure = nullptr;
    std::unique_ptr<ApiClient> api;
    // Holds the screen passed to host(). Tests that build a MiveloApp leave it empty, and
    // resetting it in cleanup() is harmless then.
    std::unique_ptr<QWidget> window;

    // Adding the screen to the layout makes the window its parent, so the screen lives until the
    // next host() call or cleanup() and tests must not delete it. The same pointer comes back,
    // typed as QWidget, which is why callers cast it to the page they just created.
    QWidget* host(QWidget* screen) {
        window = std::make_unique<QWidget>();
        window->resize(1280, 720);
        auto* layout = new QVBoxLayout(window.get());
        layout->setContentsMargins(0, 0, 0, 0);
        layout->addWidget(screen);
        window->show();
        // The QVERIFY macros leave the function with a plain return, which cannot compile in one
        // that returns a value. qFail() records the failure instead, and the function still
        // returns the screen.
        if (!QTest::qWaitForWindowExposed(window.get()))
            QTest::qFail("the window was not exposed", __FILE__, __LINE__);
        return screen;
    }

private slots:
    // Runs once, before the first init(), so the screens of all the tests are built with the theme
    // already applied.
    void initTestCase() { theme::apply(*qApp); }

    // The order matters: the client needs the server's address and both stores when it is
    // constructed, so it comes last. Starting from empty stores keeps a token or PIN saved by one
    // test out of the next.
    void init() {
        stub = std::make_unique<StubHttpServer>();
        auto s = std::make_unique<InMemorySecureStore>();
        secure = s.get();
        platform::setSecureStore(std::move(s));
        platform::setPreferences(std::make_unique<InMemoryPreferencesStore>());
        api = std::make_unique<ApiClient>(stub->baseUrl(), platform::secureStore(),
                                          platform::preferences());
    }
    // The window goes first because its page was given a reference to the client. A MiveloApp
    // local to a test is already destroyed by the time this runs.
    void cleanup() {
        window.reset();
        api.reset();
    }

    // The last callback returns a fixed 13, which makes the question 7 + 2 here. The right answer
    // is therefore 9, and it is still 9 when the question is renewed after the wrong 8.
    void signInFormAsTyped() {
        int successes = 0;
        auto* page = static_cast<AuthPage*>(host(new AuthPage(
            *api, [&] { ++successes; }, [] { return std::int64_t(13); })));
        QCOMPARE(find<QLabel>(page, "captchaQuestion")->text(), QString("Combien font 7 + 2 ?"));
        // The first name belongs to registration, so the page must open in sign-in mode with that
        // field hidden.
        QVERIFY(!find<QWidget>(page, "firstNameField")->isVisible());

        // Wrong answer first: the anti-robot message and a new, empty answer field.
        typeInto(find<QLineEdit>(page, "captchaField"), "8");
        QTest::mouseClick(find<QPushButton>(page, "submitButton"), Qt::LeftButton);
        QTRY_COMPARE(barText(page), QString("Réponse incorrecte. Vérifie le calcul anti-robot."));
        QVERIFY(find<QLineEdit>(page, "captchaField")->text().isEmpty());
        // The anti-robot answer is checked on the page itself, so a wrong one must cost no
        // request. The later count of exactly one request relies on this.
        QCOMPARE(stub->requests().size(), 0);

        // Right answer, Enter in the password field; every control is disabled while waiting.
        StubReply slow = StubReply::json(200, R"({"token":"tok"})");
        // The delay keeps the call pending long enough to see the busy state and press Enter a
        // second time. An immediate reply could finish before those checks.
        slow.delayMs = 300;
        stub->enqueue(slow);
        typeInto(find<QLineEdit>(page, "captchaField"), " 9 ");
        // The spaces around the address and around the answer 9 are deliberate: the answer must
        // still be accepted, and the request body below must carry the address without them.
        typeInto(find<QLineEdit>(page, "emailField"), "  lea@exemple.fr ");
        auto* password = find<PasswordField>(page, "passwordField");
        typeInto(password, "secret1");
        QTest::keyClick(password, Qt::Key_Return);
        QTRY_VERIFY(find<BusyButton>(page, "submitButton")->isBusy());
        for (const char* name : {"emailField", "passwordField", "captchaField", "newCaptchaButton",
                                 "forgotPasswordButton", "toggleModeButton"})
            QVERIFY2(!find<QWidget>(page, name)->isEnabled(), name);
        QTest::keyClick(password, Qt::Key_Return);  // ignored while busy
        QTRY_COMPARE(successes, 1);
        // Had the second Enter been accepted, a second request would show up here. Checking after
        // the success callback leaves time for it to arrive.
        QCOMPARE(stub->requests().size(), 1);
        // The comparison is byte for byte, so it also fixes the order of the keys and the absence
        // of spaces in the JSON.
        QCOMPARE(stub->requests()[0].body,
                 QByteArray(R"({"email":"lea@exemple.fr","password":"secret1"})"));
        QTRY_COMPARE(barText(page), QString("Connexion réussie !"));
        QVERIFY(find<QWidget>(page, "emailField")->isEnabled());
        snapshot(window.get(), "sign-in");
    }

    // While a call is awaited the screen offers "Annuler": the call stops and the form comes back
    // as typed, without a message. A server that never answers is reported once its limit passes.
    void cancelAndNoAnswerOnTheSignInScreen() {
        // With no reply ever coming, the call can end in just two ways, by the cancel button or by
        // the inactivity limit, and this test goes through both in turn.
        stub->setDefaultReply(StubReply::neverAnswered());
        // The network manager is looked up as a child of the client so that the test can see below
        // whether a cancelled reply is really gone, which the screen alone would not show.
        auto* manager = api->findChild<QNetworkAccessManager*>();
        QVERIFY(manager);
        int successes = 0;
        auto* page = static_cast<AuthPage*>(host(new AuthPage(
            *api, [&] { ++successes; }, [] { return std::int64_t(13); })));
        auto* cancel = find<QPushButton>(page, "cancelButton");
        auto* submit = find<BusyButton>(page, "submitButton");
        QVERIFY(!cancel->isVisible());
        typeInto(find<QLineEdit>(page, "captchaField"), "9");
        typeInto(find<QLineEdit>(page, "emailField"), "lea@exemple.fr");
        typeInto(find<QLineEdit>(page, "passwordField"), "secret1");
        QTest::mouseClick(submit, Qt::LeftButton);
        QTRY_VERIFY(submit->isBusy());
        // Waits until the request has reached the server, so that the cancel below interrupts a
        // call in flight and not one that has yet to leave.
        QTRY_COMPARE(stub->requests().size(), 1);
        QVERIFY(cancel->isVisible());
        QVERIFY(cancel->isEnabled());
        QCOMPARE(cancel->text(), QString("Annuler"));
        snapshot(window.get(), "sign-in-busy");

        cancel->setFocus(Qt::TabFocusReason);  // reached from the keyboard
        QTest::keyClick(cancel, Qt::Key_Space);
        // Checked without waiting: the key click returns after the button has handled it, so the
        // form must already be usable again at this point.
        QVERIFY(!submit->isBusy());
        QVERIFY(!cancel->isVisible());
        QTRY_VERIFY(submit->hasFocus());  // not left on a hidden button
        for (const char* name : {"emailField", "passwordField", "captchaField", "toggleModeButton"})
            QVERIFY2(find<QWidget>(page, name)->isEnabled(), name);
        QCOMPARE(find<QLineEdit>(page, "emailField")->text(), QString("lea@exemple.fr"));
        QCOMPARE(find<QLineEdit>(page, "passwordField")->text(), QString("secret1"));
        // Cancelling is not a failed attempt, so the answer stays and the same question can be
        // submitted again. The second attempt below relies on this, as it clicks without typing
        // anything.
        QCOMPARE(find<QLineEdit>(page, "captchaField")->text(), QString("9"));
        QCOMPARE(barText(page), QString());
        // A QNetworkReply is a child of its manager, so an empty list means the aborted one has
        // been deleted. Deletion may be left to the event loop, hence the wait.
        QTRY_VERIFY(manager->findChildren<QNetworkReply*>().isEmpty());

        // Again, left to wait: the limit passes and the screen says so.
        api->setInactivityLimit(std::chrono::milliseconds(300));
        QTest::mouseClick(submit, Qt::LeftButton);
        QTRY_VERIFY(submit->isBusy());
        // The limit was cut to 300 ms to keep the test short. The ten seconds are a ceiling for a
        // slow machine, since the macro goes on as soon as the text appears.
        QTRY_COMPARE_WITH_TIMEOUT(
            barText(page),
            QString("Le serveur ne répond pas. Vérifiez votre connexion puis réessayez."), 10000);
        QVERIFY(!submit->isBusy());
        QVERIFY(!cancel->isVisible());
        QVERIFY(find<QLineEdit>(page, "captchaField")
                    ->text()
                    .isEmpty());  // a failed attempt asks a new question
        // Neither the cancelled call nor the one that ran out of time may report a sign-in.
        QCOMPARE(successes, 0);
        snapshot(window.get(), "sign-in-no-answer");
    }

    void registrationModeKeepsFieldsAndAsksTheFirstName() {
        auto* page = static_cast<AuthPage*>(host(new AuthPage(
            *api, [] {}, [] { return std::int64_t(13); })));
        typeInto(find<QLineEdit>(page, "emailField"), "a@b.fr");
        typeInto(find<QLineEdit>(page, "passwordField"), "secret1");
        typeInto(find<QLineEdit>(page, "captchaField"), "9");
        // Switching mode keeps the address and the password but empties the anti-robot answer,
        // even though the 9 typed before was right.
        QTest::mouseClick(find<QPushButton>(page, "toggleModeButton"), Qt::LeftButton);
        QVERIFY(find<QWidget>(page, "firstNameField")->isVisible());
        QVERIFY(!find<QWidget>(page, "forgotPasswordButton")->isVisible());
        QCOMPARE(find<QPushButton>(page, "submitButton")->text(), QString("Créer mon compte"));
        QCOMPARE(find<QPushButton>(page, "toggleModeButton")->text(),
                 QString("Déjà un compte ? Connexion"));
        QVERIFY(find<QLineEdit>(page, "captchaField")->text().isEmpty());
        QCOMPARE(find<QLineEdit>(page, "emailField")->text(), QString("a@b.fr"));
        QCOMPARE(find<QLineEdit>(page, "passwordField")->text(), QString("secret1"));

        // The answer has to be typed again because the switch emptied it. With 9 in place, the
        // blank first name is what the page complains about.
        typeInto(find<QLineEdit>(page, "captchaField"), "9");
        QTest::mouseClick(find<QPushButton>(page, "submitButton"), Qt::LeftButton);
        QTRY_COMPARE(barText(page), QString("Veuillez renseigner votre prénom."));
        typeInto(find<QLineEdit>(page, "firstNameField"), "Léa");
        snapshot(window.get(), "registration");
    }

    // Walks through both reset dialogs, the one that asks for the address and the one that takes
    // the code. Their errors and the final message appear in the page's message bar, so barText()
    // is read from the page and not from the dialog.
    void forgottenPasswordDialogs() {
        auto* page = static_cast<AuthPage*>(host(new AuthPage(
            *api, [] {}, [] { return std::int64_t(13); })));
        typeInto(find<QLineEdit>(page, "emailField"), "  lea@exemple.fr  ");
        QTest::mouseClick(find<QPushButton>(page, "forgotPasswordButton"), Qt::LeftButton);
        ForgotPasswordEmailDialog* first = nullptr;
        // The assignment sits inside the polled condition, so the lookup is repeated until the
        // dialog exists and is visible. The search starts from the window, which finds the dialog
        // wherever it hangs below it.
        QTRY_VERIFY((first = page->window()->findChild<ForgotPasswordEmailDialog*>()) &&
                    first->isVisible());
        auto* emailField = find<QLineEdit>(first, "resetEmailField");
        QCOMPARE(emailField->text(), QString("lea@exemple.fr"));
        snapshot(window.get(), "reset-email");

        // Blank: nothing happens.
        typeInto(emailField, "   ");
        QTest::mouseClick(find<QPushButton>(first, "sendCodeButton"), Qt::LeftButton);
        QVERIFY(first->isVisible());
        QCOMPARE(stub->requests().size(), 0);

        // No reply is queued for this request, so the stub's default one answers it. The second
        // dialog opens only if that reply counts as a success.
        typeInto(emailField, " lea@exemple.fr ");
        QTest::mouseClick(find<QPushButton>(first, "sendCodeButton"), Qt::LeftButton);
        NewPasswordDialog* second = nullptr;
        QTRY_VERIFY((second = page->window()->findChild<NewPasswordDialog*>()) &&
                    second->isVisible());
        QCOMPARE(stub->requests()[0].body, QByteArray(R"({"email":"lea@exemple.fr"})"));

        // Both entries are wrong at once: the code has a letter, leaving five digits, and the
        // confirmation ends with an extra space. The code must be reported first, and the mismatch
        // only after the code is corrected.
        typeInto(find<QLineEdit>(second, "resetCodeField"), "12a456");
        typeInto(find<QLineEdit>(second, "newPasswordField"), "nouveau1");
        typeInto(find<QLineEdit>(second, "confirmPasswordField"), "nouveau1 ");
        QTest::mouseClick(find<QPushButton>(second, "resetButton"), Qt::LeftButton);
        QTRY_COMPARE(barText(page), QString("Le code doit contenir 6 chiffres."));
        QVERIFY(second->isVisible());
        typeInto(find<QLineEdit>(second, "resetCodeField"), "123456");
        QTest::mouseClick(find<QPushButton>(second, "resetButton"), Qt::LeftButton);
        // The trailing space counts as a difference, so passwords are compared as typed and not
        // trimmed as the address is.
        QTRY_COMPARE(barText(page), QString("Les deux mots de passe sont différents."));
        snapshot(window.get(), "reset-new-password");

        // Escape or a click beside it does not close the second dialog.
        QTest::keyClick(second, Qt::Key_Escape);
        QVERIFY(second->isVisible());

        stub->enqueue(StubReply::json(200, R"({"message":"Votre mot de passe a été modifié."})"));
        typeInto(find<QLineEdit>(second, "confirmPasswordField"), "nouveau1");
        QTest::mouseClick(find<QPushButton>(second, "resetButton"), Qt::LeftButton);
        // Two requests in all, the mailed code and this reset. The two refused attempts in between
        // were stopped on the page and sent nothing.
        QTRY_COMPARE(stub->requests().size(), 2);
        QCOMPARE(
            stub->requests()[1].body,
            QByteArray(R"({"email":"lea@exemple.fr","code":"123456","new_password":"nouveau1"})"));
        QTRY_COMPARE(barText(page), QString("Votre mot de passe a été modifié."));
    }

    // Each reset dialog waits for its request: Escape, the scrim and "Annuler" do nothing while it
    // runs. It goes once the server agreed, and keeps what was typed after a failure, so that the
    // person tries again without a new code being mailed.
    void resetDialogsWaitForTheServer_data() {
        // The first column picks the dialog whose request is held back, the second whether the
        // server refuses it. Qt runs the test once per row, with init() and cleanup() around each,
        // so request counts start from zero every time.
        QTest::addColumn<QString>("step");
        QTest::addColumn<bool>("fails");
        QTest::newRow("code asked, sent after a while") << "email" << false;
        QTest::newRow("code asked, server failure") << "email" << true;
        QTest::newRow("new password, changed after a while") << "code" << false;
        QTest::newRow("new password, code refused") << "code" << true;
    }
    void resetDialogsWaitForTheServer() {
        QFETCH(QString, step);
        QFETCH(bool, fails);
        auto* page = static_cast<AuthPage*>(host(new AuthPage(
            *api, [] {}, [] { return std::int64_t(13); })));
        typeInto(find<QLineEdit>(page, "emailField"), "lea@exemple.fr");
        QTest::mouseClick(find<QPushButton>(page, "forgotPasswordButton"), Qt::LeftButton);
        // QPointer turns null if the dialog is deleted when it closes. The checks below can then
        // accept either outcome, deleted or merely hidden, without touching freed memory.
        QPointer<ForgotPasswordEmailDialog> first;
        QTRY_VERIFY((first = page->window()->findChild<ForgotPasswordEmailDialog*>()) &&
                    first->isVisible());
        // Builds the held-back reply for the row. A refusal is a 500 when asking for the code and
        // a 400 when sending it, and the success body is ignored then. The 400 ms leave time to
        // try to dismiss the dialog while the request runs.
        const auto slowReply = [&](const QByteArray& success) {
            StubReply reply =
                fails ? StubReply::json(step == "email" ? 500 : 400, R"({"error":"Refusé."})")
                      : StubReply::json(200, success);
            reply.delayMs = 400;
            return reply;
        };

        if (step == "email") {
            stub->enqueue(slowReply("{}"));
            QTest::mouseClick(find<QPushButton>(first, "sendCodeButton"), Qt::LeftButton);
            QTRY_COMPARE(stub->requests().size(), 1);
            // The helper returns a description of what went wrong, and empty text when the dialog
            // withstood every attempt. Passing it to QVERIFY2 puts that description in the test
            // report.
            const QString problem = dialogDismissProblem(first);
            QVERIFY2(problem.isEmpty(), qPrintable(problem));
            // The second dialog must not open before the server has answered, or the person would
            // be asked for a code that may never be sent.
            QVERIFY(!page->window()->findChild<NewPasswordDialog*>());
            if (!fails) {
                QPointer<NewPasswordDialog> second;
                QTRY_VERIFY((second = page->window()->findChild<NewPasswordDialog*>()) &&
                            second->isVisible());
                QVERIFY(!first || !first->isVisible());
                return;
            }
            QTRY_COMPARE(barText(page), QString("Refusé."));
            // The message may appear before the dialog leaves its waiting state, so the button is
            // polled. Once it is enabled, the request can be sent again from the same dialog.
            QTRY_VERIFY(find<QPushButton>(first, "sendCodeButton")->isEnabled());
            QVERIFY(first->isVisible());
            QCOMPARE(find<QLineEdit>(first, "resetEmailField")->text(), QString("lea@exemple.fr"));
            QVERIFY(!page->window()->findChild<NewPasswordDialog*>());
            return;
        }

        // In these rows the first request takes the stub's default reply, so that only the second
        // dialog is put to the test.
        QTest::mouseClick(find<QPushButton>(first, "sendCodeButton"), Qt::LeftButton);
        QPointer<NewPasswordDialog> second;
        QTRY_VERIFY((second = page->window()->findChild<NewPasswordDialog*>()) &&
                    second->isVisible());
        typeInto(find<QLineEdit>(second, "resetCodeField"), "123456");
        typeInto(find<QLineEdit>(second, "newPasswordField"), "nouveau1");
        typeInto(find<QLineEdit>(second, "confirmPasswordField"), "nouveau1");
        // Queued only now, after the first request has been answered. Any earlier and the request
        // for the code would have used up this reply.
        stub->enqueue(slowReply(R"({"message":"Votre mot de passe a été modifié."})"));
        QTest::mouseClick(find<QPushButton>(second, "resetButton"), Qt::LeftButton);
        QTRY_COMPARE(stub->requests().size(), 2);
        const QString problem = dialogDismissProblem(second);
        QVERIFY2(problem.isEmpty(), qPrintable(problem));
        if (!fails) {
            QTRY_COMPARE(barText(page), QString("Votre mot de passe a été modifié."));
            QTRY_VERIFY(!second || !second->isVisible());
            return;
        }
        QTRY_COMPARE(barText(page), QString("Refusé."));
        QTRY_VERIFY(find<QPushButton>(second, "resetButton")->isEnabled());
        QVERIFY(second->isVisible());
        QCOMPARE(find<QLineEdit>(second, "resetCodeField")->text(), QString("123456"));
        QCOMPARE(find<QLineEdit>(second, "newPasswordField")->text(), QString("nouveau1"));
        QCOMPARE(find<QLineEdit>(second, "confirmPasswordField")->text(), QString("nouveau1"));
        // Another code in the same dialog: no new mail, and the dialog goes once it is accepted.
        stub->enqueue(StubReply::json(200, "{}"));
        // Only the code is typed again. The reset can succeed because the two passwords were kept
        // through the refusal.
        typeInto(find<QLineEdit>(second, "resetCodeField"), "654321");
        QTest::mouseClick(find<QPushButton>(second, "resetButton"), Qt::LeftButton);
        // The reply is an empty object without a message, so the page falls back on its own
        // wording instead of the server's.
        QTRY_COMPARE(barText(page),
                     QString("Mot de passe réinitialisé. Vous pouvez vous connecter."));
        QTRY_VERIFY(!second || !second->isVisible());
        // One request for the code, one refused reset and one accepted reset. A fourth would mean
        // that another code had been asked for.
        QCOMPARE(stub->requests().size(), 3);
        QCOMPARE(stub->requests()[2].path, QByteArray("/api/auth/reset-password"));
    }

    // A mismatch is reported on the page at once, so it is checked without waiting, while saving
    // is polled through the callback counter. The first field keeps 123456 after the error, so
    // correcting the confirmation is enough.
    void pinCreation() {
        int created = 0;
        auto* page = static_cast<PinSetupPage*>(
            host(new PinSetupPage("lea@exemple.fr", [&] { ++created; })));
        auto* pin = find<PasswordField>(page, "newPinField");
        auto* confirmation = find<PasswordField>(page, "confirmPinField");
        typeInto(pin, "123456");
        typeInto(confirmation, "654321");
        QTest::keyClick(confirmation, Qt::Key_Return);
        QCOMPARE(find<FormError>(page, "pinError")->text(),
                 QString("Les deux codes PIN ne correspondent pas."));
        QVERIFY(find<FormError>(page, "pinError")->isVisible());
        snapshot(window.get(), "pin-setup");
        typeInto(confirmation, "123456");
        QTest::mouseClick(find<QPushButton>(page, "savePinButton"), Qt::LeftButton);
        QTRY_COMPARE(created, 1);
        // Read after the callback has fired, so the PIN must be stored before the page reports
        // success. The two checks together say that the entry accepts 123456 and that it is a
        // hash, not the digits themselves.
        QVERIFY(
            AppLock::matches(secure->values.value(AppLock::pinKey("lea@exemple.fr")), "123456"));
        QVERIFY(AppLock::isHash(secure->values.value(AppLock::pinKey("lea@exemple.fr"))));
    }

    void pinUnlock() {
        // Seeded as plain digits, not as a hash, to check that a PIN stored in this form still
        // unlocks.
        secure->values[AppLock::pinKey("lea@exemple.fr")] = "246810";
        stub->enqueue(StubReply::json(200, R"({"first_name":"Léa"})"));
        int unlocked = 0, changed = 0;
        auto* page = static_cast<PinLockPage*>(host(new PinLockPage(
            *api, "lea@exemple.fr", [&] { ++unlocked; }, [&] { ++changed; })));
        QTRY_COMPARE(find<QLabel>(page, "greeting")->text(), QString("Bonjour Léa"));
        auto* pin = find<PasswordField>(page, "pinField");
        QTRY_VERIFY(pin->hasFocus());
        // Passes when the field has no reveal button at all as well as when it has a hidden one.
        QVERIFY(!pin->revealButton() || !pin->revealButton()->isVisible());

        QTest::keyClicks(pin, "111111");
        QTest::keyClick(pin, Qt::Key_Return);
        QTRY_COMPARE(find<FormError>(page, "pinError")->text(), QString("Code PIN incorrect."));
        QVERIFY(pin->text().isEmpty());
        QTRY_VERIFY(pin->hasFocus());  // the next try is typed straight away
        snapshot(window.get(), "pin-unlock");

        // Five digits fail on length, so the entry is kept for completion. A six-digit wrong PIN,
        // as above, empties the field instead.
        typeInto(pin, "12345");
        QTest::mouseClick(find<QPushButton>(page, "unlockButton"), Qt::LeftButton);
        QCOMPARE(find<FormError>(page, "pinError")->text(),
                 QString("Le code PIN doit contenir 6 chiffres."));
        QCOMPARE(pin->text(), QString("12345"));

        // typeInto() has to replace the 12345 left in the field. Were the digits appended, the
        // entry would be eleven long and refused.
        typeInto(pin, "246810");
        QTest::keyClick(pin, Qt::Key_Return);
        QTRY_COMPARE(unlocked, 1);
        QTest::mouseClick(find<QPushButton>(page, "changeAccountButton"), Qt::LeftButton);
        QCOMPARE(changed, 1);
    }

    void gateFlowsInTheShell() {
        // Stored sign-in with a PIN: loading, then unlock, then home; sign-out back to a fresh gate.
        run(api->saveToken("tok", "lea@exemple.fr"));
        secure->values[AppLock::pinKey("lea@exemple.fr")] = "246810";
        // Slows the store so that the gate is still loading at the first check below. It is set
        // after the token has been saved and goes back to zero once the unlock screen is up.
        secure->delayMs = 50;
        stub->setDefaultReply(StubReply::json(200, R"({"first_name":"Léa"})"));
        MiveloApp shell;
        shell.resetTo(new AuthGate(*api));
        shell.resize(1280, 720);
        shell.show();
        auto* gate = qobject_cast<AuthGate*>(shell.currentScreen());
        QCOMPARE(gate->shownScreen(), GateScreen::Loading);
        QTRY_COMPARE(gate->shownScreen(), GateScreen::PinLock);
        secure->delayMs = 0;

        auto* pin = find<PasswordField>(gate, "pinField");
        QTest::keyClicks(pin, "246810");
        QTest::keyClick(pin, Qt::Key_Return);
        QTRY_COMPARE(gate->shownScreen(), GateScreen::Home);
        snapshot(&shell, "home");

        // Sign-out, cancelled then confirmed.
        auto* home = qobject_cast<HomePage*>(gate->currentScreen());
        QVERIFY(home);
        home->findChild<QAction*>("signOutAction")->trigger();
        ConfirmDialog* dialog = nullptr;
        QTRY_VERIFY((dialog = home->window()->findChild<ConfirmDialog*>()) && dialog->isVisible());
        snapshot(&shell, "sign-out");
        QTest::mouseClick(dialog->cancelButton(), Qt::LeftButton);
        QTRY_VERIFY(!dialog->isVisible());
        // Cancelling must leave the session as it was, which the second attempt needs in order to
        // have something to sign out of.
        QVERIFY(api->isAuthenticated());

        home->findChild<QAction*>("signOutAction")->trigger();
        QTRY_VERIFY((dialog = home->window()->findChild<ConfirmDialog*>()) && dialog->isVisible());
        QTest::mouseClick(dialog->confirmButton(), Qt::LeftButton);
        // Signing out replaces the whole gate instead of changing its screen. The old one is only
        // compared by address here, and the checks that follow use the new one.
        QTRY_VERIFY(qobject_cast<AuthGate*>(shell.currentScreen()) != gate);
        auto* fresh = qobject_cast<AuthGate*>(shell.currentScreen());
        QVERIFY(fresh);
        QCOMPARE(fresh->shownScreen(), GateScreen::SignIn);
        QVERIFY(!api->isAuthenticated());
        // The PIN stays, hashed since its first right check.
        QVERIFY(AppLock::isHash(secure->values.value(AppLock::pinKey("lea@exemple.fr"))));
        QVERIFY(
            AppLock::matches(secure->values.value(AppLock::pinKey("lea@exemple.fr")), "246810"));
    }

    // Five wrong PINs: the field and the button are off while the error line counts down each
    // second; at the end the field comes back, focused. Another screen opened meanwhile (a restart)
    // shows the same wait.
    void pinUnlockCountdown() {
        QVERIFY(run(AppLock::setPin("lea@exemple.fr", "246810")).ok());
        stub->setDefaultReply(StubReply::json(200, R"({"first_name":"Léa"})"));
        QDateTime now(QDate(2025, 12, 15), QTime(8, 30), Qt::UTC);
        // The page gets its time from this callback, which reads the local variable, so the test
        // moves the wait forward by changing now instead of sleeping through it.
        const PinClock clock = [&now] { return now; };
        int unlocked = 0;
        auto* page = static_cast<PinLockPage*>(host(new PinLockPage(
            *api, "lea@exemple.fr", [&] { ++unlocked; }, [] {}, clock)));
        auto* pin = find<PasswordField>(page, "pinField");
        auto* button = find<BusyButton>(page, "unlockButton");
        auto* error = find<FormError>(page, "pinError");
        // The check of a PIN finishes later, so each round waits for the field and the button to
        // come back before typing. The fifth try starts the countdown instead of the usual
        // message, hence the i < 5.
        for (int i = 1; i <= 5; ++i) {
            QTRY_VERIFY(pin->isEnabled() && !button->isBusy());
            typeInto(pin, "111111");
            QTest::keyClick(pin, Qt::Key_Return);
            if (i < 5) QTRY_COMPARE(error->text(), QString("Code PIN incorrect."));
        }
        QTRY_COMPARE(error->text(), QString("Trop d’essais. Réessayez dans 30 s."));
        QVERIFY(!pin->isEnabled());
        QVERIFY(!button->isEnabled());
        QVERIFY(pin->text().isEmpty());
        // Changing account stays possible during the wait, so a person who has forgotten the PIN
        // is not stuck.
        QVERIFY(find<QPushButton>(page, "changeAccountButton")->isEnabled());
        snapshot(window.get(), "pin-wait");

        // Only the clock is moved; the page has to read it again by itself, which the polling
        // allows for. One second takes the line from 30 to 29, the next to 28.
        now = now.addSecs(1);
        QTRY_COMPARE(error->text(), QString("Trop d’essais. Réessayez dans 29 s."));
        now = now.addSecs(1);
        QTRY_COMPARE(error->text(), QString("Trop d’essais. Réessayez dans 28 s."));
        QVERIFY(!pin->isEnabled());

        // A restart: a new screen over the same store shows the wait at once.
        auto* again = new PinLockPage(
            *api, "lea@exemple.fr", [&] { ++unlocked; }, [] {}, clock, window.get());
        QTRY_COMPARE(find<FormError>(again, "pinError")->text(),
                     QString("Trop d’essais. Réessayez dans 28 s."));
        QVERIFY(!find<PasswordField>(again, "pinField")->isEnabled());
        // Deleted by hand although the window would do it later, so that the first page alone is
        // left to take the focus and the PIN below.
        delete again;

        // With the two seconds already passed, 1 + 1 + 28 reaches exactly 30, so the field must
        // open at the end of the wait and not one second after it.
        now = now.addSecs(28);
        QTRY_VERIFY(pin->isEnabled());
        QVERIFY(button->isEnabled());
        QVERIFY(error->text().isEmpty());
        QTRY_VERIFY(pin->hasFocus());
        QTest::keyClicks(pin, "246810");
        QTest::keyClick(pin, Qt::Key_Return);
        QTRY_COMPARE(unlocked, 1);
    }

    // The last try, typed on the unlock screen in the shell: the sign-in screen, with the reason in
    // the message bar, and nothing of the PIN left.
    void lastTryInTheShellSignsOut() {
        run(api->saveToken("tok", "lea@exemple.fr"));
        QVERIFY(run(AppLock::setPin("lea@exemple.fr", "246810")).ok());
        // Nine wrong in a row, their wait over.
        secure->values[AppLock::attemptsKey("lea@exemple.fr")] = QStringLiteral("9;0");
        stub->setDefaultReply(StubReply::json(200, R"({"first_name":"Léa"})"));
        MiveloApp shell;
        shell.resetTo(new AuthGate(*api));
        shell.resize(1280, 720);
        shell.show();
        auto* gate = qobject_cast<AuthGate*>(shell.currentScreen());
        QTRY_COMPARE(gate->shownScreen(), GateScreen::PinLock);
        auto* pin = find<PasswordField>(gate, "pinField");
        // With nine failures already on record, this one is the tenth and ends the session instead
        // of starting another wait.
        QTest::keyClicks(pin, "111111");
        QTest::keyClick(pin, Qt::Key_Return);
        QTRY_COMPARE(gate->shownScreen(), GateScreen::SignIn);
        // Read from the shell, because the unlock screen where the try was made has been replaced
        // by now.
        QCOMPARE(barText(&shell),
                 QString("Trop d’essais : reconnectez-vous avec votre mot de passe."));
        QVERIFY(!api->isAuthenticated());
        QVERIFY(!secure->values.contains("api_token"));
        // Unlike an ordinary sign-out, which leaves the PIN in place, this one removes the PIN and
        // its count of tries along with the token.
        QVERIFY(!secure->values.contains(AppLock::pinKey("lea@exemple.fr")));
        QVERIFY(!secure->values.contains(AppLock::attemptsKey("lea@exemple.fr")));
        snapshot(&shell, "pin-signed-out");
    }

    // The old PIN of the security settings is the same secret: its last wrong try signs out too,
    // from the home screen back to a fresh sign-in screen.
    void lastTryFromTheSecuritySettingsSignsOut() {
        run(api->saveToken("tok", "lea@exemple.fr"));
        QVERIFY(run(AppLock::setPin("lea@exemple.fr", "246810")).ok());
        stub->setDefaultReply(StubReply::json(200, "[]"));
        MiveloApp shell;
        shell.resetTo(new AuthGate(*api));
        shell.resize(1280, 720);
        shell.show();
        auto* gate = qobject_cast<AuthGate*>(shell.currentScreen());
        QTRY_COMPARE(gate->shownScreen(), GateScreen::PinLock);
        // Opens the gate through its state instead of typing the PIN, since the unlock screen is
        // not what this test is about.
        gate->state().onUnlocked();
        QTRY_COMPARE(gate->shownScreen(), GateScreen::Home);
        gate->currentScreen()->findChild<QAction*>("securityAction")->trigger();
        QWidget* settings = nullptr;
        QTRY_VERIFY((settings = shell.currentScreen())->objectName() == "securitySettingsPage");

        // Set once the settings are open, so the wrong old PIN typed next is the tenth try. The
        // new PIN and its confirmation agree, which leaves the old one as the only fault in the
        // form.
        secure->values[AppLock::attemptsKey("lea@exemple.fr")] = QStringLiteral("9;0");
        typeInto(find<QLineEdit>(settings, "oldPinField"), "111111");
        typeInto(find<QLineEdit>(settings, "newPinField"), "135790");
        typeInto(find<QLineEdit>(settings, "confirmPinField"), "135790");
        QTest::mouseClick(find<QPushButton>(settings, "changePinButton"), Qt::LeftButton);
        // Both halves are needed: the settings page is no AuthGate, and the address comparison
        // rules out a mere return to the gate that was there before.
        QTRY_VERIFY(qobject_cast<AuthGate*>(shell.currentScreen()) &&
                    shell.currentScreen() != gate);
        QCOMPARE(qobject_cast<AuthGate*>(shell.currentScreen())->shownScreen(), GateScreen::SignIn);
        QCOMPARE(barText(&shell),
                 QString("Trop d’essais : reconnectez-vous avec votre mot de passe."));
        QVERIFY(!api->isAuthenticated());
        QVERIFY(!secure->values.contains(AppLock::pinKey("lea@exemple.fr")));
        QVERIFY(!secure->values.contains(AppLock::attemptsKey("lea@exemple.fr")));
    }

    // A registration the server accepts without signing in: the gate finds no token and starts
    // again from an empty sign-in screen.
    void registrationWithoutTokenBringsAFreshSignIn() {
        stub->enqueue(StubReply::json(201, R"({"message":"Compte créé."})"));
        MiveloApp shell;
        shell.resetTo(new AuthGate(*api));
        shell.resize(1280, 720);
        shell.show();
        auto* gate = qobject_cast<AuthGate*>(shell.currentScreen());
        auto* page = qobject_cast<AuthPage*>(gate->currentScreen());
        QVERIFY(page);
        QTest::mouseClick(find<QPushButton>(page, "toggleModeButton"), Qt::LeftButton);
        QVERIFY(!page->state().isLogin());
        typeInto(find<QLineEdit>(page, "firstNameField"), "Léa");
        typeInto(find<QLineEdit>(page, "emailField"), "lea@exemple.fr");
        typeInto(find<QLineEdit>(page, "passwordField"), "secret1");
        // The gate builds this page itself, so the test cannot fix the question and reads it from
        // the page's state. For 7 and 2 it would type 9. It is read after the mode switch, so that
        // it matches what is on screen.
        const Captcha& question = page->state().captcha();
        typeInto(find<QLineEdit>(page, "captchaField"), QString::number(question.a + question.b));
        QTest::mouseClick(find<QPushButton>(page, "submitButton"), Qt::LeftButton);

        // The gate stays the same and only its inner page is replaced, unlike a sign-out, which
        // brings a new gate.
        QTRY_VERIFY(gate->currentScreen() != page);
        auto* fresh = qobject_cast<AuthPage*>(gate->currentScreen());
        QVERIFY(fresh);
        QCOMPARE(gate->shownScreen(), GateScreen::SignIn);
        QVERIFY(fresh->state().isLogin());
        QVERIFY(find<QLineEdit>(fresh, "emailField")->text().isEmpty());
        QVERIFY(!find<QWidget>(fresh, "firstNameField")->isVisible());
        // One request in all: the page must not follow the registration with a sign-in of its own.
        QCOMPARE(stub->requests().size(), 1);
        QCOMPARE(stub->requests()[0].path, QByteArray("/api/auth/register"));
    }

    // The stores are empty, so there is no token to look up and no loading stage. The checks run
    // without waiting, and the shell is not even shown, so the gate must have settled on its
    // screen by the time resetTo() returns.
    void gateWithoutStoredSignInShowsSignInAtOnce() {
        MiveloApp shell;
        shell.resetTo(new AuthGate(*api));
        auto* gate = qobject_cast<AuthGate*>(shell.currentScreen());
        QCOMPARE(gate->shownScreen(), GateScreen::SignIn);
        QVERIFY(qobject_cast<AuthPage*>(gate->currentScreen()));
    }
};

// Supplies main() with a QApplication, which the widgets and the qApp used in initTestCase() need.
// The moc output is included below it because the Q_OBJECT class is declared in a source file and
// not in a header.
QTEST_MAIN(TestAccessScreens)
#include "tst_access_screens.moc"
