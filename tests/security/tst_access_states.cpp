// SPDX-License-Identifier: GPL-3.0-or-later
// The logic behind the way in: anti-robot question, sign-in form checks and calls, password reset,
// PIN creation and unlock, and the gate's choice of screen. Driven over the loopback stub server.
#include "app/api/api_client.h"
#include "app/platform/platform_services.h"
#include "app/security/app_lock.h"
#include "app/security/auth_page_state.h"
#include "app/security/captcha.h"
#include "app/security/password_reset.h"
#include "app/security/pin_states.h"
#include "app/startup/auth_gate_state.h"
#include "tests/support/in_memory_stores.h"
#include "tests/support/stub_http_server.h"
#include "tests/support/task_runner.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QSignalSpy>
#include <QTest>
#include <deque>

using namespace mivelo;
using namespace mivelo::test;

namespace {

// Answers the dialogs from a script and keeps the messages shown.
class ScriptedUi : public AuthPageUi {
public:
    // Kept in the order shown. Tests compare the whole list, so a message too many fails them just
    // as a missing one does.
    QStringList messages;
    // One entry per press, consumed from the front. A null entry closes the dialog at once and
    // leaves the rest of the script for the next opening, which lets one script serve two calls of
    // forgotPassword().
    std::deque<std::optional<QString>> emails;
    std::deque<std::optional<PasswordResetData>> resets;
    // One entry per opening, not per press, so its size tells a dialog that stayed open after a
    // refusal from one that was opened again.
    QStringList emailDialogOpenedWith;
    int newPasswordDialogs = 0;

    void showMessage(const QString& text) override { messages.append(text); }
    // Each scripted answer is one press of the dialog's action, sent by the dialog; a refused one
    // leaves the dialog open for the next answer, and the person gives up when the script ends.
    // Nothing stands for "Annuler".
    QCoro::Task<std::optional<QString>> askResetEmail(QString initial, SendEmail send) override {
        emailDialogOpenedWith.append(initial);
        while (!emails.empty()) {
            // Copied before pop_front(), which destroys the queued element. The value is still
            // needed after the wait, for the return.
            const std::optional<QString> answer = emails.front();
            emails.pop_front();
            if (!answer) co_return std::nullopt;
            QCoro::Task<bool> sending = send(*answer);
            // True from the page closes the dialog with the answer exactly as scripted, spaces
            // included; trimming is left to the page. False goes round again with the next entry.
            if (co_await sending) co_return answer;
        }
        co_return std::nullopt;
    }
    QCoro::Task<std::optional<PasswordResetData>> askNewPassword(QString,
                                                                 SendReset reset) override {
        ++newPasswordDialogs;
        // Same protocol as the e-mail dialog: false from the page means the code or password was
        // refused, and the next scripted pair is tried without a new opening being counted.
        while (!resets.empty()) {
            const std::optional<PasswordResetData> answer = resets.front();
            resets.pop_front();
            if (!answer) co_return std::nullopt;
            QCoro::Task<bool> resetting = reset(*answer);
            if (co_await resetting) co_return answer;
        }
        co_return std::nullopt;
    }
};

// 7 + 5: t mod 8 = 5 and (t / 11) mod 9 = 4.
std::int64_t clockFor(int a, int b) {
    // Takes the smallest clock value that gives both operands. For 7 and 5 that is 45: 45 mod 8 =
    // 5 gives 2 + 5 = 7, and 45 / 11 = 4 gives 1 + 4 = 5. The loop has no upper bound, so a must
    // lie in 2 to 9 and b in 1 to 9, or the search finds nothing.
    for (std::int64_t t = 0;; ++t)
        if (Captcha::fromMicroseconds(t).a == a && Captcha::fromMicroseconds(t).b == b) return t;
}

}  // namespace

// Each test builds its own page, PIN state or gate over the shared client, stub server and stores,
// runs the coroutine to its end with run(), then checks what reached the server, the stores and
// the scripted dialogs. init() renews the shared parts, so tests do not depend on one another's
// order.
class TestAccessStates : public QObject {
    Q_OBJECT
    std::unique_ptr<StubHttpServer> stub;
    // Not owned: init() hands the store over to the platform services and keeps this pointer to
    // look inside it, seed entries, or make it fail or answer slowly.
    InMemorySecureStore* secure = nullptr;
    InMemoryPreferencesStore* prefs = nullptr;
    std::unique_ptr<ApiClient> api;
    ScriptedUi ui;
    // Counts runs of the page's success callback, so a test can tell a sign-in that was announced
    // from one that merely stored a token.
    int loginSuccesses = 0;

    // The page gets a clock that stands still, so its question is 7 + 5 by default and "12" is
    // right. A newly drawn question has the same sum, which is why tests recognise a new question
    // by the emptied answer and not by its text.
    std::unique_ptr<AuthPageState> authPage(int a = 7, int b = 5) {
        const std::int64_t t = clockFor(a, b);
        return std::make_unique<AuthPageState>(
            *api, ui, [this] { ++loginSuccesses; }, [t] { return t; });
    }

    // The four calls of the sign-in screen, each started from a filled form.
    QCoro::Task<> startCall(AuthPageState& page, const QString& call) {
        page.email = "a@b.fr";
        page.password = "secret1";
        page.firstName = "Léa";
        // Must come before the answer is filled in, because toggleMode() empties captchaAnswer.
        // The other way round, registration would stop at the anti-robot check and send nothing.
        if (call == "registration") page.toggleMode();
        page.captchaAnswer = "12";
        // Nothing is awaited here, so this is a plain function that hands back the page's own
        // task. The caller can cancel the page or destroy it while that task is pending.
        if (call == "sign-in" || call == "registration") return page.authenticate();
        ui.emails = {QString("a@b.fr")};
        // Filled for "code request" too, but not used there: the tests leave its first request
        // without a usable answer, so the second dialog is not reached.
        ui.resets = {PasswordResetData{"123456", "nouveau1"}};
        // Queued only for "reset", so that its first request succeeds and the behaviour the test
        // sets up falls on the second one, the reset itself.
        if (call == "reset")
            stub->enqueue(StubReply::json(200, "{}"));  // the code request goes through
        return page.forgotPassword();
    }
    // Shared rows for the tests that must hold for all four calls. It stands outside the private
    // slots, so Qt Test does not run it as a test of its own.
    static void addCalls() {
        QTest::addColumn<QString>("call");
        for (const char* call : {"sign-in", "registration", "code request", "reset"})
            QTest::newRow(call) << QString(call);
    }

private slots:
    // Qt Test runs this before each test function and again before each data row, so counters,
    // scripts and stored values do not carry over from one row to the next.
    void init() {
        stub = std::make_unique<StubHttpServer>();
        auto s = std::make_unique<InMemorySecureStore>();
        auto p = std::make_unique<InMemoryPreferencesStore>();
        // The raw pointers are taken while the unique_ptrs still own the stores; after the
        // std::move calls below, s and p are empty.
        secure = s.get();
        prefs = p.get();
        platform::setSecureStore(std::move(s));
        platform::setPreferences(std::move(p));
        // Built after the stores are installed, because it is handed the ones the platform
        // services return at this moment.
        api = std::make_unique<ApiClient>(stub->baseUrl(), platform::secureStore(),
                                          platform::preferences());
        ui = ScriptedUi();
        loginSuccesses = 0;
    }

    void captchaOperandsStayInRange() {
        // In C++ the remainder of a negative number is negative or zero, so a careless modulo
        // would push the operands below their range for -1 or the minimum. The minimum also has no
        // positive counterpart, so negating it would overflow. 98 reaches the top of b: 98 / 11 =
        // 8 and 1 + 8 = 9.
        for (std::int64_t t :
             {std::int64_t(0), std::int64_t(1), std::int64_t(98), std::int64_t(1765800000123456),
              std::int64_t(-1), std::int64_t(-123456789), std::numeric_limits<std::int64_t>::max(),
              std::numeric_limits<std::int64_t>::min()}) {
            const Captcha c = Captcha::fromMicroseconds(t);
            QVERIFY2(c.a >= 2 && c.a <= 9, qPrintable(QString::number(t)));
            QVERIFY2(c.b >= 1 && c.b <= 9, qPrintable(QString::number(t)));
        }
        // Zero gives the lowest value of both operands, 2 and 1, which fixes the two offsets.
        QCOMPARE(Captcha::fromMicroseconds(0).question(), QString("Combien font 2 + 1 ?"));
        QCOMPARE(Captcha::fromMicroseconds(13).a, 7);  // low three bits of 13 are 5
        QCOMPARE(Captcha::fromMicroseconds(13).b, 2);  // 13 / 11 = 1
    }

    // Spaces are dropped at both ends only, and what remains must be a whole number through to its
    // last character: "+12" passes, while "12a" and "12.0" fail although they begin with the right
    // sum.
    void captchaAnswers_data() {
        QTest::addColumn<QString>("answer");
        QTest::addColumn<bool>("accepted");
        QTest::newRow("exact") << "12" << true;
        QTest::newRow("surrounded by spaces") << "  12 " << true;
        QTest::newRow("with a plus sign") << "+12" << true;
        QTest::newRow("followed by a letter") << "12a" << false;
        QTest::newRow("empty") << "" << false;
        QTest::newRow("wrong sum") << "11" << false;
        QTest::newRow("decimal") << "12.0" << false;
        QTest::newRow("inner space") << "1 2" << false;
    }
    void captchaAnswers() {
        QFETCH(QString, answer);
        QFETCH(bool, accepted);
        // The extra parentheses are needed: the preprocessor does not treat braces as grouping, so
        // the comma in Captcha{7, 5} would otherwise split the macro's arguments.
        QCOMPARE((Captcha{7, 5}.accepts(answer)), accepted);
    }

    // The rows pin down the order of the checks: anti-robot answer, empty fields, password length,
    // then the first name when registering. Several rows hold more than one mistake, and the
    // expected message is that of the earliest check.
    void formChecksInOrder_data() {
        QTest::addColumn<bool>("login");
        QTest::addColumn<QString>("answer");
        QTest::addColumn<QString>("email");
        QTest::addColumn<QString>("password");
        QTest::addColumn<QString>("firstName");
        QTest::addColumn<QString>("message");
        QTest::addColumn<bool>("newQuestion");
        const QString robot = "Réponse incorrecte. Vérifie le calcul anti-robot.";
        const QString fill = "Veuillez remplir tous les champs.";
        const QString shortPw = "Le mot de passe doit contenir au moins 6 caractères.";
        const QString name = "Veuillez renseigner votre prénom.";
        // Everything is wrong here, yet only the robot message may appear. It is also the only row
        // that expects a new question: the later refusals keep the answer, so the person need not
        // work it out again.
        QTest::newRow("robot check comes first") << true << "11"
                                                 << ""
                                                 << ""
                                                 << "" << robot << true;
        // An address made of spaces counts as empty, unlike a password of spaces, which
        // signInSendsTrimmedEmailAndPasswordAsTyped sends.
        QTest::newRow("blank e-mail") << true << "12"
                                      << "   "
                                      << "secret1"
                                      << "" << fill << false;
        QTest::newRow("empty password") << true << "12"
                                        << "a@b.fr"
                                        << ""
                                        << "" << fill << false;
        // With the 123456 of the next row this fixes the limit: five characters are refused, six
        // are accepted.
        QTest::newRow("five characters") << true << "12"
                                         << "a@b.fr"
                                         << "12345"
                                         << "" << shortPw << false;
        QTest::newRow("first name ignored when signing in") << true << "12"
                                                            << "a@b.fr"
                                                            << "123456"
                                                            << ""
                                                            << "Connexion réussie !" << false;
        // Both the password and the first name are wrong; the length message wins, so the name is
        // looked at last.
        QTest::newRow("first name checked after the rest") << false << "12"
                                                           << "a@b.fr"
                                                           << "12345"
                                                           << "" << shortPw << false;
        QTest::newRow("first name missing") << false << "12"
                                            << "a@b.fr"
                                            << "123456"
                                            << "  " << name << false;
    }
    void formChecksInOrder() {
        QFETCH(bool, login);
        QFETCH(QString, answer);
        QFETCH(QString, email);
        QFETCH(QString, password);
        QFETCH(QString, firstName);
        QFETCH(QString, message);
        QFETCH(bool, newQuestion);
        // Any request that gets out would succeed, so a form that should have been refused shows
        // up as a success message and a recorded request.
        stub->setDefaultReply(StubReply::json(200, R"({"token":"t"})"));
        auto page = authPage();
        // A new page starts in sign-in mode. The switch is made before the fields are set because
        // it empties the answer.
        if (!login) page->toggleMode();
        page->captchaAnswer = answer;
        page->email = email;
        page->password = password;
        page->firstName = firstName;
        // A refused form is not a failed task: authenticate() ends normally and the refusal
        // appears only as a message.
        QVERIFY(run(page->authenticate()).ok());
        QCOMPARE(ui.messages, QStringList{message});
        // An emptied answer is the sign of a new question. In the accepted row it stays, so a
        // successful sign-in does not draw one.
        QCOMPARE(page->captchaAnswer.isEmpty(), newQuestion);
        // Only the accepted row has a message starting with "Connexion"; in the refused rows
        // nothing may reach the server.
        QCOMPARE(stub->requests().size(), message.startsWith("Connexion") ? 1 : 0);
        QVERIFY(!page->loading());
    }

    void signInSendsTrimmedEmailAndPasswordAsTyped() {
        stub->enqueue(StubReply::json(200, R"({"token":"tok-9"})"));
        auto page = authPage();
        page->captchaAnswer = "12";
        page->email = "  Lea@Exemple.FR ";
        page->password = "      ";  // six spaces: not empty, sent as typed
        bool busyDuringCall = false;
        // The flag is accumulated with |= because changed() can be emitted again once the call is
        // over, when loading() is false; a plain assignment would lose the earlier true.
        connect(page.get(), &AuthPageState::changed, this,
                [&] { busyDuringCall |= page->loading(); });
        QVERIFY(run(page->authenticate()).ok());
        QVERIFY(busyDuringCall);
        QVERIFY(!page->loading());
        // The address is sent trimmed but with its capitals, and the password keeps all six
        // spaces.
        QCOMPARE(stub->requests()[0].body,
                 QByteArray(R"({"email":"Lea@Exemple.FR","password":"      "})"));
        QCOMPARE(ui.messages, QStringList{"Connexion réussie !"});
        QCOMPARE(loginSuccesses, 1);
        // The account key is the lower-case form of the address. PINs are stored under this key,
        // so the same person typing other capitals finds the same PIN.
        QCOMPARE(api->currentUserKey(), std::optional<QString>("lea@exemple.fr"));
    }

    void registrationFailureShowsTheServerTextAndANewQuestion_data() {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("message");
        QTest::newRow("server text")
            << 409 << QByteArray(R"({"error":"Cette adresse email est déjà utilisée."})")
            << "Cette adresse email est déjà utilisée.";
        // An error made only of spaces counts as no text, so the person sees the fallback and not
        // an empty message.
        QTest::newRow("blank error falls back")
            << 500 << QByteArray(R"({"error":"   "})") << "Une erreur est survenue.";
    }
    void registrationFailureShowsTheServerTextAndANewQuestion() {
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(QString, message);
        stub->enqueue(StubReply::json(status, body));
        auto page = authPage();
        page->toggleMode();
        page->captchaAnswer = "12";
        page->email = "a@b.fr";
        page->password = "secret1";
        page->firstName = " Léa ";
        QVERIFY(run(page->authenticate()).ok());
        // Registration adds first_name, trimmed like the address; the sign-in body has no such
        // field.
        QCOMPARE(stub->requests()[0].body,
                 QByteArray(R"({"email":"a@b.fr","password":"secret1","first_name":"Léa"})"));
        QCOMPARE(ui.messages, QStringList{message});
        // A call refused by the server costs the anti-robot answer, unlike a form stopped at its
        // empty fields, which keeps it.
        QVERIFY(page->captchaAnswer.isEmpty());
        QCOMPARE(loginSuccesses, 0);
        QVERIFY(!page->loading());
        QVERIFY(!api->isAuthenticated());
    }

    void toggleKeepsFieldsButNotTheAnswer() {
        auto page = authPage();
        page->email = "a@b.fr";
        page->password = "secret";
        page->captchaAnswer = "12";
        page->toggleMode();
        QVERIFY(!page->isLogin());
        // Only the answer goes. Callers that switch mode have to fill it in afterwards, as
        // startCall() does.
        QVERIFY(page->captchaAnswer.isEmpty());
        QCOMPARE(page->email, QString("a@b.fr"));
        QCOMPARE(page->password, QString("secret"));
    }

    void passwordResetFlow() {
        auto page = authPage();
        page->email = "  lea@exemple.fr ";
        page->password = "oublié!";
        ui.emails.push_back(QString(" lea@exemple.fr "));
        ui.resets.push_back(PasswordResetData{"123456", "nouveau1"});
        // Replies are used in the order they are queued: the first answers the code request, the
        // second the reset.
        stub->enqueue(
            StubReply::json(200, R"({"message":"Si un compte existe, un code a été envoyé."})"));
        stub->enqueue(StubReply::json(200, R"({})"));
        QVERIFY(run(page->forgotPassword()).ok());
        // The dialog opens with the address already typed in the form, trimmed.
        QCOMPARE(ui.emailDialogOpenedWith, QStringList{"lea@exemple.fr"});
        QCOMPARE(stub->requests().size(), 2);
        QCOMPARE(stub->requests()[0].path, QByteArray("/api/auth/forgot-password"));
        QCOMPARE(stub->requests()[0].body, QByteArray(R"({"email":"lea@exemple.fr"})"));
        // The second dialog gives only a code and a password; the address comes from the first
        // dialog's accepted answer, trimmed again, and not from the form.
        QCOMPARE(
            stub->requests()[1].body,
            QByteArray(R"({"email":"lea@exemple.fr","code":"123456","new_password":"nouveau1"})"));
        // One message for the whole flow: the server's text for the code request is not shown.
        QCOMPARE(ui.messages,
                 QStringList{"Mot de passe réinitialisé. Vous pouvez vous connecter."});
        // The form's password is emptied once the reset succeeds, since what was typed there is no
        // longer the one to sign in with.
        QVERIFY(page->password.isEmpty());
        QVERIFY(!page->loading());
    }

    void passwordResetFailuresAndCancels() {
        auto page = authPage();
        // Cancelled first dialog, then a blank answer: nothing is sent.
        ui.emails = {std::nullopt, QString("   ")};
        // The two calls share the script: the first takes the null entry and ends, leaving the
        // blank address for the second, which is refused before any request.
        QVERIFY(run(page->forgotPassword()).ok());
        QVERIFY(run(page->forgotPassword()).ok());
        QCOMPARE(stub->requests().size(), 0);

        // The code request fails without text: the fallback, and the question is unchanged.
        page->captchaAnswer = "12";
        ui.emails = {QString("a@b.fr")};
        stub->enqueue(StubReply::raw(500, "application/json", "{\"error\":\"\"}"));
        QVERIFY(run(page->forgotPassword()).ok());
        // The fallback depends on the call. An empty error gives this text with the status for the
        // code request, "Une erreur est survenue." for registration, and "Code invalide ou
        // expiré." for the reset below.
        QCOMPARE(ui.messages.last(), QString("Erreur serveur (500)"));
        QCOMPARE(page->captchaAnswer, QString("12"));

        // Second dialog cancelled: no reset request.
        ui.emails = {QString("a@b.fr")};
        ui.resets = {std::nullopt};
        QVERIFY(run(page->forgotPassword()).ok());
        // One request from the failure above and one from this call. A reset sent despite the
        // cancel would make three.
        QCOMPARE(stub->requests().size(), 2);

        // A wrong code: the server's text, or the fallback.
        ui.emails = {QString("a@b.fr")};
        ui.resets = {PasswordResetData{"000000", "abcdef"}};
        stub->enqueue(StubReply::json(200, "{}"));
        stub->enqueue(StubReply::json(400, R"({"error":" "})"));
        QVERIFY(run(page->forgotPassword()).ok());
        QCOMPARE(ui.messages.last(), QString("Code invalide ou expiré."));
        QVERIFY(!page->loading());
    }

    // The dialogs wait for their requests: a refused code leaves the second dialog open for another
    // code (no new mail is asked for), a refused address the first one for another address.
    void refusalsKeepTheDialogForAnotherTry() {
        auto page = authPage();
        ui.emails = {QString("lea@exemple"), QString("lea@exemple.fr")};
        ui.resets = {PasswordResetData{"000000", "nouveau1"},
                     PasswordResetData{"123456", "nouveau1"}};
        // Replies and presses pair up in order: 400 for the incomplete address, 200 for the
        // corrected one, 400 for code 000000, 200 for 123456.
        stub->enqueue(StubReply::json(400, R"({"error":"Adresse email invalide."})"));
        stub->enqueue(StubReply::json(200, "{}"));
        stub->enqueue(StubReply::json(400, R"({"error":"Code invalide."})"));
        stub->enqueue(StubReply::json(200, "{}"));
        QVERIFY(run(page->forgotPassword()).ok());
        // Two presses were made in each dialog, yet each was opened once: a refusal keeps it open.
        QCOMPARE(ui.emailDialogOpenedWith.size(), 1);
        QCOMPARE(ui.newPasswordDialogs, 1);
        QStringList paths;
        for (const RecordedRequest& request : stub->requests())
            paths.append(QString::fromUtf8(request.path));
        QCOMPARE(paths, (QStringList{"/api/auth/forgot-password", "/api/auth/forgot-password",
                                     "/api/auth/reset-password", "/api/auth/reset-password"}));
        QCOMPARE(stub->requests()[1].body, QByteArray(R"({"email":"lea@exemple.fr"})"));
        // The reset carries the address that was accepted on the second press, not the refused
        // one.
        QCOMPARE(
            stub->requests()[3].body,
            QByteArray(R"({"email":"lea@exemple.fr","code":"123456","new_password":"nouveau1"})"));
        QCOMPARE(ui.messages,
                 (QStringList{"Adresse email invalide.", "Code invalide.",
                              "Mot de passe réinitialisé. Vous pouvez vous connecter."}));
        QVERIFY(!page->loading());
    }

    // A server that takes the call and never answers: the screen says so, as for any failure, and
    // is free again.
    void aServerThatNeverAnswersIsReported_data() { addCalls(); }
    void aServerThatNeverAnswersIsReported() {
        QFETCH(QString, call);
        // A short limit lets the client give up quickly. The 10 s allowed below is only a guard,
        // so that a client that waits for ever fails this test and does not block the whole run.
        api->setInactivityLimit(std::chrono::milliseconds(300));
        stub->setDefaultReply(StubReply::neverAnswered());
        auto page = authPage();
        const auto outcome = runWithin(startCall(*page, call), 10000);
        QVERIFY2(outcome, "still waiting after 10 s");
        QVERIFY(outcome->ok());
        // The same single sentence is expected for all four calls; none may use its own fallback
        // or add a second message.
        QCOMPARE(ui.messages,
                 QStringList{"Le serveur ne répond pas. Vérifiez votre connexion puis réessayez."});
        QVERIFY(!page->loading());
        QVERIFY(!api->isAuthenticated());
    }

    // "Annuler" while a call is awaited: the form is free at once with what was typed, nothing is
    // said, and the answer the server sends afterwards changes nothing.
    void cancellingACallLeavesTheFormAsTyped_data() { addCalls(); }
    void cancellingACallLeavesTheFormAsTyped() {
        QFETCH(QString, call);
        auto page = authPage();
        // For "reset" the code request has already gone through, so the call being cancelled is
        // the second one.
        const qsizetype calls = call == "reset" ? 2 : 1;
        StubReply late = StubReply::json(200, R"({"token":"tok"})");
        late.delayMs = 300;
        QCoro::Task<> attempt = startCall(*page, call);
        // Queued after startCall(), which for "reset" has already queued the reply to the code
        // request. In the reverse order the delayed reply would answer the first request.
        stub->enqueue(late);
        // Cancelling has to wait until the server has the request; earlier, the test would not
        // cover a call in flight. The 300 ms delay of the reply leaves the time for it.
        QTRY_COMPARE(stub->requests().size(), calls);
        QVERIFY(page->loading());
        page->cancel();
        // Checked before the event loop runs again: cancel() itself must free the form, not the
        // later end of the task.
        QVERIFY(!page->loading());
        // The pending task still has to finish, and without failure. runWithin() gives an empty
        // result if it does not end in time.
        const auto outcome = runWithin(std::move(attempt), 2000);
        QVERIFY2(outcome, "the call went on after it was cancelled");
        QVERIFY(outcome->ok());
        QTest::qWait(600);  // the late answer would have arrived and been read by now
        QCOMPARE(stub->requests().size(), calls);
        QCOMPARE(ui.messages, QStringList{});
        QCOMPARE(loginSuccesses, 0);
        QVERIFY(!api->isAuthenticated());
        QVERIFY(!page->loading());
        QCOMPARE(page->email, QString("a@b.fr"));
        QCOMPARE(page->password, QString("secret1"));
        // A cancel keeps the answer, whereas a failed call draws a new question. This is what lets
        // the form be sent again below without filling anything in.
        QCOMPARE(page->captchaAnswer, QString("12"));

        // The form is usable again at once.
        if (call == "sign-in" || call == "registration") {
            stub->enqueue(StubReply::json(200, R"({"token":"tok-2"})"));
            QVERIFY(run(page->authenticate()).ok());
            QCOMPARE(loginSuccesses, 1);
            // The late reply carried "tok", so finding "tok-2" also shows that the cancelled
            // call's token was not taken.
            QCOMPARE(api->token(), std::optional<QString>("tok-2"));
        }
    }

    // The screen goes while its call is awaited: the call is aborted, not left to finish for nobody.
    void leavingTheScreenEndsItsCall_data() { addCalls(); }
    void leavingTheScreenEndsItsCall() {
        QFETCH(QString, call);
        stub->setDefaultReply(StubReply::neverAnswered());
        // Qt makes each reply a child of the manager that started it, so the manager's children
        // show whether a request is still open.
        auto* manager = api->findChild<QNetworkAccessManager*>();
        QVERIFY(manager);
        auto page = authPage();
        QCoro::Task<> attempt = startCall(*page, call);
        QTRY_COMPARE(stub->requests().size(), call == "reset" ? 2 : 1);
        QVERIFY(page->loading());
        // Destroys the page while its coroutine is suspended. Whatever runs after the resume must
        // not use the page; the scripted dialogs belong to the fixture and live on, so stray
        // messages would be seen.
        page.reset();
        const auto outcome = runWithin(std::move(attempt), 2000);
        QVERIFY2(outcome, "the call went on after its screen had gone");
        QVERIFY(outcome->ok());
        // Retried because reply objects may be deleted only once the event loop runs. With a
        // server that never answers, a call left running would keep its reply here.
        QTRY_VERIFY(manager->findChildren<QNetworkReply*>().isEmpty());
        QCOMPARE(ui.messages, QStringList{});
        QCOMPARE(loginSuccesses, 0);
    }

    // The checks run in a fixed order: six digits in the code, length of the password, then
    // equality of the two passwords.
    void newPasswordDialogChecks_data() {
        QTest::addColumn<QString>("code");
        QTest::addColumn<QString>("password");
        QTest::addColumn<QString>("confirmation");
        QTest::addColumn<QString>("message");  // empty: accepted
        QTest::newRow("ok, trimmed code") << " 123456 "
                                          << "secret"
                                          << "secret"
                                          << "";
        QTest::newRow("six spaces") << "123456"
                                    << "      "
                                    << "      "
                                    << "";
        // The passwords are wrong as well, being empty and different, but the code is judged
        // first. Spaces are removed around it, not inside it.
        QTest::newRow("inner space before passwords") << "123 456"
                                                      << ""
                                                      << "x"
                                                      << "Le code doit contenir 6 chiffres.";
        QTest::newRow("five digits") << "12345"
                                     << "secret"
                                     << "secret"
                                     << "Le code doit contenir 6 chiffres.";
        QTest::newRow("letter") << "12345a"
                                << "secret"
                                << "secret"
                                << "Le code doit contenir 6 chiffres.";
        QTest::newRow("short password")
            << "123456"
            << "12345"
            << "12345"
            << "Le nouveau mot de passe doit contenir au moins 6 caractères.";
        // Passwords are compared as typed, so a single trailing space makes them different.
        QTest::newRow("trailing space differs") << "123456"
                                                << "secret"
                                                << "secret "
                                                << "Les deux mots de passe sont différents.";
    }
    void newPasswordDialogChecks() {
        QFETCH(QString, code);
        QFETCH(QString, password);
        QFETCH(QString, confirmation);
        QFETCH(QString, message);
        const auto result = checkNewPassword(code, password, confirmation);
        if (message.isEmpty()) {
            // The result holds either the accepted data or the message to show. The kind is
            // checked first because std::get throws when the variant holds the other one.
            QVERIFY(std::holds_alternative<PasswordResetData>(result));
            QCOMPARE(std::get<PasswordResetData>(result).code, code.trimmed());
            QCOMPARE(std::get<PasswordResetData>(result).newPassword, password);
        } else {
            QCOMPARE(std::get<QString>(result), message);
        }
        // Does not depend on the row: a blank address gives no value, not an empty string.
        QCOMPARE(resetEmailFrom("  a@b.fr "), std::optional<QString>("a@b.fr"));
        QVERIFY(!resetEmailFrom("   "));
    }

    void pinSetup_data() {
        QTest::addColumn<QString>("pin");
        QTest::addColumn<QString>("confirmation");
        QTest::addColumn<QString>("error");
        QTest::newRow("same six digits") << "123456"
                                         << "123456"
                                         << "";
        QTest::newRow("surrounded by spaces") << " 123456 "
                                              << "123456  "
                                              << "";
        QTest::newRow("different") << "123456"
                                   << "654321"
                                   << "Les deux codes PIN ne correspondent pas.";
        // The two entries agree, so only the length can be at fault.
        QTest::newRow("five digits twice") << "12345"
                                           << "12345"
                                           << "Le code PIN doit contenir 6 chiffres.";
        // The confirmation is only compared, not checked for digits, so letters there are reported
        // as a mismatch.
        QTest::newRow("letters in confirmation") << "123456"
                                                 << "abcdef"
                                                 << "Les deux codes PIN ne correspondent pas.";
    }
    void pinSetup() {
        QFETCH(QString, pin);
        QFETCH(QString, confirmation);
        QFETCH(QString, error);
        int created = 0;
        PinSetupState state("a@b.fr", [&] { ++created; });
        state.pin = pin;
        state.confirmation = confirmation;
        QVERIFY(run(state.save()).ok());
        QCOMPARE(state.error(), error);
        QCOMPARE(created, error.isEmpty() ? 1 : 0);
        // value() gives an empty string for an absent key, so a refused PIN must leave nothing
        // under the account's key.
        const QString stored = secure->values.value(AppLock::pinKey("a@b.fr"));
        if (error.isEmpty()) {
            // What is stored is an Argon2id hash and not the digits. The hash is of the trimmed
            // PIN, so spaces typed around it do not matter at unlock.
            QVERIFY2(stored.startsWith("$argon2id$") && AppLock::matches(stored, pin.trimmed()),
                     qPrintable(stored));
        } else {
            QVERIFY(stored.isEmpty());
        }
        QVERIFY(!state.saving());

        secure->failing = true;
        // The pair is valid, so the error can come only from the store.
        state.pin = state.confirmation = "111111";
        QVERIFY(run(state.save()).ok());
        QCOMPARE(state.error(), QString("Impossible d’enregistrer le code PIN."));
    }

    void pinUnlock() {
        // Seeded as bare digits, unlike the hashed form setPin() writes. The unlock further down
        // shows that such an entry is accepted too.
        secure->values[AppLock::pinKey("a@b.fr")] = "246810";
        int unlocked = 0, changed = 0;
        PinLockState state(
            *api, "a@b.fr", [&] { ++unlocked; }, [&] { ++changed; });

        // The name is only decoration: when the request fails, the task still ends normally and
        // the greeting does without it.
        stub->enqueue(StubReply::json(500, "{}"));
        QVERIFY(run(state.loadUserName()).ok());
        QCOMPARE(state.greeting(), QString("Bienvenue"));
        stub->enqueue(StubReply::json(200, R"({"first_name":"  Léa ","email":"a@b.fr"})"));
        QVERIFY(run(state.loadUserName()).ok());
        QCOMPARE(state.greeting(), QString("Bonjour Léa"));

        state.pin = "12345";
        QVERIFY(run(state.unlockWithPin()).ok());
        QCOMPARE(state.error(), QString("Le code PIN doit contenir 6 chiffres."));
        // A malformed PIN stays in the field to be completed, while a well-formed but wrong one,
        // below, is cleared.
        QCOMPARE(state.pin, QString("12345"));

        state.pin = "111111";
        QVERIFY(run(state.unlockWithPin()).ok());
        QCOMPARE(state.error(), QString("Code PIN incorrect."));
        QVERIFY(state.pin.isEmpty());
        QCOMPARE(unlocked, 0);

        state.pin = " 246810 ";
        QVERIFY(run(state.unlockWithPin()).ok());
        QCOMPARE(unlocked, 1);
        QVERIFY(state.error().isEmpty());

        // The PIN is right, so this error must be told apart from a wrong one: a store that cannot
        // be read says nothing about what was typed.
        secure->failing = true;
        state.pin = "246810";
        QVERIFY(run(state.unlockWithPin()).ok());
        QCOMPARE(state.error(), QString("Impossible de vérifier le code PIN."));
        QVERIFY(!state.checking());

        state.changeAccount();
        QCOMPARE(changed, 1);
    }

    // Five wrong PINs: the screen counts down, a try meanwhile is not checked, and the end of the
    // wait gives the field back. A new screen over the same store (a restart) finds the wait running.
    void unlockWaitsAfterFiveWrong() {
        QVERIFY(run(AppLock::setPin("a@b.fr", "246810")).ok());
        QDateTime now(QDate(2025, 12, 15), QTime(8, 30), Qt::UTC);
        // Reads now by reference, so the test moves time by changing that variable. It is declared
        // before the screens that use the clock and so outlives them.
        const PinClock clock = [&now] { return now; };
        int unlocked = 0;
        auto state = std::make_unique<PinLockState>(
            *api, "a@b.fr", [&] { ++unlocked; }, [] {}, clock);
        QSignalSpy waitEnded(state.get(), &PinLockState::waitEnded);
        // The first four wrong tries start no wait; the fifth, below, starts one of 30 s.
        for (int i = 1; i <= 4; ++i) {
            state->pin = "111111";
            QVERIFY(run(state->unlockWithPin()).ok());
            QCOMPARE(state->error(), QString("Code PIN incorrect."));
            QVERIFY(!state->waiting());
        }
        state->pin = "111111";
        QVERIFY(run(state->unlockWithPin()).ok());
        QVERIFY(state->waiting());
        QCOMPARE(state->waitSeconds(), 30);
        QCOMPARE(state->error(), QString("Trop d’essais. Réessayez dans 30 s."));
        QVERIFY(state->pin.isEmpty());

        // The right PIN typed during the wait is not even read from the store.
        secure->operations.clear();
        state->pin = "246810";
        QVERIFY(run(state->unlockWithPin()).ok());
        QVERIFY(secure->operations.isEmpty());
        QCOMPARE(unlocked, 0);

        now = now.addSecs(1);
        // Retried because the screen refreshes its text from the event loop, in real time, while
        // the seconds left come from the test's clock: 30 - 1 = 29, then 29 - 10 = 19.
        QTRY_COMPARE(state->error(), QString("Trop d’essais. Réessayez dans 29 s."));
        now = now.addSecs(10);
        QTRY_COMPARE(state->error(), QString("Trop d’essais. Réessayez dans 19 s."));

        // Restarted: a new screen over the same store.
        state.reset();
        int unlockedAgain = 0;
        PinLockState again(
            *api, "a@b.fr", [&] { ++unlockedAgain; }, [] {}, clock);
        QSignalSpy againEnded(&again, &PinLockState::waitEnded);
        // The new screen learns of the running wait by reading the store. The clock has not moved
        // since, so it must find the same 19 s.
        QVERIFY(run(again.loadTries()).ok());
        QVERIFY(again.waiting());
        QCOMPARE(again.error(), QString("Trop d’essais. Réessayez dans 19 s."));
        // 1 + 10 + 19 = 30: the wait is over at exactly its last second, not one later.
        now = now.addSecs(19);
        QTRY_COMPARE(againEnded.count(), 1);
        QVERIFY(!again.waiting());
        QVERIFY(again.error().isEmpty());
        again.pin = "246810";
        QVERIFY(run(again.unlockWithPin()).ok());
        QCOMPARE(unlockedAgain, 1);
        // A right PIN sets the count back to zero, so earlier mistakes do not add up with later
        // ones.
        QCOMPARE(run(AppLock::tries("a@b.fr")).value->failures, 0);
        // The first screen was destroyed with 19 s left, so it must not have announced an end.
        QCOMPARE(waitEnded.count(), 0);
    }

    // The tenth wrong PIN in a row: the sign-in and every trace of the PIN are forgotten, and the
    // gate goes back to sign-in, from where the password leads to a new PIN.
    void tenWrongSignOut_data() {
        QTest::addColumn<bool>("atOpening");
        QTest::newRow("the tenth typed") << false;
        QTest::newRow("ten left by an earlier start") << true;
    }
    void tenWrongSignOut() {
        QFETCH(bool, atOpening);
        stub->setDefaultReply(StubReply::json(200, R"({"token":"t1"})"));
        QVERIFY(run(api->login("a@b.fr", "secret1")).ok());
        QVERIFY(run(AppLock::setPin("a@b.fr", "246810")).ok());
        AuthGateState gate(*api);
        QVERIFY(run(gate.checkSecurity()).ok());
        QCOMPARE(gate.screen(), GateScreen::PinLock);

        QDateTime now(QDate(2025, 12, 15), QTime(8, 30), Qt::UTC);
        const PinClock clock = [&now] { return now; };
        int changes = 0;
        PinLockState lock(
            *api, "a@b.fr", [] {},
            [&] {
                ++changes;
                // The callback cannot wait, so the sign-out may still be going on when it returns.
                // This is why the gate's screen is checked with QTRY_COMPARE below.
                QCoro::Task<> leaving = gate.onChangeAccountFromPin();
            },
            clock);
        QSignalSpy signingOut(&lock, &PinLockState::signingOut);
        if (atOpening) {
            // The count has already reached ten in the store, so reading it at opening must be
            // enough to sign out, with no PIN typed.
            secure->values[AppLock::attemptsKey("a@b.fr")] = QStringLiteral("10;0");
            QVERIFY(run(lock.loadTries()).ok());
        } else {
            for (int i = 1; i <= 10; ++i) {
                // Moves past the wait earned by the previous tries, for example waitAfter(5)
                // before the sixth. Without this the try would be refused unchecked and the count
                // would not reach ten.
                now = now.addSecs(AppLock::waitAfter(i - 1).count());
                lock.pin = "111111";
                QVERIFY(run(lock.unlockWithPin()).ok());
                if (i < 10) QCOMPARE(changes, 0);
            }
        }
        // Exactly one signal, carrying the same text the screen itself shows.
        QCOMPARE(signingOut.count(), 1);
        QCOMPARE(signingOut[0][0].toString(),
                 QString("Trop d’essais : reconnectez-vous avec votre mot de passe."));
        QCOMPARE(lock.error(),
                 QString("Trop d’essais : reconnectez-vous avec votre mot de passe."));
        QVERIFY(lock.leaving());
        QCOMPARE(changes, 1);
        QTRY_COMPARE(gate.screen(), GateScreen::SignIn);
        QVERIFY(!api->isAuthenticated());
        QVERIFY(!secure->values.contains("api_token"));
        // The PIN and its count go as well as the token. A plain change of account keeps the PIN,
        // as gateChoosesTheScreen shows.
        QVERIFY(!secure->values.contains(AppLock::pinKey("a@b.fr")));
        QVERIFY(!secure->values.contains(AppLock::attemptsKey("a@b.fr")));
        QVERIFY(!prefs->values.contains("current_user_key"));

        // Nothing more happens on that screen.
        lock.pin = "246810";
        QVERIFY(run(lock.unlockWithPin()).ok());
        QCOMPARE(changes, 1);

        // The password brings the person back, to a new PIN.
        QVERIFY(run(api->login("a@b.fr", "secret1")).ok());
        QVERIFY(run(gate.onLoginSuccess()).ok());
        // The account is the same, but its PIN was erased, so the gate asks for a new one and does
        // not show the unlock screen.
        QCOMPARE(gate.screen(), GateScreen::PinSetup);
    }

    void gateChoosesTheScreen() {
        // No stored sign-in: sign-in at once, even before the check has run.
        AuthGateState gate(*api);
        QCOMPARE(gate.screen(), GateScreen::SignIn);
        QVERIFY(run(gate.checkSecurity()).ok());
        QCOMPARE(gate.screen(), GateScreen::SignIn);

        // Sign in to the first account: loading, then PIN creation, then home once created.
        stub->setDefaultReply(StubReply::json(200, R"({"token":"t1"})"));
        QVERIFY(run(api->login("first@x.fr", "secret1")).ok());
        QList<GateScreen> seen;
        // Connected after the sign-in, so the list holds only the steps caused by
        // onLoginSuccess().
        connect(&gate, &AuthGateState::changed, this, [&] { seen.append(gate.screen()); });
        QVERIFY(run(gate.onLoginSuccess()).ok());
        QCOMPARE(seen, (QList<GateScreen>{GateScreen::Loading, GateScreen::PinSetup}));
        // Stands in for the creation screen: the PIN is written first, and onPinCreated() then
        // only tells the gate about it.
        QVERIFY(run(AppLock::setPin("first@x.fr", "123456")).ok());
        gate.onPinCreated();
        QCOMPARE(gate.screen(), GateScreen::Home);

        // Change account from the unlock screen, then a second account without PIN.
        QVERIFY(run(gate.onChangeAccountFromPin()).ok());
        QCOMPARE(gate.screen(), GateScreen::SignIn);
        QVERIFY(run(api->login("second@x.fr", "secret2")).ok());
        QVERIFY(run(gate.onLoginSuccess()).ok());
        // PINs belong to an account, so the first account's PIN does not count for the second.
        QCOMPARE(gate.screen(), GateScreen::PinSetup);

        // Back to the first account: its PIN is still there, and must be entered again.
        QVERIFY(run(api->logout()).ok());
        QVERIFY(run(api->login("First@X.fr ", "secret1")).ok());
        QVERIFY(run(gate.onLoginSuccess()).ok());
        QCOMPARE(gate.screen(), GateScreen::PinLock);
        gate.onUnlocked();
        QCOMPARE(gate.screen(), GateScreen::Home);

        // Signing out anywhere: no token means sign-in whatever the flags say.
        QVERIFY(run(api->logout()).ok());
        // The gate was not told of this sign-out: its screen follows the client, which no longer
        // has a token, although the PIN had been accepted.
        QCOMPARE(gate.screen(), GateScreen::SignIn);
    }

    void gateRepairsATokenWithoutAccount() {
        // A token with no current_user_key beside it: there is no account whose PIN could be
        // looked up.
        secure->values["api_token"] = "orphan";
        QVERIFY(run(api->loadSession()).ok());
        AuthGateState gate(*api);
        // A token rules out sign-in at once, but until the check has run the gate cannot tell
        // which screen is due.
        QCOMPARE(gate.screen(), GateScreen::Loading);
        QVERIFY(run(gate.checkSecurity()).ok());
        QCOMPARE(gate.screen(), GateScreen::SignIn);
        QVERIFY(!secure->values.contains("api_token"));
    }

    void gateReportsAnUnreadableStore() {
        // Puts a signed-in account in place without going through the server.
        run(api->saveToken("t", "a@b.fr"));
        secure->failing = true;
        AuthGateState gate(*api);
        QVERIFY(run(gate.checkSecurity()).ok());
        QCOMPARE(gate.screen(), GateScreen::CheckFailed);
        QVERIFY(!gate.checkError().isEmpty());
        secure->failing = false;
        QVERIFY(run(gate.retryCheck()).ok());
        // The failed check did not sign the person out: the retry finds the account again and, as
        // it has no PIN, asks for one.
        QCOMPARE(gate.screen(), GateScreen::PinSetup);
    }

    // The store fails to erase the sign-in: the gate still goes to sign-in (the client has already
    // forgotten it) and says what went wrong, and the account is gone so the next start finishes.
    void gateSignOutOnAFailingStore_data() {
        QTest::addColumn<bool>("withAccount");
        QTest::newRow("change of account on the PIN screen") << true;
        QTest::newRow("token without its account") << false;
    }
    void gateSignOutOnAFailingStore() {
        QFETCH(bool, withAccount);
        if (withAccount)
            run(api->saveToken("t", "a@b.fr"));
        else
            secure->values["api_token"] = "orphan";
        // Done while the store still works, so that the client holds the token before the erasing
        // fails.
        QVERIFY(run(api->loadSession()).ok());
        AuthGateState gate(*api);
        QStringList problems;
        connect(&gate, &AuthGateState::problem, this,
                [&](const QString& text) { problems.append(text); });
        if (withAccount) QVERIFY(run(gate.checkSecurity()).ok());
        secure->failing = true;
        const auto signedOut =
            run(withAccount ? gate.onChangeAccountFromPin() : gate.checkSecurity());
        // The failure travels by the problem signal and not by the task, which ends normally so
        // that the gate can go on to sign-in.
        QVERIFY2(signedOut.ok(), qPrintable(signedOut.failureText()));
        QCOMPARE(gate.screen(), GateScreen::SignIn);
        QVERIFY(!gate.checking());
        QCOMPARE(problems.size(), 1);
        // The prefix must be followed by something, so the message also gives the cause.
        QVERIFY2(problems[0].startsWith(signOutFailedPrefix()) &&
                     problems[0].size() > signOutFailedPrefix().size(),
                 qPrintable(problems[0]));
        QVERIFY(!api->isAuthenticated());
        // Preferences are a separate store and can still be cleared. The next start then finds at
        // most a token without account, the case gateRepairsATokenWithoutAccount covers.
        QVERIFY(!prefs->values.contains("current_user_key"));
    }

    void gateGoneBeforeTheCheckEnds() {
        run(api->saveToken("t", "a@b.fr"));
        // The delay keeps the check suspended on the store long enough for the gate to be deleted
        // under it.
        secure->delayMs = 30;
        auto* gate = new AuthGateState(*api);
        bool changedAfterDelete = false;
        QCoro::Task<> pending = gate->checkSecurity();
        // Connected after the check has started, so only a change announced from here on would set
        // the flag.
        connect(gate, &AuthGateState::changed, this, [&] { changedAfterDelete = true; });
        delete gate;  // the screen goes away while the PIN store is still answering
        // The coroutine resumes after its gate has gone; it must end normally without using it.
        QVERIFY(run(std::move(pending)).ok());
        QVERIFY(!changedAfterDelete);
    }
};

// Runs with a QCoreApplication: the network calls and timers need an event loop, but no window is
// opened.
QTEST_GUILESS_MAIN(TestAccessStates)
#include "tst_access_states.moc"
