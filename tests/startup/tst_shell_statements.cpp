// SPDX-License-Identifier: GPL-3.0-or-later
// Statement files reaching the shell: given on the command line, or dropped on the window. They
// wait while the session is not open (signed in, PIN entered), then open one at a time in the
// preview over the home screen; one that cannot be read is told in the message bar. A drop is
// taken only when it brings a statement file.
#include "app/api/api_client.h"
#include "app/imports/import_preview_sheet.h"
#include "app/imports/statement_files.h"
#include "app/platform/platform_services.h"
#include "app/security/app_lock.h"
#include "app/startup/auth_gate.h"
#include "app/startup/auth_gate_state.h"
#include "app/startup/home_page.h"
#include "app/startup/main.h"
#include "app/startup/mivelo_app.h"
#include "app/ui/message_bar.h"
#include "app/ui/modal_layer.h"
#include "app/ui/theme.h"
#include "tests/support/in_memory_stores.h"
#include "tests/support/stub_http_server.h"
#include "tests/support/task_runner.h"
#include "tests/support/widget_helpers.h"

#include <QApplication>
#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFile>
#include <QLabel>
#include <QMimeData>
#include <QTemporaryDir>
#include <QTest>

using namespace mivelo;
using namespace mivelo::test;

namespace {

const QString kUser = QStringLiteral("lea@exemple.fr");

const QByteArray kCsv =
    "Date;Libell\xE9;D\xE9"
    "bit Euros;Cr\xE9"
    "dit Euros;\r\n"
    "02/02/2026;\"CARTE X1234 BOULANGERIE\";4,20;;\r\n";
const QByteArray kQif = "!Type:Bank\r\nD03/02/2026\r\nT-64,00\r\nPENERGIE DU VAL\r\n^\r\n";

const QByteArray kBanks =
    R"([{"id":"1","name":"Courant","bank_name":"Banque Verte","current_balance":10},)"
    R"({"id":"2","name":"Livret","bank_name":"Banque Verte","current_balance":300}])";

}  // namespace

class TestShellStatements : public QObject {
    Q_OBJECT
    std::unique_ptr<StubHttpServer> stub;
    QTemporaryDir dir;
    std::unique_ptr<MiveloApp> shell;

    QString writeFile(const QString& name, const QByteArray& content) {
        QFile file(dir.filePath(name));
        if (!file.open(QIODevice::WriteOnly)) qFatal("cannot write %s", qPrintable(name));
        file.write(content);
        return file.fileName();
    }
    AuthGate* gate() const { return qobject_cast<AuthGate*>(shell->currentScreen()); }
    // The shell over a stored sign-in with a PIN: it stops at the PIN.
    bool openLocked() {
        shell = std::make_unique<MiveloApp>();
        shell->resize(1100, 800);
        shell->show();
        if (!QTest::qWaitForWindowExposed(shell.get())) return false;
        return QTest::qWaitFor([this] { return gate()->shownScreen() == GateScreen::PinLock; },
                               5000);
    }
    QStringList previewsAsked() const {
        QStringList names;
        for (const RecordedRequest& r : stub->requests())
            if (r.path == "/api/imports/preview") names << r.path;
        return names;
    }
    // The one preview shown, once it is there; null otherwise.
    ImportPreviewSheet* shownPreview() {
        ImportPreviewSheet* sheet = nullptr;
        const bool shown = QTest::qWaitFor(
            [&] {
                const auto sheets = shell->findChildren<ImportPreviewSheet*>();
                sheet = sheets.size() == 1 ? sheets.first() : nullptr;
                return sheet && sheet->isVisible();
            },
            3000);
        return shown ? sheet : nullptr;
    }
    static QString fileNameOf(ImportPreviewSheet* sheet) {
        return find<QLabel>(sheet, "fileName")->text();
    }

private slots:
    void initTestCase() {
        QVERIFY(dir.isValid());
        stub = std::make_unique<StubHttpServer>();
        stub->setDefaultReply(StubReply::json(200, "[]"));
        // Before the program's client exists: it talks to the stub.
        qputenv("MIVELO_API_BASE_URL", stub->baseUrl().toUtf8());
        qputenv("MIVELO_UPDATE_MANIFEST_URL", "http://127.0.0.1:1/manifest.json");
        auto store = std::make_unique<InMemorySecureStore>();
        store->values["api_token"] = "tok";
        auto prefs = std::make_unique<InMemoryPreferencesStore>();
        prefs->values["current_user_key"] = kUser;
        platform::setSecureStore(std::move(store));
        platform::setPreferences(std::move(prefs));
        QVERIFY(run(AppLock::setPin(kUser, "123456")).ok());
        QVERIFY(run(ApiClient::instance().loadSession()).ok());
        QVERIFY(ApiClient::instance().isAuthenticated());
        theme::apply(*qApp);
        ModalLayer::setAnimationDurations(10, 10);
    }
    void cleanup() {
        shell.reset();
        QTest::qWait(50);
        stub->clear();
    }

    // Files wait behind the PIN; once it is entered, the first opens, and the next only once that
    // preview has closed. A file that is no statement is told and the one after it opens.
    void filesWaitForTheSessionThenOpenOneAtATime() {
        const QString first = writeFile("releve-fevrier.csv", kCsv);
        const QString notOne =
            writeFile("photo.csv", QByteArray("\x89PNG\r\n\x1a\n\0\0\0\rIHDR", 16));
        const QString second = writeFile("compte.qif", kQif);
        QVERIFY(openLocked());
        shell->statementFiles()->addAll({first, notOne, second, first});
        QCOMPARE(shell->statementFiles()->pendingPaths(), (QStringList{first, notOne, second}));
        QTest::qWait(100);
        QVERIFY(shell->findChildren<ImportPreviewSheet*>().isEmpty());
        QVERIFY(!shell->statementFiles()->isUnlocked());

        // The PIN entered: the home screen loads, and the first file's preview opens over it. It
        // asks for the account: nothing said which.
        stub->enqueue(StubReply::json(200, "[]"));
        stub->enqueue(StubReply::json(200, "[]"));
        stub->enqueue(StubReply::json(200, kBanks));
        gate()->state().onUnlocked();
        QTRY_COMPARE(gate()->shownScreen(), GateScreen::Home);
        QVERIFY(shell->statementFiles()->isUnlocked());
        ImportPreviewSheet* sheet = shownPreview();
        QVERIFY(sheet);
        QCOMPARE(fileNameOf(sheet), QString("releve-fevrier.csv"));
        QCOMPARE(sheet->step(), ImportPreviewSheet::Step::ChooseAccount);
        QCOMPARE(shell->statementFiles()->pendingPaths(), (QStringList{notOne, second}));
        QTest::qWait(100);
        QCOMPARE(shell->findChildren<ImportPreviewSheet*>().size(), qsizetype(1));

        // Closed: the file that is no statement is told, and the next one opens.
        tryToDismiss(sheet, "escape");
        QTRY_VERIFY(shell->findChildren<ImportPreviewSheet*>().size() == 1 &&
                    shell->findChild<ImportPreviewSheet*>() != sheet);
        sheet = shownPreview();
        QVERIFY(sheet);
        QCOMPARE(fileNameOf(sheet), QString("compte.qif"));
        QVERIFY(shell->statementFiles()->pendingPaths().isEmpty());
        QTRY_COMPARE(barText(shell.get()),
                     QString("Le fichier « photo.csv » n’est pas un relevé bancaire (OFX, QFX, QIF "
                             "ou CSV)."));
        QVERIFY(previewsAsked().isEmpty());

        // A file that comes while a preview is open waits for it to close.
        const QString third = writeFile("releve-mars.csv", kCsv);
        shell->statementFiles()->add(third);
        QTest::qWait(100);
        QCOMPARE(shell->findChildren<ImportPreviewSheet*>().size(), qsizetype(1));
        QCOMPARE(shell->statementFiles()->pendingPaths(), QStringList{third});
        tryToDismiss(sheet, "escape");
        sheet = nullptr;
        QTRY_VERIFY((sheet = shell->findChild<ImportPreviewSheet*>()) &&
                    fileNameOf(sheet) == "releve-mars.csv");
        tryToDismiss(sheet, "escape");
        QTRY_VERIFY(shell->findChildren<ImportPreviewSheet*>().isEmpty());

        // Signed out: a fresh gate, the files wait again.
        shell->resetTo(new AuthGate(ApiClient::instance()));
        QVERIFY(!shell->statementFiles()->isUnlocked());
        shell->statementFiles()->add(first);
        QTest::qWait(100);
        QVERIFY(shell->findChildren<ImportPreviewSheet*>().isEmpty());
        QCOMPARE(shell->statementFiles()->pendingPaths(), QStringList{first});
    }

    // A drag is welcome only with a local statement file among its addresses; what is dropped
    // waits as any other file, the other files left out.
    void dropsTakenByTheirType_data() {
        QTest::addColumn<QStringList>("names");  // local files; "http…" an address
        QTest::addColumn<bool>("taken");
        QTest::addColumn<QStringList>("queued");
        QTest::newRow("a CSV statement")
            << QStringList{"releve.csv"} << true << QStringList{"releve.csv"};
        QTest::newRow("OFX, QFX, QIF and text, any case")
            << QStringList{"a.OFX", "b.qfx", "c.Qif", "d.txt"} << true
            << QStringList{"a.OFX", "b.qfx", "c.Qif", "d.txt"};
        QTest::newRow("a photo with a statement")
            << QStringList{"photo.png", "releve.ofx"} << true << QStringList{"releve.ofx"};
        QTest::newRow("a photo alone") << QStringList{"photo.png"} << false << QStringList{};
        QTest::newRow("a spreadsheet") << QStringList{"releve.xlsx"} << false << QStringList{};
        QTest::newRow("an address on the web")
            << QStringList{"https://banque.example/releve.csv"} << false << QStringList{};
        QTest::newRow("text, no address") << QStringList{} << false << QStringList{};
    }
    void dropsTakenByTheirType() {
        QFETCH(QStringList, names);
        QFETCH(bool, taken);
        QFETCH(QStringList, queued);
        QVERIFY(openLocked());
        QList<QUrl> urls;
        for (const QString& name : names)
            urls << (name.startsWith("http") ? QUrl(name)
                                             : QUrl::fromLocalFile(dir.filePath(name)));
        QMimeData data;
        if (urls.isEmpty())
            data.setText("releve.csv");
        else
            data.setUrls(urls);
        const QPoint at(shell->width() / 2, shell->height() / 2);

        QDragEnterEvent enter(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(shell.get(), &enter);
        QCOMPARE(enter.isAccepted(), taken);
        QDragMoveEvent move(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(shell.get(), &move);
        QCOMPARE(move.isAccepted(), taken);
        QDropEvent drop(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(shell.get(), &drop);
        QCOMPARE(drop.isAccepted(), taken);

        QStringList expected;
        for (const QString& name : queued) expected << dir.filePath(name);
        QCOMPARE(shell->statementFiles()->pendingPaths(), expected);
        // Still locked: the person is told the file waits.
        QCOMPARE(
            barText(shell.get()),
            taken ? QString("Le relevé s’ouvrira une fois votre session ouverte.") : QString());
    }

    // The program's arguments: every one that is no option is a file, made absolute.
    void filesOfTheArguments_data() {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QStringList>("files");
        QTest::newRow("nothing") << QStringList{} << QStringList{};
        QTest::newRow("relative and absolute")
            << QStringList{"releve.csv", "/home/lea/T\u00e9l\u00e9chargements/compte.ofx"}
            << QStringList{"/travail/releve.csv", "/home/lea/T\u00e9l\u00e9chargements/compte.ofx"};
        QTest::newRow("dot segments folded")
            << QStringList{"../banque/./releve.qif"} << QStringList{"/banque/releve.qif"};
        QTest::newRow("options and empty arguments left out")
            << QStringList{"--inconnu", "", "-x", "été.csv"} << QStringList{"/travail/été.csv"};
        QTest::newRow("a file address") << QStringList{"file:///home/lea/relev%C3%A9%20mars.csv"}
                                        << QStringList{"/home/lea/relevé mars.csv"};
        QTest::newRow("a web address left out")
            << QStringList{"https://banque.example/releve.csv"} << QStringList{};
    }
    void filesOfTheArguments() {
        QFETCH(QStringList, arguments);
        QFETCH(QStringList, files);
        std::vector<std::string> utf8;
        for (const QString& argument : arguments) utf8.push_back(argument.toStdString());
        QCOMPARE(statementFilesOf(utf8, "/travail"), files);
    }
};

QTEST_MAIN(TestShellStatements)
#include "tst_shell_statements.moc"
