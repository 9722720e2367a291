// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
#include "app/api/json_values.h"
#include "app/api/received_reply.h"
#include "app/common/errors.h"

#include <QByteArray>
#include <QCoroTask>
#include <QHash>
#include <QList>
#include <QNetworkReply>
#include <QObject>
#include <QPair>
#include <QString>
#include <chrono>
#include <functional>
#include <optional>
#include <vector>

class QNetworkAccessManager;

namespace mivelo {

class PreferencesStore;
class SecureStore;
class TransactionListReader;

using HeaderList = QList<QPair<QByteArray, QByteArray>>;

// What a conditional list read gave: the tag of the list now held, and whether it is the very list
// the caller already held (nothing was handed to its reader then).
struct ListRead {
    QByteArray tag;
    bool unchanged = false;
};

// The one client of the budget server. Holds the sign-in (token in the encrypted store,
// the signed-in e-mail in the preferences store) and turns every non-2xx reply into an
// AppException with a French message.
class ApiClient : public QObject {
    Q_OBJECT
public:
    // The process-wide client on the platform stores and the configured base address.
    static ApiClient& instance();

    // A client on the given stores and base address (tests, tools).
    ApiClient(QString baseUrl, SecureStore& secureStore, PreferencesStore& preferences,
              QObject* parent = nullptr);
    ~ApiClient() override;

    const std::optional<QString>& token() const { return token_; }
    const std::optional<QString>& currentUserKey() const { return currentUserKey_; }
    bool isAuthenticated() const { return token_ && !token_->isEmpty(); }
    const QString& baseUrl() const { return baseUrl_; }

    HeaderList headers() const;

    // No request waits for ever: one on whose connection nothing moves for the inactivity limit,
    // and one not whole by its deadline (a reply that trickles in is never idle), fail with an
    // AppException of noAnswerText().
    std::chrono::milliseconds inactivityLimit() const { return inactivityLimit_; }
    void setInactivityLimit(std::chrono::milliseconds limit) { inactivityLimit_ = limit; }
    std::chrono::milliseconds requestDeadline() const { return requestDeadline_; }
    void setRequestDeadline(std::chrono::milliseconds deadline) { requestDeadline_ = deadline; }

    // A request may be tied to a `context`: when that object is destroyed before the reply has been
    // taken whole (its screen is left, or whoever made the request cancels it), the request is
    // aborted and fails with a PlatformError, never a success, even when the reply was all there.

    // Sends one request and returns the decoded JSON of a 2xx reply.
    QCoro::Task<Json> request(QString method, QString path,
                              std::optional<JsonBody> body = std::nullopt,
                              QObject* context = nullptr);
    // The reply to one request, whole, before any decoding; throws on a failed connection.
    // `ifNoneMatch`, when given, goes out as the If-None-Match header.
    QCoro::Task<ReceivedReply> receive(QString method, QString path,
                                       std::optional<JsonBody> body = std::nullopt,
                                       QByteArray ifNoneMatch = {}, QObject* context = nullptr);
    // A GET whose body the caller takes as it arrives (a file saved while it downloads): the
    // client's address, headers and inactivity limit, and no deadline (the caller keeps its own).
    // The reply is the caller's to read and delete; hold it in a QPointer, since it goes with the
    // client, which aborts it first when still running. Throws as receive() does when the address
    // may not be used.
    QNetworkReply* openDownload(QString path);
    // GETs a list and hands each of its rows to `read` on a worker thread, resuming here once the
    // whole list is read (or with the request's error). `read` runs away from the UI thread: it
    // may only use what it holds itself.
    // The server tags each list; the client keeps the last one of each path with its tag and asks
    // with that tag, so that an unchanged list comes back as a bodiless 304 and is read again from
    // what was kept.
    QCoro::Task<> readList(QString path, std::function<void(Json& row)> read);
    // The same for a list of transactions, read by its own reader (transaction_list_reader.h)
    // into its list, without a Json per row where the fast parser takes the body.
    QCoro::Task<> readList(QString path, TransactionListReader reader);
    // The same for a caller that keeps the list it read under `heldTag`: when the server has it
    // unchanged, `read` is not called at all and the result says so; otherwise the rows go to `read`
    // and the result carries the new tag (empty when the server gave none).
    QCoro::Task<ListRead> readChangedList(QString path, std::function<void(Json& row)> read,
                                          QByteArray heldTag);
    QCoro::Task<ListRead> readChangedList(QString path, TransactionListReader reader,
                                          QByteArray heldTag);

    // Reply decoding: the body read in the charset of the Content-Type header. Throws
    // PlatformError when the bytes are not valid in that charset. Never fails on bad JSON.
    static Json decode(const QByteArray& body, const QByteArray& contentTypeHeader);
    // The same, telling whether the body was JSON (or empty) rather than text kept under "error".
    static Json decode(const QByteArray& body, const QByteArray& contentTypeHeader, bool* wasJson);
    static AppException error(int status, const Json& decoded);
    static std::vector<Json> list(const Json& decoded);
    static Json map(const Json& decoded);

    QCoro::Task<Json> get(QString path, QObject* context = nullptr);
    QCoro::Task<Json> post(QString path, JsonBody body, QObject* context = nullptr);
    QCoro::Task<Json> put(QString path, JsonBody body, QObject* context = nullptr);

    QCoro::Task<> saveToken(QString token, QString userKey);
    QCoro::Task<> loadSession();
    // Forgets the sign-in in memory at once; throws when the encrypted store fails to erase it.
    QCoro::Task<> logout();

    // Typed operations, one per server endpoint (api_endpoints.cpp). Bodies come from the
    // builders of request_bodies.h, which fix the order of their keys. getTransactions, getBanks
    // and getRecurring, whole lists of Json rows, serve the tests: the home state reads those
    // lists through readList and readChangedList.
    QCoro::Task<Json> login(QString email, QString password, QObject* context = nullptr);
    QCoro::Task<Json> registerUser(QString email, QString firstName, QString password,
                                   QObject* context = nullptr);
    QCoro::Task<Json> forgotPassword(QString email, QObject* context = nullptr);
    QCoro::Task<Json> resetPassword(QString code, QString email, QString newPassword,
                                    QObject* context = nullptr);
    QCoro::Task<Json> changePassword(QString currentPassword, QString newPassword);

    QCoro::Task<std::vector<Json>> getTransactions();
    QCoro::Task<Json> createTransaction(JsonBody body);
    QCoro::Task<Json> deleteTransaction(QString id);
    QCoro::Task<Json> deleteTransfer(QString transferId);
    QCoro::Task<Json> createTransfer(JsonBody body);

    QCoro::Task<std::vector<Json>> getBanks();
    QCoro::Task<Json> createBank(JsonBody body);
    QCoro::Task<Json> updateBank(QString id, JsonBody body);
    QCoro::Task<Json> deleteBank(QString id);

    QCoro::Task<std::vector<Json>> getRecurring();
    QCoro::Task<Json> createRecurring(JsonBody body);
    QCoro::Task<Json> updateRecurring(QString id, JsonBody body);
    QCoro::Task<Json> deleteRecurring(QString id);

    QCoro::Task<std::vector<Json>> getCategories();
    QCoro::Task<Json> createCategory(QString name);
    QCoro::Task<Json> deleteCategory(QString id);

private:
    // The last list received on each path, whole, with its tag; forgotten when the sign-in changes.
    struct KeptList {
        QByteArray tag;
        ReceivedReply reply;
    };
    QCoro::Task<ReceivedReply> receiveList(QString path, QByteArray ifNoneMatch);
    // What readList and readChangedList do with the whole reply, on a worker thread.
    using ReplyReading = std::function<void(const ReceivedReply& reply)>;
    QCoro::Task<> readWholeList(QString path, ReplyReading read);
    QCoro::Task<ListRead> readChangedWholeList(QString path, ReplyReading read, QByteArray heldTag);
    // receive(), the whole reply also raced against `deadline` when it is not zero.
    QCoro::Task<ReceivedReply> send(QString method, QString path, std::optional<JsonBody> body,
                                    QByteArray ifNoneMatch, QObject* context,
                                    std::chrono::milliseconds deadline);

    QString baseUrl_;
    SecureStore* secureStore_;
    PreferencesStore* preferences_;
    QNetworkAccessManager* network_;
    std::optional<QString> token_;
    std::optional<QString> currentUserKey_;
    QHash<QString, KeptList> keptLists_;
    std::chrono::milliseconds inactivityLimit_ = std::chrono::seconds(30);
    std::chrono::milliseconds requestDeadline_ = std::chrono::seconds(120);
};

// A French error text when the address must not be used (plain HTTP to a host other than loopback,
// not an http(s) address at all); an empty text when it is fine.
QString apiBaseUrlProblem(const QString& baseUrl);

// Shown when the stored sign-in could not be erased; the failure's display text follows.
QString signOutFailedPrefix();

// What a person is told when the connection itself fails; the technical text goes to the log.
QString networkErrorText(QNetworkReply::NetworkError error);

// What a person is told when the server keeps a request waiting past its limit.
QString noAnswerText();

}  // namespace mivelo
