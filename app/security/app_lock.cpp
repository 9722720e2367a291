/*
 * Maps a user key to one entry of the encrypted store and writes, reads or compares a six-digit
 * PIN there. Spellings that differ only in case or outer spaces reach the same entry, and a blank
 * key throws before the store is touched.
 */
#include "app/security/app_lock.h"

#include "app/api/errors.h"
#include "app/platform/platform_services.h"

namespace mivelo {

bool AppLock::isSixDigits(const QString& text) {
    if (text.size() != 6) return false;
    // Compares with ASCII 0 to 9 because QChar::isDigit() would also accept digits of other
    // scripts.
    for (QChar c : text)
        if (c < QLatin1Char('0') || c > QLatin1Char('9')) return false;
    return true;
}

QString AppLock::accountSuffix(const QString& userKey) {
    const QString normalized = userKey.trimmed().toLower();
    if (normalized.isEmpty()) throw InvalidArgumentError(QStringLiteral("Identifiant utilisateur manquant."));
    return QString::fromLatin1(normalized.toUtf8().toBase64(QByteArray::Base64UrlEncoding));
}

QString AppLock::pinKey(const QString& userKey) { return QStringLiteral("mivelo_pin_") + accountSuffix(userKey); }

QCoro::Task<bool> AppLock::hasPin(QString userKey) {
    const QString key = pinKey(userKey);
    const std::optional<QString> value = co_await platform::secureStore().read(key);
    // An empty stored value counts as no PIN, as it does in verifyPin().
    co_return value && !value->isEmpty();
}

QCoro::Task<> AppLock::setPin(QString userKey, QString pin) {
    if (!isSixDigits(pin))
        throw InvalidArgumentError(QStringLiteral("Le code PIN doit contenir exactement 6 chiffres."));
    const QString key = pinKey(userKey);
    co_await platform::secureStore().write(key, pin);
}

QCoro::Task<bool> AppLock::verifyPin(QString userKey, QString pin) {
    // A malformed PIN is answered without reading the store, and before a blank user key could
    // throw.
    if (!isSixDigits(pin)) co_return false;
    const QString key = pinKey(userKey);
    const std::optional<QString> stored = co_await platform::secureStore().read(key);
    co_return stored && !stored->isEmpty() && *stored == pin;
}

QCoro::Task<> AppLock::clearAll() { co_await platform::secureStore().removeAll(); }

}  // namespace mivelo
