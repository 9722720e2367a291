// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
#include <QCoroTask>
#include <QDateTime>
#include <QString>
#include <chrono>
#include <functional>

namespace mivelo {

class ApiClient;

// The wall clock the PIN tries are timed by; tests give a fake one.
using PinClock = std::function<QDateTime()>;

// The answer to one PIN typed.
struct PinCheck {
    enum class Result {
        Right,
        Wrong,
        Waiting,          // a wait is running: the PIN was not checked
        TooManyFailures,  // no try left: only the password brings the person back
        Busy,             // another check of this account's PIN is running: this one was not made
    };
    Result result = Result::Wrong;
    int waitSeconds = 0;  // Wrong, Waiting: how long before the next try is taken (0: at once)
};

// Where an account's tries stand before one is made.
struct PinTries {
    int failures = 0;     // wrong PINs in a row
    int waitSeconds = 0;  // before the next try is taken
};

// The six-digit PIN of each account that has signed in on this computer, kept in the encrypted
// store (platform::secureStore()) as an argon2id hash, never as itself. Entries per account, the
// suffix being the URL-safe Base64 of the trimmed, lower-cased user key:
//   "mivelo_pin_" + suffix          the PIN's hash ("$argon2id$…"; six digits in clear from older
//                                   versions, replaced by a hash at their first right check)
//   "mivelo_pinattempts_" + suffix  "<wrong PINs in a row>;<next try allowed, ms since the epoch>"
// The second prefix is not an extension of the first, so no account's entries meet another's.
//
// The hash is the defence against someone who reads the store (the store's key may lie beside it);
// the tries are the defence against someone at the screen: after 5 wrong PINs in a row each try
// waits, 30 s then twice as long after each further failure up to 15 minutes; after 10 the PIN is
// of no more use and the person signs in again with the password. Hashing takes tens of
// milliseconds and tens of MiB: it runs on a worker thread, never on the caller's.
class AppLock {
public:
    static constexpr int kFailuresBeforeWait = 5;
    static constexpr int kFailuresBeforeSignOut = 10;
    static constexpr std::chrono::seconds kFirstWait{30};
    static constexpr std::chrono::seconds kLongestWait{15 * 60};

    static QCoro::Task<bool> hasPin(QString userKey);
    // Stores the PIN's hash and starts the tries afresh.
    static QCoro::Task<> setPin(QString userKey, QString pin);
    // Checks a typed PIN, counting it, unless a wait is running or no try is left. A malformed
    // PIN is Wrong without reading or counting anything.
    static QCoro::Task<PinCheck> verifyPin(QString userKey, QString pin, PinClock clock = {});
    static QCoro::Task<PinTries> tries(QString userKey, PinClock clock = {});
    // Every trace of the account's PIN: its hash and its tries.
    static QCoro::Task<> forget(QString userKey);
    // Forgets the sign-in, then the account's PIN, in that order (a stored sign-in left without
    // its PIN would lead to PIN creation, which asks for no password). Throws the first failure
    // of the store once both were attempted. After the last try, and once the account is closed.
    static QCoro::Task<> forgetAccount(ApiClient* api, QString userKey);
    static QCoro::Task<> signOutAfterTooManyFailures(ApiClient* api, QString userKey);
    // Erases every entry of the encrypted store: every account's PIN and the stored token.
    static QCoro::Task<> clearAll();

    // The wait that `failures` wrong PINs in a row impose before the next try.
    static std::chrono::seconds waitAfter(int failures);

    // Blocking, for worker threads (and tests): the argon2id hash of a PIN, and whether a stored
    // value (hash, or six digits in clear from older versions) is that of `pin`.
    static QString hashPin(const QString& pin);
    static bool matches(const QString& stored, const QString& pin);
    static bool isHash(const QString& stored);

    static QString pinKey(const QString& userKey);
    static QString attemptsKey(const QString& userKey);
    static QString accountSuffix(const QString& userKey);
    static bool isSixDigits(const QString& text);
    // "Trop d’essais. Réessayez dans N s."
    static QString waitText(int seconds);
    // "Trop d’essais : reconnectez-vous avec votre mot de passe."
    static QString tooManyFailuresText();
};

}  // namespace mivelo
