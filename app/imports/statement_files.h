// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
#include <QByteArray>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <optional>

// Statement files as they reach the client: given on the command line, opened from the desktop or
// dropped on the window. They are told apart from other files, read whole with a size limit, and
// kept until the person has unlocked the application.
namespace mivelo {

// The largest statement the client sends: 10 MB, as the server accepts by default.
inline constexpr qint64 kMaxStatementBytes = 10'000'000;

enum class StatementKind { None, Ofx, Qif, Camt, Csv };

// What the beginning of a file looks like: an OFX (SGML or XML) or CAMT statement, a QIF file,
// text in columns (CSV), or none of them (binary, empty, a letter).
StatementKind sniffStatement(const QByteArray& head);

// .ofx, .qfx, .qif, .csv, .txt, in any case.
bool hasStatementExtension(const QString& fileName);

// The local files among dropped addresses, in order; other addresses are left out.
QStringList localFilesOf(const QList<QUrl>& urls);
// Whether a drop may be accepted: at least one local file with a statement extension.
bool offersStatementFile(const QList<QUrl>& urls);

struct StatementFile {
    QString path;
    QString fileName;  // without its folder, as the server is told
    QByteArray content;
    StatementKind kind = StatementKind::None;
};

// A file read, or why it cannot be imported (a French sentence naming the file).
struct StatementFileReading {
    std::optional<StatementFile> file;
    QString error;
};

// Reads the file at `path` whole when it is a statement of at most `limit` bytes: a known extension
// with content that fits it, or content that is plainly OFX, QIF or CAMT whatever its name.
StatementFileReading readStatementFile(const QString& path, qint64 limit = kMaxStatementBytes);

// "12,4 Mo", "850 ko": a size as the person reads it (decimal units).
QString fileSizeText(qint64 bytes);

// The statement files waiting for the person: given at start or opened while the application is
// locked, they wait; once it is unlocked, the shell takes them one by one (one preview at a time).
class PendingStatementFiles : public QObject {
    Q_OBJECT
public:
    explicit PendingStatementFiles(QObject* parent = nullptr);

    // A file to import; the same path waiting already is not added twice.
    void add(const QString& path);
    void addAll(const QStringList& paths);
    // The local files of a drop.
    void addUrls(const QList<QUrl>& urls);

    // Locked (the default), nothing is handed out.
    void setUnlocked(bool unlocked);
    bool isUnlocked() const { return unlocked_; }

    QStringList pendingPaths() const { return paths_; }
    // Files are waiting and the application is unlocked.
    bool hasReady() const { return unlocked_ && !paths_.isEmpty(); }
    // The next waiting file, read now; none while locked or when nothing waits.
    std::optional<StatementFileReading> takeNext();

    void setSizeLimit(qint64 limit) { limit_ = limit; }

signals:
    // A file may be taken: one arrived while unlocked, or the application was unlocked with files
    // waiting.
    void readyChanged();

private:
    QStringList paths_;
    bool unlocked_ = false;
    qint64 limit_ = kMaxStatementBytes;
};

}  // namespace mivelo
