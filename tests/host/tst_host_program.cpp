// Starts the real program and checks how it ends.
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

// Each data row starts the program once as a separate process and compares how it ended. The
// temporary folder belongs to the test object, so the rows share it and it is deleted together
// with that object.
class TestHostProgram : public QObject {
    Q_OBJECT
    QTemporaryDir home;

private slots:
    void exitCodes_data() {
        QTest::addColumn<QStringList>("environment");
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<QString>("stderrHas");
        QTest::newRow("closed after its first frame")
            << QStringList{"QT_QPA_PLATFORM=offscreen", "MIVELO_CLOSE_AFTER_FIRST_FRAME=1"} << QStringList{} << 0 << QString();
        QTest::newRow("arguments are handed on, not used")
            << QStringList{"QT_QPA_PLATFORM=offscreen", "MIVELO_CLOSE_AFTER_FIRST_FRAME=1"}
            << QStringList{"--inconnu", "été", ""} << 0 << QString();
        QTest::newRow("no window system plug-in") << QStringList{"QT_QPA_PLATFORM=nulle-part"} << QStringList{} << 1
                                                  << QString("démarrage impossible");
        QTest::newRow("no display") << QStringList{"QT_QPA_PLATFORM=xcb", "DISPLAY=:987"} << QStringList{} << 1
                                    << QString("démarrage impossible");
    }
    void exitCodes() {
        QFETCH(QStringList, environment);
        QFETCH(QStringList, arguments);
        QFETCH(int, exitCode);
        QFETCH(QString, stderrHas);

        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // A user of its own: no earlier sign-in, no keyring to wait for.
        for (const char* folder : {"HOME", "XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_CACHE_HOME"})
            env.insert(folder, home.path() + "/" + folder);
        env.insert("XDG_RUNTIME_DIR", home.path());
        env.remove("DBUS_SESSION_BUS_ADDRESS");
        env.remove("WAYLAND_DISPLAY");
        env.insert("MIVELO_API_BASE_URL", "http://127.0.0.1:9/api");
        // Applied last, so a row's value replaces whatever was set or inherited above. The text
        // splits at the first '=': "DISPLAY=:987" gives the name DISPLAY and the value ":987", and
        // a later '=' would stay in the value.
        for (const QString& pair : environment) env.insert(pair.section('=', 0, 0), pair.section('=', 1));

        QProcess program;
        program.setProcessEnvironment(env);
        program.start(MIVELO_PROGRAM, arguments);
        QVERIFY2(program.waitForStarted(10000), qPrintable(program.errorString()));
        // A hung program must not hang the test: after 60 seconds it is killed and given 5 seconds
        // to go, and QFAIL then leaves the function before the exit checks.
        if (!program.waitForFinished(60000)) {
            program.kill();
            program.waitForFinished(5000);
            QFAIL("the program did not end by itself");
        }
        const QString err = QString::fromUtf8(program.readAllStandardError());
        // Checked first because an exit code means nothing after a crash.
        QCOMPARE(program.exitStatus(), QProcess::NormalExit);
        QVERIFY2(program.exitCode() == exitCode, qPrintable(QString("code %1, stderr:\n%2").arg(program.exitCode()).arg(err)));
        // An empty text means that the row expects nothing particular on stderr; the program may
        // still print there.
        if (!stderrHas.isEmpty()) QVERIFY2(err.contains(stderrHas), qPrintable(err));
    }
};

QTEST_GUILESS_MAIN(TestHostProgram)
#include "tst_host_program.moc"
