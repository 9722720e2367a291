// SPDX-License-Identifier: GPL-3.0-or-later
// The security settings: the PIN change against the encrypted store, the password change over the
// stub server, every form message in its order, the closing of the account (what is sent, what is
// forgotten, what keeps the dialog open), and the page and its dialog driven as a person would.
#include "app/api/api_client.h"
#include "app/platform/platform_services.h"
#include "app/security/app_lock.h"
#include "app/security/close_account_dialog.h"
#include "app/security/pin_states.h"
#include "app/security/security_settings_page.h"
#include "app/security/security_settings_state.h"
#include "app/ui/busy_button.h"
#include "app/ui/form_error.h"
#include "app/ui/message_bar.h"
#include "app/ui/password_field.h"
#include "app/ui/theme.h"
#include "tests/support/in_memory_stores.h"
#include "tests/support/stub_http_server.h"
#include "tests/support/task_runner.h"
#include "tests/support/widget_helpers.h"

#include <QApplication>
#include <QLabel>
#include <QSignalSpy>
#include <QTest>
#include <QToolButton>
#include <QVBoxLayout>

using namespace mivelo;
using namespace mivelo::test;

namespace {
// The fixture, the failing store and pinIs are all tied to this one account. A test that used
// another account would get neither the failing writes nor a meaningful answer from pinIs.
const QString kUser = QStringLiteral("lea@exemple.fr");
// Six digits, as the PIN form demands. The other PINs typed in the tests (654321, 111111, 999999)
// all differ from it, so a match in pinIs tells the old PIN from a new one.
const QString kPin = QStringLiteral("123456");

// A store whose writes of the PIN can be made to fail while everything else still works.
class WriteFailingStore : public InMemorySecureStore {
public:
    // Narrower than the base class's `failing`: only the PIN's own key is refused. The tries can
    // still be written, so the check of the old PIN goes through and the failure falls on storing
    // the new one.
    bool failWrites = false;
    // Key and value are taken by value because the coroutine may suspend, and references could
    // then outlive the caller's strings. The throw is held in the task and comes out where it is
    // awaited. It happens before the base class is called, so a refused write leaves the stored
    // PIN as it was and is not counted by writes().
    QCoro::Task<> write(QString key, QString value) override {
        if (failWrites && key == AppLock::pinKey(kUser))
            throw PlatformError(QStringLiteral("Écriture impossible (test)."));
        co_await InMemorySecureStore::write(key, value);
    }
};

// Takes the page's place, so the state can be tested without any widget. Each test declares it
// before the state that is given a reference to it, so it is destroyed after that state.
class RecordingUi : public SecuritySettingsUi {
public:
    // Kept in order and never cleared. Comparing with a list of one message therefore also proves
    // that no second message was shown.
    QStringList messages;
    // A count rather than a flag, so that signing out twice would be noticed.
    int signOuts = 0;
    void showMessage(const QString& text) override { messages.append(text); }
    void signedOut() override { ++signOuts; }
};

// Read from the store itself, so that looking counts no try.
bool pinIs(const QString& pin) {
    // The read goes through the installed store and obeys its `failing` switch. A failing store
    // gives false here, so tests turn the switch off before asking.
    const auto stored = run(platform::secureStore().read(AppLock::pinKey(kUser)));
    // The order protects the two dereferences: first the read must have succeeded, then an entry
    // must exist, and only then is its text looked at. The PIN is stored as a salted hash, so it
    // has to be matched and cannot be compared as text.
    return stored.ok() && *stored.value && AppLock::matches(**stored.value, pin);
}
}  // namespace

// Tests work at two levels. Most build a SecuritySettingsState with a RecordingUi and run its
// coroutines to the end; the last few show the real page and send it clicks and keys. Both levels
// start from what init() prepares: a signed-in client, a fresh stub server and a store holding
// kPin.
class TestSecuritySettings : public QObject {
    Q_OBJECT
    std::unique_ptr<StubHttpServer> stub;
    // Borrowed: init() hands the store itself to the platform. The pointer is good until the next
    // init() installs another store, and must never be deleted here.
    WriteFailingStore* secure = nullptr;
    std::unique_ptr<ApiClient> api;
    // Owns the page through Qt's parent link, and with it any dialog found among the window's
    // children. Only tests that call showPage() fill it.
    std::unique_ptr<QWidget> window;

    // Returns a page that belongs to `window`. A second call in the same test would replace the
    // window and destroy the first page, leaving earlier pointers dangling.
    SecuritySettingsPage* showPage() {
        window = std::make_unique<QWidget>();
        window->resize(1280, 720);
        auto* layout = new QVBoxLayout(window.get());
        layout->setContentsMargins(0, 0, 0, 0);
        auto* page = new SecuritySettingsPage(*api, kUser, window.get());
        layout->addWidget(page);
        window->show();
        // Simulated clicks and focus need a window that is really on screen. The result is dropped
        // on purpose: if the window is not exposed in time, the checks that follow decide whether
        // the test fails.
        [[maybe_unused]] const bool exposed = QTest::qWaitForWindowExposed(window.get());
        return page;
    }
    // Writes of the PIN itself (each check writes the account's tries as well).
    int writes() const {
        // Counts exact log entries since the log was last cleared, so writes of the tries, which
        // have another key, are left out. The cast gives QCOMPARE the same type on both sides.
        return int(secure->operations.count(QStringLiteral("write:") + AppLock::pinKey(kUser)));
    }

private slots:
    // Qt Test calls this once, before the first test, so the theme is in place before any widget
    // is built.
    void initTestCase() { theme::apply(*qApp); }

    // Runs before every test and every data row, so no row sees the tries or the PIN left by
    // another. The order matters: the server must exist before its address is asked for, and the
    // store and preferences must be installed before the client and AppLock use them.
    void init() {
        stub = std::make_unique<StubHttpServer>();
        auto store = std::make_unique<WriteFailingStore>();
        // Taken before the move on the next line, after which `store` is null.
        secure = store.get();
        platform::setSecureStore(std::move(store));
        platform::setPreferences(std::make_unique<InMemoryPreferencesStore>());
        api = std::make_unique<ApiClient>(stub->baseUrl(), platform::secureStore(),
                                          platform::preferences());
        // Signs in. This is the token expected later as "Bearer tok", and the tests of the
        // account's closing look for it in the store under api_token.
        QVERIFY(run(api->saveToken("tok", kUser)).ok());
        QVERIFY(run(AppLock::setPin(kUser, kPin)).ok());
        // Setting the PIN has just written it once. Without this clearing, writes() would start at
        // 1 and the rows that expect no write would fail.
        secure->operations.clear();
    }
    // Qt Test runs this even when a test stops at a failed check. The window goes first because
    // its page was given a reference to the client, and the client goes before the server it talks
    // to.
    void cleanup() {
        window.reset();
        api.reset();
        stub.reset();
    }

    // The rows follow the order of the checks: the form of the old and new PIN, then the
    // confirmation, then the value of the old PIN. The last column is the PIN that must open the
    // account afterwards.
    void changePin_data() {
        QTest::addColumn<QString>("oldPin");
        QTest::addColumn<QString>("newPin");
        QTest::addColumn<QString>("confirmation");
        QTest::addColumn<QString>("message");
        QTest::addColumn<QString>("pinAfter");
        const QString form = "Les codes PIN doivent contenir 6 chiffres.";
        const QString mismatch = "Les deux nouveaux codes PIN ne correspondent pas.";
        const QString wrong = "Ancien code PIN incorrect.";
        const QString done = "Code PIN modifié avec succès.";
        QTest::newRow("old pin of five digits") << "12345"
                                                << "654321"
                                                << "654321" << form << kPin;
        QTest::newRow("new pin with a letter") << kPin << "65432a"
                                               << "65432a" << form << kPin;
        QTest::newRow("old pin of seven digits") << "1234567"
                                                 << "654321"
                                                 << "654321" << form << kPin;
        // Wrong in two ways, with an old PIN of five digits and a confirmation that differs.
        // Getting the form message shows which check comes first.
        QTest::newRow("form checked before the match") << "12345"
                                                       << "654321"
                                                       << "999999" << form << kPin;
        QTest::newRow("confirmation differs") << kPin << "654321"
                                              << "654320" << mismatch << kPin;
        // The confirmation is only compared, never tested for its form: 65432 has five digits, yet
        // the message is about the mismatch.
        QTest::newRow("confirmation of another form") << kPin << "654321"
                                                      << "65432" << mismatch << kPin;
        // Passes the form and the match, so this refusal comes from the check against the store.
        QTest::newRow("old pin of the wrong value") << "111111"
                                                    << "654321"
                                                    << "654321" << wrong << kPin;
        QTest::newRow("success, spaces trimmed") << " 123456 "
                                                 << "654321 "
                                                 << " 654321" << done << "654321";
        // Choosing the same PIN again is allowed, and it is still written: the test expects one
        // write for this row too.
        QTest::newRow("new pin equal to the old one") << kPin << kPin << kPin << done << kPin;
    }
    void changePin() {
        QFETCH(QString, oldPin);
        QFETCH(QString, newPin);
        QFETCH(QString, confirmation);
        QFETCH(QString, message);
        QFETCH(QString, pinAfter);
        RecordingUi ui;
        SecuritySettingsState state(*api, kUser, ui);
        state.oldPin = oldPin;
        state.newPin = newPin;
        state.pinConfirmation = confirmation;
        QVERIFY(run(state.changePin()).ok());
        QCOMPARE(ui.messages, QStringList{message});
        QVERIFY(!state.savingPin());
        QVERIFY(pinIs(pinAfter));
        // Success is recognised by the wording, so this text and `done` in the data must change
        // together. If only one did, the success rows would be held to the rules for a refusal and
        // fail on the count of writes.
        const bool succeeded = message == QString("Code PIN modifié avec succès.");
        // A wrong old PIN writes the tries but not the PIN, hence 0. Success gives exactly 1
        // because init() stored a hash: a PIN still in clear would be rewritten by its own check
        // and add a second write.
        QCOMPARE(writes(), succeeded ? 1 : 0);
        if (succeeded) {
            QVERIFY(state.oldPin.isEmpty() && state.newPin.isEmpty() &&
                    state.pinConfirmation.isEmpty());
        } else {  // every field as typed
            QCOMPARE(state.oldPin, oldPin);
            QCOMPARE(state.newPin, newPin);
            QCOMPARE(state.pinConfirmation, confirmation);
        }
        QVERIFY(secure->values.contains(AppLock::pinKey(kUser)));
    }

    // One state goes through both failures. The second part fills in nothing, so it also relies on
    // the first failure having kept the form.
    void pinStoreFailures() {
        RecordingUi ui;
        SecuritySettingsState state(*api, kUser, ui);
        state.oldPin = kPin;
        state.newPin = state.pinConfirmation = "654321";

        // The new PIN cannot be written: the form stays filled and the old PIN still holds.
        secure->failWrites = true;
        // The task itself succeeds although the store threw: changePin() turns the failure into a
        // message and lets nothing escape to its caller.
        QVERIFY(run(state.changePin()).ok());
        QCOMPARE(ui.messages, QStringList{"Impossible de modifier le code PIN."});
        QVERIFY(!state.savingPin());
        QCOMPARE(state.oldPin, kPin);
        secure->failWrites = false;
        QVERIFY(pinIs(kPin));

        // The old PIN cannot be checked: nothing is written and the form stays as it was.
        secure->failing = true;
        QVERIFY(run(state.changePin()).ok());
        // Only the last message is compared, since the list still holds the one from the failed
        // write.
        QCOMPARE(ui.messages.last(), QString("Impossible de vérifier l’ancien code PIN."));
        QVERIFY(!state.savingPin());
        QCOMPARE(state.newPin, QString("654321"));
        // Must come before pinIs(), which reads the same store and would answer false while it
        // fails.
        secure->failing = false;
        QVERIFY(pinIs(kPin));
    }

    // The old PIN is the same secret as the unlock screen's: its wrong values count in the same
    // tries, wait the same way and end in the same sign-out.
    void oldPinChecksShareTheTries() {
        QDateTime now(QDate(2025, 12, 15), QTime(8, 30), Qt::UTC);
        // Captures `now` by reference, so moving `now` forward moves time for the unlock screen
        // and the settings at once. `now` is declared first and so outlives both.
        const PinClock clock = [&now] { return now; };
        PinLockState lock(
            *api, kUser, [] {}, [] {}, clock);
        // Four failures still cost no wait. The next wrong PIN, typed in the settings, is the
        // fifth in all and the first to cost one, of 30 s. Had each screen its own count, it would
        // be the settings' first and bring no wait.
        for (int i = 0; i < 4; ++i) {
            // Filled in again each round, so the loop does not depend on what unlockWithPin()
            // leaves in the field.
            lock.pin = "111111";
            QVERIFY(run(lock.unlockWithPin()).ok());
        }
        RecordingUi ui;
        SecuritySettingsState state(*api, kUser, ui, clock);
        state.oldPin = "111111";
        state.newPin = state.pinConfirmation = "654321";
        QVERIFY(run(state.changePin()).ok());
        QCOMPARE(ui.messages.last(), QString("Trop d’essais. Réessayez dans 30 s."));

        // During the wait the right old PIN is not checked, here as on the unlock screen.
        now = now.addSecs(10);
        state.oldPin = kPin;
        // Empties the log so that the search for a read of the PIN below sees this attempt alone.
        secure->operations.clear();
        QVERIFY(run(state.changePin()).ok());
        QCOMPARE(ui.messages.last(), QString("Trop d’essais. Réessayez dans 20 s."));
        QVERIFY(!secure->operations.contains("read:" + AppLock::pinKey(kUser)));
        // The unlock screen learns of the wait from the store: the settings started it, and after
        // 10 of its 30 seconds both report 20.
        QVERIFY(run(lock.loadTries()).ok());
        QCOMPARE(lock.waitSeconds(), 20);

        // 10 + 20 makes the full 30 seconds, and reaching the deadline exactly is enough. The form
        // needs no refilling because the refused attempt kept the right old PIN and the new one.
        now = now.addSecs(20);
        QVERIFY(run(state.changePin()).ok());
        QCOMPARE(ui.messages.last(), QString("Code PIN modifié avec succès."));
        // A right PIN sets the count back to 0, which is why the loop below needs ten failures of
        // its own.
        QCOMPARE(run(AppLock::tries(kUser, clock)).value->failures, 0);
        QVERIFY(pinIs("654321"));

        // Ten wrong in a row from this page: signed out, and nothing of the PIN is kept.
        for (int i = 1; i <= 10; ++i) {
            // Lets the wait left by the i - 1 earlier failures run out, so that each try is
            // checked and counted instead of refused. It adds 0 s up to the fifth try, then 30,
            // 60, 120, 240 and 480 s before the tenth.
            now = now.addSecs(AppLock::waitAfter(i - 1).count());
            state.oldPin = "111111";
            state.newPin = state.pinConfirmation = "999999";
            QVERIFY(run(state.changePin()).ok());
            // The first nine failures must not sign out, and the tenth does so once.
            QCOMPARE(ui.signOuts, i == 10 ? 1 : 0);
        }
        QCOMPARE(ui.messages.last(),
                 QString("Trop d’essais : reconnectez-vous avec votre mot de passe."));
        QVERIFY(!api->isAuthenticated());
        QVERIFY(!secure->values.contains("api_token"));
        QVERIFY(!secure->values.contains(AppLock::pinKey(kUser)));
        QVERIFY(!secure->values.contains(AppLock::attemptsKey(kUser)));
        // Counted since the log was emptied during the wait. None of the ten failed attempts wrote
        // a PIN.
        QCOMPARE(writes(), 1);  // the one successful change above
    }

    // The rows fix the order of the checks: an empty field first, then the length of the new
    // password, then the confirmation.
    void passwordFormMessages_data() {
        QTest::addColumn<QString>("current");
        QTest::addColumn<QString>("chosen");
        QTest::addColumn<QString>("confirmation");
        QTest::addColumn<QString>("message");
        const QString fill = "Veuillez remplir tous les champs.";
        const QString tooShort = "Le nouveau mot de passe doit contenir au moins 6 caractères.";
        const QString mismatch = "Les deux nouveaux mots de passe ne correspondent pas.";
        QTest::newRow("five characters, same confirmation") << "ancien1"
                                                            << "abcde"
                                                            << "abcde" << tooShort;
        QTest::newRow("empty confirmation, long new") << "ancien1"
                                                      << "nouveau-long"
                                                      << "" << fill;
        // Both too short and unconfirmed: the empty field is reported first.
        QTest::newRow("empty confirmation, short new") << "ancien1"
                                                       << "abc"
                                                       << "" << fill;
        QTest::newRow("empty current") << ""
                                       << "nouveau1"
                                       << "nouveau1" << fill;
        QTest::newRow("all empty") << ""
                                   << ""
                                   << "" << fill;
        QTest::newRow("length checked before the match") << "ancien1"
                                                         << "abc"
                                                         << "abcdef" << tooShort;
        QTest::newRow("confirmation differs") << "ancien1"
                                              << "nouveau1"
                                              << "nouveau2" << mismatch;
        QTest::newRow("spaces are not trimmed") << "ancien1"
                                                << "nouveau1"
                                                << "nouveau1 " << mismatch;
        // The space counts as a character: "abcde " has six and passes the length, then differs
        // from the five of "abcde".
        QTest::newRow("five letters and a space pass the length") << "ancien1"
                                                                  << "abcde "
                                                                  << "abcde" << mismatch;
    }
    void passwordFormMessages() {
        QFETCH(QString, current);
        QFETCH(QString, chosen);
        QFETCH(QString, confirmation);
        QFETCH(QString, message);
        RecordingUi ui;
        SecuritySettingsState state(*api, kUser, ui);
        state.currentPassword = current;
        state.newPassword = chosen;
        state.passwordConfirmation = confirmation;
        QVERIFY(run(state.changePassword()).ok());
        QCOMPARE(ui.messages, QStringList{message});
        // These refusals are decided on the client, so nothing may reach the server.
        QCOMPARE(stub->requests().size(), 0);
        QCOMPARE(state.currentPassword, current);
        QCOMPARE(state.newPassword, chosen);
        QCOMPARE(state.passwordConfirmation, confirmation);
        QVERIFY(!state.savingPassword());
    }

    void passwordChangeOverTheServer_data() {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("reply");
        QTest::addColumn<QString>("message");
        QTest::newRow("accepted") << 200 << QByteArray("{\"message\":\"ok\"}")
                                  << "Mot de passe modifié avec succès.";
        // This 401 speaks of the password typed, not of the sign-in. The test checks afterwards
        // that the token is still there.
        QTest::newRow("current password refused")
            << 401 << QByteArray("{\"error\":\"Mot de passe actuel incorrect.\"}")
            << "Mot de passe actuel incorrect.";
        // The two parts of the reply are joined with " : " into one message.
        QTest::newRow("refusal with details")
            << 400 << QByteArray("{\"error\":\"Mot de passe refusé\",\"details\":\"trop court\"}")
            << "Mot de passe refusé : trop court";
        // With no text in the reply, the message is made from the status code.
        QTest::newRow("server error without text")
            << 500 << QByteArray("") << "Erreur serveur (500)";
    }
    void passwordChangeOverTheServer() {
        QFETCH(int, status);
        QFETCH(QByteArray, reply);
        QFETCH(QString, message);
        // Queued before the request is made, so that the stub has its answer ready.
        stub->enqueue(StubReply::json(status, reply));
        RecordingUi ui;
        SecuritySettingsState state(*api, kUser, ui);
        state.currentPassword = "  ancien1";  // taken as typed
        state.newPassword = state.passwordConfirmation = "nouveau1";
        QVERIFY(run(state.changePassword()).ok());
        QCOMPARE(ui.messages, QStringList{message});
        QCOMPARE(stub->requests().size(), 1);
        const RecordedRequest& request = stub->requests()[0];
        QCOMPARE(request.method, QByteArray("POST"));
        QCOMPARE(request.path, QByteArray("/api/auth/change-password"));
        // Compared byte for byte, so the order of the keys and the two leading spaces count as
        // well.
        QCOMPARE(request.body,
                 QByteArray("{\"current_password\":\"  ancien1\",\"new_password\":\"nouveau1\"}"));
        QCOMPARE(request.header("Authorization"), QByteArray("Bearer tok"));
        const bool accepted = status == 200;
        // Checked in both directions: the fields must be empty after a 200 and must still be
        // filled after a refusal.
        QCOMPARE(state.currentPassword.isEmpty(), accepted);
        QCOMPARE(state.newPassword.isEmpty(), accepted);
        QCOMPARE(state.passwordConfirmation.isEmpty(), accepted);
        QVERIFY(!state.savingPassword());
        // Neither the stored sign-in nor the PIN is touched.
        QCOMPARE(api->token().value_or(QString()), QString("tok"));
        QCOMPARE(writes(), 0);
        QVERIFY(pinIs(kPin));
    }

    void leavingThePageSilencesTheReply() {
        StubReply slow = StubReply::json(400, "{\"error\":\"Refusé\"}");
        // Long enough for the state to be destroyed while the reply is still on its way.
        slow.delayMs = 200;
        stub->enqueue(slow);
        RecordingUi ui;
        auto state = std::make_unique<SecuritySettingsState>(*api, kUser, ui);
        state->currentPassword = "ancien1";
        state->newPassword = state->passwordConfirmation = "nouveau1";
        // A QCoro task starts at once and runs up to its first wait, which is why savingPassword()
        // is already true on the next line. Keeping the task in a variable lets it outlive the
        // state.
        QCoro::Task<> change = state->changePassword();
        QVERIFY(state->savingPassword());
        state.reset();
        // The request still reaches the server. Only what would have followed its reply is
        // dropped.
        QTRY_COMPARE(stub->requests().size(), 1);
        // Twice the delay of the reply, so a message that was still going to be shown has had time
        // to appear.
        QTest::qWait(400);
        QVERIFY(ui.messages.isEmpty());
    }

    // DELETE /me with the password as typed; only a 204 forgets the sign-in and the PIN.
    void closeAccountOverTheServer_data() {
        using Result = SecuritySettingsState::Closing::Result;
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("reply");
        QTest::addColumn<int>("result");
        QTest::addColumn<QString>("message");
        // The message is empty because the success text goes to the user interface, not into the
        // result.
        QTest::newRow("closed") << 204 << QByteArray() << int(Result::Closed) << "";
        // Only the 403 is reported as a wrong password. The 429 and the 500 both become Refused,
        // and each still carries a text to show.
        QTest::newRow("wrong password")
            << 403 << QByteArray(R"({"error":"Mot de passe incorrect."})")
            << int(Result::WrongPassword) << "Mot de passe incorrect.";
        QTest::newRow("too many tries")
            << 429 << QByteArray(R"({"error":"Trop de tentatives. Réessayez dans 15 minutes."})")
            << int(Result::Refused) << "Trop de tentatives. Réessayez dans 15 minutes.";
        QTest::newRow("server error without text")
            << 500 << QByteArray() << int(Result::Refused) << "Erreur serveur (500)";
    }
    void closeAccountOverTheServer() {
        QFETCH(int, status);
        QFETCH(QByteArray, reply);
        QFETCH(int, result);
        QFETCH(QString, message);
        stub->enqueue(StubReply::json(status, reply));
        RecordingUi ui;
        SecuritySettingsState state(*api, kUser, ui);
        const auto closing = run(state.closeAccount(" mot de passe "));
        QVERIFY(closing.ok());
        QCOMPARE(int(closing.value->result), result);
        QCOMPARE(closing.value->message, message);
        QVERIFY(!state.closingAccount());

        QCOMPARE(stub->requests().size(), 1);
        const RecordedRequest& request = stub->requests()[0];
        QCOMPARE(request.method, QByteArray("DELETE"));
        QCOMPARE(request.path, QByteArray("/api/me"));
        QCOMPARE(request.body, QByteArray(R"({"password":" mot de passe "})"));
        QCOMPARE(request.header("Authorization"), QByteArray("Bearer tok"));

        // Everything below turns on this one value: token, user key and PIN are either all
        // forgotten or all kept.
        const bool closed = status == 204;
        QCOMPARE(ui.signOuts, closed ? 1 : 0);
        // A refusal is returned to the caller, whose dialog shows it, and must not appear in the
        // page's messages as well.
        QCOMPARE(ui.messages, closed ? QStringList{"Votre compte a été supprimé."} : QStringList{});
        QCOMPARE(api->isAuthenticated(), !closed);
        QCOMPARE(secure->values.contains("api_token"), !closed);
        QCOMPARE(platform::preferences().getString("current_user_key").has_value(), !closed);
        QCOMPARE(secure->values.contains(AppLock::pinKey(kUser)), !closed);
        if (!closed) QVERIFY(pinIs(kPin));
    }

    void closeAccountEdges() {
        RecordingUi ui;
        SecuritySettingsState state(*api, kUser, ui);
        // Nothing is sent without the password.
        const auto empty = run(state.closeAccount(""));
        QCOMPARE(int(empty.value->result), int(SecuritySettingsState::Closing::Result::Refused));
        QCOMPARE(empty.value->message, QString("Saisissez votre mot de passe pour confirmer."));
        QCOMPARE(stub->requests().size(), 0);

        // Closed on the server, yet the store cannot erase: the client forgets it all the same,
        // says so, and leaves for the sign-in screen.
        stub->enqueue(StubReply::raw(204, "", ""));
        // The store fails during the whole call, but the result is still Closed because the server
        // has already answered 204.
        secure->failing = true;
        const auto closing = run(state.closeAccount("motdepasse"));
        QVERIFY(closing.ok());
        QCOMPARE(int(closing.value->result), int(SecuritySettingsState::Closing::Result::Closed));
        // Only the beginning is compared, through the shared prefix. The next check makes sure
        // that the page gets the very same text.
        QVERIFY(closing.value->message.startsWith(signOutFailedPrefix()));
        QCOMPARE(ui.messages, QStringList{closing.value->message});
        QCOMPARE(ui.signOuts, 1);
        QVERIFY(!api->isAuthenticated());
        secure->failing = false;
    }

    void closeAccountDrivenByHand() {
        SecuritySettingsPage* page = showPage();
        QSignalSpy leaving(page, &SecuritySettingsPage::signInRequired);
        auto* button = find<BusyButton>(page, "closeAccountButton");
        QCOMPARE(button->text(), QString("Supprimer mon compte"));

        // « Annuler » sends nothing.
        QTest::mouseClick(button, Qt::LeftButton);
        CloseAccountDialog* dialog = nullptr;
        // The macro tries this again until the dialog is there. The lookup is stored on each try,
        // and the test before && keeps isVisible() from being called on a null pointer.
        QTRY_VERIFY((dialog = window->findChild<CloseAccountDialog*>()) && dialog->isVisible());
        QTest::mouseClick(find<QPushButton>(dialog, "cancelButton"), Qt::LeftButton);
        // Waits for the dialog object itself to be gone, so that the next search cannot find the
        // old one while it is closing.
        QTRY_VERIFY(!window->findChild<CloseAccountDialog*>());
        QCOMPARE(stub->requests().size(), 0);

        QTest::mouseClick(button, Qt::LeftButton);
        QTRY_VERIFY((dialog = window->findChild<CloseAccountDialog*>()) && dialog->isVisible());
        QCOMPARE(dialog->title(), QString("Supprimer mon compte ?"));
        QCOMPARE(find<QLabel>(dialog, "dialogText")->text(),
                 QString("Toutes vos transactions, comptes, prélèvements, budgets, règles et "
                         "imports seront supprimés définitivement."));
        QCOMPARE(dialog->closeButton()->text(), QString("Supprimer définitivement"));
        QCOMPARE(dialog->closeButton()->property(theme::kVariantProperty).toString(),
                 QString("danger"));
        PasswordField* password = dialog->passwordField();
        // Focus may arrive a little after the dialog shows, hence the waiting form. The cast gives
        // both sides the same pointer type.
        QTRY_COMPARE(QApplication::focusWidget(), static_cast<QWidget*>(password));
        QVERIFY(password->isObscured());

        // A wrong password: the dialog stays, with the server's message, the field emptied.
        stub->enqueue(StubReply::json(403, R"({"error":"Mot de passe incorrect."})"));
        typeInto(password, "faux-mdp");
        QTest::mouseClick(dialog->closeButton(), Qt::LeftButton);
        auto* error = find<FormError>(dialog, "closeAccountError");
        QTRY_COMPARE(error->text(), QString("Mot de passe incorrect."));
        QVERIFY(error->isVisible() && dialog->isVisible());
        QVERIFY(password->text().isEmpty());
        QCOMPARE(leaving.count(), 0);
        QVERIFY(pinIs(kPin));
        QTest::qWait(300);
        // The picture is only for looking at: the result of save() is not checked, so a failed
        // save does not fail the test.
        window->grab().save("/tmp/close-account-dialog.png");

        // The right one, with Enter: busy and not dismissible meanwhile, then gone with the account.
        StubReply closed = StubReply::raw(204, "", "");
        // Holds the reply back so that the next check finds the dialog busy. With an immediate
        // reply the dialog could close before it was examined.
        closed.delayMs = 300;
        stub->enqueue(closed);
        typeInto(password, "motdepasse");
        QVERIFY(!error->isVisible());  // typing takes the refusal away
        QTest::keyClick(password, Qt::Key_Return);
        QCOMPARE(dialogDismissProblem(dialog), QString());
        QTRY_COMPARE(leaving.count(), 1);
        QTRY_VERIFY(!window->findChild<CloseAccountDialog*>());
        // The refused attempt and this one. The cancelled dialog sent nothing, so the accepted
        // request is at index 1.
        QCOMPARE(stub->requests().size(), 2);
        QCOMPARE(stub->requests()[1].body, QByteArray(R"({"password":"motdepasse"})"));
        QVERIFY(!api->isAuthenticated());
        QVERIFY(!secure->values.contains(AppLock::pinKey(kUser)));
        // The message is read from the page's own bar, since the dialog has gone by now.
        QCOMPARE(barText(page), QString("Votre compte a été supprimé."));
        window->grab().save("/tmp/close-account-page.png");
    }

    // Leaving the dialog from the keyboard, the password typed: nothing is sent, nothing forgotten.
    void closeAccountLeftByKeyboard_data() {
        QTest::addColumn<QString>("how");
        QTest::newRow("Enter on « Annuler »") << "enter on cancel";
        QTest::newRow("Escape") << "escape";
    }
    void closeAccountLeftByKeyboard() {
        QFETCH(QString, how);
        SecuritySettingsPage* page = showPage();
        QTest::mouseClick(find<BusyButton>(page, "closeAccountButton"), Qt::LeftButton);
        CloseAccountDialog* dialog = nullptr;
        QTRY_VERIFY((dialog = window->findChild<CloseAccountDialog*>()) && dialog->isVisible());
        PasswordField* password = dialog->passwordField();
        QTRY_COMPARE(QApplication::focusWidget(), static_cast<QWidget*>(password));
        // A trap: had leaving the dialog sent the request after all, the server would accept it,
        // and the checks at the end would find the account closed.
        stub->enqueue(StubReply::raw(204, "", ""));
        typeInto(password, "motdepasse");
        if (how == "enter on cancel") {
            // Past the field's reveal button to « Annuler ».
            auto* cancel = find<QPushButton>(dialog, "cancelButton");
            // Stops after three steps, so a changed tab order ends in the failed comparison below
            // and not in an endless loop.
            for (int i = 0; i < 3 && QApplication::focusWidget() != cancel; ++i)
                QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
            QCOMPARE(QApplication::focusWidget(), static_cast<QWidget*>(cancel));
            QTest::keyClick(cancel, Qt::Key_Return);
        } else {
            QTest::keyClick(password, Qt::Key_Escape);
        }
        QTRY_VERIFY(!window->findChild<CloseAccountDialog*>());
        // Gives a request sent by mistake time to arrive. Without the wait, a count of zero would
        // prove little.
        QTest::qWait(100);
        QCOMPARE(stub->requests().size(), 0);
        QVERIFY(api->isAuthenticated());
        QVERIFY(pinIs(kPin));
    }

    void pageDrivenByHand() {
        SecuritySettingsPage* page = showPage();
        QSignalSpy back(page, &SecuritySettingsPage::backRequested);
        auto* oldPin = find<PasswordField>(page, "oldPinField");
        auto* newPin = find<PasswordField>(page, "newPinField");
        auto* confirmPin = find<PasswordField>(page, "confirmPinField");
        auto* pinButton = find<BusyButton>(page, "changePinButton");
        auto* current = find<PasswordField>(page, "currentPasswordField");
        auto* chosen = find<PasswordField>(page, "newPasswordField");
        auto* confirmPassword = find<PasswordField>(page, "confirmPasswordField");
        auto* passwordButton = find<BusyButton>(page, "changePasswordButton");
        QCOMPARE(pinButton->text(), QString("Modifier le PIN"));
        QCOMPARE(passwordButton->text(), QString("Modifier le mot de passe"));

        // PIN fields: always bullets, six characters at most, no eye button.
        for (PasswordField* field : {oldPin, newPin, confirmPin}) {
            QVERIFY(field->isObscured());
            QCOMPARE(field->maxLength(), 6);
            QVERIFY(!field->revealButton()->isVisible());
        }
        // Password fields: bullets until their own eye is pressed, each independently.
        for (PasswordField* field : {current, chosen, confirmPassword}) {
            QVERIFY(field->isObscured());
            QVERIFY(field->revealButton()->isVisible());
        }
        QTest::mouseClick(chosen->revealButton(), Qt::LeftButton);
        QVERIFY(!chosen->isObscured());
        // The widget and the state behind it must agree on which password is shown.
        QVERIFY(!page->state().obscured(SecuritySettingsState::PasswordField::New));
        QVERIFY(current->isObscured() && confirmPassword->isObscured());
        snapshot(window.get(), "security-settings");

        // A slow password change: its button is busy while the PIN form goes on working.
        StubReply slow = StubReply::json(401, "{\"error\":\"Mot de passe actuel incorrect.\"}");
        // Must outlast the whole PIN change below, store delays included: the password button is
        // expected to be still busy once the PIN is done.
        slow.delayMs = 1500;
        stub->enqueue(slow);
        typeInto(current, "ancien1");
        typeInto(chosen, "nouveau1");
        typeInto(confirmPassword, "nouveau1");
        QTest::mouseClick(passwordButton, Qt::LeftButton);
        // Checked straight after the click, without waiting: the button must be busy at once, or a
        // second press could send the request twice.
        QVERIFY(passwordButton->isBusy());
        QTest::keyClick(confirmPassword, Qt::Key_Return);  // ignored while busy

        // The delay stretches the time spent saving, so that the polling below can catch the
        // button while it is busy.
        secure->delayMs = 150;  // each store operation takes a moment
        typeInto(oldPin, kPin);
        typeInto(newPin, "654321");
        typeInto(confirmPin, "654321");
        QTest::mouseClick(pinButton, Qt::LeftButton);
        QVERIFY(!pinButton->isBusy());  // the old PIN is being checked: not busy yet
        QTRY_VERIFY(pinButton->isBusy());
        QTRY_VERIFY(!pinButton->isBusy());
        QTRY_COMPARE(barText(page), QString("Code PIN modifié avec succès."));
        QVERIFY(oldPin->text().isEmpty() && newPin->text().isEmpty() &&
                confirmPin->text().isEmpty());
        QVERIFY(pinIs("654321"));
        QVERIFY(passwordButton->isBusy());

        QTRY_VERIFY(!passwordButton->isBusy());
        QTRY_COMPARE(barText(page), QString("Mot de passe actuel incorrect."));
        QCOMPARE(current->text(), QString("ancien1"));
        QCOMPARE(chosen->text(), QString("nouveau1"));
        QCOMPARE(confirmPassword->text(), QString("nouveau1"));
        // One request in all, which shows that the Enter pressed while the button was busy sent
        // nothing.
        QCOMPARE(stub->requests().size(), 1);

        // Enter in the confirmation field sends again; success empties the three fields.
        stub->enqueue(StubReply::json(200, "{}"));
        QTest::keyClick(confirmPassword, Qt::Key_Return);
        QTRY_COMPARE(barText(page), QString("Mot de passe modifié avec succès."));
        QVERIFY(current->text().isEmpty() && chosen->text().isEmpty() &&
                confirmPassword->text().isEmpty());

        // A form error replaces the bar shown, and the fields stay as typed.
        typeInto(oldPin, "12345");
        QTest::mouseClick(pinButton, Qt::LeftButton);
        QTRY_COMPARE(barText(page), QString("Les codes PIN doivent contenir 6 chiffres."));
        QCOMPARE(oldPin->text(), QString("12345"));
        snapshot(window.get(), "security-settings-message");

        QTest::mouseClick(find<QToolButton>(page, "backButton"), Qt::LeftButton);
        QCOMPARE(back.count(), 1);
    }
};

// Creates a full QApplication, which the widgets need; a main without a user interface could not
// run the page tests.
QTEST_MAIN(TestSecuritySettings)
#include "tst_security_settings.moc"
