// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <memory>

namespace mivelo::test {

// A mivelo-server of its own: fresh data folder, a free loopback port, the cheapest password
// hashing, mail to an outbox folder. Stopped when destroyed.
class ServerProcess {
public:
    ServerProcess();
    ~ServerProcess();

    // Starts the server; after stop() it can be started again on the same data folder.
    bool start(QString* error);
    void stop();
    // Options added to the command line at the next start.
    void setExtraArguments(QStringList arguments) { extra_ = std::move(arguments); }
    QString databasePath() const { return dir_.filePath("data/mivelo.sqlite3"); }
    QString baseUrl() const;  // "http://127.0.0.1:<port>/api"
    QString dataDir() const { return dir_.path(); }
    // The newest six-digit code sent to that address, read from the outbox; empty when none.
    QString lastResetCode(const QString& email) const;

private:
    QTemporaryDir dir_;
    std::unique_ptr<QProcess> process_;
    quint16 port_ = 0;
    QStringList extra_;
};

}  // namespace mivelo::test
