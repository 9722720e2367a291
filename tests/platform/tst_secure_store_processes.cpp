// SPDX-License-Identifier: GPL-3.0-or-later
// The store shared between processes, and a process killed in the middle of its writes.
#include "store_test_helpers.h"

#include <QDeadlineTimer>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>
#include <sys/types.h>

using namespace mivelo;
using namespace mivelo::test;

// Checks the encrypted store across process boundaries by running a helper program on the same
// folder as the stores opened here. One test passes values back and forth and reads the helper's
// exit codes. The other kills the helper during a loop of writes and compares what is stored with
// the last write it acknowledged. Both start from a folder that init() has just emptied, since
// leftovers would change the results.
class TestSecureStoreProcesses : public QObject {
    Q_OBJECT

    QTemporaryDir dir_;
    // The helper receives only the folder, so these two file names must be the ones it uses as
    // well.
    std::unique_ptr<FileSecureStore> openStore() {
        return std::make_unique<FileSecureStore>(
            dir_.filePath(QStringLiteral("store.dat")),
            makeKeyFileProvider(dir_.filePath(QStringLiteral("store.key"))));
    }

    struct ToolResult {
        // Stays at -1 when the helper did not start, ran out of time or crashed, which keeps those
        // cases apart from the codes 0, 1 and 2 that the tests expect.
        int exitCode = -1;
        QString out;
        QString err;
    };
    ToolResult tool(const QStringList& args) {
        QProcess process;
        process.start(QStringLiteral(SECURE_STORE_TOOL), args);
        ToolResult result;
        // Also false when the program could not be started. After kill() the second wait lets the
        // process end before the QProcess object is destroyed.
        if (!process.waitForFinished(30000)) {
            process.kill();
            process.waitForFinished();
            return result;
        }
        // The exit code means something only after a normal exit.
        result.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
        result.out = QString::fromUtf8(process.readAllStandardOutput());
        result.err = QString::fromUtf8(process.readAllStandardError());
        return result;
    }

private slots:
    void init() {
        QVERIFY(dir_.isValid());
        QDir(dir_.path()).removeRecursively();
        QDir().mkpath(dir_.path());
    }

    void roundTripBetweenProcesses() {
        const QString folder = dir_.path();
        const QString token = QStringLiteral("jeton-écrit-par-l’enfant « 42 »");
        ToolResult written =
            tool({QStringLiteral("write"), folder, QStringLiteral("api_token"), token});
        QCOMPARE(written.exitCode, 0);
        QCOMPARE(*run(openStore()->read(QStringLiteral("api_token"))).value,
                 std::optional<QString>(token));

        const QString pin = QStringLiteral("mivelo_pin_em_DqUBleGVtcGxlLmZy");
        // The leading zeros show that the value travels as text; as a number it would come back as
        // 4711.
        QVERIFY(run(openStore()->write(pin, QStringLiteral("004711"))).ok());
        ToolResult read = tool({QStringLiteral("read"), folder, pin});
        QCOMPARE(read.exitCode, 0);
        // An exact comparison, so the helper must print the value without a trailing newline.
        QCOMPARE(read.out, QStringLiteral("004711"));
        read = tool({QStringLiteral("read"), folder, QStringLiteral("api_token")});
        QCOMPARE(read.exitCode, 0);
        QCOMPARE(read.out, token);

        QCOMPARE(tool({QStringLiteral("remove"), folder, QStringLiteral("api_token")}).exitCode, 0);
        QVERIFY(!run(openStore()->read(QStringLiteral("api_token"))).value->has_value());
        // A missing key gives exit code 1, whereas the damaged file below gives 2.
        QCOMPARE(tool({QStringLiteral("read"), folder, QStringLiteral("api_token")}).exitCode, 1);
        QCOMPARE(tool({QStringLiteral("read"), folder, pin}).out, QStringLiteral("004711"));

        // A damaged file seen from the other process is reported, not taken for an empty store.
        QVERIFY(writeBytes(dir_.filePath(QStringLiteral("store.dat")), QByteArray(80, 'x')));
        read = tool({QStringLiteral("read"), folder, pin});
        QCOMPARE(read.exitCode, 2);
        QVERIFY2(read.err.contains(QStringLiteral("illisible")), qPrintable(read.err));
    }

    // SIGKILL at various points of a loop of writes: the store then holds the last acknowledged
    // value or the one being written, never anything else, and never a broken file.
    void killedInTheMiddleOfWrites_data() {
        // Number of the acknowledged write after which the kill is sent, from the very first write
        // to a long-running loop.
        QTest::addColumn<int>("killAfter");
        QTest::newRow("after 1") << 1;
        QTest::newRow("after 7") << 7;
        QTest::newRow("after 40") << 40;
        QTest::newRow("after 150") << 150;
        QTest::newRow("after 300") << 300;
    }
    void killedInTheMiddleOfWrites() {
        QFETCH(int, killAfter);
        QProcess child;
        child.setProcessChannelMode(QProcess::SeparateChannels);
        // The limit of one million is far above the largest row, 300, so the loop should still be
        // running when the signal arrives.
        child.start(QStringLiteral(SECURE_STORE_TOOL),
                    {QStringLiteral("count"), dir_.path(), QStringLiteral("counter"),
                     QStringLiteral("1000000")});
        QVERIFY(child.waitForStarted(10000));

        int lastAck = 0;
        QByteArray pending;
        QDeadlineTimer deadline(60000);
        // Output arrives in arbitrary pieces, so only complete lines are parsed and the rest waits
        // in pending. After "ack 12\nack 1" lastAck is 12; when "3\n" follows it becomes 13.
        // Parsing the fragment at once would give 1.
        auto takeLines = [&] {
            pending += child.readAllStandardOutput();
            int newline;
            while ((newline = pending.indexOf('\n')) >= 0) {
                const QByteArray line = pending.left(newline);
                pending.remove(0, newline + 1);
                if (line.startsWith("ack ")) lastAck = line.mid(4).toInt();
            }
        };
        // Also stops when the helper ends early or the minute is over; the check after the loop
        // then fails and shows the helper's error output.
        while (lastAck < killAfter && !deadline.hasExpired() &&
               child.state() == QProcess::Running) {
            child.waitForReadyRead(1000);
            takeLines();
        }
        QVERIFY2(lastAck >= killAfter, qPrintable(QString::fromUtf8(child.readAllStandardError())));
        ::kill(pid_t(child.processId()), SIGKILL);
        QVERIFY(child.waitForFinished(10000));
        // Confirms that the signal ended the helper, and not a regular exit before it.
        QCOMPARE(child.exitStatus(), QProcess::CrashExit);
        takeLines();  // acknowledgements written before the kill

        const auto read = run(openStore()->read(QStringLiteral("counter")));
        QVERIFY2(read.ok(), qPrintable(read.failureText()));
        QVERIFY(read.value->has_value());
        const int stored = (*read.value)->toInt();
        // A write can be complete before its acknowledgement is printed, so one more than lastAck
        // is allowed: after "ack 41" the store may hold 41 or 42. A lower number would mean that
        // an acknowledged write was lost.
        QVERIFY2(
            stored >= lastAck && stored <= lastAck + 1,
            qPrintable(QStringLiteral("stored %1, last acknowledged %2").arg(stored).arg(lastAck)));
        // The interrupted write must not have led to a file being set aside as damaged.
        QVERIFY(damagedCopies(dir_.path(), QStringLiteral("store.dat")).isEmpty());

        // And it goes on working.
        QVERIFY(run(openStore()->write(QStringLiteral("counter"), QStringLiteral("fin"))).ok());
        QCOMPARE(*run(openStore()->read(QStringLiteral("counter"))).value,
                 std::optional<QString>(QStringLiteral("fin")));
    }
};

QTEST_GUILESS_MAIN(TestSecureStoreProcesses)
#include "tst_secure_store_processes.moc"
