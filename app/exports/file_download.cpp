// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/exports/file_download.h"

#include "app/api/api_client.h"
#include "app/api/received_reply.h"
#include "app/common/errors.h"
#include "app/exports/export_file_name.h"
#include "app/ui/await_signal.h"

#include <QDir>
#include <QFileInfo>
#include <QNetworkReply>
#include <QSaveFile>
#include <QTemporaryFile>
#include <algorithm>

namespace mivelo {

namespace {

// Streams the body of one GET into a file the person chooses, in two coroutines run in turn:
// start() waits for the head and saveTo() for the rest. The reply's signals drive slots that set
// flags and emit stepped(), and a coroutine woken by nextStep() looks at those flags, not at the
// step number. The bytes of an accepted body leave the reply through take(), into the temporary
// file before the choice and into the save file after it, so the byte count, the JSON state and
// the tail follow the body in its order.
constexpr qint64 kPiece = qint64(256) << 10;
// What the reply may hold while no file is chosen yet; beyond it, the body waits on disk.
constexpr qint64 kHeldInMemory = qint64(1) << 20;
// Enough for the six bytes of "</OFX>" and up to 58 bytes of white space after it.
constexpr qsizetype kTail = 64;

// Errors of the connection itself, as opposed to those Qt derives from an HTTP status.
bool isTransportError(QNetworkReply::NetworkError error) {
    const int code = int(error);
    // Qt numbers connection and proxy errors below 200 and those drawn from an HTTP status above:
    // ConnectionRefusedError (1) counts here, ContentNotFoundError (203, a 404) does not. The
    // three named errors lie above 200 and have to be listed.
    return (code > 0 && code < 200) || error == QNetworkReply::ContentReSendError ||
           error == QNetworkReply::ProtocolUnknownError || error == QNetworkReply::ProtocolFailure;
}

// The length the server announced for the body as it is received: none when it did not say, or
// when the body comes compressed (announced by its compressed size).
std::optional<qint64> announcedLength(const QNetworkReply& reply) {
    if (!reply.hasRawHeader("Content-Length")) return std::nullopt;
    const QByteArray encoding = reply.rawHeader("Content-Encoding").trimmed().toLower();
    if (!encoding.isEmpty() && encoding != "identity") return std::nullopt;
    bool ok = false;
    const qint64 length = reply.rawHeader("Content-Length").trimmed().toLongLong(&ok);
    // An unreadable or negative length counts as not announced, while "0" is a length like
    // another.
    if (!ok || length < 0) return std::nullopt;
    return length;
}

QString cancelledText() { return networkErrorText(QNetworkReply::OperationCanceledError); }

}  // namespace

FileDownload::FileDownload(ApiClient& api, QString path, QString fallbackName, QObject* parent)
    : QObject(parent), api_(&api), path_(std::move(path)), fallbackName_(std::move(fallbackName)) {
    headLimit_.setSingleShot(true);
    connect(&headLimit_, &QTimer::timeout, this, [this] {
        // Lets throwFailure() tell this abort from the others, since the reply itself reports a
        // plain cancel.
        headTooLate_ = true;
        if (reply_) reply_->abort();
    });
}

FileDownload::~FileDownload() {
    discardFile();
    if (!reply_) return;
    // Comes before abort(), whose finished() would otherwise run ended() and emit stepped() in the
    // middle of the destructor.
    reply_->disconnect(this);
    if (reply_->isRunning()) reply_->abort();
    reply_->deleteLater();
}

QCoro::Task<std::optional<QString>> FileDownload::start() {
    // A cancel() that came first means no request is sent at all.
    if (cancelled_) co_return std::nullopt;
    if (!api_ || reply_) throw PlatformError(cancelledText());
    QNetworkReply* reply = api_->openDownload(path_);
    reply_ = reply;
    connect(reply, &QNetworkReply::metaDataChanged, this, &FileDownload::headArrived);
    connect(reply, &QNetworkReply::readyRead, this, &FileDownload::bodyArrived);
    connect(reply, &QNetworkReply::finished, this, &FileDownload::ended);
    // The head has the client's deadline; the body, whose progress the person sees and can
    // cancel, only the inactivity limit.
    if (api_->requestDeadline() > std::chrono::milliseconds::zero())
        headLimit_.start(api_->requestDeadline());

    // The flags are tested before each wait, so a head or an end that has already come is not
    // waited for again.
    while (!headSeen_ && !finished_)
        if (!co_await nextStep()) throw PlatformError(cancelledText());
    headLimit_.stop();
    if (cancelled_) co_return std::nullopt;
    const QVariant status =
        reply_ ? reply_->attribute(QNetworkRequest::HttpStatusCodeAttribute) : QVariant();
    if (!status.isValid()) throwFailure();  // no head at all: the connection failed
    if (status.toInt() < 200 || status.toInt() >= 300) {
        // A refusal's body is a short JSON error: taken whole, then read as every reply is.
        while (!finished_)
            if (!co_await nextStep()) throw PlatformError(cancelledText());
        if (cancelled_) co_return std::nullopt;
        // An HTTP refusal such as a 404 passes through here; a lost connection or a late head
        // throws.
        throwFailure();
        const ReceivedReply refusal{status.toInt(),
                                    reply_->rawHeader("Content-Type"),
                                    reply_->readAll(),
                                    "GET " + path_.toUtf8(),
                                    {},
                                    {}};
        // With no file open, throwFailure() returns before it compares lengths, so a refusal cut
        // short is caught here: 120 bytes announced and 80 read is a closed connection, not an
        // error message to decode.
        if (const std::optional<qint64> length = announcedLength(*reply_);
            length && refusal.body.size() < *length)
            throw PlatformError(networkErrorText(QNetworkReply::RemoteHostClosedError));
        acceptReply(refusal);  // throws the server's message
    }
    // Until this is set, bodyArrived() leaves the bytes in the reply, which is where a refusal's
    // body has to stay for readAll().
    accepted_ = true;
    setAside();  // what came with the head
    co_return safeFileName(fileNameFromContentDisposition(reply_->rawHeader("Content-Disposition")),
                           fallbackName_);
}

QCoro::Task<bool> FileDownload::saveTo(QString filePath) {
    if (cancelled_) co_return false;
    if (!reply_ || !accepted_) throw PlatformError(cancelledText());
    file_ = std::make_unique<QSaveFile>(filePath);
    if (!file_->open(QIODevice::WriteOnly)) {
        qWarning("exports: cannot write %s: %s", qPrintable(filePath),
                 qPrintable(file_->errorString()));
        file_.reset();
        spill_.reset();
        throw AppException(QStringLiteral("Impossible de créer le fichier « %1 » dans ce dossier.")
                               .arg(QFileInfo(filePath).fileName()));
    }
    // The bytes set aside are the start of the body and must go in first; the reply holds only
    // what follows them.
    if (spill_ && !moveSetAside()) {
        // The file is discarded after the throw and not before, because throwFailure() takes the
        // name in its message from file_.
        try {
            throwFailure();  // the write that failed, in its words
        } catch (...) {
            discardFile();
            throw;
        }
    }
    writeAvailable();  // what arrived while the person chose the file
    // bodyArrived() does the writing meanwhile; this loop only waits for the end of the reply.
    while (!finished_)
        if (!co_await nextStep()) throw PlatformError(cancelledText());
    if (cancelled_) {
        discardFile();
        co_return false;
    }
    // Bytes can still lie in the reply when it finishes. They have to be counted before
    // throwFailure() compares received_ with the announced length.
    writeAvailable();
    try {
        throwFailure();
    } catch (...) {
        discardFile();
        throw;
    }
    if (!file_->commit()) {
        qWarning("exports: cannot put %s in place: %s", qPrintable(filePath),
                 qPrintable(file_->errorString()));
        file_.reset();
        throw AppException(QStringLiteral("Impossible d’enregistrer le fichier « %1 ».")
                               .arg(QFileInfo(filePath).fileName()));
    }
    file_.reset();
    co_return true;
}

void FileDownload::cancel() {
    if (cancelled_) return;
    // Set before abort(), so that the step it wakes finds a cancel, which start() and saveTo()
    // test before they look for a failure.
    cancelled_ = true;
    spill_.reset();  // nothing of it is wanted any more
    // A reply that has ended, or was never opened, has no finished() left to emit, so the waiting
    // step is then woken by hand.
    if (reply_ && reply_->isRunning())
        reply_->abort();  // ends the reply, which wakes the step under way
    else
        emit stepped(3);
}

void FileDownload::headArrived() {
    // Only the first head counts: the signal can come again, and ended() calls this too.
    if (headSeen_ || !reply_) return;
    headSeen_ = true;
    total_ = announcedLength(*reply_).value_or(-1);
    emit stepped(0);
}

void FileDownload::bodyArrived() {
    if (file_)
        writeAvailable();
    else if (accepted_)
        setAside();
}

void FileDownload::ended() {
    // A reply can end before its head was noted. With a status, the head is read now, so that
    // total_ is known; without one, headSeen_ is set all the same, and start() throws for want of
    // a status.
    if (!headSeen_ && reply_ &&
        reply_->attribute(QNetworkRequest::HttpStatusCodeAttribute).isValid())
        headArrived();
    headSeen_ = true;
    finished_ = true;
    emit stepped(2);
}

void FileDownload::writeAvailable() {
    if (!file_ || !reply_ || writeFailed_) return;
    if (take(*file_)) emit progressed(received_, total_);
}

void FileDownload::setAside() {
    if (!reply_ || writeFailed_ || spillRefused_ || cancelled_) return;
    if (!spill_) {
        // The limit counts only until spill_ exists: 900 KiB stay in the reply, 1,100 KiB all go
        // to disk, and after that every later piece does too, however small.
        if (reply_->bytesAvailable() <= kHeldInMemory) return;
        auto spill = std::make_unique<QTemporaryFile>(QDir::tempPath() +
                                                      QStringLiteral("/mivelo-export-XXXXXX"));
        if (!spill->open()) {
            qWarning("exports: no temporary file (%s): the body waits in memory",
                     qPrintable(spill->errorString()));
            // Remembered, so that a new temporary file is not tried at each arrival.
            spillRefused_ = true;
            return;
        }
        spill_ = std::move(spill);
    }
    take(*spill_);
}

// Copies from the start of spill_, whose position is at its end after the writes. An empty piece
// before the end is a read error and counts as a failed write. received_ stays as it is, because
// take() counted these bytes when they were set aside; setAside() reports no progress, so it is
// emitted here.
bool FileDownload::moveSetAside() {
    bool moved = spill_->seek(0);
    while (moved && !spill_->atEnd()) {
        const QByteArray piece = spill_->read(kPiece);
        moved = !piece.isEmpty() && file_->write(piece) == piece.size();
    }
    if (!moved) {
        qWarning("exports: moving what was set aside into %s failed: %s / %s",
                 qPrintable(file_->fileName()), qPrintable(spill_->errorString()),
                 qPrintable(file_->errorString()));
        writeFailed_ = true;
        if (reply_ && reply_->isRunning()) reply_->abort();
    }
    spill_.reset();
    if (moved && received_ > 0) emit progressed(received_, total_);
    return moved;
}

bool FileDownload::take(QIODevice& sink) {
    bool wrote = false;
    for (qint64 available = reply_->bytesAvailable(); available > 0;
         available = reply_->bytesAvailable()) {
        // Bounds the memory of one pass: 600 KiB waiting are taken as 256, 256 and 88.
        const QByteArray piece = reply_->read(std::min(available, kPiece));
        if (piece.isEmpty()) break;
        if (sink.write(piece) != piece.size()) {
            qWarning("exports: writing %s failed: %s",
                     qPrintable(file_ ? file_->fileName() : QStringLiteral("the temporary file")),
                     qPrintable(sink.errorString()));
            // Set before abort(), so that no slot it triggers writes more after a gap in the sink.
            writeFailed_ = true;
            if (reply_->isRunning()) reply_->abort();
            return false;
        }
        received_ += piece.size();
        wrote = true;
        // Pieces already taken are not fed again, so setBodyShape() has to be called before the
        // first byte is taken.
        if (shape_ == BodyShape::JsonDocument) jsonEnd_.feed(piece);
        // Joined with the tail before it, so a closing tag split as "</O" and "FX>" over two
        // pieces is still found.
        tail_ = (tail_ + piece.right(kTail)).right(kTail);
    }
    return wrote;
}

// `self` lives in the coroutine's own frame and can be tested when this object is gone. On false a
// caller may touch no member any more; throwing cancelledText() uses none.
QCoro::Task<bool> FileDownload::nextStep() {
    // Resumed from the event loop, or with -1 when this object is destroyed meanwhile.
    QPointer<FileDownload> self(this);
    co_await ui::SignalOrDestroyed<FileDownload, int>(this, &FileDownload::stepped, -1);
    co_return !self.isNull();
}

void FileDownload::throwFailure() const {
    // Resumed from the event loop: a client that went away aborting the reply is gone by now.
    if (!reply_) throw PlatformError(cancelledText());
    // Our own aborts leave a cancel error in the reply, so writeFailed_ and headTooLate_ are
    // tested before it; otherwise a full disk would be reported as a server that did not answer.
    if (writeFailed_)
        throw AppException(QStringLiteral("Impossible d’écrire le fichier « %1 » : le disque est "
                                          "peut-être plein.")
                               .arg(QFileInfo(file_ ? file_->fileName() : QString()).fileName()));
    const QNetworkReply::NetworkError error = reply_->error();
    const bool hasStatus = reply_->attribute(QNetworkRequest::HttpStatusCodeAttribute).isValid();
    if (headTooLate_) {
        qWarning("exports: GET %s failed: no answer in time", qPrintable(path_));
        throw AppException(noAnswerText());
    }
    if (isTransportError(error) || !hasStatus) {
        qWarning("exports: GET %s failed: %s", qPrintable(path_),
                 qPrintable(reply_->errorString()));
        // Aborted by none of ours: the inactivity limit passed, or the client went away.
        if (error == QNetworkReply::TimeoutError ||
            (error == QNetworkReply::OperationCanceledError && api_))
            throw AppException(noAnswerText());
        throw PlatformError(networkErrorText(error));
    }
    if (!file_) return;
    const std::optional<qint64> length = announcedLength(*reply_);
    // An announced length decides alone: 900 bytes of 1000 throws. The shape is asked only when
    // there is none.
    if (length ? received_ < *length : !wholeByShape()) {
        qWarning("exports: GET %s failed: body cut off after %lld bytes (%s)", qPrintable(path_),
                 static_cast<long long>(received_),
                 length ? qPrintable(QStringLiteral("of %1").arg(*length)) : "not whole");
        throw PlatformError(networkErrorText(QNetworkReply::RemoteHostClosedError));
    }
}

bool FileDownload::wholeByShape() const {
    switch (shape_) {
        case BodyShape::Opaque:
            return true;
        case BodyShape::JsonDocument:
            return jsonEnd_.whole();
        case BodyShape::OfxDocument:
            return tail_.trimmed().endsWith("</OFX>");
    }
    return true;
}

// The state is kept between calls, so a string or an escape may be split over two pieces. In
// {"a":"}"} the first brace makes depth 1, the one inside the string is skipped, and the last
// brings depth to 0 and closes the document. Brackets are counted, not paired by kind, and a bare
// number or string never closes, so it does not pass as whole.
void FileDownload::JsonEnd::feed(const QByteArray& bytes) {
    for (const char c : bytes) {
        if (closed) {
            if (c != ' ' && c != '\t' && c != '\r' && c != '\n') trailing = true;
        } else if (inString) {
            if (escaped)
                escaped = false;
            else if (c == '\\')
                escaped = true;
            else if (c == '"')
                inString = false;
        } else if (c == '"') {
            inString = true;
        } else if (c == '{' || c == '[') {
            ++depth;
        } else if ((c == '}' || c == ']') && --depth == 0) {
            closed = true;
        }
    }
}

void FileDownload::discardFile() {
    spill_.reset();  // the temporary file goes with it
    if (!file_) return;
    file_->cancelWriting();
    file_.reset();  // the file written beside goes with it
}

}  // namespace mivelo
