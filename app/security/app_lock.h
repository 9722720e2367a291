#pragma once
#include <QCoroTask>
#include <QString>

namespace mivelo {

// The six-digit PIN of each account that has signed in on this computer, kept in the encrypted
// store (platform::secureStore()) under "mivelo_pin_" + the URL-safe Base64 of the trimmed, lower-cased user key.
class AppLock {
public:
    static QCoro::Task<bool> hasPin(QString userKey);
    static QCoro::Task<> setPin(QString userKey, QString pin);
    static QCoro::Task<bool> verifyPin(QString userKey, QString pin);
    // Erases every entry of the encrypted store: every account's PIN and the stored token.
    static QCoro::Task<> clearAll();

    static QString pinKey(const QString& userKey);
    static QString accountSuffix(const QString& userKey);
    static bool isSixDigits(const QString& text);
};

}  // namespace mivelo
