#include "app/platform/key_file.h"
#include "app/platform/store_files.h"
#include "app/platform/store_key_provider.h"

#include <QPointer>

#include <sodium.h>

#ifdef MIVELO_HAVE_KEYCHAIN
#include <QCoroSignal>
#include <qt6keychain/keychain.h>
#endif

namespace mivelo {

namespace {

QString keychainSilentText() {
    return QStringLiteral(
        "Le trousseau du système ne répond pas : le stockage sécurisé de Mivelo est momentanément indisponible.");
}

#ifdef MIVELO_HAVE_KEYCHAIN

SecretVault::Status statusOf(const QKeychain::Job& job) {
    switch (job.error()) {
    case QKeychain::NoError: return SecretVault::Status::Found;
    case QKeychain::EntryNotFound: return SecretVault::Status::NotFound;
    case QKeychain::NoBackendAvailable:
    case QKeychain::NotImplemented: return SecretVault::Status::NoService;
    default: return SecretVault::Status::Unavailable;
    }
}

// Starts the job and waits for it at most `timeout`. A job that does not answer in time is left
// to finish (or not) on its own and deletes itself if it ever does; the caller must not touch it.
QCoro::Task<bool> runJob(QKeychain::Job* job, std::chrono::milliseconds timeout) {
    job->setAutoDelete(false);
    job->setInsecureFallback(false);  // never a plain-text copy of the key
    // Listen before starting, in case the job answers at once.
    QCoro::Task<std::optional<QKeychain::Job*>> finished = qCoro(job, &QKeychain::Job::finished, timeout);
    job->start();
    const std::optional<QKeychain::Job*> result = co_await finished;
    if (!result) {
        qWarning("secure store: the system keychain did not answer in time");
        QObject::connect(job, &QKeychain::Job::finished, job, &QObject::deleteLater);
        co_return false;
    }
    co_return true;
}

class KeychainVault : public SecretVault {
public:
    KeychainVault(QString service, QString entry, std::chrono::milliseconds timeout)
        : service_(std::move(service)), entry_(std::move(entry)), timeout_(timeout) {}

    QCoro::Task<Reply> read() override {
        auto* job = new QKeychain::ReadPasswordJob(service_);
        job->setKey(entry_);
        const bool answered = co_await runJob(job, timeout_);
        Reply reply;
        if (!answered) co_return reply;
        reply.status = statusOf(*job);
        if (reply.status == Status::Found) reply.data = job->binaryData();
        else if (reply.status == Status::Unavailable)
            qWarning("secure store: keychain read failed: %s", qPrintable(job->errorString()));
        job->deleteLater();
        co_return reply;
    }

    QCoro::Task<Status> write(QByteArray secret) override {
        auto* job = new QKeychain::WritePasswordJob(service_);
        job->setKey(entry_);
        job->setBinaryData(secret);
        storefiles::wipe(secret);
        const bool answered = co_await runJob(job, timeout_);
        if (!answered) co_return Status::Unavailable;
        const Status status = statusOf(*job);
        if (status == Status::Unavailable)
            qWarning("secure store: keychain write failed: %s", qPrintable(job->errorString()));
        job->deleteLater();
        co_return status;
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
                throw StoreKeyDamaged(QStringLiteral("La clé du stockage sécurisé de Mivelo est invalide."));
            }
            co_return reply.data;
        case SecretVault::Status::NotFound: co_return std::nullopt;
        case SecretVault::Status::NoService: vaultGone_ = true; co_return std::nullopt;
        case SecretVault::Status::Unavailable: break;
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
            if (status == SecretVault::Status::NoService) vaultGone_ = true;
            else vaultSilent_ = true;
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

std::unique_ptr<SecretVault> makeKeychainVault(QString service, QString entry, std::chrono::milliseconds timeout) {
#ifdef MIVELO_HAVE_KEYCHAIN
    return std::make_unique<KeychainVault>(std::move(service), std::move(entry), timeout);
#else
    Q_UNUSED(service);
    Q_UNUSED(entry);
    Q_UNUSED(timeout);
    return nullptr;
#endif
}

std::unique_ptr<StoreKeyProvider> makeVaultKeyProvider(std::unique_ptr<SecretVault> vault, QString keyFilePath) {
    if (sodium_init() < 0) qFatal("libsodium cannot be initialised");
    return std::make_unique<VaultKeyProvider>(std::move(vault), std::move(keyFilePath));
}

}  // namespace mivelo
