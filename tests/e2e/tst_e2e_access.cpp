// SPDX-License-Identifier: GPL-3.0-or-later
// The way in, end to end: registration, PIN creation, a restart of the client library on the same
// stores, unlocking, and a password reset with the code the server put in its outbox.
#include "app/api/api_client.h"
#include "app/platform/platform_services.h"
#include "app/security/app_lock.h"
#include "app/security/auth_page_state.h"
#include "app/security/pin_states.h"
#include "app/startup/auth_gate_state.h"
#include "tests/e2e/server_process.h"
#include "tests/support/in_memory_stores.h"
#include "tests/support/task_runner.h"

#include <QCoroTimer>
#include <QTest>
#include <QTimer>

using namespace mivelo;
using namespace mivelo::test;

namespace {
// Drives the sign-in page, the PIN screens and the gate that chooses between them against a
// running server, with PersonAtTheKeyboard answering the page's questions and recording its
// messages. The slots run in the order they are declared and build on each other: the first
// registers the account, the second fails to sign in to it, the third changes its password. The
// clients share the two in-memory stores handed to the platform in initTestCase(), which is how a
// session and a PIN survive the destruction of a client.
class PersonAtTheKeyboard : public AuthPageUi {
public:
    ServerProcess* server = nullptr;
    QString newPassword;
    QStringList messages;
    void showMessage(const QString& text) override { messages.append(text); }
    // Accepts the address the page proposes. An empty result, the same as a cancelled dialog, is
    // returned when the send callback reports failure.
    QCoro::Task<std::optional<QString>> askResetEmail(QString initial, SendEmail send) override {
        QCoro::Task<bool> sending = send(initial);
        if (co_await sending) co_return initial;
        co_return std::nullopt;
    }
    // The last code submitted, kept between calls so that a second reset does not take the earlier
    // mail for the new one.
    QString usedCode;
    // Gives up on the first refusal, as "Annuler" would.
    QCoro::Task<std::optional<PasswordResetData>> askNewPassword(QString email,
                                                                 SendReset reset) override {
        // The server sends its mail in the background: wait for the new code, twenty seconds at
        // most (a loaded machine running the sanitizer build took more than five).
        QString code;
        for (int attempt = 0; attempt < 200; ++attempt) {
            code = server->lastResetCode(email);
            if (!code.isEmpty() && code != usedCode) break;
            // The pause is awaited, not slept, so the event loop keeps running meanwhile; 200
            // passes of 100 ms make the twenty seconds.
            QTimer pause;
            pause.setSingleShot(true);
            pause.start(100);
            co_await pause;
        }
        // The loop can also end by running out of passes, with no mail at all or only the old one;
        // neither is submitted.
        if (code.isEmpty() || code == usedCode) co_return std::nullopt;
        // Recorded before the call, so a code counts as used even when the server refuses the new
        // password.
        usedCode = code;
        const PasswordResetData data{code, newPassword};
        QCoro::Task<bool> resetting = reset(data);
        if (co_await resetting) co_return data;
        co_return std::nullopt;
    }
};
}  // namespace

class TestE2eAccess : public QObject {
    Q_OBJECT
    ServerProcess server;
    InMemorySecureStore* secure = nullptr;
    InMemoryPreferencesStore* prefs = nullptr;

private slots:
    void initTestCase() {
        QString error;
        QVERIFY2(server.start(&error), qPrintable(error));
        auto s = std::make_unique<InMemorySecureStore>();
        auto p = std::make_unique<InMemoryPreferencesStore>();
        // The plain pointers are taken before the moves below, after which s and p are empty and
        // the platform owns the stores.
        secure = s.get();
        prefs = p.get();
        platform::setSecureStore(std::move(s));
        platform::setPreferences(std::move(p));
    }

    void registerCreatePinRestartAndUnlock() {
        auto api = std::make_unique<ApiClient>(server.baseUrl(), platform::secureStore(),
                                               platform::preferences());
        AuthGateState gate(*api);
        QVERIFY(run(gate.checkSecurity()).ok());
        // The stores are still empty, so there is no session to resume and no PIN to ask for.
        QCOMPARE(gate.screen(), GateScreen::SignIn);

        PersonAtTheKeyboard person;
        bool loggedIn = false;
        AuthPageState page(
            *api, person, [&] { loggedIn = true; }, [] { return std::int64_t(13); });  // 7 + 2
        // The page opens in sign-in mode; this switches it to registration.
        page.toggleMode();
        page.captchaAnswer = "9";
        page.firstName = " Léa ";
        page.email = " Lea.Martin@Exemple.FR ";
        page.password = "motdepasse";
        QVERIFY(run(page.authenticate()).ok());
        QCOMPARE(person.messages, QStringList{"Compte créé avec succès !"});
        QVERIFY(loggedIn);
        // The page's callback only sets a flag here, so the gate is told about the login by hand.
        QVERIFY(run(gate.onLoginSuccess()).ok());
        QCOMPARE(gate.screen(), GateScreen::PinSetup);

        // The PIN is saved under the current user's key, so this needs a signed-in client: value()
        // throws when there is no key.
        PinSetupState setup(api->currentUserKey().value(), [&] { gate.onPinCreated(); });
        setup.pin = setup.confirmation = "135790";
        QVERIFY(run(setup.save()).ok());
        QCOMPARE(gate.screen(), GateScreen::Home);

        // Quit and start again on the same stores.
        api.reset();
        // gate, page and setup belong to the client just destroyed, so from here on only new
        // objects are used.
        ApiClient restarted(server.baseUrl(), platform::secureStore(), platform::preferences());
        // No login takes place: the session must come from the stores, and it has to be loaded
        // before the user key is read.
        QVERIFY(run(restarted.loadSession()).ok());
        QCOMPARE(restarted.currentUserKey(), std::optional<QString>("lea.martin@exemple.fr"));
        AuthGateState again(restarted);
        QVERIFY(run(again.checkSecurity()).ok());
        // A session together with a PIN leads to the lock, neither back to sign-in nor straight
        // home.
        QCOMPARE(again.screen(), GateScreen::PinLock);

        PinLockState lock(
            restarted, *restarted.currentUserKey(), [&] { again.onUnlocked(); }, [] {});
        QVERIFY(run(lock.loadUserName()).ok());
        QCOMPARE(lock.greeting(), QString("Bonjour Léa"));
        lock.pin = "000000";
        // A wrong PIN is not a failed call: ok() stays true and the refusal is read from error().
        QVERIFY(run(lock.unlockWithPin()).ok());
        QCOMPARE(lock.error(), QString("Code PIN incorrect."));
        lock.pin = "135790";
        QVERIFY(run(lock.unlockWithPin()).ok());
        // The gate moves only because the lock ran the onUnlocked() callback given above.
        QCOMPARE(again.screen(), GateScreen::Home);
    }

    void wrongCredentialsAreReportedInFrench() {
        ApiClient api(server.baseUrl(), platform::secureStore(), platform::preferences());
        PersonAtTheKeyboard person;
        AuthPageState page(
            api, person, [] {}, [] { return std::int64_t(13); });
        page.captchaAnswer = "9";
        page.email = "lea.martin@exemple.fr";
        page.password = "pas-le-bon";
        // The page turns the refusal into a message, so authenticate() itself still succeeds.
        QVERIFY(run(page.authenticate()).ok());
        QCOMPARE(person.messages.size(), 1);
        // The exact wording is left open; the text must only exist and not show a raw exception
        // prefix.
        QVERIFY2(!person.messages[0].startsWith("Exception") && !person.messages[0].isEmpty(),
                 qPrintable(person.messages[0]));
        QVERIFY(page.captchaAnswer.isEmpty());  // a failed call draws a new question
    }

    void passwordResetWithTheMailedCode() {
        ApiClient api(server.baseUrl(), platform::secureStore(), platform::preferences());
        PersonAtTheKeyboard person;
        person.server = &server;
        AuthPageState page(
            api, person, [] {}, [] { return std::int64_t(13); });
        // The capitals differ from the registered address, which must still be found.
        page.email = "LEA.martin@exemple.fr";

        // Too short for the server: its own French message reaches the user.
        person.newPassword = "court1";
        QVERIFY(run(page.forgotPassword()).ok());
        QVERIFY(!person.messages.isEmpty());
        // The password has 6 characters, and the refusal has to name the number 8.
        QVERIFY2(person.messages.last().contains("8"), qPrintable(person.messages.last()));

        person.newPassword = "un-nouveau-mot-de-passe";
        // This round needs a second mail: askNewPassword() waits until the newest code differs
        // from the one spent on the refused attempt.
        QVERIFY(run(page.forgotPassword()).ok());
        // The server's own "message" is what the user reads.
        QVERIFY2(person.messages.last().startsWith("Mot de passe réinitialisé"),
                 qPrintable(person.messages.last()));

        QVERIFY(!run(api.login("lea.martin@exemple.fr", "motdepasse")).ok());
        QVERIFY(run(api.login("lea.martin@exemple.fr", "un-nouveau-mot-de-passe")).ok());
        QVERIFY(api.isAuthenticated());

        // The code was single use.
        const QString used = server.lastResetCode("lea.martin@exemple.fr");
        // The new password is long enough, so its length cannot be the reason for the refusal.
        QVERIFY(!run(api.resetPassword(used, "lea.martin@exemple.fr", "encore-un-autre")).ok());
    }
};

QTEST_GUILESS_MAIN(TestE2eAccess)
#include "tst_e2e_access.moc"
