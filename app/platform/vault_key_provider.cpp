// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/platform/key_file.h"
#include "app/platform/store_files.h"
#include "app/platform/store_key_provider.h"

#include <QPointer>

#include <sodium.h>

#ifdef MIVELO_HAVE_KEYCHAIN
#include "app/platform/session_bus_probe.h"

#include <QCoreApplication>
#include <QCoroSignal>
#include <QDeadlineTimer>
#include <QThread>
#include <algorithm>
#include <functional>
#include <mutex>
#include <qt6keychain/keychain.h>
#endif

namespace mivelo {

namespace {

QString keychainSilentText() {
    return QStringLiteral(
        "Le trousseau du système ne répond pas : le stockage sécurisé de Mivelo est momentanément "
        "indisponible.");
}

#ifdef MIVELO_HAVE_KEYCHAIN

SecretVault::Status statusOf(const QKeychain::Job& job) {
    switch (job.error()) {
        case QKeychain::NoError:
            return SecretVault::Status::Found;
        case QKeychain::EntryNotFound:
            return SecretVault::Status::NotFound;
        case QKeychain::NoBackendAvailable:
        case QKeychain::NotImplemented:
            return SecretVault::Status::NoService;
        default:
            return SecretVault::Status::Unavailable;
    }
}

// What a job on the keychain thread found, handed back to the thread that asked.
struct JobResult {
    SecretVault::Status status = SecretVault::Status::Unavailable;
    QByteArray data;
    QString error;
};

// Carries one result back; lives on the asking thread.
class JobRelay : public QObject {
    Q_OBJECT
Q_SIGNALS:
    void finished(mivelo::JobResult result);
};

// Shared by the asking side and the job: the asker may give up and delete the relay at any time.
struct JobHandoff {
    std::mutex mutex;
    JobRelay* relay = nullptr;  // null once the asker gave up

    void deliver(JobResult result) {
        const std::lock_guard lock(mutex);
        if (!relay) return;
        // Queued: delivered on the relay's thread; dropped with the relay if it goes first.
        QMetaObject::invokeMethod(
            relay,
            [relay = relay, result = std::move(result)]() mutable {
                emit relay->finished(std::move(result));
            },
            Qt::QueuedConnection);
    }
    void abandon() {
        const std::lock_guard lock(mutex);
        relay = nullptr;
    }
};

// Every keychain job runs on this thread. Reaching the session bus can block a thread for as
// long as the bus stays silent; on this thread that costs nothing but the job. It is stopped at
// exit when it is free, and left behind when a job still holds it.
QObject* keychainContext() {
    static QObject* context = [] {
        auto* thread = new QThread;
        thread->setObjectName(QStringLiteral("keychain"));
        auto* object = new QObject;
        object->moveToThread(thread);
        QObject::connect(thread, &QThread::finished, object, &QObject::deleteLater);
        thread->start();
        qAddPostRoutine([] {
            QThread* t = keychainContext()->thread();
            t->quit();
            if (t->wait(QDeadlineTimer(1000))) delete t;
        });
        return object;
    }();
    return context;
}

using JobFactory = std::function<QKeychain::Job*()>;

// Runs the job made by `make` on the keychain thread and waits for it at most `timeout`.
// Without an answer in time the job is left to finish on its own thread; nothing waits for it.
QCoro::Task<std::optional<JobResult>> runJob(JobFactory make, std::chrono::milliseconds timeout) {
    // One deadline for the probe and the job together.
    const QDeadlineTimer deadline(timeout);
    // A bus found silent before the start was left out of the run, the keychain with it.
    if (sessionBusLeftOut()) co_return std::nullopt;
    // Connecting to a bus that never answers blocks inside the D-Bus library: check it first.
    const BusProbe bus = co_await probeSessionBus(sessionBusEndpointFromEnvironment(), timeout);
    if (bus == BusProbe::Silent) {
        qWarning("secure store: the session bus accepts connections but does not answer");
        co_return std::nullopt;
    }

    auto handoff = std::make_shared<JobHandoff>();
    std::unique_ptr<JobRelay> relay = std::make_unique<JobRelay>();
    handoff->relay = relay.get();
    const auto remaining =
        std::max(std::chrono::milliseconds(1),
                 std::chrono::ceil<std::chrono::milliseconds>(deadline.remainingTimeAsDuration()));
    auto finished = qCoro(relay.get(), &JobRelay::finished, remaining);
    QMetaObject::invokeMethod(
        keychainContext(),
        [make = std::move(make), handoff] {
            QKeychain::Job* job = make();
            job->setAutoDelete(true);
            job->setInsecureFallback(false);  // never a plain-text copy of the key
            QObject::connect(job, &QKeychain::Job::finished, job, [handoff](QKeychain::Job* done) {
                JobResult result;
                result.status = statusOf(*done);
                result.error = done->errorString();
                if (auto* read = qobject_cast<QKeychain::ReadPasswordJob*>(done);
                    read && result.status == SecretVault::Status::Found)
                    result.data = read->binaryData();
                handoff->deliver(std::move(result));
            });
            job->start();
        },
        Qt::QueuedConnection);
    std::optional<JobResult> result = co_await finished;
    handoff->abandon();
    if (!result) qWarning("secure store: the system keychain did not answer in time");
    co_return result;
}

class KeychainVault : public SecretVault {
public:
    KeychainVault(QString service, QString entry, std::chrono::milliseconds timeout)
        : service_(std::move(service)), entry_(std::move(entry)), timeout_(timeout) {}

    QCoro::Task<Reply> read() override {
        JobFactory make = [service = service_, entry = entry_]() -> QKeychain::Job* {
            auto* job = new QKeychain::ReadPasswordJob(service);
            job->setKey(entry);
            return job;
        };
        std::optional<JobResult> result = co_await runJob(std::move(make), timeout_);
        Reply reply;
        if (!result) co_return reply;
        reply.status = result->status;
        reply.data = std::move(result->data);
        if (reply.status == Status::Unavailable)
            qWarning("secure store: keychain read failed: %s", qPrintable(result->error));
        co_return reply;
    }

    QCoro::Task<Status> write(QByteArray secret) override {
        JobFactory make = [service = service_, entry = entry_,
                           secret]() mutable -> QKeychain::Job* {
            auto* job = new QKeychain::WritePasswordJob(service);
            job->setKey(entry);
            job->setBinaryData(secret);
            storefiles::wipe(secret);
            return job;
        };
        storefiles::wipe(secret);
        std::optional<JobResult> result = co_await runJob(std::move(make), timeout_);
        if (!result) co_return Status::Unavailable;
        if (result->status == Status::Unavailable)
            qWarning("secure store: keychain write failed: %s", qPrintable(result->error));
        co_return result->status;
    }

private:
    QString service_;
    QString entry_;
    std::chrono::milliseconds timeout_;
};

#endif  // MIVELO_HAVE_KEYCHAIN

class VaultKeyProvider : public StoreKeyProvider {
public:
    VaultKeyProvider(std::unique_ptr<SecretVault> vault, QString keyFilePath)
        : vault_(std::move(vault)), keyFile_(std::move(keyFilePath)) {}

    QCoro::Task<std::optional<QByteArray>> load() override {
        // A key file is made only when the vault could not keep the key: once it exists, it is the key.
        if (std::optional<QByteArray> key = keyfile::read(keyFile_)) co_return key;
        if (!vault_ || vaultGone_) co_return std::nullopt;
        // The vault may hold the key of an existing store: when it does not answer, say so rather
        // than treat that store as lost.
        if (vaultSilent_) throw PlatformError(keychainSilentText());
        SecretVault::Reply reply = co_await vault_->read();
        switch (reply.status) {
            case SecretVault::Status::Found:
                if (reply.data.size() != kStoreKeySize) {
                    storefiles::wipe(reply.data);
                    throw StoreKeyDamaged(
                        QStringLiteral("La clé du stockage sécurisé de Mivelo est invalide."));
                }
                co_return reply.data;
            case SecretVault::Status::NotFound:
                co_return std::nullopt;
            case SecretVault::Status::NoService:
                vaultGone_ = true;
                co_return std::nullopt;
            case SecretVault::Status::Unavailable:
                break;
        }
        // A keychain job that hangs blocks those queued after it: stop asking for this session.
        vaultSilent_ = true;
        throw PlatformError(keychainSilentText());
    }

    QCoro::Task<QByteArray> create() override {
        QByteArray key(kStoreKeySize, Qt::Uninitialized);
        randombytes_buf(key.data(), size_t(key.size()));
        try {
            if (std::optional<QByteArray> existing = keyfile::read(keyFile_)) {
                storefiles::wipe(key);
                co_return *existing;
            }
        } catch (const StoreKeyDamaged&) {
            // Replaced by a key file below, which moves the damaged one aside.
            co_return keyfile::create(keyFile_, std::move(key));
        }
        if (vault_ && !vaultGone_ && !vaultSilent_) {
            const SecretVault::Status status = co_await vault_->write(key);
            if (status == SecretVault::Status::Found) co_return key;
            if (status == SecretVault::Status::NoService)
                vaultGone_ = true;
            else
                vaultSilent_ = true;
        }
        co_return keyfile::create(keyFile_, std::move(key));
    }

private:
    std::unique_ptr<SecretVault> vault_;
    QString keyFile_;
    bool vaultGone_ = false;    // no keychain service on this system
    bool vaultSilent_ = false;  // the keychain failed or did not answer in time
};

}  // namespace

std::unique_ptr<SecretVault> makeKeychainVault(QString service, QString entry,
                                               std::chrono::milliseconds timeout) {
#ifdef MIVELO_HAVE_KEYCHAIN
    return std::make_unique<KeychainVault>(std::move(service), std::move(entry), timeout);
#else
    Q_UNUSED(service);
    Q_UNUSED(entry);
    Q_UNUSED(timeout);
    return nullptr;
#endif
}

std::unique_ptr<StoreKeyProvider> makeVaultKeyProvider(std::unique_ptr<SecretVault> vault,
                                                       QString keyFilePath) {
    if (sodium_init() < 0) qFatal("libsodium cannot be initialised");
    return std::make_unique<VaultKeyProvider>(std::move(vault), std::move(keyFilePath));
}

}  // namespace mivelo

#ifdef MIVELO_HAVE_KEYCHAIN
#include "vault_key_provider.moc"
#endif
