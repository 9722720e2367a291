// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
#include <QObject>
#include <QPointer>
#include <QCoroTask>
#include <QString>
#include <QTimer>
#include <memory>
#include <optional>

class QIODevice;
class QNetworkReply;
class QSaveFile;
class QTemporaryFile;

namespace mivelo {

class ApiClient;

// One file downloaded from the server into a file the person chose, in two steps: start() sends
// the GET and waits for the head of the reply (a refusal of the server is known then, before
// anyone is asked where to save); saveTo() streams the body into the chosen file. Meanwhile the
// body waits in the reply, and past a little in a temporary file of its own: the person may stay
// in the save dialog while a long export goes on arriving.
//
// The file is written beside its place (QSaveFile) and put there only once the whole body has
// arrived with a 2xx status: after a failure, a cancel or a lost connection nothing is left, and
// a file of that name that was there before is as it was.
//
// A body sent without its length (chunked, streamed) and cut off between two chunks can end,
// with Qt 6.4, as if it were whole: a body whose shape is known is then checked to be whole.
class FileDownload : public QObject {
    Q_OBJECT
public:
    enum class BodyShape {
        Opaque,        // bytes only: the length, when announced, is all that can be checked
        JsonDocument,  // one JSON value, whole once its outermost object or array has closed
        OfxDocument,   // an OFX 2 document, whole once it ends with its closing </OFX>
    };

    // `fallbackName` is the name proposed when the server proposes none that can be used.
    FileDownload(ApiClient& api, QString path, QString fallbackName, QObject* parent = nullptr);
    ~FileDownload() override;

    // The name the server proposes for the file (Content-Disposition), made safe (safeFileName);
    // none when cancelled meanwhile. Throws the server's error, in its French message, for a
    // status other than 2xx, and the connection's failure otherwise.
    QCoro::Task<std::optional<QString>> start();
    // After start() gave a name: the body into the file at `filePath`. True once the file is whole and in
    // place; false when cancelled (nothing written). Throws what went wrong otherwise (nothing
    // written either).
    QCoro::Task<bool> saveTo(QString filePath);
    // How a body without its length is known to be whole (Opaque unless told).
    void setBodyShape(BodyShape shape) { shape_ = shape; }
    // Stops the download, whichever step it is in; the step under way ends as cancelled.
    void cancel();
    bool isCancelled() const { return cancelled_; }

    // Bytes of the body taken so far (into the file, or set aside until it is chosen), and how
    // many the server announced (-1: not said).
    qint64 received() const { return received_; }
    qint64 total() const { return total_; }

signals:
    void progressed(qint64 received, qint64 total);
    // Something happened to the reply: its head, more of its body, its end.
    void stepped(int step);

private:
    void headArrived();
    void bodyArrived();
    void ended();
    void writeAvailable();
    // Before the file is chosen: what arrived, once it is more than a little, into spill_.
    void setAside();
    // What was set aside, into the file opened at last; false when it could not be.
    bool moveSetAside();
    // What the reply holds, into `sink`, followed on its way (length, the document's end).
    bool take(QIODevice& sink);
    // Waits for the next step; false when this object went meanwhile.
    QCoro::Task<bool> nextStep();
    // Throws what ended the reply, when it failed; nothing when it arrived whole.
    void throwFailure() const;
    void discardFile();

    // Follows a JSON document as its bytes arrive, strings and their escapes included.
    struct JsonEnd {
        int depth = 0;
        bool inString = false;
        bool escaped = false;
        bool closed = false;
        bool trailing = false;  // more than white space after the closing bracket
        void feed(const QByteArray& bytes);
        bool whole() const { return closed && !trailing; }
    };
    bool wholeByShape() const;

    QPointer<ApiClient> api_;
    QString path_;
    QString fallbackName_;
    QPointer<QNetworkReply> reply_;
    std::unique_ptr<QSaveFile> file_;
    std::unique_ptr<QTemporaryFile> spill_;
    bool spillRefused_ = false;  // no temporary file could be made: the body waits in memory
    QTimer headLimit_;
    bool accepted_ = false;  // start() gave a name: the body is the file's
    bool headSeen_ = false;
    bool finished_ = false;
    bool cancelled_ = false;
    bool headTooLate_ = false;
    bool writeFailed_ = false;
    BodyShape shape_ = BodyShape::Opaque;
    JsonEnd jsonEnd_;
    QByteArray tail_;  // the last bytes written, for the OFX document's end
    qint64 received_ = 0;
    qint64 total_ = -1;
};

}  // namespace mivelo
