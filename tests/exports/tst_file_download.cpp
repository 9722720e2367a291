// SPDX-License-Identifier: GPL-3.0-or-later
// The download of an export into a file: the body lands whole, or nothing lands at all (refusal,
// cut connection, cancel, silence, the client or the download going away); the progress; the name
// the server proposes, made safe; the export's query.
#include "app/api/api_client.h"
#include "app/exports/export_file_name.h"
#include "app/exports/export_request.h"
#include "app/exports/file_download.h"
#include "tests/support/signed_in_stub.h"

#include <QDir>
#include <QFile>
#include <QNetworkReply>
#include <QPointer>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <zlib.h>

using namespace mivelo;
using namespace mivelo::test;

namespace {

QByteArray csvBody(int lines) {
    QByteArray body =
        "\xEF\xBB\xBF"
        "Date;Libellé;Catégorie;Compte;Montant;Note\r\n";
    for (int i = 0; i < lines; ++i)
        body += "0" + QByteArray::number(1 + i % 9) + "/03/2026;Courses " + QByteArray::number(i) +
                ";Alimentation;Courant;-12,50;\r\n";
    return body;
}

// A reply with the head the server sends for an export, and its body in chunks.
QByteArray chunkedWire(const QList<QByteArray>& chunks, bool terminated,
                       QByteArray type = "text/csv; charset=utf-8") {
    // Has no Content-Length: the reader learns where the body ends from the chunks alone.
    QByteArray wire = "HTTP/1.1 200 OK\r\nContent-Type: " + type +
                      "\r\nContent-Disposition: attachment; filename=\"mivelo-courant.csv\"\r\n"
                      "Transfer-Encoding: chunked\r\n\r\n";
    // In chunked encoding each size is written in hexadecimal, so 16 bytes are announced as "10".
    // The size counts the data without the CRLF that follows it.
    for (const QByteArray& chunk : chunks)
        wire += QByteArray::number(chunk.size(), 16) + "\r\n" + chunk + "\r\n";
    // The zero-size chunk marks the end of the body. Left out, the reply ends as a connection lost
    // between two chunks would.
    if (terminated) wire += "0\r\n\r\n";
    return wire;
}

StubReply exportReply(QByteArray body, QByteArray disposition) {
    StubReply reply = StubReply::raw(200, "text/csv; charset=utf-8", std::move(body));
    // An empty disposition means no header at all, the case where the download has to fall back on
    // its default name.
    if (!disposition.isEmpty())
        reply.headers.append(qMakePair(QByteArray("Content-Disposition"), disposition));
    return reply;
}

// The all-data document as the server streams it, strings holding brackets and quotes.
const QByteArray kAllData =
    "{\"format_version\": 1, \"profile\": {\"email\": \"lea@exemple.fr\", \"first_name\": "
    "\"L\\\"éa}\"}, \"categories\": [{\"id\": \"1\", \"name\": \"Loisirs [été]\"}], "
    "\"transactions\": [{\"id\": \"9\", \"title\": \"a\\\\\", \"amount\": -12.5}], "
    "\"budgets\": []}";

// The same with many lines, long enough for the connection's end to be read with its last bytes.
QByteArray longAllData() {
    // Each title holds a pair of braces inside a string, such as « Courses {12} », which must not
    // count as the document's own. The comma goes before every item but the first, so the result
    // stays valid JSON.
    QByteArray lines;
    for (int i = 0; i < 60; ++i)
        lines += (i ? ", " : "") + QByteArray("{\"id\": \"") + QByteArray::number(i) +
                 "\", \"title\": \"Courses {" + QByteArray::number(i) + "}\", \"amount\": -12.5}";
    return "{\"format_version\": 1, \"transactions\": [" + lines + "], \"budgets\": []}";
}

// Cuts the body in steps of size, which must be above 0; mid() stops at the end, so 20 bytes by 9
// give 9, 9 and 2. An empty body gives no piece.
QList<QByteArray> piecesOf(const QByteArray& body, qsizetype size) {
    QList<QByteArray> pieces;
    for (qsizetype at = 0; at < body.size(); at += size) pieces.append(body.mid(at, size));
    return pieces;
}

// Compresses in one call, which works because the output is made large enough beforehand.
QByteArray gzip(const QByteArray& data) {
    z_stream stream{};
    // For zlib, 15 is the largest window and the added 16 asks for a gzip header and trailer in
    // place of the zlib ones, which is what Content-Encoding: gzip announces.
    deflateInit2(&stream, Z_DEFAULT_COMPRESSION, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY);
    // deflateBound() gives the largest size the result can have with these settings, so it has to
    // come after the initialisation, and a single deflate() with Z_FINISH is then enough.
    QByteArray out(int(deflateBound(&stream, uLong(data.size()))), '\0');
    // The input pointer of z_stream is not const by default; deflate() reads these bytes without
    // changing them.
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
    stream.avail_in = uInt(data.size());
    stream.next_out = reinterpret_cast<Bytef*>(out.data());
    stream.avail_out = uInt(out.size());
    deflate(&stream, Z_FINISH);
    // Cuts the buffer from the upper bound down to what was written; the zeros left at the end
    // would otherwise follow the gzip data.
    out.resize(qsizetype(stream.total_out));
    deflateEnd(&stream);
    return out;
}

// The server compresses what the client accepts compressed.
StubReply compressed(const QByteArray& body) {
    // The length of this body is the compressed one, and the reply proposes no file name.
    StubReply reply = StubReply::raw(200, "text/csv; charset=utf-8", gzip(body));
    reply.headers.append(qMakePair(QByteArray("Content-Encoding"), QByteArray("gzip")));
    return reply;
}

// Gives a marker for a file that cannot be opened, so that it is not taken for an empty one; the «
// empty file » row depends on the difference.
QByteArray contentOf(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return "<absent>";
    return file.readAll();
}

}  // namespace

// Each test queues a reply, creates a download on the signed-in client, calls start() for the head
// and the proposed name, then saveTo() for the body, and finally looks at the folder. Both calls
// return tasks, awaited through run(), or held while the test interferes.
class TestFileDownload : public QObject {
    Q_OBJECT
    SignedInStub signedIn;
    // New for each row, so a list of its files shows what that one download left.
    std::unique_ptr<QTemporaryDir> folder;

    // Every file of the folder, the hidden ones and those written beside included.
    QStringList files() const {
        return QDir(folder->path())
            .entryList(QDir::Files | QDir::Hidden | QDir::System, QDir::Name);
    }
    // One fixed name for every test: the name the server proposes is returned by start() and does
    // not decide where the file is written.
    QString target() const { return folder->filePath("export.csv"); }
    StubHttpServer& stub() { return *signedIn.stub; }

private slots:
    void init() {
        // Signing in again for each row gives the request counts a fresh start: 1 in
        // completeBodyLandsInTheFile, 2 in cancelLeavesNoFile.
        QVERIFY(signedIn.signIn());
        folder = std::make_unique<QTemporaryDir>();
        QVERIFY(folder->isValid());
    }
    void cleanup() {
        // The client and the server go before the folder, so nothing is still writing when it is
        // removed.
        signedIn.signOff();
        folder.reset();
    }

    // The whole body in the file, the name the server proposed, the client's headers sent.
    void completeBodyLandsInTheFile_data() {
        // The shape travels as an int and is cast back in the test. Opaque is used for bodies with
        // no closing mark to look for, such as CSV.
        QTest::addColumn<StubReply>("reply");
        QTest::addColumn<int>("shape");
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<QString>("proposed");
        const int opaque = int(FileDownload::BodyShape::Opaque);
        const QByteArray body = csvBody(400);
        const QByteArray ofx = "<?xml version=\"1.0\"?>\n<OFX>\n<SIGNONMSGSRSV1/>\n</OFX>\n";
        QTest::newRow("with its length")
            << exportReply(body,
                           "attachment; filename=\"mivelo-courant-2026-03-01-2026-03-31.csv\"")
            << opaque << body << "mivelo-courant-2026-03-01-2026-03-31.csv";
        // A chunk of 7 bytes stands between two longer ones, so the pieces differ widely in size
        // and must still join without a gap.
        QTest::newRow("chunked, streamed")
            << StubReply::verbatim(
                   chunkedWire({body.left(1000), body.mid(1000, 7), body.mid(1007)}, true))
            << opaque << body << "mivelo-courant.csv";
        // Pieces of 9 bytes cut through strings and their escapes. The document holds « L\"éa} »,
        // an escaped quote and a brace inside a string, and a title ending in an escaped
        // backslash: misreading either would put the end of the document in the wrong place.
        QTest::newRow("all my data, streamed")
            << StubReply::verbatim(chunkedWire(piecesOf(kAllData, 9), true, "application/json"))
            << int(FileDownload::BodyShape::JsonDocument) << kAllData << "mivelo-courant.csv";
        // With pieces of 7 bytes the closing tag is split into « </O » and « FX> », so the end
        // must be recognised across two chunks. The XML declaration and the self-closing tag must
        // not disturb it.
        QTest::newRow("OFX, streamed")
            << StubReply::verbatim(chunkedWire(piecesOf(ofx, 7), true, "application/x-ofx"))
            << int(FileDownload::BodyShape::OfxDocument) << ofx << "mivelo-courant.csv";
        // The file must hold the text, not the gzip bytes. With no name proposed, the default one
        // is returned.
        QTest::newRow("compressed on the way")
            << compressed(body) << opaque << body << "mivelo-export.csv";
        // An export without a byte is still a success: the file has to exist, empty.
        QTest::newRow("empty file, no name proposed")
            << exportReply({}, {}) << opaque << QByteArray() << "mivelo-export.csv";
        // Separators become dashes and the dots and dashes in front go, so the name returned by
        // start() holds no folder.
        QTest::newRow("hostile name made safe")
            << exportReply("x", "attachment; filename=\"../../.config/autostart/x.desktop\"")
            << opaque << QByteArray("x") << "config-autostart-x.desktop";
    }
    void completeBodyLandsInTheFile() {
        QFETCH(StubReply, reply);
        QFETCH(int, shape);
        QFETCH(QByteArray, content);
        QFETCH(QString, proposed);
        stub().enqueue(reply);
        FileDownload download(*signedIn.api, "/export?format=csv&bank_account_id=all",
                              defaultExportFileName());
        // The shape is set before start(), so it is known when the first bytes of the body come.
        download.setBodyShape(FileDownload::BodyShape(shape));
        const auto started = run(download.start());
        QVERIFY2(started.ok(), qPrintable(started.failureText()));
        // The value is an optional name, empty after a cancel; the placeholder makes that case
        // fail with a readable text.
        QCOMPARE(started.value->value_or("<none>"), proposed);
        const auto saved = run(download.saveTo(target()));
        QVERIFY2(saved.ok(), qPrintable(saved.failureText()));
        // True says the file is in place, false that the download was cancelled, which is not a
        // failure. Both checks are needed: ok() alone would accept a cancel.
        QVERIFY(*saved.value);
        QCOMPARE(contentOf(target()), content);
        QCOMPARE(files(), QStringList{"export.csv"});  // nothing left beside it
        // Counts bytes as they stand in the file: for the compressed row this is the size of the
        // text, not what travelled.
        QCOMPARE(download.received(), qint64(content.size()));

        QCOMPARE(stub().requests().size(), 1);
        const RecordedRequest& request = stub().requests()[0];
        QCOMPARE(request.method, QByteArray("GET"));
        // The download was given "/export…"; the client puts /api in front.
        QCOMPARE(request.path, QByteArray("/api/export?format=csv&bank_account_id=all"));
        QCOMPARE(request.header("Authorization"), QByteArray("Bearer tok"));
    }

    // A refusal is known before any file is chosen, in the server's words.
    void refusalsGiveTheServersMessage_data() {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("message");
        QTest::newRow("unknown account")
            << 404 << QByteArray(R"({"error":"Compte introuvable."})") << "Compte introuvable.";
        // Details are joined to the error with « : », and both reach the person.
        QTest::newRow("bad period, with details")
            << 400 << QByteArray(R"({"error":"Période invalide","details":"from après to"})")
            << "Période invalide : from après to";
        QTest::newRow("too many tries")
            << 429 << QByteArray(R"({"error":"Trop de tentatives."})") << "Trop de tentatives.";
        // With no body to quote, the message is built from the status.
        QTest::newRow("server error without text") << 500 << QByteArray() << "Erreur serveur (500)";
    }
    void refusalsGiveTheServersMessage() {
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(QString, message);
        // The refusal carries a file name too, so the test proves that the status decides, not the
        // presence of a Content-Disposition header.
        StubReply refusal = StubReply::json(status, body);
        refusal.headers.append(qMakePair(QByteArray("Content-Disposition"),
                                         QByteArray("attachment; filename=\"x.csv\"")));
        stub().enqueue(refusal);
        FileDownload download(*signedIn.api, "/export?format=csv", defaultExportFileName());
        const auto started = run(download.start());
        QVERIFY(!started.ok());
        // userFacingText() turns the raw failure into what a person reads; the message is compared
        // in that form.
        QCOMPARE(userFacingText(started.failureText(), {}), message);
        // Even asked to, it writes nothing.
        const auto saved = run(download.saveTo(target()));
        // After a refused start() a call to saveTo() fails as well, and does not even create an
        // empty file.
        QVERIFY(!saved.ok());
        QCOMPARE(files(), QStringList{});
    }

    // The connection lost before the end of the body: no file, and one that was there is kept.
    void cutConnectionLeavesNoFile_data() {
        QTest::addColumn<QByteArray>("wire");
        QTest::addColumn<int>("shape");
        const int opaque = int(FileDownload::BodyShape::Opaque);
        const int json = int(FileDownload::BodyShape::JsonDocument);
        const int ofx = int(FileDownload::BodyShape::OfxDocument);
        const QByteArray body = csvBody(50);
        // The long form is used so that the loss can be read together with the last bytes of the
        // body, one of the timings the download has to withstand.
        const QByteArray document = longAllData();
        const QByteArray whole = chunkedWire(piecesOf(document, 16), true, "application/json");
        // Announces 100 bytes more than it sends, so the count alone shows the loss and no shape
        // is needed.
        QTest::newRow("shorter than its length")
            << QByteArray("HTTP/1.1 200 OK\r\nContent-Type: text/csv\r\nContent-Length: " +
                          QByteArray::number(body.size() + 100) + "\r\n\r\n" + body)
            << opaque;
        // The end marker takes 5 of the 40 bytes removed; the rest comes off the last chunks.
        QTest::newRow("closed inside a chunk") << whole.left(whole.size() - 40) << json;
        // Each chunk ends a value here: only the document's shape tells it is not whole.
        QTest::newRow("closed between chunks")
            << chunkedWire({document.left(document.indexOf("}],") + 2)}, false, "application/json")
            << json;
        // The inner element is closed and the lines of filler are whole: what is missing is the
        // closing </OFX>.
        QTest::newRow("OFX closed between chunks")
            << chunkedWire({"<OFX>\n<BANKMSGSRSV1>\n" + csvBody(60), "</BANKMSGSRSV1>\n"}, false)
            << ofx;
        // What Qt 6.4 may make of a chunked body cut off between two chunks: a reply ended as if
        // it were whole. The document's shape tells.
        QTest::newRow("document not whole, reply ended cleanly")
            << chunkedWire({document.left(document.indexOf("}],") + 2)}, true, "application/json")
            << json;
        // The first chunk is a complete document, yet what follows it makes the body wrong:
        // reaching the closing brace is not enough, nothing more may come.
        QTest::newRow("document followed by more")
            << chunkedWire({document, "{}"}, true, "application/json") << json;
        // Here the transfer itself ends properly, so the missing </OFX> is the one sign that the
        // file is not whole.
        QTest::newRow("OFX not whole, reply ended cleanly")
            << chunkedWire({"<OFX>\n<BANKMSGSRSV1>\n", "</BANKMSGSRSV1>\n"}, true) << ofx;
        // Announces 90 bytes and sends 16. The half-read JSON must not be shown as the server's
        // message: the failure expected is the one for a lost connection.
        QTest::newRow("refusal cut off")
            << QByteArray(
                   "HTTP/1.1 404 Not Found\r\nContent-Type: application/json\r\n"
                   "Content-Length: 90\r\n\r\n{\"error\":\"Compte")
            << opaque;
    }
    void cutConnectionLeavesNoFile() {
        QFETCH(QByteArray, wire);
        QFETCH(int, shape);
        {
            // The block closes the file, and so writes it out, before the download starts. Its
            // content stands for an earlier export the person would not want to lose.
            QFile before(target());
            QVERIFY(before.open(QIODevice::WriteOnly));
            before.write("ancien export");
        }
        stub().enqueue(StubReply::verbatim(wire));
        FileDownload download(*signedIn.api, "/export?format=csv", defaultExportFileName());
        download.setBodyShape(FileDownload::BodyShape(shape));
        QString failure;
        const auto started = run(download.start());
        // The loss may be noticed as early as the head or only while the body is saved, according
        // to what has been read by then. Either is right, so the failure is taken from where it
        // came.
        if (started.ok()) {
            const auto saved = run(download.saveTo(target()));
            QVERIFY2(!saved.ok(), "a cut body was taken for a whole one");
            failure = saved.failureText();
        } else {
            failure = started.failureText();
        }
        // Network and shape failures can end in either of these two texts, depending on how the
        // cut is noticed; another text would be wrong.
        const QStringList texts{networkErrorText(QNetworkReply::RemoteHostClosedError),
                                networkErrorText(QNetworkReply::ProtocolFailure)};
        QVERIFY2(texts.contains(failure), qPrintable(failure));
        QCOMPARE(files(), QStringList{"export.csv"});
        // The old content untouched shows that the new body did not go straight into the target.
        QCOMPARE(contentOf(target()), QByteArray("ancien export"));
    }

    // Cancelled while the body trickles in, or before the head: nothing written, no failure.
    void cancelLeavesNoFile() {
        stub().enqueue(StubReply::dripped(200, csvBody(20), 5));
        FileDownload download(*signedIn.api, "/export?format=csv", defaultExportFileName());
        QVERIFY(run(download.start()).ok());
        // The task is kept and not awaited yet: the save is under way while the test's own event
        // loop turns below.
        QCoro::Task<bool> saving = download.saveTo(target());
        // More than 10 bytes received proves that the cancel falls within the body, not before it.
        QTRY_VERIFY(download.received() > 10);
        download.cancel();
        const auto saved = run(std::move(saving));
        QVERIFY2(saved.ok(), qPrintable(saved.failureText()));
        // A cancel comes back as success with false, so the caller can tell it from an error and
        // show none.
        QCOMPARE(*saved.value, false);
        QCOMPARE(files(), QStringList{});

        stub().enqueue(StubReply::neverAnswered());
        FileDownload waiting(*signedIn.api, "/export?format=csv", defaultExportFileName());
        QCoro::Task<std::optional<QString>> starting = waiting.start();
        // Two, because the first download's request counts as well. Waiting for it makes the
        // cancel fall after the request has left and before an answer.
        QTRY_COMPARE(stub().requests().size(), 2);
        waiting.cancel();
        // The server will not answer this request, so the wait is bounded: a cancel that failed to
        // end the task gives an empty result after 5 seconds instead of a test that hangs.
        const auto started = runWithin(std::move(starting), 5000);
        QVERIFY(started && started->ok());
        // Started without failure and without a name: the caller has nothing to propose in a save
        // dialog.
        QVERIFY(!*started->value);
        // Saving after the cancel ends at once with false, so a caller that goes on anyway creates
        // no file.
        QCOMPARE(*run(waiting.saveTo(target())).value, false);
        QCOMPARE(files(), QStringList{});
    }

    // While the person chooses the file, a long body does not pile up in memory; what waited
    // elsewhere meanwhile lands whole, and nothing of it stays behind however the download ends.
    void longBodyWaitsOutOfMemory_data() {
        QTest::addColumn<QString>("end");
        QTest::newRow("saved") << "saved";
        QTest::newRow("cancelled") << "cancelled";
        QTest::newRow("the download goes") << "gone";
    }
    void longBodyWaitsOutOfMemory() {
        QFETCH(QString, end);
        QTemporaryDir temporary;
        QVERIFY(temporary.isValid());
        const QByteArray temporaryBefore = qgetenv("TMPDIR");
        // On Unix, Qt takes its temporary folder from TMPDIR. A folder of the test's own makes
        // everything the download puts aside countable.
        qputenv("TMPDIR", QFile::encodeName(temporary.path()));
        // A failed QVERIFY returns from the method at once; the guard restores the variable in
        // that case too. Locals go in reverse order, so the download is destroyed first, then the
        // variable restored, then the folder removed.
        const auto restore = qScopeGuard([&] {
            // qgetenv() gives an empty value for a variable that is not set, so empty is put back
            // as unset.
            if (temporaryBefore.isEmpty())
                qunsetenv("TMPDIR");
            else
                qputenv("TMPDIR", temporaryBefore);
        });
        const QByteArray body = csvBody(160000);  // about 8 MB
        stub().enqueue(exportReply(body, "attachment; filename=\"mivelo-courant.csv\""));
        auto download = std::make_unique<FileDownload>(*signedIn.api, "/export?format=csv",
                                                       defaultExportFileName());
        QVERIFY(run(download->start()).ok());
        // The network reply is not exposed by the download; it is reached as a child of the
        // client, and a single one must be there for the checks below to concern this export.
        const QList<QNetworkReply*> replies = signedIn.api->findChildren<QNetworkReply*>();
        QCOMPARE(replies.size(), 1);
        // Turns null by itself if the reply is deleted, so the wait below can test it without
        // touching a dead object.
        QPointer<QNetworkReply> reply = replies.front();
        // The whole body has come while no file is chosen yet.
        QTRY_VERIFY_WITH_TIMEOUT(!reply || reply->isFinished(), 20000);
        // The wait also ends when the reply disappears; this tells that case apart before the
        // pointer is used.
        QVERIFY(reply);
        // At most 2 MiB (2 × 1,048,576 bytes) may still wait inside the reply although the whole
        // body has arrived, so the rest has been put elsewhere.
        QVERIFY2(reply->bytesAvailable() <= qint64(2) << 20,
                 qPrintable(QString::number(reply->bytesAvailable())));

        if (end == "saved") {
            const auto saved = run(download->saveTo(target()));
            QVERIFY2(saved.ok(), qPrintable(saved.failureText()));
            QVERIFY(*saved.value);
            // Compares every byte, which covers the joint between what was set aside and what was
            // still in the reply.
            QVERIFY(contentOf(target()) == body);
            QCOMPARE(files(), QStringList{"export.csv"});
            QCOMPARE(download->received(), qint64(body.size()));
        } else if (end == "cancelled") {
            download->cancel();
            // The body had arrived completely, and the cancel still wins: nothing is saved.
            QCOMPARE(*run(download->saveTo(target())).value, false);
            QCOMPARE(files(), QStringList{});
        } else {
            // Destroyed without saveTo() or cancel(), so the destructor alone has to clear what
            // was set aside.
            download.reset();
        }
        // In the first two cases the download still exists here, so its temporary storage must be
        // gone as soon as it has ended, not only when the object is destroyed.
        QCOMPARE(
            QDir(temporary.path())
                .entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot),
            QStringList{});
    }

    // Bytes received, of the announced total when there is one.
    void progressReported_data() {
        QTest::addColumn<QString>("sent");
        QTest::newRow("with its length") << "length";
        QTest::newRow("chunked") << "chunked";
        // Announced by its compressed size, which says nothing of the file's.
        QTest::newRow("compressed") << "compressed";
    }
    void progressReported() {
        QFETCH(QString, sent);
        // Only this reply tells the size of the file beforehand; the two others have to report an
        // unknown total.
        const bool announced = sent == "length";
        QByteArray body = csvBody(3);
        if (announced) {
            stub().enqueue(StubReply::dripped(200, body, 2));
        } else if (sent == "compressed") {
            // A hundred lines and not three: compressed, a short body would be too small to arrive
            // in several steps.
            body = csvBody(100);
            StubReply reply = compressed(body);
            reply.dripMs = 1;
            stub().enqueue(reply);
        } else {
            // The 202 bytes of the three lines make five chunks of 40 and one of 2, enough for
            // several reports.
            StubReply reply = StubReply::verbatim(chunkedWire(piecesOf(body, 40), true));
            reply.dripMs = 1;
            stub().enqueue(reply);
        }
        FileDownload download(*signedIn.api, "/export?format=csv", defaultExportFileName());
        // Connected before start(), so reports made while the head is handled are counted too.
        QSignalSpy progress(&download, &FileDownload::progressed);
        QVERIFY(run(download.start()).ok());
        QVERIFY(run(download.saveTo(target())).ok());
        QCOMPARE(contentOf(target()), body);
        // A single report at the end would satisfy the checks on order and total below, but it
        // would be no progress.
        QVERIFY2(progress.size() >= 3, qPrintable(QString::number(progress.size())));
        qint64 last = 0;
        for (const QList<QVariant>& step : progress) {
            // Strictly rising from above 0: no report repeats the one before, and none is made
            // before a first byte.
            QVERIFY(step[0].toLongLong() > last);
            last = step[0].toLongLong();
            // -1 stands for an unknown total. In the compressed case the announced length must not
            // be passed on, since the bytes received could exceed it.
            QCOMPARE(step[1].toLongLong(), announced ? qint64(body.size()) : qint64(-1));
        }
        // The last report has to reach the full size, so that a display does not stop short of the
        // end.
        QCOMPARE(last, qint64(body.size()));
    }

    // Nothing arrives for the inactivity limit in the middle of the body.
    void silenceLeavesNoFile() {
        // Short enough for the test, and set on the client before the request, which then follows
        // this limit.
        signedIn.api->setInactivityLimit(std::chrono::milliseconds(300));
        // Sends 5 bytes of the 500 announced and keeps the connection open: a closed one would be
        // reported as lost, and the limit would not be tried.
        stub().enqueue(StubReply::verbatim(
            "HTTP/1.1 200 OK\r\nContent-Type: text/csv\r\nContent-Length: 500\r\n\r\nDate;",
            /*keepOpen=*/true));
        FileDownload download(*signedIn.api, "/export?format=csv", defaultExportFileName());
        QVERIFY(run(download.start()).ok());
        // Well above the 300 ms limit: an empty result means that the silence was not noticed at
        // all.
        const auto saved = runWithin(download.saveTo(target()), 10000);
        QVERIFY(saved);
        // failureText() is the raw text, with its « Exception: » in front;
        // refusalsGiveTheServersMessage passes it through userFacingText() instead.
        QCOMPARE(saved->failureText(), QString("Exception: ") + noAnswerText());
        QCOMPARE(files(), QStringList{});
    }

    // The download, or the client, goes while the body is arriving: the awaiting task ends with a
    // failure and nothing is left.
    void goingAwayLeavesNoFile_data() {
        QTest::addColumn<bool>("clientGoes");
        QTest::newRow("the download goes") << false;
        QTest::newRow("the client goes") << true;
    }
    void goingAwayLeavesNoFile() {
        QFETCH(bool, clientGoes);
        stub().enqueue(StubReply::dripped(200, csvBody(20), 5));
        // On the heap so that it can be destroyed in the middle of its own save.
        auto download = std::make_unique<FileDownload>(*signedIn.api, "/export?format=csv",
                                                       defaultExportFileName());
        QVERIFY(run(download->start()).ok());
        // The task belongs to the test and outlives the download or the client, so it has to
        // finish without them.
        QCoro::Task<bool> saving = download->saveTo(target());
        QTRY_VERIFY(download->received() > 10);
        if (clientGoes)
            signedIn.api.reset();
        else
            download.reset();
        // Bounded, as a task waiting on an object that has gone could otherwise stay pending for
        // good.
        const auto saved = runWithin(std::move(saving), 5000);
        QVERIFY(saved);
        // Unlike cancel(), which gives false, a disappearance is a failure, and the text is the
        // same whichever of the two went.
        QCOMPARE(saved->failureText(), networkErrorText(QNetworkReply::OperationCanceledError));
        QCOMPARE(files(), QStringList{});
    }

    void contentDisposition_data() {
        // The parser only reads the name out of the header; making it fit for a file is the work
        // of safeFileName(), tested further down.
        QTest::addColumn<QByteArray>("header");
        QTest::addColumn<QString>("name");
        QTest::newRow("quoted") << QByteArray(
                                       "attachment; filename=\"mivelo-tous-les-comptes.csv\"")
                                << "mivelo-tous-les-comptes.csv";
        QTest::newRow("token") << QByteArray("attachment; filename=plain.qif") << "plain.qif";
        // Inside quotes a backslash escapes the next character, so the name does not end at the
        // inner quote.
        QTest::newRow("escaped quote")
            << QByteArray(R"(attachment; filename="a\"b.csv")") << "a\"b.csv";
        // The semicolon separates parameters only outside quotes.
        QTest::newRow("semicolon inside the quotes")
            << QByteArray("attachment; filename=\"x;y.csv\"; size=3") << "x;y.csv";
        // filename* gives charset, language and percent-encoded text; %C3%A9 is « é » in UTF-8. It
        // is preferred to the plain name, here even though it comes second.
        QTest::newRow("extended form wins")
            << QByteArray("attachment; filename=\"releve.csv\"; filename*=UTF-8''relev%C3%A9.csv")
            << "relevé.csv";
        // The charset is matched without regard to case, and %2F is decoded to a slash and left
        // so.
        QTest::newRow("extended form, separators kept as sent")
            << QByteArray("attachment; filename*=utf-8''..%2F..%2Fetc%2Fpasswd")
            << "../../etc/passwd";
        // The extended name comes first but cannot be decoded, so the plain one is used and the
        // header is not given up.
        QTest::newRow("unknown charset falls back")
            << QByteArray("attachment; filename*=KOI8-R''%C1.csv; filename=\"a.csv\"") << "a.csv";
        // The two bytes C3 A9 stand unencoded in the header and are read as UTF-8, giving one « é
        // ».
        QTest::newRow("raw UTF-8")
            << QByteArray("attachment; filename=\"relev\xC3\xA9.csv\"") << "relevé.csv";
        // An empty name is the answer for a header without one as for no header at all; it leads
        // to the fallback.
        QTest::newRow("no name") << QByteArray("attachment") << "";
        QTest::newRow("no header") << QByteArray() << "";
    }
    void contentDisposition() {
        QFETCH(QByteArray, header);
        QFETCH(QString, name);
        QCOMPARE(fileNameFromContentDisposition(header), name);
    }

    // Hostile or broken names proposed by a server, as they would be saved.
    void safeFileNames_data() {
        // Each row is a name as received and the exact name it becomes; the last argument of
        // several rows is the fallback, used when nothing usable remains.
        QTest::addColumn<QString>("proposed");
        QTest::addColumn<QString>("safe");
        const QString fallback = "mivelo-export.csv";
        QTest::newRow("the server's own") << "mivelo-courant-2026-03-01-2026-03-31.csv"
                                          << "mivelo-courant-2026-03-01-2026-03-31.csv";
        QTest::newRow("accents kept") << "relevé-été.csv"
                                      << "relevé-été.csv";
        // The slashes become dashes, then the dots and dashes in front go, which also keeps the
        // file from being hidden.
        QTest::newRow("up and out") << "../../.bashrc"
                                    << "bashrc";
        // The dash left by the first slash is dropped, while the dot inside « cron.d » stays.
        QTest::newRow("absolute path") << "/etc/cron.d/job"
                                       << "etc-cron.d-job";
        // The slashes give « mivelo-..-..-etc-passwd », then each run of dots is reduced to one: «
        // mivelo-.-.-etc-passwd ».
        QTest::newRow("dots inside") << "mivelo/../../etc/passwd"
                                     << "mivelo-.-.-etc-passwd";
        // The colon and the backslash each become a dash, hence the two after C.
        QTest::newRow("windows path") << "C:\\Users\\x\\AppData\\evil.csv"
                                      << "C--Users-x-AppData-evil.csv";
        QTest::newRow("two dots in a name") << "mivelo..csv"
                                            << "mivelo.csv";
        // Control characters are removed and not replaced, unlike separators; the tab further down
        // is the exception and becomes a space.
        QTest::newRow("line breaks and bell") << QString("a\r\nb\x07.csv") << "ab.csv";
        // The length 7 is given because a C string would stop at the NUL, and the row would then
        // test « a » alone.
        QTest::newRow("nul") << QString::fromUtf8("a\0b.csv", 7) << "ab.csv";
        QTest::newRow("delete char") << QString("ab\x7F.csv") << "ab.csv";
        // This character reverses the display of what follows: the name would look like «
        // factureexe.csv » while ending in .exe. Once removed, the real ending shows.
        QTest::newRow("right-to-left override")
            << QString::fromUtf8("facture\u202Evsc.exe") << "facturevsc.exe";
        QTest::newRow("zero-width space kept out") << QString::fromUtf8("a\u200Bb.csv") << "ab.csv";
        QTest::newRow("reserved characters") << "a<b>c:d|e?f*g\"h.csv"
                                             << "a-b-c-d-e-f-g-h.csv";
        QTest::newRow("tab as a space") << "nom\tdu fichier.csv"
                                        << "nom du fichier.csv";
        // Dots and spaces are trimmed together at both ends, however they are mixed.
        QTest::newRow("dots and spaces at the ends") << " . nom.csv. "
                                                     << "nom.csv";
        QTest::newRow("hidden file") << ".profile"
                                     << "profile";
        QTest::newRow("empty") << "" << fallback;
        QTest::newRow("only dots") << "..." << fallback;
        QTest::newRow("only a separator") << "/" << fallback;
        QTest::newRow("only controls") << QString("\x01\x02") << fallback;
        // Windows reserves these device names whatever the extension or the case, so the whole
        // name is replaced by the fallback.
        QTest::newRow("windows device") << "CON.csv" << fallback;
        QTest::newRow("windows device, lower case") << "lpt1" << fallback;
        // The match is on the whole name before the dot: « console » only begins like CON.
        QTest::newRow("a name that starts like one") << "console.csv"
                                                     << "console.csv";
        // The limit is 120 characters with the extension: 116 letters and the 4 of « .csv ».
        // Cutting the end off instead would lose the file's type.
        QTest::newRow("too long, extension kept")
            << QString(300, 'a') + ".csv" << QString(116, 'a') + ".csv";
    }
    void safeFileNames() {
        QFETCH(QString, proposed);
        QFETCH(QString, safe);
        QCOMPARE(safeFileName(proposed), safe);
    }

    void exportFileNames_data() {
        // The suffix is the extension the chosen format calls for, without its dot.
        QTest::addColumn<QString>("proposed");
        QTest::addColumn<QString>("suffix");
        QTest::addColumn<QString>("name");
        QTest::newRow("its own extension") << "mivelo-donnees-2026-03-07.json"
                                           << "json"
                                           << "mivelo-donnees-2026-03-07.json";
        // The comparison ignores case, so no second « .ofx » is added, and the capitals are kept.
        QTest::newRow("extension in capitals") << "RELEVE.OFX"
                                               << "ofx"
                                               << "RELEVE.OFX";
        // The expected extension is added after the other one, not put in its place, so the last
        // extension is the format's.
        QTest::newRow("another extension") << "rapport.exe"
                                           << "csv"
                                           << "rapport.exe.csv";
        QTest::newRow("none") << "mivelo"
                              << "qif"
                              << "mivelo.qif";
        // Cleaning leaves nothing of « ../ », so the fallback is used, already with the right
        // extension.
        QTest::newRow("nothing usable") << "../"
                                        << "json"
                                        << "mivelo-export.json";
    }
    void exportFileNames() {
        QFETCH(QString, proposed);
        QFETCH(QString, suffix);
        QFETCH(QString, name);
        QCOMPARE(exportFileName(proposed, suffix, "mivelo-export." + suffix), name);
    }

    // The period from the first day of « Du » to the last of « Au ».
    void exportPaths_data() {
        // An empty account in a row stands for no account chosen; the test turns it into an empty
        // optional.
        QTest::addColumn<int>("format");
        QTest::addColumn<QString>("account");
        QTest::addColumn<QDate>("from");
        QTest::addColumn<QDate>("to");
        QTest::addColumn<QString>("path");
        // Both dates are the 15th of March and still give the 1st and the 31st: the choice holds
        // months, and the day within them is ignored.
        QTest::newRow("one month, every account")
            << int(ExportFormat::Csv) << "" << QDate(2026, 3, 15) << QDate(2026, 3, 15)
            << "/export?format=csv&bank_account_id=all&from=2026-03-01&to=2026-03-31";
        // From the 31st of January back to the 1st, and from the 1st of February on to the 29th,
        // as 2024 is a leap year.
        QTest::newRow("leap February")
            << int(ExportFormat::Ofx) << "7" << QDate(2024, 1, 31) << QDate(2024, 2, 1)
            << "/export?format=ofx&bank_account_id=7&from=2024-01-01&"
               "to=2024-02-29";
        QTest::newRow("across the year")
            << int(ExportFormat::Qif) << "12" << QDate(2025, 12, 1) << QDate(2026, 1, 1)
            << "/export?format=qif&bank_account_id=12&from=2025-12-01&to=2026-01-31";
        // Encoded, the « & », « = », space and « # » become %26, %3D, %20 and %23, so the id stays
        // one value: it cannot add a second « to » or cut the query off.
        QTest::newRow("an id that would start another item")
            << int(ExportFormat::Csv) << "a&to=2000-01-01 #" << QDate(2026, 4, 1)
            << QDate(2026, 4, 1)
            << "/export?format=csv&bank_account_id=a%26to%3D2000-01-01%20%23&from=2026-04-01&"
               "to=2026-04-30";
        QTest::newRow("all my data ignores the rest")
            << int(ExportFormat::AllData) << "7" << QDate(2026, 3, 1) << QDate(2026, 3, 1)
            << "/export/all";
    }
    void exportPaths() {
        QFETCH(int, format);
        QFETCH(QString, account);
        QFETCH(QDate, from);
        QFETCH(QDate, to);
        QFETCH(QString, path);
        ExportChoice choice{ExportFormat(format),
                            account.isEmpty() ? std::nullopt : std::optional<QString>(account),
                            from, to};
        // The path has no /api, which the client adds when it sends the request.
        QCOMPARE(exportPath(choice), path);
        QVERIFY(exportChoiceProblem(choice).isEmpty());
    }

    void periodBackwardsRefused() {
        // One day apart but in two different months: April cannot come before March, so the choice
        // is refused.
        const ExportChoice backwards{ExportFormat::Csv, std::nullopt, QDate(2026, 4, 1),
                                     QDate(2026, 3, 31)};
        QCOMPARE(exportChoiceProblem(backwards),
                 QString("Le mois « Du » ne peut pas venir après le mois « Au »."));
        // The same dates pass for the whole data, which sends no period, so a hidden field cannot
        // block that export.
        ExportChoice all = backwards;
        all.format = ExportFormat::AllData;
        QVERIFY(exportChoiceProblem(all).isEmpty());
    }
};

// No widget is used here: an application object with its event loop is enough for the network and
// the timers.
QTEST_GUILESS_MAIN(TestFileDownload)
#include "tst_file_download.moc"
