// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/imports/statement_files.h"

#include <QFile>
#include <QFileInfo>
#include <QStringDecoder>

namespace mivelo {

namespace {

// Recognises bank statements among local files and loads them into memory. sniffStatement judges
// the content from at most the first 8192 bytes; readStatementFile goes from existence, name and
// size to the content itself, and returns either a file or a French error sentence.
// PendingStatementFiles queues paths, not contents, so each file is read only when takeNext hands
// it out. Its unlocked_ flag gates both that hand-out and the readyChanged signal.
constexpr qsizetype kSniffedBytes = 8192;

QString quoted(const QString& name) { return QStringLiteral("« %1 »").arg(name); }

bool startsWithNoCase(QByteArrayView text, QByteArrayView prefix) {
    return text.size() >= prefix.size() &&
           qstrnicmp(text.data(), prefix.data(), size_t(prefix.size())) == 0;
}

// The head as UTF-8 bytes: a UTF-16 file is decoded first, a UTF-8 byte order mark dropped.
QByteArray textHead(const QByteArray& head) {
    // Undecoded, plain letters in UTF-16 carry a NUL in every pair of bytes, and looksLikeText
    // would refuse the file as binary. mid(2) drops the byte order mark.
    if (head.startsWith("\xFF\xFE") || head.startsWith("\xFE\xFF")) {
        QStringDecoder decoder(head.startsWith("\xFF\xFE") ? QStringConverter::Utf16LE
                                                           : QStringConverter::Utf16BE);
        return QString(decoder.decode(head.mid(2))).toUtf8();
    }
    // Left in place, the mark would defeat the prefix tests in sniffStatement, such as the one for
    // OFXHEADER.
    if (head.startsWith("\xEF\xBB\xBF")) return head.mid(3);
    return head;
}

// Text, not a binary file: no NUL byte and hardly any other control character.
bool looksLikeText(QByteArrayView text) {
    qsizetype controls = 0;
    for (char c : text) {
        const auto u = static_cast<unsigned char>(c);
        if (u == 0) return false;
        // Bytes from 0x80 up are not counted, so accented letters pass in UTF-8 and in single-byte
        // encodings alike.
        if (u < 0x20 && c != '\t' && c != '\r' && c != '\n' && c != '\f') ++controls;
    }
    // At most one control character in 50 bytes: 8192 bytes may hold 163 (8150) but not 164
    // (8200), and a text under 50 bytes may hold none.
    return controls * 50 <= text.size();
}

// At least one of the first lines holds a column separator.
bool hasColumns(QByteArrayView text) {
    int lines = 0;
    qsizetype start = 0;
    // Looking at 40 lines lets a title or account details stand above the table.
    while (start < text.size() && lines < 40) {
        qsizetype end = text.indexOf('\n', start);
        // The last line may lack its newline; start then moves past the end and the loop stops.
        if (end < 0) end = text.size();
        const QByteArrayView line = text.sliced(start, end - start);
        if (line.contains(';') || line.contains(',') || line.contains('\t') || line.contains('|'))
            return true;
        start = end + 1;
        ++lines;
    }
    return false;
}

// Only what follows the last dot counts: "releve.mars.CSV" gives "csv", and a name without a dot
// gives an empty string.
QString extensionOf(const QString& fileName) { return QFileInfo(fileName).suffix().toLower(); }

}  // namespace

StatementKind sniffStatement(const QByteArray& head) {
    // Callers may pass a whole file; the cut bounds the work, and a marker beyond it is not seen.
    const QByteArray text = textHead(head.left(kSniffedBytes));
    QByteArrayView view(text);
    while (!view.isEmpty() && QChar::isSpace(uchar(view.front()))) view = view.sliced(1);
    if (view.isEmpty() || !looksLikeText(view)) return StatementKind::None;
    // An upper-case copy makes the searches below ignore case.
    const QByteArray upper = view.toByteArray().toUpper();
    // The named formats are tested before columns, because a comma in one of their amounts or
    // labels would otherwise make the file Csv.
    if (upper.startsWith("OFXHEADER") || upper.contains("<OFX>") || upper.contains("<OFX ") ||
        upper.contains("<?OFX"))
        return StatementKind::Ofx;
    if (upper.startsWith("<?XML") &&
        (upper.contains("BKTOCSTMRSTMT") || upper.contains("CAMT.053")))
        return StatementKind::Camt;
    if (startsWithNoCase(view, "!Type:") || startsWithNoCase(view, "!Account") ||
        startsWithNoCase(view, "!Option:"))
        return StatementKind::Qif;
    // The weakest evidence, so it comes last: a single comma in a letter is enough.
    if (hasColumns(view)) return StatementKind::Csv;
    return StatementKind::None;
}

bool hasStatementExtension(const QString& fileName) {
    static const QStringList known{QStringLiteral("ofx"), QStringLiteral("qfx"),
                                   QStringLiteral("qif"), QStringLiteral("csv"),
                                   QStringLiteral("txt")};
    return known.contains(extensionOf(fileName));
}

QStringList localFilesOf(const QList<QUrl>& urls) {
    QStringList paths;
    for (const QUrl& url : urls)
        if (url.isLocalFile() && !url.toLocalFile().isEmpty()) paths.append(url.toLocalFile());
    return paths;
}

// Goes by names alone, without opening a file. One match accepts the whole drop; addUrls then
// queues the other local files too, and readStatementFile judges each one.
bool offersStatementFile(const QList<QUrl>& urls) {
    for (const QString& path : localFilesOf(urls))
        if (hasStatementExtension(path)) return true;
    return false;
}

QString fileSizeText(qint64 bytes) {
    if (bytes < 1000) return QStringLiteral("%1 octets").arg(bytes);
    // Rounded to the nearest thousand: 1499 bytes give "1 ko", 1500 give "2 ko".
    if (bytes < 1'000'000) return QStringLiteral("%1 ko").arg((bytes + 500) / 1000);
    // Tenths of a megabyte, rounded, with a decimal comma.
    const qint64 tenths = (bytes + 50'000) / 100'000;
    // 10 000 000 bytes make 100 tenths, shown as "10 Mo"; 12 440 000 make 124, shown as "12,4 Mo".
    if (tenths % 10 == 0) return QStringLiteral("%1 Mo").arg(tenths / 10);
    return QStringLiteral("%1,%2 Mo").arg(tenths / 10).arg(tenths % 10);
}

StatementFileReading readStatementFile(const QString& path, qint64 limit) {
    const QFileInfo info(path);
    // A path ending in a slash has no file name; the message then shows the whole path.
    const QString name = info.fileName().isEmpty() ? path : info.fileName();
    StatementFileReading reading;
    if (!info.exists()) {
        reading.error = QStringLiteral("Le fichier %1 est introuvable.").arg(quoted(name));
        return reading;
    }
    const QString extension = extensionOf(name);
    // PDFs and workbooks are refused by extension, before their content is read, so the message
    // can say which format to get instead.
    if (extension == QLatin1String("pdf")) {
        reading.error = QStringLiteral(
                            "Le fichier %1 est un PDF, qui ne peut pas être importé : téléchargez "
                            "le relevé au format CSV, OFX ou QIF depuis le site de votre banque.")
                            .arg(quoted(name));
        return reading;
    }
    if (extension == QLatin1String("xls") || extension == QLatin1String("xlsx") ||
        extension == QLatin1String("ods")) {
        reading.error = QStringLiteral(
                            "Le fichier %1 est un classeur, qui ne peut pas être importé : "
                            "enregistrez-le au format CSV, ou téléchargez le relevé au format CSV, "
                            "OFX ou QIF.")
                            .arg(quoted(name));
        return reading;
    }
    // A folder exists too, but has no content to read as a statement.
    if (!info.isFile()) {
        reading.error = QStringLiteral("%1 n’est pas un relevé bancaire (OFX, QFX, QIF ou CSV).")
                            .arg(quoted(name));
        return reading;
    }
    // The size is known before a byte is read: a huge file is never loaded.
    if (info.size() > limit) {
        reading.error = QStringLiteral(
                            "Le fichier %1 est trop volumineux (%2) : un relevé importé ne peut "
                            "dépasser %3.")
                            .arg(quoted(name), fileSizeText(info.size()), fileSizeText(limit));
        return reading;
    }
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        reading.error = QStringLiteral("Impossible de lire le fichier %1.").arg(quoted(name));
        return reading;
    }
    // One byte more than allowed tells a file that grew since its size was read.
    QByteArray content = file.read(limit + 1);
    // Checked before the size and emptiness tests, so that a failed read is not reported as an
    // empty file.
    if (file.error() != QFileDevice::NoError) {
        reading.error = QStringLiteral("Impossible de lire le fichier %1.").arg(quoted(name));
        return reading;
    }
    // Exactly limit bytes pass; the extra byte requested above is what reveals an excess.
    if (content.size() > limit) {
        reading.error = QStringLiteral(
                            "Le fichier %1 est trop volumineux : un relevé importé ne peut "
                            "dépasser %2.")
                            .arg(quoted(name), fileSizeText(limit));
        return reading;
    }
    if (content.isEmpty()) {
        reading.error = QStringLiteral("Le fichier %1 est vide.").arg(quoted(name));
        return reading;
    }
    const StatementKind kind = sniffStatement(content);
    const bool plainly =
        kind == StatementKind::Ofx || kind == StatementKind::Qif || kind == StatementKind::Camt;
    // Csv also needs a known extension since its evidence is weak: "export.dat" holding QIF is
    // accepted, "notes.md" with a comma is not.
    if (!plainly && !(kind == StatementKind::Csv && hasStatementExtension(name))) {
        reading.error =
            QStringLiteral("Le fichier %1 n’est pas un relevé bancaire (OFX, QFX, QIF ou CSV).")
                .arg(quoted(name));
        return reading;
    }
    reading.file = StatementFile{path, name, std::move(content), kind};
    return reading;
}

PendingStatementFiles::PendingStatementFiles(QObject* parent) : QObject(parent) {}

void PendingStatementFiles::add(const QString& path) { addAll(QStringList{path}); }

void PendingStatementFiles::addAll(const QStringList& paths) {
    const qsizetype before = paths_.size();
    for (const QString& path : paths)
        if (!path.isEmpty() && !paths_.contains(path)) paths_.append(path);
    // One signal for the whole batch, and none if every path was empty or already waiting. While
    // locked, nothing is emitted; setUnlocked announces the waiting files later.
    if (unlocked_ && paths_.size() != before) emit readyChanged();
}

void PendingStatementFiles::addUrls(const QList<QUrl>& urls) { addAll(localFilesOf(urls)); }

void PendingStatementFiles::setUnlocked(bool unlocked) {
    if (unlocked_ == unlocked) return;
    unlocked_ = unlocked;
    if (unlocked_ && !paths_.isEmpty()) emit readyChanged();
}

std::optional<StatementFileReading> PendingStatementFiles::takeNext() {
    if (!hasReady()) return std::nullopt;
    // The path leaves the queue before the read, so a file that fails is not retried, and the same
    // path can be added again. No signal follows for the files still waiting: the caller checks
    // hasReady.
    return readStatementFile(paths_.takeFirst(), limit_);
}

}  // namespace mivelo
