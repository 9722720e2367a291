// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/security/app_lock.h"

#include "app/api/api_client.h"
#include "app/common/errors.h"
#include "app/platform/platform_services.h"

#include <QCoroFuture>
#include <QSet>
#include <QtConcurrent/QtConcurrentRun>
#include <sodium.h>

#include <algorithm>
#include <exception>

namespace mivelo {

namespace {

// Guards each account with a six-digit PIN, held as a hash in the secure store beside a count of
// wrong answers and a deadline for the next try. A check claims the account, reads and bounds the
// tries, stores the count raised by one, and only then compares on a worker thread; a right answer
// removes the tries again. Setting, querying and forgetting a PIN work on the same two store
// entries, whose keys come from the normalized user key. The set of accounts being checked is the
// one piece of changing state held in memory, and it relies on its callers sharing a thread.
const QString kPinPrefix = QStringLiteral("mivelo_pin_");
const QString kAttemptsPrefix = QStringLiteral("mivelo_pinattempts_");

// Used both to hash and to ask whether a stored hash is out of date: after a change here, existing
// PINs still verify and verifyPin rehashes each at its next right answer.
constexpr unsigned long long kOpsLimit = crypto_pwhash_OPSLIMIT_INTERACTIVE;
constexpr size_t kMemLimit = crypto_pwhash_MEMLIMIT_INTERACTIVE;

// Repeated calls are harmless: sodium_init returns 1 when the library is already set up, and only
// a negative result is fatal.
void initSodium() {
    if (sodium_init() < 0) qFatal("libsodium cannot be initialised");
}

// An account's tries as stored: "<failures>;<next try, ms since the epoch>".
struct Tries {
    int failures = 0;
    qint64 nextTryMs = 0;
};

// No entry means a clean start. "3;0" reads as three failures, while "3", "x;0" and "-1;0" all end
// as ten failures, which verifyPin answers with TooManyFailures.
Tries parseTries(const std::optional<QString>& stored) {
    if (!stored) return {};
    const QStringList parts = stored->split(QLatin1Char(';'));
    bool countRead = false, timeRead = false;
    Tries tries;
    if (parts.size() == 2) {
        tries.failures = parts[0].toInt(&countRead);
        tries.nextTryMs = parts[1].toLongLong(&timeRead);
    }
    // Unreadable tries count as none left: whoever can alter the store could as well remove them.
    if (!countRead || !timeRead || tries.failures < 0) return {AppLock::kFailuresBeforeSignOut, 0};
    return tries;
}

QString formatTries(const Tries& tries) {
    return QStringLiteral("%1;%2").arg(tries.failures).arg(tries.nextTryMs);
}

qint64 millisecondsOf(std::chrono::seconds wait) { return std::chrono::milliseconds(wait).count(); }

// Whole seconds left until `deadlineMs`, rounded up so that a wait shown as over is over.
int secondsLeft(qint64 deadlineMs, qint64 nowMs) {
    // With 29,001 ms left this gives 30, with 1 ms it gives 1, and at the deadline itself 0.
    return deadlineMs > nowMs ? int((deadlineMs - nowMs + 999) / 1000) : 0;
}

qint64 nowMs(const PinClock& clock) {
    return (clock ? clock() : QDateTime::currentDateTimeUtc()).toMSecsSinceEpoch();
}

// The tries of an account, their deadline bounded by the wait their failures impose: a clock set
// back must not make the wait longer, and the bound is stored so that the wait still ends.
QCoro::Task<Tries> readTries(QString key, qint64 now) {
    SecureStore& store = platform::secureStore();
    Tries tries = parseTries(co_await store.read(key));
    if (tries.failures < AppLock::kFailuresBeforeWait) {
        // Below five failures no wait applies, so whatever deadline was stored is ignored.
        tries.nextTryMs = 0;
    } else if (tries.nextTryMs - now > millisecondsOf(AppLock::waitAfter(tries.failures))) {
        // With 6 failures the wait is 60 s: if the clock is set back an hour, the deadline seems
        // over 3,600 s away and is pulled in to 60 s from now.
        tries.nextTryMs = now + millisecondsOf(AppLock::waitAfter(tries.failures));
        co_await store.write(key, formatTries(tries));
    }
    co_return tries;
}

// The hash and the check run on a worker thread: tens of milliseconds and of MiB each.
QCoro::Task<bool> matchesAway(QString stored, QString pin) {
    // The lambda owns its strings, so the worker never reaches into the coroutine's frame.
    QFuture<bool> checking = QtConcurrent::run([stored = std::move(stored), pin = std::move(pin)] {
        return AppLock::matches(stored, pin);
    });
    co_return co_await checking;
}

QCoro::Task<QString> hashAway(QString pin) {
    QFuture<QString> hashing = QtConcurrent::run([pin = std::move(pin)]() -> QString {
        // A failure crosses from the worker as an empty string, which a real hash never is, and
        // becomes a PlatformError again after the await.
        try {
            return AppLock::hashPin(pin);
        } catch (const std::exception&) {
            return {};
        }
    });
    const QString hash = co_await hashing;
    if (hash.isEmpty())
        throw PlatformError(
            QStringLiteral("Le code PIN n’a pas pu être protégé (mémoire insuffisante)."));
    co_return hash;
}

// The accounts whose PIN is being checked, on the UI thread: a second check of the same account
// meanwhile is not made, so that no try goes uncounted.
QSet<QString>& accountsBeingChecked() {
    static QSet<QString> accounts;
    return accounts;
}

// A claim on one account's key for as long as the object lives. As a local of a coroutine it spans
// every co_await and is given up on any return or exception.
class CheckTurn {
public:
    explicit CheckTurn(QString key) : key_(std::move(key)) {
        QSet<QString>& accounts = accountsBeingChecked();
        held_ = !accounts.contains(key_);
        if (held_) accounts.insert(key_);
    }
    ~CheckTurn() {
        // A turn that was refused must not remove the claim of the one that holds it.
        if (held_) accountsBeingChecked().remove(key_);
    }
    CheckTurn(const CheckTurn&) = delete;
    CheckTurn& operator=(const CheckTurn&) = delete;
    bool held() const { return held_; }

private:
    QString key_;
    bool held_ = false;
};

}  // namespace

// Compares with ASCII '0' to '9' because QChar::isDigit would also accept the digits of other
// scripts.
bool AppLock::isSixDigits(const QString& text) {
    if (text.size() != 6) return false;
    for (QChar c : text)
        if (c < QLatin1Char('0') || c > QLatin1Char('9')) return false;
    return true;
}

// " Ana " and "ana" both give "YW5h", so spelling variants of a key share one PIN. A blank key
// throws instead of yielding an entry common to all blank keys.
QString AppLock::accountSuffix(const QString& userKey) {
    const QString normalized = userKey.trimmed().toLower();
    if (normalized.isEmpty())
        throw InvalidArgumentError(QStringLiteral("Identifiant utilisateur manquant."));
    return QString::fromLatin1(normalized.toUtf8().toBase64(QByteArray::Base64UrlEncoding));
}

QString AppLock::pinKey(const QString& userKey) { return kPinPrefix + accountSuffix(userKey); }
QString AppLock::attemptsKey(const QString& userKey) {
    return kAttemptsPrefix + accountSuffix(userKey);
}

QString AppLock::waitText(int seconds) {
    return QStringLiteral("Trop d’essais. Réessayez dans %1 s.").arg(seconds);
}
QString AppLock::tooManyFailuresText() {
    return QStringLiteral("Trop d’essais : reconnectez-vous avec votre mot de passe.");
}

// Gives 30, 60, 120, 240 and 480 s for 5 to 9 failures; at 10 the doubled 960 s is cut to 900. The
// loop stops at the cap, so a huge count cannot overflow.
std::chrono::seconds AppLock::waitAfter(int failures) {
    if (failures < kFailuresBeforeWait) return std::chrono::seconds(0);
    std::chrono::seconds wait = kFirstWait;
    for (int n = kFailuresBeforeWait; n < failures && wait < kLongestWait; ++n) wait *= 2;
    return std::min(wait, kLongestWait);
}

// One character is enough to tell the two forms apart, since six digits never start with '$'.
bool AppLock::isHash(const QString& stored) { return stored.startsWith(QLatin1Char('$')); }

// The salt is random, so hashing the same PIN twice gives different strings: compare through
// matches, never with ==.
QString AppLock::hashPin(const QString& pin) {
    initSodium();
    QByteArray secret = pin.toUtf8();
    char hash[crypto_pwhash_STRBYTES];
    const int failed = crypto_pwhash_str_alg(hash, secret.constData(), size_t(secret.size()),
                                             kOpsLimit, kMemLimit, crypto_pwhash_ALG_ARGON2ID13);
    // Wiped before the result is tested, so the bytes are cleared on the throwing path too.
    sodium_memzero(secret.data(), size_t(secret.size()));
    if (failed)
        throw PlatformError(
            QStringLiteral("Le code PIN n’a pas pu être protégé (mémoire insuffisante)."));
    return QString::fromLatin1(hash);
}

bool AppLock::matches(const QString& stored, const QString& pin) {
    if (stored.isEmpty() || !isSixDigits(pin)) return false;
    if (!isHash(stored)) return stored == pin;  // kept in clear by an earlier version
    initSodium();
    const QByteArray hash = stored.toLatin1();
    QByteArray secret = pin.toUtf8();
    const bool right =
        crypto_pwhash_str_verify(hash.constData(), secret.constData(), size_t(secret.size())) == 0;
    sodium_memzero(secret.data(), size_t(secret.size()));
    return right;
}

QCoro::Task<bool> AppLock::hasPin(QString userKey) {
    const QString key = pinKey(userKey);
    const std::optional<QString> value = co_await platform::secureStore().read(key);
    co_return value && !value->isEmpty();
}

QCoro::Task<> AppLock::setPin(QString userKey, QString pin) {
    if (!isSixDigits(pin))
        throw InvalidArgumentError(
            QStringLiteral("Le code PIN doit contenir exactement 6 chiffres."));
    const QString key = pinKey(userKey);
    const QString triesKey = attemptsKey(userKey);
    // Hashing comes before any change to the store: if it fails, the former PIN and its tries stay
    // as they were.
    const QString hash = co_await hashAway(pin);
    SecureStore& store = platform::secureStore();
    co_await store.remove(triesKey);
    co_await store.write(key, hash);
}

QCoro::Task<PinCheck> AppLock::verifyPin(QString userKey, QString pin, PinClock clock) {
    using Result = PinCheck::Result;
    if (!isSixDigits(pin)) co_return PinCheck{};
    const QString key = pinKey(userKey);
    const QString triesKey = attemptsKey(userKey);
    // Taken before the first co_await; otherwise two checks could read the same count and store
    // the same increment, and one try would go uncounted.
    const CheckTurn turn(key);
    if (!turn.held()) co_return PinCheck{Result::Busy, 0};

    SecureStore& store = platform::secureStore();
    const qint64 now = nowMs(clock);
    const Tries before = co_await readTries(triesKey, now);
    if (before.failures >= kFailuresBeforeSignOut) co_return PinCheck{Result::TooManyFailures, 0};
    if (const int left = secondsLeft(before.nextTryMs, now); left > 0)
        co_return PinCheck{Result::Waiting, left};

    const std::optional<QString> stored = co_await store.read(key);
    // Counted before it is checked: closing the program during a check does not spare the try.
    Tries counted{before.failures + 1, 0};
    // After four failures, the fifth try is stored with a deadline 30 s from now, even before its
    // result is known.
    if (counted.failures >= kFailuresBeforeWait)
        counted.nextTryMs = now + millisecondsOf(waitAfter(counted.failures));
    co_await store.write(triesKey, formatTries(counted));

    bool right = false;
    // With no PIN stored the answer is Wrong, and the try stays counted.
    if (stored && !stored->isEmpty()) {
        QCoro::Task<bool> matching = matchesAway(*stored, pin);
        right = co_await matching;
    }
    if (right) {
        co_await store.remove(triesKey);
        const QByteArray storedHash = stored->toLatin1();
        // Only here is the typed PIN known to be right, so this is the moment to replace a clear
        // value or a hash made with other limits.
        if (!isHash(*stored) ||
            crypto_pwhash_str_needs_rehash(storedHash.constData(), kOpsLimit, kMemLimit) != 0) {
            const QString hash = co_await hashAway(pin);
            co_await store.write(key, hash);
        }
        co_return PinCheck{Result::Right, 0};
    }
    // The tenth failure reports that no try is left rather than a wait. The PIN entry itself
    // remains until forget or forgetAccount runs.
    if (counted.failures >= kFailuresBeforeSignOut) co_return PinCheck{Result::TooManyFailures, 0};
    co_return PinCheck{Result::Wrong, secondsLeft(counted.nextTryMs, now)};
}

QCoro::Task<PinTries> AppLock::tries(QString userKey, PinClock clock) {
    const QString triesKey = attemptsKey(userKey);
    const qint64 now = nowMs(clock);
    // Not a pure read: it may write a shortened deadline back.
    const Tries stored = co_await readTries(triesKey, now);
    co_return PinTries{stored.failures, secondsLeft(stored.nextTryMs, now)};
}

QCoro::Task<> AppLock::forget(QString userKey) {
    // Both keys are built before anything is removed, so a blank user key throws with the store
    // untouched.
    const QString key = pinKey(userKey);
    const QString triesKey = attemptsKey(userKey);
    SecureStore& store = platform::secureStore();
    co_await store.remove(key);
    co_await store.remove(triesKey);
}

QCoro::Task<> AppLock::signOutAfterTooManyFailures(ApiClient* api, QString userKey) {
    return forgetAccount(api, std::move(userKey));
}

QCoro::Task<> AppLock::forgetAccount(ApiClient* api, QString userKey) {
    std::exception_ptr failure;
    try {
        co_await api->logout();
    } catch (...) {
        // C++ forbids co_await inside a handler, so the exception is kept and rethrown once the
        // PIN has been removed.
        failure = std::current_exception();
    }
    // The sign-in is forgotten in memory whatever the store said: the PIN goes all the same.
    co_await forget(std::move(userKey));
    if (failure) std::rethrow_exception(failure);
}

QCoro::Task<> AppLock::clearAll() { co_await platform::secureStore().removeAll(); }

}  // namespace mivelo
