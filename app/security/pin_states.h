#pragma once
#include <QCoroTask>
#include <QObject>
#include <QString>
#include <functional>

namespace mivelo {

class ApiClient;

// PIN creation: two fields, the red error line, the saving flag.
class PinSetupState : public QObject {
    Q_OBJECT
public:
    PinSetupState(QString userKey, std::function<void()> onPinCreated, QObject* parent = nullptr);

    QString pin, confirmation;  // the fields' texts

    bool saving() const { return saving_; }
    const QString& error() const { return error_; }  // empty: no error line

    QCoro::Task<> save();

signals:
    void changed();

private:
    QString userKey_;
    std::function<void()> onPinCreated_;
    bool saving_ = false;
    QString error_;
};

// PIN unlock at every start: the greeting from the server, the check, and the way back to sign-in.
class PinLockState : public QObject {
    Q_OBJECT
public:
    PinLockState(ApiClient& api, QString userKey, std::function<void()> onUnlocked,
                 std::function<void()> onChangeAccount, QObject* parent = nullptr);

    QString pin;  // the field's text

    bool checking() const { return checking_; }
    const QString& error() const { return error_; }
    const QString& firstName() const { return firstName_; }
    QString greeting() const;

    QCoro::Task<> loadUserName();
    QCoro::Task<> unlockWithPin();
    void changeAccount();

signals:
    void changed();
    void pinCleared();

private:
    ApiClient* api_;
    QString userKey_;
    std::function<void()> onUnlocked_;
    std::function<void()> onChangeAccount_;
    bool checking_ = false;
    QString error_;
    QString firstName_;
};

}  // namespace mivelo
