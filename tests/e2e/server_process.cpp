// SPDX-License-Identifier: GPL-3.0-or-later
#include "tests/e2e/server_process.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTcpSocket>
#include <QThread>

namespace mivelo::test {

// Runs the server binary as a child process for the end-to-end tests and reads back what it leaves
// on disk. start() lets the system pick a port, polls the port file until a connection succeeds
// and keeps the number from which baseUrl() builds its address, so that address means something
// only after a successful start(). lastResetCode() never contacts the process: it searches the
// mail folder the server writes to. Data, log, port file and mail sit under dir_, which outlives
// stop().
ServerProcess::ServerProcess() = default;

ServerProcess::~ServerProcess() { stop(); }

bool ServerProcess::start(QString* error) {
    const QString portFile = dir_.filePath("port");
    QFile::remove(portFile);  // a port from an earlier start would be taken for this one
    port_ = 0;
    process_ = std::make_unique<QProcess>();
    process_->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    // "Today" on the server is the tests' own local date: a zone set for the shell does not apply.
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.remove(QStringLiteral("MIVELO_TIME_ZONE"));
    process_->setProcessEnvironment(environment);
    process_->setStandardOutputFile(dir_.filePath("server.log"));
    QStringList arguments{"--listen",
                          "127.0.0.1:0",
                          "--port-file",
                          portFile,
                          "--data-dir",
                          dir_.filePath("data"),
                          "--outbox",
                          dir_.filePath("outbox"),
                          "--password-hash-cost",
                          "minimum",
                          "--log-level",
                          "warn",
                          "--throttle-per-email",
                          "1000",
                          "--throttle-per-address",
                          "1000"};
    process_->start(QStringLiteral(MIVELO_SERVER_BINARY), arguments + extra_);
    if (!process_->waitForStarted(10000)) {
        *error = "le serveur ne démarre pas : " + process_->errorString();
        return false;
    }
    // waitForStarted() only proves that the program was launched; the port opens later, hence this
    // second wait.
    const QDateTime deadline = QDateTime::currentDateTime().addSecs(30);
    while (QDateTime::currentDateTime() < deadline) {
        // A server that exits early is reported at once instead of after the whole thirty seconds.
        if (process_->state() != QProcess::Running) {
            *error = "le serveur s’est arrêté au démarrage";
            return false;
        }
        QFile file(portFile);
        if (file.open(QIODevice::ReadOnly)) {
            // toUInt() gives 0 for an empty or non-numeric file, which counts as not ready. A file
            // caught half written, say 41 for 41873, gives a port the probe should find closed,
            // and the next pass reads the file again.
            port_ = static_cast<quint16>(file.readAll().trimmed().toUInt());
            if (port_ != 0) {
                QTcpSocket probe;
                probe.connectToHost("127.0.0.1", port_);
                if (probe.waitForConnected(1000)) return true;
            }
        }
        QThread::msleep(50);
    }
    *error = "le serveur n’a pas ouvert son port à temps";
    return false;
}

void ServerProcess::stop() {
    // Lets the destructor call stop() before any start() or after an explicit stop().
    if (!process_ || process_->state() == QProcess::NotRunning) return;
    process_->terminate();
    if (!process_->waitForFinished(10000)) {
        process_->kill();
        process_->waitForFinished(5000);
    }
}

QString ServerProcess::baseUrl() const {
    return QStringLiteral("http://127.0.0.1:%1/api").arg(port_);
}

QString ServerProcess::lastResetCode(const QString& email) const {
    QDir outbox(dir_.filePath("outbox"));
    QFileInfoList files = outbox.entryInfoList(QDir::Files, QDir::Time);  // newest first
    // The lookarounds refuse six digits cut out of a longer number: 123456 matches, 1234567 does
    // not.
    static const QRegularExpression sixDigits(QStringLiteral("(?<!\\d)(\\d{6})(?!\\d)"));
    for (const QFileInfo& info : files) {
        QFile file(info.filePath());
        if (!file.open(QIODevice::ReadOnly)) continue;
        QByteArray raw = file.readAll();
        // The address is searched in the whole raw mail, headers included, in lower case on both
        // sides.
        if (!raw.toLower().contains(email.trimmed().toLower().toUtf8())) continue;
        QString text = QString::fromUtf8(raw);
        // A base64 body is decoded before looking for the code.
        const qsizetype blank = raw.indexOf("\r\n\r\n");
        // blank + 4 skips the empty line itself, so only the body is decoded.
        if (raw.contains("Content-Transfer-Encoding: base64") && blank > 0)
            text += QString::fromUtf8(QByteArray::fromBase64(raw.mid(blank + 4)));
        // Headers hold dates and ids: look in the body only.
        const qsizetype bodyStart = text.indexOf(QStringLiteral("\r\n\r\n"));
        const auto match = sixDigits.match(bodyStart >= 0 ? text.mid(bodyStart) : text);
        if (match.hasMatch()) return match.captured(1);
    }
    return {};
}

}  // namespace mivelo::test
