// SPDX-License-Identifier: GPL-3.0-or-later
// The update check: the manifest fetched over the stub server and read leniently, the version
// comparison, the deadline on the whole reply, and the update dialog as a person sees it.
#include "app/api/api_client.h"
#include "app/budget/home_page_state.h"
#include "app/platform/url_launcher.h"
#include "app/ui/modal_layer.h"
#include "app/ui/theme.h"
#include "app/update/app_update_service.h"
#include "app/update/update_check.h"
#include "app/update/update_dialog.h"
#include "tests/support/in_memory_stores.h"
#include "tests/support/stub_http_server.h"
#include "tests/support/task_runner.h"

#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <QVBoxLayout>

using namespace mivelo;
using namespace mivelo::test;
using namespace std::chrono_literals;

// Registers the optional with Qt's meta-type system so that checkOverTheStub can keep it in a data
// column and fetch it back. The macro has to stand at global scope, outside the anonymous
// namespace below.
Q_DECLARE_METATYPE(std::optional<AppUpdateInfo>)

namespace {
// Every service and dialog here is told that this version is installed. The expected results in
// isNewer_data and checkOverTheStub_data are written against its parts 1, 0, 5, so changing it
// means working through both tables again.
const QString kInstalled = QStringLiteral("1.0.5");
// The service gives this address when the manifest has no download_url or a null one; a manifest
// with an empty text keeps the empty text instead.
const QString kWebsite = QStringLiteral("https://mivelo.example/site");
// This text is never passed to the service, which is built from addresses, a version and a
// deadline only. It has to equal the service's own default message, letter for letter.
const QString kDefaultMessage = QStringLiteral("Une nouvelle version de Mivelo est disponible.");

// Stands in for the browser. An address is recorded before the answer is given, so a refused
// opening counts in opened as well, and answer can be switched between two clicks on the same
// dialog.
class RecordingLauncher : public UrlLauncher {
public:
    QList<QUrl> opened;
    bool answer = true;
    QCoro::Task<bool> openUrl(QUrl url) override {
        opened.append(url);
        co_return answer;
    }
};

// Declines each question and gathers both kinds of message in one list, so a single isEmpty()
// shows that an update check told the user nothing outside the dialog.
class SilentHomeUi : public HomePageUi {
public:
    void showMessage(const QString& text) override { messages.append(text); }
    void queueMessage(const QString& text) override { messages.append(text); }
    QCoro::Task<bool> confirm(QString, QString, QString, bool) override { co_return false; }
    QCoro::Task<bool> openUrl(QUrl) override { co_return false; }
    void signedOut() override {}
    QStringList messages;
};

// Shows the dialog and raises the flag once it has closed.
QCoro::Task<> showUntilClosed(QWidget* parent, AppUpdateInfo info, std::optional<QUrl> address,
                              RecordingLauncher* launcher, bool* closed) {
    // The texts are moved on into the dialog's task, but launcher and closed stay plain pointers
    // to the caller's variables. Both must outlive this coroutine, which is why the tests wait for
    // the flag before those variables go out of scope.
    QCoro::Task<> showing =
        showUpdateDialog(parent, std::move(info), std::move(address), kInstalled, launcher);
    // Suspends until the dialog's task ends. While the flag is still false the dialog has not been
    // dismissed, which is how the refused opening is told apart from a successful one.
    co_await showing;
    *closed = true;
}

Json parsed(const QByteArray& text) { return Json::parse(text.toStdString()); }

// Does nothing unless the environment variable is set, so ordinary runs don't pay for the wait.
// The directory has to exist already: the result of save() is ignored, and a failed write goes
// unnoticed.
void snapshot(QWidget* window, const QString& name) {
    if (!qEnvironmentVariableIsSet("MIVELO_SCREENSHOT_DIR")) return;
    // Lets the event loop run so that layout and painting are finished before the window is
    // grabbed.
    QTest::qWait(400);
    window->grab().save(qEnvironmentVariable("MIVELO_SCREENSHOT_DIR") + "/" + name + ".png");
}
}  // namespace

// QTest calls init() and cleanup() around each data row, not just around each test function, so
// every row gets its own server, client and empty message list. The window exists only in tests
// that call showWindow().
class TestUpdateCheck : public QObject {
    Q_OBJECT
    std::unique_ptr<StubHttpServer> stub;
    // The two stores live as long as the test object and init() does not rebuild them, so a row
    // must not count on finding them empty.
    InMemorySecureStore secure;
    InMemoryPreferencesStore prefs;
    std::unique_ptr<ApiClient> api;
    SilentHomeUi homeUi;
    std::unique_ptr<QWidget> window;

    // Reads the port of the running server, so it must be called while stub is set. A test that
    // shuts the server down has to take the address first.
    QString manifestUrl() const {
        return QStringLiteral("http://127.0.0.1:%1/manifest.json").arg(stub->port());
    }
    // Without an argument the service runs with its regular deadline; only the deadline test
    // passes others. The address is fixed at construction, so the service belongs to the server of
    // the current row.
    std::unique_ptr<AppUpdateService> service(
        std::chrono::milliseconds deadline = AppUpdateService::kDeadline) {
        return std::make_unique<AppUpdateService>(manifestUrl(), kInstalled, kWebsite, deadline);
    }
    // Replaces an earlier window together with its children. The size leaves room around the
    // dialog, which the click at (20, 20) on the scrim relies on.
    QWidget* showWindow() {
        window = std::make_unique<QWidget>();
        window->resize(1280, 720);
        window->setObjectName(QStringLiteral("screen"));
        auto* layout = new QVBoxLayout(window.get());
        auto* label = new QLabel(QStringLiteral("Accueil"), window.get());
        layout->addWidget(label, 0, Qt::AlignCenter);
        window->show();
        // A window that is not exposed in time does not fail here; the tests wait for the dialog
        // itself with QTRY_VERIFY.
        [[maybe_unused]] const bool exposed = QTest::qWaitForWindowExposed(window.get());
        return window.get();
    }
    // Gives null both when there is no dialog and when one exists but is hidden, for instance
    // closed and not yet deleted. That makes it usable as a condition to poll for opening and for
    // closing. showWindow() must have been called before.
    UpdateDialog* openDialog() const {
        UpdateDialog* dialog = window->findChild<UpdateDialog*>();
        return dialog && dialog->isVisible() ? dialog : nullptr;
    }
    // The home screen's update check, presenting the real dialog over the window.
    QCoro::Task<> homeCheck(HomePageState& state, AppUpdateService& updates,
                            RecordingLauncher& launcher) {
        // homeCheck is a plain function, not a coroutine, so its locals are gone while the
        // returned task is still waiting for the manifest. The callback therefore holds copies: a
        // QPointer, which turns null if the window is destroyed meanwhile, and a plain pointer to
        // a launcher the caller keeps alive.
        QPointer<QWidget> parent(window.get());
        RecordingLauncher* launch = &launcher;
        return checkForAppUpdate(
            state, updates, [parent, launch](AppUpdateInfo info, std::optional<QUrl> address) {
                return showUpdateDialog(parent, std::move(info), std::move(address), kInstalled,
                                        launch);
            });
    }

private slots:
    // Runs once for the whole class. With both durations at zero the layers open and close without
    // animation, so the 50 ms waits further down are enough to notice a dialog that closed when it
    // should have stayed.
    void initTestCase() {
        theme::apply(*qApp);
        ModalLayer::setAnimationDurations(0, 0);
    }
    // The server comes first because the client needs its base address. Assigning a new
    // SilentHomeUi empties the messages of the previous row.
    void init() {
        stub = std::make_unique<StubHttpServer>();
        api = std::make_unique<ApiClient>(stub->baseUrl(), secure, prefs);
        homeUi = SilentHomeUi();
    }
    // Takes things down from the outside in: the window with any dialog still on it, then the
    // client, then the server it talks to.
    void cleanup() {
        window.reset();
        api.reset();
        stub.reset();
    }

    // The parts are the runs of ASCII digits, and anything between them merely separates.
    // "v2..10--3" gives 2, 10, 3: neither the leading letter nor a doubled separator adds an empty
    // or zero part.
    void versionParts_data() {
        QTest::addColumn<QString>("version");
        QTest::addColumn<QList<qint64>>("parts");
        QTest::newRow("dotted") << "1.0.5" << QList<qint64>{1, 0, 5};
        QTest::newRow("suffix dropped") << "1.2-beta" << QList<qint64>{1, 2};
        QTest::newRow("build number") << "1.0.5+6" << QList<qint64>{1, 0, 5, 6};
        QTest::newRow("no digits") << "beta" << QList<qint64>{};
        QTest::newRow("empty") << "" << QList<qint64>{};
        QTest::newRow("leading letter and runs of separators")
            << "v2..10--3" << QList<qint64>{2, 10, 3};
        QTest::newRow("leading zeros") << "01.002" << QList<qint64>{1, 2};
        // Twenty nines do not fit in a qint64. The part becomes 0 instead of vanishing, so the 1
        // after it keeps its second place.
        QTest::newRow("too large counts zero") << "99999999999999999999.1" << QList<qint64>{0, 1};
        // The first two digits are Arabic-Indic ones. They count as separators, which leaves only
        // the 3.
        QTest::newRow("only ASCII digits count") << QString::fromUtf8("١.٢.3") << QList<qint64>{3};
    }
    void versionParts() {
        QFETCH(QString, version);
        QFETCH(QList<qint64>, parts);
        QCOMPARE(AppUpdateService::versionParts(version), parts);
    }

    void isNewer_data() {
        QTest::addColumn<QString>("version");
        QTest::addColumn<bool>("newer");
        QTest::newRow("patch up") << "1.0.6" << true;
        QTest::newRow("minor up, shorter") << "1.1" << true;
        QTest::newRow("same") << "1.0.5" << false;
        QTest::newRow("same with trailing zero") << "1.0.5.0" << false;
        QTest::newRow("older") << "1.0.4" << false;
        QTest::newRow("extra part") << "1.0.5.1" << true;
        QTest::newRow("major only") << "2" << true;
        QTest::newRow("numeric, not textual") << "1.0.10" << true;
        QTest::newRow("older major, larger minor") << "0.9.9" << false;
        QTest::newRow("build number") << "1.0.5+6" << true;
        QTest::newRow("pre-release text ignored") << "1.0.5-rc1" << true;  // 1, 0, 5, 1
        QTest::newRow("no digits") << "nouvelle" << false;
        QTest::newRow("empty") << "" << false;
    }
    void isNewer() {
        QFETCH(QString, version);
        QFETCH(bool, newer);
        QCOMPARE(AppUpdateService::isNewer(version, kInstalled), newer);
    }

    // Numbers and texts follow different rules. Any number but zero is true, even -3, while a text
    // is true only as 1, true or yes, ignoring case and surrounding spaces. So the text "2" is
    // false although a non-zero number is true; null, lists and objects are false.
    void asBool_data() {
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<bool>("flag");
        QTest::newRow("true") << QByteArray("true") << true;
        QTest::newRow("false") << QByteArray("false") << false;
        QTest::newRow("number 1") << QByteArray("1") << true;
        QTest::newRow("number 0") << QByteArray("0") << false;
        QTest::newRow("negative number") << QByteArray("-3") << true;
        QTest::newRow("float 0.0") << QByteArray("0.0") << false;
        QTest::newRow("float 0.5") << QByteArray("0.5") << true;
        QTest::newRow("null") << QByteArray("null") << false;
        QTest::newRow("text 1") << QByteArray("\"1\"") << true;
        QTest::newRow("text TRUE") << QByteArray("\"TRUE\"") << true;
        QTest::newRow("text YES padded") << QByteArray("\" YES \"") << true;
        QTest::newRow("text 0") << QByteArray("\"0\"") << false;
        QTest::newRow("text no") << QByteArray("\"no\"") << false;
        QTest::newRow("text on") << QByteArray("\"on\"") << false;
        QTest::newRow("text 2") << QByteArray("\"2\"") << false;
        QTest::newRow("list") << QByteArray("[1]") << false;
        QTest::newRow("object") << QByteArray("{}") << false;
    }
    void asBool() {
        QFETCH(QByteArray, json);
        QFETCH(bool, flag);
        QCOMPARE(AppUpdateService::asBool(parsed(json)), flag);
    }

    // Plain http is accepted for the loopback hosts only, whatever the port; anywhere else the
    // address has to be https. Other schemes and an empty address are refused.
    void manifestAddresses_data() {
        QTest::addColumn<QString>("url");
        QTest::addColumn<bool>("accepted");
        QTest::newRow("https") << "https://mivelo.example/version.json" << true;
        QTest::newRow("loopback v4") << "http://127.0.0.1:8080/m.json" << true;
        QTest::newRow("loopback v6") << "http://[::1]:8080/m.json" << true;
        QTest::newRow("localhost") << "http://localhost/m.json" << true;
        QTest::newRow("plain http elsewhere") << "http://mivelo.example/m.json" << false;
        QTest::newRow("file") << "file:///tmp/m.json" << false;
        QTest::newRow("other scheme") << "ftp://mivelo.example/m.json" << false;
        QTest::newRow("empty") << "" << false;
    }
    void manifestAddresses() {
        QFETCH(QString, url);
        QFETCH(bool, accepted);
        QCOMPARE(AppUpdateService::isAcceptableManifestUrl(QUrl(url)), accepted);
    }

    // Most refused rows carry 9.0, which is newer than the installed version, so it is the status,
    // the type or the shape of the body that yields no update and not the comparison.
    void checkOverTheStub_data() {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("contentType");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<std::optional<AppUpdateInfo>>("expected");
        const QByteArray json = "application/json";
        const std::optional<AppUpdateInfo> none;
        QTest::newRow("404 with a manifest")
            << 404 << json << QByteArray("{\"latest_version\":\"9.0\"}") << none;
        QTest::newRow("201 is not 200")
            << 201 << json << QByteArray("{\"latest_version\":\"9.0\"}") << none;
        QTest::newRow("html page")
            << 200 << QByteArray("text/html")
            << QByteArray("<html><body>latest_version 9.0</body></html>") << none;
        QTest::newRow("json list")
            << 200 << json << QByteArray("[{\"latest_version\":\"9.0\"}]") << none;
        QTest::newRow("json text") << 200 << json << QByteArray("\"9.0\"") << none;
        QTest::newRow("blank body") << 200 << json << QByteArray("  \n") << none;
        QTest::newRow("no version") << 200 << json << QByteArray("{\"message\":\"Salut\"}") << none;
        QTest::newRow("null version")
            << 200 << json << QByteArray("{\"latest_version\":null}") << none;
        QTest::newRow("blank version")
            << 200 << json << QByteArray("{\"latest_version\":\"  \"}") << none;
        QTest::newRow("same version")
            << 200 << json << QByteArray("{\"latest_version\":\"1.0.5\"}") << none;
        // The byte 0xff cannot occur in UTF-8. The whole reply is refused, even though the version
        // in it could be read and only the message is damaged.
        QTest::newRow("invalid utf-8")
            << 200 << json << QByteArray("{\"latest_version\":\"9.0\",\"message\":\"\xff\"}")
            << none;
        QTest::newRow("newer, defaults")
            << 200 << json << QByteArray("{\"latest_version\":\"1.0.6\"}")
            << std::optional(AppUpdateInfo("1.0.6", kWebsite, kDefaultMessage, false));
        // A key that is present but null is treated like a missing one, so the expected value is
        // the same as in the row above.
        QTest::newRow("null keys take defaults")
            << 200 << json
            << QByteArray(
                   "{\"latest_version\":\"1.0.6\",\"download_url\":null,\"message\":null,\"force_"
                   "update\":null}")
            << std::optional(AppUpdateInfo("1.0.6", kWebsite, kDefaultMessage, false));
        // A numeric version is turned into the text "2" before it is compared, and 2 beats the
        // leading 1 of the installed version. Spaces around the address and the message are
        // removed.
        QTest::newRow("number version, trimmed texts, forced by text")
            << 200 << json
            << QByteArray(
                   "{\"latest_version\":2,\"download_url\":\" https://dl.example/m.exe \","
                   "\"message\":\" Corrections \",\"force_update\":\"YES\"}")
            << std::optional(AppUpdateInfo("2", "https://dl.example/m.exe", "Corrections", true));
        // Only a missing or null key takes the default. The message of one space is trimmed to an
        // empty text and stays empty, as does the address.
        QTest::newRow("present but empty texts stay empty")
            << 200 << json
            << QByteArray(
                   "{\"latest_version\":\"1.1\",\"download_url\":\"\",\"message\":\" "
                   "\",\"force_update\":0}")
            << std::optional(AppUpdateInfo("1.1", "", "", false));
        // The charset in the content type decides how the body is decoded. The byte 0xe9 is é in
        // Latin-1, but here it would be invalid as UTF-8, so ignoring the charset would make this
        // row fail like the 0xff one.
        QTest::newRow("latin-1 body")
            << 200 << QByteArray("application/json; charset=iso-8859-1")
            << QByteArray("{\"latest_version\":\"1.0.6\",\"message\":\"Am\xe9lior\xe9\"}")
            << std::optional(
                   AppUpdateInfo("1.0.6", kWebsite, QString::fromUtf8("Amélioré"), false));
    }
    void checkOverTheStub() {
        QFETCH(int, status);
        QFETCH(QByteArray, contentType);
        QFETCH(QByteArray, body);
        QFETCH(std::optional<AppUpdateInfo>, expected);
        run(api->saveToken("tok", "lea@exemple.fr"));  // a signed-in user: still no token is sent
        stub->enqueue(StubReply::raw(status, contentType, body));
        auto updates = service();
        // There are two layers to the result: ok() says that the task ended without an error, and
        // the value inside says whether there is an update. An unusable reply must show in the
        // second layer only.
        const auto outcome = run(updates->checkForUpdate());
        QVERIFY(outcome.ok());
        QCOMPARE(*outcome.value, expected);
        // One request exactly: a refused reply is not asked for again, and saving the token did
        // not reach the server either.
        QCOMPARE(stub->requests().size(), 1);
        const RecordedRequest& request = stub->requests()[0];
        QCOMPARE(request.method, QByteArray("GET"));
        QCOMPARE(request.path, QByteArray("/manifest.json"));
        QCOMPARE(request.header("Accept"), QByteArray("application/json"));
        QVERIFY(!request.hasHeader("Authorization"));
    }

    // The deadline covers the whole reply: a reply slower than it is no update, the same reply
    // within it is read.
    void deadlineOnTheWholeReply() {
        // The same manifest is served twice and only the timing differs: 1500 ms against a
        // deadline of 200 ms, then 200 ms against 5000 ms. The wide gaps keep a slow machine from
        // turning either result around.
        const QByteArray manifest = "{\"latest_version\":\"1.0.6\"}";
        StubReply slow = StubReply::json(200, manifest);
        slow.delayMs = 1500;
        stub->enqueue(slow);
        auto hurried = service(200ms);
        const auto late = run(hurried->checkForUpdate());
        QVERIFY(late.ok());
        QVERIFY(!late.value->has_value());
        // The request did reach the server, so the missing update comes from the deadline and not
        // from a check that never started.
        QCOMPARE(stub->requests().size(), 1);

        StubReply onTime = StubReply::json(200, manifest);
        onTime.delayMs = 200;
        stub->enqueue(onTime);
        auto patient = service(5000ms);
        const auto read = run(patient->checkForUpdate());
        QVERIFY(read.ok());
        QVERIFY(read.value->has_value());
        QCOMPARE(read.value->value().latestVersion, QString("1.0.6"));
        QTest::qWait(
            1500);  // the aborted slow reply's delayed answer lands on a closed connection harmlessly
    }

    void failuresAreSilentAndNothingIsFetchedFromAnInsecureAddress() {
        // Nobody listens on the port any more: a connection failure.
        const QString deadUrl = manifestUrl();
        // Closes the port, so the connection is refused. The address had to be taken beforehand
        // because manifestUrl() uses stub.
        stub.reset();
        AppUpdateService unreachable(deadUrl, kInstalled, kWebsite);
        const auto refused = run(unreachable.checkForUpdate());
        QVERIFY(refused.ok());
        QVERIFY(!refused.value->has_value());

        // An http address outside the loopback hosts ends the same way as a failed connection: the
        // task succeeds and holds no update.
        AppUpdateService insecure("http://mivelo.example/manifest.json", kInstalled, kWebsite);
        const auto skipped = run(insecure.checkForUpdate());
        QVERIFY(skipped.ok());
        QVERIFY(!skipped.value->has_value());
    }

    // "x:" serves as a marker for a missing value. An empty address gives a present but empty
    // QUrl, and without the marker that could not be told from nullopt in the comparison. Nullopt
    // is kept for texts that do not parse, such as an unclosed bracket or a space in the host.
    void downloadAddresses() {
        QCOMPARE(downloadAddress("https://dl.example/m.exe").value_or(QUrl("x:")),
                 QUrl("https://dl.example/m.exe"));
        QCOMPARE(downloadAddress("").value_or(QUrl("x:")), QUrl());  // handed on as it is
        QVERIFY(!downloadAddress("http://[oops").has_value());
        QVERIFY(!downloadAddress("https://exa mple.com/x").has_value());
    }

    // The dialog's task runs on the event loop, so the test can click while it is suspended. The
    // same dialog is clicked twice, first with the browser refusing and then with it accepting.
    void dialogTextAndClosableUpdate() {
        showWindow();
        RecordingLauncher launcher;
        bool closed = false;
        QCoro::Task<> showing = showUntilClosed(
            window.get(), AppUpdateInfo("1.0.6", "https://dl.example/m.exe", "Corrections.", false),
            QUrl("https://dl.example/m.exe"), &launcher, &closed);
        // The dialog pointer may be used only after this wait has seen it visible.
        QTRY_VERIFY(openDialog());
        UpdateDialog* dialog = openDialog();
        QCOMPARE(dialog->findChild<QLabel*>("updateTitle")->text(),
                 QString("Mise à jour disponible"));
        QCOMPARE(dialog->findChild<QLabel*>("updateText")->text(),
                 QString("Corrections.\n\nVersion installée : 1.0.5\nNouvelle version : 1.0.6"));
        QVERIFY(dialog->laterButton());
        QCOMPARE(dialog->laterButton()->text(), QString("Plus tard"));
        QCOMPARE(dialog->updateButton()->text(), QString("Mettre à jour"));
        snapshot(window.get(), "update-dialog");

        // The browser refuses: the dialog stays, without a message.
        launcher.answer = false;
        QTest::mouseClick(dialog->updateButton(), Qt::LeftButton);
        QTRY_COMPARE(launcher.opened.size(), 1);
        // Staying open cannot be polled for, so the test first gives a wrong closing time to
        // happen and then looks.
        QTest::qWait(50);
        QVERIFY(openDialog());
        QVERIFY(!closed);

        launcher.answer = true;
        QTest::mouseClick(dialog->updateButton(), Qt::LeftButton);
        QTRY_VERIFY(closed);
        // Both clicks are listed, the refused one included. The extra parentheses keep the commas
        // inside the braces from being read as macro arguments.
        QCOMPARE(launcher.opened,
                 (QList<QUrl>{QUrl("https://dl.example/m.exe"), QUrl("https://dl.example/m.exe")}));
    }

    void laterAndEscapeCloseAnOrdinaryUpdate() {
        showWindow();
        RecordingLauncher launcher;
        // Both ways out are tried on the same window. Each round waits for its own flag before it
        // ends, since the flag is local to the loop body and the task still writes to it when the
        // dialog closes.
        for (const bool viaEscape : {false, true}) {
            bool closed = false;
            QCoro::Task<> showing =
                showUntilClosed(window.get(), AppUpdateInfo("1.1", "", kDefaultMessage, false),
                                QUrl(), &launcher, &closed);
            QTRY_VERIFY(openDialog());
            if (viaEscape)
                QTest::keyClick(openDialog(), Qt::Key_Escape);
            else
                QTest::mouseClick(openDialog()->laterButton(), Qt::LeftButton);
            QTRY_VERIFY(closed);
        }
        QVERIFY(launcher.opened.isEmpty());
    }

    // The dialog does not judge the text in the info itself: the missing address passed beside it
    // is what disables the button. "Plus tard" still works, so the user is not stuck. There is no
    // closed flag here, so the end is seen by the dialog disappearing.
    void unusableAddressDisablesTheButton() {
        showWindow();
        RecordingLauncher launcher;
        QCoro::Task<> showing = showUpdateDialog(
            window.get(), AppUpdateInfo("1.1", "http://[oops", kDefaultMessage, false),
            std::nullopt, kInstalled, &launcher);
        QTRY_VERIFY(openDialog());
        QVERIFY(!openDialog()->updateButton()->isEnabled());
        QTest::mouseClick(openDialog()->laterButton(), Qt::LeftButton);
        QTRY_VERIFY(!openDialog());
    }

    // From the manifest to the dialog, as the home screen runs it.
    void forceFlagDecidesWhetherTheDialogCloses_data() {
        QTest::addColumn<QByteArray>("flag");  // the JSON after "force_update": (empty: no key)
        QTest::addColumn<bool>("forced");
        QTest::newRow("text 1") << QByteArray("\"1\"") << true;
        QTest::newRow("text TRUE") << QByteArray("\"TRUE\"") << true;
        QTest::newRow("text YES") << QByteArray("\"YES\"") << true;
        QTest::newRow("number 1") << QByteArray("1") << true;
        QTest::newRow("boolean true") << QByteArray("true") << true;
        QTest::newRow("text 0") << QByteArray("\"0\"") << false;
        QTest::newRow("text no") << QByteArray("\"no\"") << false;
        QTest::newRow("number 0") << QByteArray("0") << false;
        QTest::newRow("boolean false") << QByteArray("false") << false;
        QTest::newRow("no key") << QByteArray() << false;
    }
    void forceFlagDecidesWhetherTheDialogCloses() {
        QFETCH(QByteArray, flag);
        QFETCH(bool, forced);
        // The flag brings its own JSON quotes, so text and number stay distinct: "\"1\"" gives
        // {"latest_version":"1.0.6","force_update":"1"}, while "1" gives the number. An empty flag
        // leaves the key out altogether.
        QByteArray manifest = "{\"latest_version\":\"1.0.6\"";
        if (!flag.isEmpty()) manifest += ",\"force_update\":" + flag;
        manifest += "}";
        stub->enqueue(StubReply::json(200, manifest));
        showWindow();
        RecordingLauncher launcher;
        auto updates = service();
        HomePageState home(*api, homeUi);
        // The task is kept in a variable because it stays suspended for as long as the dialog is
        // open. The window, the service and the launcher have to exist before it starts.
        QCoro::Task<> check = homeCheck(home, *updates, launcher);
        QTRY_VERIFY(openDialog());
        UpdateDialog* dialog = openDialog();
        QVERIFY(home.updateDialogShown());
        // A forced update has no later button at all, so the accessor returns null; it is not
        // merely hidden or disabled.
        QCOMPARE(dialog->laterButton() == nullptr, forced);
        QVERIFY(dialog->updateButton()->isEnabled());

        // Escape, then a click on the scrim beside the dialog.
        QTest::keyClick(dialog, Qt::Key_Escape);
        QTest::qWait(50);
        if (forced) {
            QVERIFY(openDialog());
            // All forced rows look alike, so only one of them writes the picture instead of each
            // overwriting the same file.
            if (QByteArray(QTest::currentDataTag()) == "boolean true")
                snapshot(window.get(), "update-dialog-forced");
            // The last layer in the list is the one holding the dialog. The point near its corner
            // lies on the scrim, clear of the dialog.
            QTest::mouseClick(ModalLayer::layersOf(window.get()).constLast(), Qt::LeftButton, {},
                              QPoint(20, 20));
            QTest::qWait(50);
            QVERIFY(openDialog());
            // The browser opens the website (the manifest names no address); the dialog stays.
            QTest::mouseClick(dialog->updateButton(), Qt::LeftButton);
            // The launcher answers true here, which would close an ordinary update dialog. A
            // forced one stays open even after the browser has taken the address.
            QTRY_COMPARE(launcher.opened, (QList<QUrl>{QUrl(kWebsite)}));
            QTest::qWait(50);
            QVERIFY(openDialog());
        } else {
            QTRY_VERIFY(!openDialog());
        }
        QVERIFY(homeUi.messages.isEmpty());
    }

    // Three checks share one home state and a fourth uses its own. The request counts, 3 and then
    // 4, show that each check does fetch the manifest and that only the dialog is held back.
    void oneDialogPerHomeScreenAndNoneAfterItWasLeft() {
        showWindow();
        RecordingLauncher launcher;
        auto updates = service();
        const QByteArray manifest = "{\"latest_version\":\"1.0.6\"}";

        // No update: no dialog and the flag stays down.
        stub->enqueue(StubReply::json(200, "{\"latest_version\":\"1.0.5\"}"));
        HomePageState home(*api, homeUi);
        // This check can be run to its end in one go because nothing is shown that would keep it
        // waiting.
        QVERIFY(run(homeCheck(home, *updates, launcher)).ok());
        QVERIFY(!home.updateDialogShown());
        QVERIFY(!openDialog());

        // A second check during the same screen's life shows nothing more.
        stub->enqueue(StubReply::json(200, manifest));
        // One reply for each of the next two checks; the second one fetches as well, although its
        // result is not shown.
        stub->enqueue(StubReply::json(200, manifest));
        QCoro::Task<> first = homeCheck(home, *updates, launcher);
        QTRY_VERIFY(openDialog());
        // Runs while the first dialog is still open. It has to finish by itself: if it opened a
        // dialog of its own, it would wait for a click that never comes.
        QVERIFY(run(homeCheck(home, *updates, launcher)).ok());
        QCOMPARE(window->findChildren<UpdateDialog*>().size(), 1);
        QTest::mouseClick(openDialog()->laterButton(), Qt::LeftButton);
        QTRY_VERIFY(!openDialog());
        QCOMPARE(stub->requests().size(), 3);

        // The screen is left while the manifest is on its way: nothing is shown.
        StubReply slow = StubReply::json(200, manifest);
        slow.delayMs = 300;
        stub->enqueue(slow);
        // Held on the heap so that it can be destroyed while its check is still suspended, as
        // happens when the user leaves the screen.
        auto leaving = std::make_unique<HomePageState>(*api, homeUi);
        QCoro::Task<> late = homeCheck(*leaving, *updates, launcher);
        // From here on the check holds a reference to a state that is gone, so it has to notice
        // this before it touches the state or shows anything.
        leaving.reset();
        QTRY_COMPARE(stub->requests().size(), 4);
        // Twice the reply's delay of 300 ms, so the manifest has arrived and a dialog would have
        // had time to open.
        QTest::qWait(600);
        QVERIFY(!openDialog());
    }
};

// Supplies main() with a QApplication, which the widget tests need. The .moc include below is
// required because a class with Q_OBJECT is defined in a source file.
QTEST_MAIN(TestUpdateCheck)
#include "tst_update_check.moc"
