// SPDX-License-Identifier: GPL-3.0-or-later
// Starts the real program and checks how it ends.
#include <QElapsedTimer>
#include <QLocalServer>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

namespace {

// An X server of the test's own on a free display; not running when none can be started here.
class XServer {
public:
    XServer() {
        const QString xvfb = QStandardPaths::findExecutable(QStringLiteral("Xvfb"));
        if (xvfb.isEmpty()) return;
        // The display number comes on standard output once the server accepts connections.
        process_.start(xvfb,
                       {"-displayfd", "1", "-screen", "0", "1280x1024x24", "-nolisten", "tcp"});
        if (!process_.waitForStarted(5000)) return;
        QElapsedTimer waited;
        waited.start();
        while (!process_.canReadLine() && waited.elapsed() < 15000) process_.waitForReadyRead(500);
        const QByteArray number = process_.readLine().trimmed();
        if (!number.isEmpty()) display_ = ":" + QString::fromLatin1(number);
    }
    ~XServer() {
        if (process_.state() == QProcess::NotRunning) return;
        process_.terminate();
        if (!process_.waitForFinished(5000)) {
            process_.kill();
            process_.waitForFinished(5000);
        }
    }
    const QString& display() const { return display_; }  // empty when there is none

private:
    QProcess process_;
    QString display_;
};

}  // namespace

class TestHostProgram : public QObject {
    Q_OBJECT
    QTemporaryDir home;

    // A user of its own: no earlier sign-in, no keyring to wait for.
    QProcessEnvironment userEnvironment() const {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        for (const char* folder : {"HOME", "XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_CACHE_HOME"})
            env.insert(folder, home.path() + "/" + folder);
        env.insert("XDG_RUNTIME_DIR", home.path());
        env.remove("DBUS_SESSION_BUS_ADDRESS");
        env.remove("WAYLAND_DISPLAY");
        env.insert("MIVELO_API_BASE_URL", "http://127.0.0.1:9/api");
        return env;
    }

private slots:
    void exitCodes_data() {
        QTest::addColumn<QStringList>("environment");
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<QString>("stderrHas");
        QTest::newRow("closed after its first frame")
            << QStringList{"QT_QPA_PLATFORM=offscreen", "MIVELO_CLOSE_AFTER_FIRST_FRAME=1"}
            << QStringList{} << 0 << QString();
        QTest::newRow("an unknown option and files that are not there")
            << QStringList{"QT_QPA_PLATFORM=offscreen", "MIVELO_CLOSE_AFTER_FIRST_FRAME=1"}
            << QStringList{"--inconnu", "été", ""} << 0 << QString();
        QTest::newRow("no window system plug-in")
            << QStringList{"QT_QPA_PLATFORM=nulle-part"} << QStringList{} << 1
            << QString("démarrage impossible");
        QTest::newRow("no display") << QStringList{"QT_QPA_PLATFORM=xcb", "DISPLAY=:987"}
                                    << QStringList{} << 1 << QString("démarrage impossible");
    }
    void exitCodes() {
        QFETCH(QStringList, environment);
        QFETCH(QStringList, arguments);
        QFETCH(int, exitCode);
        QFETCH(QString, stderrHas);

        QProcessEnvironment env = userEnvironment();
        for (const QString& pair : environment)
            env.insert(pair.section('=', 0, 0), pair.section('=', 1));

        QProcess program;
        program.setProcessEnvironment(env);
        program.start(MIVELO_PROGRAM, arguments);
        QVERIFY2(program.waitForStarted(10000), qPrintable(program.errorString()));
        if (!program.waitForFinished(60000)) {
            program.kill();
            program.waitForFinished(5000);
            QFAIL("the program did not end by itself");
        }
        const QString err = QString::fromUtf8(program.readAllStandardError());
        QCOMPARE(program.exitStatus(), QProcess::NormalExit);
        QVERIFY2(program.exitCode() == exitCode,
                 qPrintable(QString("code %1, stderr:\n%2").arg(program.exitCode()).arg(err)));
        if (!stderrHas.isEmpty()) QVERIFY2(err.contains(stderrHas), qPrintable(err));
    }

    // A session bus that accepts connections and never answers, named by the variable or found in
    // the runtime folder: under X11 the toolkit's accessibility bridge waited for it on the UI
    // thread, and the window never came. The program leaves D-Bus out, says so, and shows its first
    // frame. On an X server of the test's own when one can be started, else offscreen (where only
    // the probe's effect shows).
    void silentSessionBus_data() {
        QTest::addColumn<bool>("namedByVariable");
        QTest::newRow("named by DBUS_SESSION_BUS_ADDRESS") << true;
        QTest::newRow("the runtime folder's socket") << false;
    }
    void silentSessionBus() {
        QFETCH(bool, namedByVariable);
        QTemporaryDir runtime;
        QVERIFY(runtime.isValid());
        // Listening and never accepting: connections wait in the backlog, and nothing is ever said.
        QLocalServer bus;
        const QString socket = runtime.filePath(namedByVariable ? "silent-bus" : "bus");
        QVERIFY2(bus.listen(socket), qPrintable(bus.errorString()));

        QProcessEnvironment env = userEnvironment();
        if (namedByVariable)
            env.insert("DBUS_SESSION_BUS_ADDRESS", "unix:path=" + socket);
        else
            env.insert("XDG_RUNTIME_DIR", runtime.path());
        env.insert("MIVELO_CLOSE_AFTER_FIRST_FRAME", "1");
        const XServer x;
        if (!x.display().isEmpty()) {
            env.insert("QT_QPA_PLATFORM", "xcb");
            env.insert("DISPLAY", x.display());
            // The keyboard library reads its names with a bounded strndup of unterminated buffers,
            // which strict string checks take for an overflow.
            env.insert("ASAN_OPTIONS", env.value("ASAN_OPTIONS") + ":strict_string_checks=0");
        } else {
            qInfo("no X server could be started: offscreen");
            env.insert("QT_QPA_PLATFORM", "offscreen");
        }

        QProcess program;
        program.setProcessEnvironment(env);
        program.start(MIVELO_PROGRAM, {});
        QVERIFY2(program.waitForStarted(10000), qPrintable(program.errorString()));
        // It closes after its first frame: ending is the frame shown.
        const bool ended = program.waitForFinished(5000);
        if (!ended) {
            program.kill();
            program.waitForFinished(5000);
        }
        const QString err = QString::fromUtf8(program.readAllStandardError());
        QVERIFY2(ended, qPrintable("no first frame within 5 s; stderr:\n" + err));
        QCOMPARE(program.exitStatus(), QProcess::NormalExit);
        QVERIFY2(program.exitCode() == 0,
                 qPrintable(QString("code %1, stderr:\n%2").arg(program.exitCode()).arg(err)));
        QVERIFY2(err.contains("D-Bus est laissé de côté") && err.contains("D-Bus is left out"),
                 qPrintable(err));
    }
};

QTEST_GUILESS_MAIN(TestHostProgram)
#include "tst_host_program.moc"
