// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/security/pin_states.h"

#include "app/api/api_client.h"
#include "app/security/app_lock.h"

#include <QPointer>
#include <algorithm>

namespace mivelo {

// Holds the logic behind the PIN creation and PIN unlock screens, free of widgets. Each action is
// a coroutine that sets flags and the error text, emits changed() so the page redraws, awaits
// AppLock or the server, then reports again. The owner may destroy the object during an await or
// inside a callback, so a QPointer to itself is tested before members are used again. For the
// unlock screen, a wait is kept as an end time and a length, and a single-shot timer drives the
// countdown.
PinSetupState::PinSetupState(QString userKey, std::function<void()> onPinCreated, QObject* parent)
    : QObject(parent), userKey_(std::move(userKey)), onPinCreated_(std::move(onPinCreated)) {}

// Refusals return before saving_ is set, so the button never turns busy for them. Both texts are
// trimmed before they are compared.
QCoro::Task<> PinSetupState::save() {
    const QString chosen = pin.trimmed();
    const QString confirmed = confirmation.trimmed();
    if (!AppLock::isSixDigits(chosen)) {
        error_ = QStringLiteral("Le code PIN doit contenir 6 chiffres.");
        emit changed();
        co_return;
    }
    if (confirmed != chosen) {
        error_ = QStringLiteral("Les deux codes PIN ne correspondent pas.");
        emit changed();
        co_return;
    }
    QPointer<PinSetupState> self(this);
    saving_ = true;
    error_.clear();
    emit changed();
    bool stored = true;
    try {
        co_await AppLock::setPin(userKey_, chosen);
    } catch (const std::exception&) {
        stored = false;
    }
    if (!self) co_return;
    if (stored) {
        if (onPinCreated_) onPinCreated_();
        // The callback may have destroyed this object, typically by leaving the page, so self is
        // tested a second time.
        if (!self) co_return;
    } else {
        error_ = QStringLiteral("Impossible d’enregistrer le code PIN.");
    }
    saving_ = false;
    emit changed();
}

PinLockState::PinLockState(ApiClient& api, QString userKey, std::function<void()> onUnlocked,
                           std::function<void()> onChangeAccount, PinClock clock, QObject* parent)
    : QObject(parent),
      api_(&api),
      userKey_(std::move(userKey)),
      onUnlocked_(std::move(onUnlocked)),
      onChangeAccount_(std::move(onChangeAccount)),
      clock_(std::move(clock)) {
    // An empty clock means the system time in UTC; a given one drives every time computed here.
    if (!clock_) clock_ = [] { return QDateTime::currentDateTimeUtc(); };
    waitTimer_.setSingleShot(true);
    connect(&waitTimer_, &QTimer::timeout, this, &PinLockState::tick);
}

qint64 PinLockState::nowMs() const { return clock_().toMSecsSinceEpoch(); }

int PinLockState::waitSeconds() const {
    if (waitLengthMs_ == 0) return 0;
    const qint64 left = std::clamp(waitEndMs_ - nowMs(), qint64(0), waitLengthMs_);
    // Rounds up, so the last second still counts: 1500 ms left gives 2, and 1 ms gives 1.
    return int((left + 999) / 1000);
}

QString PinLockState::greeting() const {
    return firstName_.isEmpty() ? QStringLiteral("Bienvenue")
                                : QStringLiteral("Bonjour ") + firstName_;
}

QCoro::Task<> PinLockState::loadUserName() {
    QPointer<PinLockState> self(this);
    QString name;
    try {
        const Json me = co_await api_->get(QStringLiteral("/me"));
        if (auto it = me.find("first_name"); it != me.end() && !it->is_null())
            name = jsonTextForm(*it).trimmed();
    } catch (const std::exception&) {
        co_return;  // the greeting simply stays "Bienvenue"
    }
    if (!self) co_return;
    // A missing or null first_name leaves the name empty, and greeting() then falls back to
    // "Bienvenue".
    firstName_ = name;
    emit changed();
}

QCoro::Task<> PinLockState::loadTries() {
    QPointer<PinLockState> self(this);
    PinTries tries;
    try {
        QCoro::Task<PinTries> reading = AppLock::tries(userKey_, clock_);
        tries = co_await reading;
    } catch (const std::exception&) {
        co_return;  // an unreadable store is reported by the check itself
    }
    // unlockWithPin() may have begun the sign-out while the store was being read.
    if (!self || leaving_) co_return;
    if (tries.failures >= AppLock::kFailuresBeforeSignOut) {
        co_await signOut();
    } else if (tries.waitSeconds > 0 && !checking_) {
        // A check already running reports its own wait, so this older reading must not start one
        // over it.
        startWait(tries.waitSeconds);
    }
}

// Needs seconds above zero, which both callers test: with zero, tick() would return at once and
// changed() would not be emitted.
void PinLockState::startWait(int seconds) {
    waitLengthMs_ = qint64(seconds) * 1000;
    waitEndMs_ = nowMs() + waitLengthMs_;
    error_ = AppLock::waitText(seconds);
    pin.clear();
    emit pinCleared();
    tick();
}

// Once a second while waiting, on the second the count changes: the text follows the clock, and
// the end of the wait gives the field back.
void PinLockState::tick() {
    if (waitLengthMs_ == 0) return;
    const qint64 left = std::clamp(waitEndMs_ - nowMs(), qint64(0), waitLengthMs_);
    if (left == 0) {
        waitLengthMs_ = waitEndMs_ = 0;
        waitTimer_.stop();
        error_.clear();
        emit changed();
        emit waitEnded();
        return;
    }
    error_ = AppLock::waitText(int((left + 999) / 1000));
    // Sleeps until the displayed number changes. With 1500 ms left the text says 2 and the timer
    // runs 1499 % 1000 + 1 = 500 ms; with 1000 left it says 1 and runs 1000 ms.
    waitTimer_.start(int((left - 1) % 1000) + 1);
    emit changed();
}

QCoro::Task<> PinLockState::unlockWithPin() {
    // One check at a time, none during a wait: a typed PIN is never checked twice at once.
    if (checking_ || leaving_ || waiting()) co_return;
    const QString typed = pin.trimmed();
    if (!AppLock::isSixDigits(typed)) {
        error_ = QStringLiteral("Le code PIN doit contenir 6 chiffres.");
        emit changed();
        co_return;
    }
    QPointer<PinLockState> self(this);
    checking_ = true;
    error_.clear();
    emit changed();
    bool failed = false;
    PinCheck check;
    try {
        QCoro::Task<PinCheck> checking = AppLock::verifyPin(userKey_, typed, clock_);
        check = co_await checking;
    } catch (const std::exception&) {
        failed = true;
    }
    if (!self) co_return;
    // Lowered before the result is handled, so the callback and the slots already see the check as
    // finished.
    checking_ = false;
    if (failed) {
        error_ = QStringLiteral("Impossible de vérifier le code PIN.");
    } else {
        switch (check.result) {
            case PinCheck::Result::Right:
                if (onUnlocked_) onUnlocked_();
                if (!self) co_return;
                break;
            case PinCheck::Result::Wrong:
            case PinCheck::Result::Waiting:
                if (check.waitSeconds > 0) {
                    startWait(check.waitSeconds);
                    // startWait() has already emitted changed() through tick().
                    co_return;
                }
                error_ = QStringLiteral("Code PIN incorrect.");
                pin.clear();
                emit pinCleared();
                break;
            case PinCheck::Result::TooManyFailures:
                co_await signOut();
                co_return;
            case PinCheck::Result::Busy:
                // Sets no error and keeps the typed PIN, so the user can simply try again.
                break;
        }
    }
    emit changed();
}

QCoro::Task<> PinLockState::signOut() {
    if (leaving_) co_return;
    QPointer<PinLockState> self(this);
    // Raised before any signal, so the slots see leaving() and a second sign-out or a new check is
    // refused.
    leaving_ = true;
    waitLengthMs_ = waitEndMs_ = 0;
    waitTimer_.stop();
    error_ = AppLock::tooManyFailuresText();
    pin.clear();
    emit pinCleared();
    emit changed();
    emit signingOut(error_);
    try {
        QCoro::Task<> forgetting = AppLock::signOutAfterTooManyFailures(api_, userKey_);
        co_await forgetting;
    } catch (const std::exception&) {
        // The gate's sign-out below forgets the sign-in again and reports a store that refuses.
    }
    if (!self) co_return;
    // Reached even when forgetting the sign-in threw, so the user is still taken off this screen.
    if (onChangeAccount_) onChangeAccount_();
}

void PinLockState::changeAccount() {
    if (onChangeAccount_) onChangeAccount_();
}

}  // namespace mivelo
