// SPDX-License-Identifier: GPL-3.0-or-later
// Statement files as they reach the client: told apart from other files by name and content, read
// with a size limit, and kept waiting until the application is unlocked.
#include "app/imports/statement_files.h"

#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

using namespace mivelo;

// Lets the enum be used as a column type in the data tables. The macro has to stand at global
// scope, outside the unnamed namespace.
Q_DECLARE_METATYPE(StatementKind)

namespace {

const QByteArray kCsv = "Date;Libellé;Montant\r\n01/02/2026;CARTE BOULANGERIE;-12,50\r\n";
// Cut off without closing tags: recognising a file needs its beginning, not a complete document.
const QByteArray kOfx =
    "OFXHEADER:100\nDATA:OFXSGML\nVERSION:102\nCHARSET:1252\n\n<OFX><BANKMSGSRSV1><STMTTRNRS>";
const QByteArray kQif = "!Type:Bank\nD01/02/2026\nT-12,50\nPBOULANGERIE\n^\n";

// Every byte of the literal, NUL bytes included.
template <size_t N>
QByteArray bytes(const char (&text)[N]) {
    // N counts the NUL that ends the literal, so one is taken off. Building from the pointer alone
    // would stop at the first NUL: the zip sample below would shrink from eight bytes to five.
    return QByteArray(text, qsizetype(N - 1));
}

}  // namespace

// Tests the path of a statement from its raw bytes to the queue: first the content and name checks
// on their own, then reading from disk, which combines them with the size limit, and last the
// queue, which hands out the results of such readings. Files are written to a temporary folder
// shared by the tests and removed with the object.
class TestStatementFiles : public QObject {
    Q_OBJECT
    QTemporaryDir dir;

    // Returns an empty path when the file can't be opened or is written short. An existing file is
    // replaced, and the content is on disk on return because the file closes as it goes out of
    // scope.
    QString write(const QString& name, const QByteArray& content) {
        const QString path = dir.filePath(name);
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly) || file.write(content) != content.size()) return {};
        return path;
    }

private slots:
    // A failure here skips the other tests, which would have nowhere to write.
    void initTestCase() { QVERIFY(dir.isValid()); }

    void sniffing_data() {
        QTest::addColumn<QByteArray>("head");
        QTest::addColumn<StatementKind>("kind");
        QTest::newRow("CSV with semicolons") << kCsv << StatementKind::Csv;
        // The literal is split after the mark because a hex escape takes in every hex digit that
        // follows, and the d of dateOp is one. The UTF-16 and accent samples are split for the
        // same reason.
        QTest::newRow("CSV behind a UTF-8 mark")
            << QByteArray(
                   "\xEF\xBB\xBF"
                   "dateOp;dateVal;label\n2026-01-02;2026-01-02;CB\n")
            << StatementKind::Csv;
        // Every second byte is NUL in this encoding, so NUL bytes alone don't make a file binary
        // when it starts with the UTF-16 mark.
        QTest::newRow("CSV in UTF-16") << bytes(
                                              "\xFF\xFE"
                                              "D\0a\0t\0e\0,\0M\0\n\0")
                                       << StatementKind::Csv;
        // A lone E9 byte is not valid UTF-8, yet the columns still have to be recognised.
        QTest::newRow("Windows-1252 accents") << QByteArray(
                                                     "Date;Libell\xE9;D\xE9"
                                                     "bit\n")
                                              << StatementKind::Csv;
        QTest::newRow("OFX 1 header") << kOfx << StatementKind::Ofx;
        // OFX 2 and CAMT both open with an XML declaration, so the kind has to come from what
        // follows it.
        QTest::newRow("OFX 2 XML")
            << QByteArray("<?xml version=\"1.0\"?>\n<?OFX OFXHEADER=\"200\"?>\n<OFX>")
            << StatementKind::Ofx;
        QTest::newRow("OFX without header, spaces first")
            << QByteArray("\n\n  <OFX>\n<SIGNONMSGSRSV1>") << StatementKind::Ofx;
        QTest::newRow("QIF") << kQif << StatementKind::Qif;
        // An account list comes before the usual type line, so the first line alone may not name a
        // transaction type.
        QTest::newRow("QIF account list")
            << QByteArray("!Account\nNCourant\n^\n!Type:Bank\n") << StatementKind::Qif;
        QTest::newRow("CAMT") << QByteArray(
                                     "<?xml version=\"1.0\"?><Document "
                                     "xmlns=\"urn:iso:std:iso:20022:tech:xsd:camt.053.001.02\">"
                                     "<BkToCstmrStmt>")
                              << StatementKind::Camt;
        // The bytes after the header are not text, and the result is None; the message for a PDF
        // is checked in the reading tests.
        QTest::newRow("PDF") << bytes("%PDF-1.7\n%\xE2\xE3\xCF\xD3\n1 0 obj\0")
                             << StatementKind::None;
        QTest::newRow("zip") << bytes("PK\x03\x04\x14\0\x06\0") << StatementKind::None;
        // Readable text without column separators is not taken for a CSV file.
        QTest::newRow("a letter") << QByteArray("Bonjour Madame\nVoici votre relevé\n")
                                  << StatementKind::None;
        QTest::newRow("empty") << QByteArray() << StatementKind::None;
        QTest::newRow("spaces only") << QByteArray(" \n\t\n") << StatementKind::None;
    }
    void sniffing() {
        QFETCH(QByteArray, head);
        QFETCH(StatementKind, kind);
        QCOMPARE(sniffStatement(head), kind);
    }

    void extensions_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("statement");
        // Upper case, spaces, accents and a full path make no difference to the answer.
        for (const char* name : {"releve.csv", "RELEVE.OFX", "compte.qfx", "export.QIF", "ops.txt",
                                 "/home/léa/Téléchargements/relevé février.csv"})
            QTest::newRow(name) << QString::fromUtf8(name) << true;
        // The last extension decides, so releve.csv.zip is refused, and a bare csv without a dot
        // is a name, not an extension.
        for (const char* name : {"releve.pdf", "releve.xlsx", "csv", "releve.csv.zip", "releve"})
            QTest::newRow(name) << QString::fromUtf8(name) << false;
    }
    void extensions() {
        QFETCH(QString, name);
        QFETCH(bool, statement);
        QCOMPARE(hasStatementExtension(name), statement);
    }

    // Which files are read, and what the person is told about the others.
    void reading_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<qint64>("limit");
        QTest::addColumn<QString>("error");  // empty: read
        QTest::newRow("CSV") << "releve.csv" << kCsv << kMaxStatementBytes << "";
        // OFX is recognised by its content whatever the file is called; compare the CSV under the
        // same name below, which is refused.
        QTest::newRow("OFX under another name") << "export.dat" << kOfx << kMaxStatementBytes << "";
        QTest::newRow("QIF as text") << "compte.txt" << kQif << kMaxStatementBytes << "";
        // The limit is inclusive: a file of exactly that many bytes is read, and the next row
        // lowers the limit by one to see it refused.
        QTest::newRow("at the limit") << "releve.csv" << kCsv << qint64(kCsv.size()) << "";
        QTest::newRow("one byte beyond")
            << "releve.csv" << kCsv << qint64(kCsv.size() - 1)
            << QString(
                   "Le fichier « releve.csv » est trop volumineux (%1 octets) : un relevé "
                   "importé ne peut dépasser %2 octets.")
                   .arg(kCsv.size())
                   .arg(kCsv.size() - 1);
        QTest::newRow("empty") << "vide.csv" << QByteArray() << kMaxStatementBytes
                               << "Le fichier « vide.csv » est vide.";
        // Separators are a weak sign that could occur in many files, so CSV content also needs a
        // known extension.
        QTest::newRow("columns under an unknown name")
            << "export.dat" << kCsv << kMaxStatementBytes
            << "Le fichier « export.dat » n’est pas un relevé bancaire (OFX, QFX, QIF ou CSV).";
        // A CSV name and semicolons are not enough when the content starts with control bytes.
        QTest::newRow("binary named CSV")
            << "releve.csv" << bytes("\x00\x01\x02\x03;;") << kMaxStatementBytes
            << "Le fichier « releve.csv » n’est pas un relevé bancaire (OFX, QFX, QIF ou CSV).";
        // PDF files and spreadsheets get messages of their own that tell the person what to
        // download or save instead.
        QTest::newRow("PDF") << "releve.pdf" << QByteArray("%PDF-1.7") << kMaxStatementBytes
                             << "Le fichier « releve.pdf » est un PDF, qui ne peut pas être "
                                "importé : téléchargez le relevé au format CSV, OFX ou QIF depuis "
                                "le site de votre banque.";
        QTest::newRow("spreadsheet")
            << "releve.xlsx" << QByteArray("PK\x03\x04") << kMaxStatementBytes
            << "Le fichier « releve.xlsx » est un classeur, qui ne peut "
               "pas être importé : enregistrez-le au format CSV, ou "
               "téléchargez le relevé au format CSV, OFX ou QIF.";
    }
    void reading() {
        QFETCH(QString, name);
        QFETCH(QByteArray, content);
        QFETCH(qint64, limit);
        QFETCH(QString, error);
        const QString path = write(name, content);
        QVERIFY(!path.isEmpty());
        const StatementFileReading read = readStatementFile(path, limit);
        QCOMPARE(read.error, error);
        // A reading holds either a file or an error, never both and never neither.
        QCOMPARE(read.file.has_value(), error.isEmpty());
        if (read.file) {
            // The content must come back byte for byte, with no decoding or change of line
            // endings.
            QCOMPARE(read.file->content, content);
            QCOMPARE(read.file->fileName, name);
            QCOMPARE(read.file->path, path);
        }
        // Several rows use the same name; a failed check returns before this line, but the next
        // write replaces the file anyway.
        QFile::remove(path);
    }

    // The real limit: ten million bytes pass, one more does not, and is never read into memory.
    void tenMegabytes() {
        QByteArray content = kCsv;
        // Pads to exactly the limit after a real CSV beginning, so the file is still recognised
        // and its size is the one thing being tested.
        content.append(QByteArray(kMaxStatementBytes - content.size(), 'x'));
        const QString path = write("gros.csv", content);
        QVERIFY(!path.isEmpty());
        StatementFileReading read = readStatementFile(path);
        QVERIFY2(read.file, qPrintable(read.error));
        QCOMPARE(read.file->content.size(), kMaxStatementBytes);
        QFile file(path);
        QVERIFY(file.open(QIODevice::Append));
        QCOMPARE(file.write("y"), qint64(1));
        // Closing flushes the added byte, which the next reading, opened by path, has to see.
        file.close();
        read = readStatementFile(path);
        QVERIFY(!read.file);
        // One byte over the limit still rounds to 10 Mo, so both sizes in the message read the
        // same.
        QCOMPARE(read.error,
                 "Le fichier « gros.csv » est trop volumineux (10 Mo) : un relevé "
                 "importé ne peut dépasser 10 Mo.");
        QFile::remove(path);
    }

    void missingFile() {
        const StatementFileReading read = readStatementFile(dir.filePath("parti.csv"));
        QVERIFY(!read.file);
        // The message gives the file name without its folder.
        QCOMPARE(read.error, "Le fichier « parti.csv » est introuvable.");
    }

    void sizes_data() {
        QTest::addColumn<qint64>("bytes");
        QTest::addColumn<QString>("text");
        QTest::newRow("bytes") << qint64(999) << "999 octets";
        // Units go by thousands, not 1024, and kilobytes have no decimals: 850.4 is shown as 850.
        QTest::newRow("kilobytes") << qint64(850'400) << "850 ko";
        QTest::newRow("megabytes, tenths") << qint64(12'449'999) << "12,4 Mo";
        // Exactly half a tenth rounds up, 12.45 to 12,5, while one byte less in the row above
        // stays at 12,4. A change to floating-point formatting could break this, as 12.45 has no
        // exact binary form.
        QTest::newRow("rounded up") << qint64(12'450'000) << "12,5 Mo";
        // A whole number of megabytes drops its decimal, giving 10 and not 10,0.
        QTest::newRow("whole") << qint64(10'000'000) << "10 Mo";
    }
    void sizes() {
        QFETCH(qint64, bytes);
        QFETCH(QString, text);
        QCOMPARE(fileSizeText(bytes), text);
    }

    void droppedAddresses() {
        const QList<QUrl> urls{QUrl::fromLocalFile("/tmp/a.csv"),
                               QUrl("https://banque.example/r.ofx"),
                               QUrl::fromLocalFile("/tmp/photo.jpg")};
        // Keeps local paths whatever their extension and drops web addresses.
        QCOMPARE(localFilesOf(urls), (QStringList{"/tmp/a.csv", "/tmp/photo.jpg"}));
        // One local file with a statement extension is enough. None of these files is created
        // here, so the name decides, and the last check shows that a web address doesn't count
        // even with the right extension.
        QVERIFY(offersStatementFile(urls));
        QVERIFY(!offersStatementFile({QUrl::fromLocalFile("/tmp/photo.jpg")}));
        QVERIFY(!offersStatementFile({QUrl("https://banque.example/r.ofx")}));
    }

    // Files given before the person unlocked wait, in order, without a word; the unlock says they
    // are there, and they are handed out one by one.
    void waitingUntilUnlocked() {
        const QString first = write("janvier.csv", kCsv);
        const QString second = write("fevrier.ofx", kOfx);
        const QString refused = write("lettre.txt", "Bonjour\n");
        PendingStatementFiles pending;
        QSignalSpy ready(&pending, &PendingStatementFiles::readyChanged);
        pending.add(first);
        // The second address repeats a file that is already waiting and the third is not local, so
        // just one path is added.
        pending.addUrls({QUrl::fromLocalFile(second), QUrl::fromLocalFile(first),
                         QUrl("https://ailleurs.example/x.csv")});
        // Accepted into the queue although it is no statement: content is judged when the file is
        // taken, not when it is added.
        pending.add(refused);
        QCOMPARE(pending.pendingPaths(), (QStringList{first, second, refused}));
        QCOMPARE(ready.count(), 0);
        QVERIFY(!pending.hasReady());
        // Nothing is handed out while locked, and the size check that follows shows that the
        // attempt doesn't use up an entry.
        QVERIFY(!pending.takeNext());
        QCOMPARE(pending.pendingPaths().size(), 3);

        pending.setUnlocked(true);
        // One signal for the three waiting files, not one for each.
        QCOMPARE(ready.count(), 1);
        std::optional<StatementFileReading> next = pending.takeNext();
        // There are two levels to test: an empty outer value means nothing to hand out, while a
        // reading without a file means a file was taken but refused.
        QVERIFY(next && next->file);
        QCOMPARE(next->file->fileName, "janvier.csv");
        QCOMPARE(next->file->content, kCsv);
        next = pending.takeNext();
        QVERIFY(next && next->file);
        QCOMPARE(next->file->kind, StatementKind::Ofx);
        next = pending.takeNext();
        QVERIFY(next && !next->file);
        QCOMPARE(next->error,
                 "Le fichier « lettre.txt » n’est pas un relevé bancaire (OFX, QFX, QIF ou CSV).");
        QVERIFY(!pending.takeNext());

        // Unlocked, a new file is announced at once; locked again, it waits.
        pending.add(first);
        // This path was handed out earlier and is accepted again, since repeats are dropped only
        // while the first is still waiting.
        QCOMPARE(ready.count(), 2);
        pending.setUnlocked(false);
        pending.add(second);
        QCOMPARE(ready.count(), 2);
        QVERIFY(!pending.takeNext());
        pending.setUnlocked(true);
        QCOMPARE(ready.count(), 3);
        // Locking keeps what was waiting: the first file was added before the lock and never
        // taken, and it still comes before the second.
        QCOMPARE(pending.pendingPaths(), (QStringList{first, second}));
    }

    void sizeLimitOfTheQueue() {
        const QString path = write("releve.csv", kCsv);
        PendingStatementFiles pending;
        // Ten bytes is less than the sample holds, so the file is refused, yet it is still handed
        // out as a reading that carries the error.
        pending.setSizeLimit(10);
        pending.setUnlocked(true);
        pending.add(path);
        const std::optional<StatementFileReading> next = pending.takeNext();
        QVERIFY(next && !next->file);
        QVERIFY(next->error.contains("trop volumineux"));
    }
};

// Runs without a window system, which the code under test doesn't need.
QTEST_GUILESS_MAIN(TestStatementFiles)
#include "tst_imports_statement_files.moc"
