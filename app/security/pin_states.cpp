/*
 * Holds the logic behind the PIN creation and PIN unlock pages, free of widgets. Each coroutine
 * validates first, then raises its busy flag, emits changed() and awaits AppLock. After the wait
 * it checks that the object still exists before touching a member. Success goes to a callback
 * supplied by the owner, failure to the error text that the page reads on the next changed().
 */
#include "app/security/pin_states.h"

#include "app/api/api_client.h"
#include "app/security/app_lock.h"

#include <QPointer>

namespace mivelo {

PinSetupState::PinSetupState(QString userKey, std::function<void()> onPinCreated, QObject* parent)
    : QObject(parent), userKey_(std::move(userKey)), onPinCreated_(std::move(onPinCreated)) {}

QCoro::Task<> PinSetupState::save() {
    // Trimming comes before the check, so "12345 " fills all six places of the field but reaches
    // isSixDigits as five characters.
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
    // The page, and this object with it, may be deleted during the wait; the QPointer then turns
    // null.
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
        // The callback may itself remove the page, so the object is checked a second time before
        // saving_ is written.
        if (!self) co_return;
    } else {
        error_ = QStringLiteral("Impossible d’enregistrer le code PIN.");
    }
    saving_ = false;
    emit changed();
}

PinLockState::PinLockState(ApiClient& api, QString userKey, std::function<void()> onUnlocked,
                           std::function<void()> onChangeAccount, QObject* parent)
    : QObject(parent),
      api_(&api),
      userKey_(std::move(userKey)),
      onUnlocked_(std::move(onUnlocked)),
      onChangeAccount_(std::move(onChangeAccount)) {}

QString PinLockState::greeting() const {
    return firstName_.isEmpty() ? QStringLiteral("Bienvenue") : QStringLiteral("Bonjour ") + firstName_;
}

QCoro::Task<> PinLockState::loadUserName() {
    QPointer<PinLockState> self(this);
    QString name;
    try {
        const Json me = co_await api_->get(QStringLiteral("/me"));
        // A missing or null first_name leaves name empty, and greeting() then keeps its neutral
        // form.
        if (auto it = me.find("first_name"); it != me.end() && !it->is_null()) name = jsonTextForm(*it).trimmed();
    } catch (const std::exception&) {
        co_return;  // the greeting simply stays "Bienvenue"
    }
    if (!self) co_return;
    firstName_ = name;
    emit changed();
}

QCoro::Task<> PinLockState::unlockWithPin() {
    // A local copy, because the field stays linked to pin and may change it during the wait.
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
    // Two flags keep a check that could not run apart from a wrong PIN: only the wrong PIN empties
    // the field.
    bool failed = false;
    bool right = false;
    try {
        right = co_await AppLock::verifyPin(userKey_, typed);
    } catch (const std::exception&) {
        failed = true;
    }
    if (!self) co_return;
    if (failed) {
        error_ = QStringLiteral("Impossible de vérifier le code PIN.");
    } else if (right) {
        if (onUnlocked_) onUnlocked_();
        if (!self) co_return;
    } else {
        error_ = QStringLiteral("Code PIN incorrect.");
        pin.clear();
        // Tells the page to empty its field too; clearing pin alone would leave the old characters
        // on screen.
        emit pinCleared();
    }
    checking_ = false;
    emit changed();
}

void PinLockState::changeAccount() {
    if (onChangeAccount_) onChangeAccount_();
}

}  // namespace mivelo
