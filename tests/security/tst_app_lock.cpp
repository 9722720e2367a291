// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/common/errors.h"
#include "app/platform/platform_services.h"
#include "app/security/app_lock.h"
#include "tests/support/in_memory_stores.h"
#include "tests/support/task_runner.h"

#include <QRegularExpression>
#include <QTest>

using namespace mivelo;
using namespace mivelo::test;

namespace {
const QString kUser = QStringLiteral("lea@exemple.fr");
const QString kPin = QStringLiteral("246810");
const QString kWrong = QStringLiteral("111111");
using Result = PinCheck::Result;
}  // namespace

class TestAppLock : public QObject {
    Q_OBJECT
    InMemorySecureStore* store = nullptr;
    QDateTime now;
    PinClock clock = [this] { return now; };

    PinCheck check(const QString& pin) {
        auto outcome = run(AppLock::verifyPin(kUser, pin, clock));
        if (!outcome.ok()) qFatal("verifyPin failed: %s", qPrintable(outcome.failureText()));
        return *outcome.value;
    }
    PinTries tries() { return *run(AppLock::tries(kUser, clock)).value; }
    // Whether the stored PIN was read, that is whether a PIN typed was checked at all.
    bool pinRead() const { return store->operations.contains("read:" + AppLock::pinKey(kUser)); }

private slots:
    void init() {
        auto owned = std::make_unique<InMemorySecureStore>();
        store = owned.get();
        platform::setSecureStore(std::move(owned));
        now = QDateTime(QDate(2025, 12, 15), QTime(8, 30), Qt::UTC);
    }

    void keyDerivation_data() {
        QTest::addColumn<QString>("userKey");
        QTest::addColumn<QString>("expectedKey");
        QTest::newRow("plain") << "a@b.fr"
                               << "mivelo_pin_YUBiLmZy";
        QTest::newRow("case and spaces") << "  A@B.FR \t"
                                         << "mivelo_pin_YUBiLmZy";
        // "é" is two UTF-8 bytes; the URL-safe alphabet and the "=" padding are kept.
        QTest::newRow("accented") << "Élise@exemple.fr"
                                  << "mivelo_pin_w6lsaXNlQGV4ZW1wbGUuZnI=";
        QTest::newRow("padding two") << "ab"
                                     << "mivelo_pin_YWI=";
        QTest::newRow("url-safe alphabet") << "~~~?"
                                           << "mivelo_pin_fn5-Pw==";
    }
    void keyDerivation() {
        QFETCH(QString, userKey);
        QFETCH(QString, expectedKey);
        QCOMPARE(AppLock::pinKey(userKey), expectedKey);
        static const QRegularExpression allowed(QStringLiteral("^mivelo_pin_[A-Za-z0-9_=-]+$"));
        QVERIFY(allowed.match(AppLock::pinKey(userKey)).hasMatch());
    }

    void sameAccountWhateverTheCase() {
        QVERIFY(run(AppLock::setPin(" Marie@Exemple.fr", "123456")).ok());
        QCOMPARE(*run(AppLock::hasPin("marie@exemple.fr ")).value, true);
        QCOMPARE(run(AppLock::verifyPin("MARIE@EXEMPLE.FR", "123456")).value->result,
                 Result::Right);
        QCOMPARE(run(AppLock::verifyPin("marie@exemple.fr", "654321")).value->result,
                 Result::Wrong);
        QCOMPARE(*run(AppLock::hasPin("autre@exemple.fr")).value, false);
        QVERIFY(
            AppLock::matches(store->values.value(AppLock::pinKey("marie@exemple.fr")), "123456"));
        // Its tries are filed under the same account, beside the PIN.
        QVERIFY(store->values.contains(AppLock::attemptsKey(" MARIE@exemple.fr")));
    }

    // What lies in the store can be read by anyone who has the user's files: never the PIN.
    void theStoreHoldsAHashNeverThePin() {
        QVERIFY(run(AppLock::setPin(kUser, kPin)).ok());
        const QString stored = store->values.value(AppLock::pinKey(kUser));
        QVERIFY2(stored.startsWith("$argon2id$"), qPrintable(stored));
        QVERIFY(AppLock::isHash(stored));
        QVERIFY(!stored.contains(kPin));
        QVERIFY(AppLock::matches(stored, kPin));
        QVERIFY(!AppLock::matches(stored, "246811"));
        // Salted: the same PIN stored again reads differently, and still matches.
        QVERIFY(run(AppLock::setPin(kUser, kPin)).ok());
        const QString again = store->values.value(AppLock::pinKey(kUser));
        QVERIFY(again != stored);
        QCOMPARE(check(kPin).result, Result::Right);
        QCOMPARE(check(kWrong).result, Result::Wrong);
        for (const QString& value : std::as_const(store->values))
            QVERIFY2(!value.contains(kPin), qPrintable(value));
    }

    // A PIN kept in clear by an earlier version opens as before, once, and is kept as a hash from then on.
    void aPinInClearIsHashedAtItsFirstRightCheck() {
        store->values[AppLock::pinKey(kUser)] = kPin;
        QVERIFY(!AppLock::isHash(kPin));
        QCOMPARE(check(kWrong).result, Result::Wrong);
        QCOMPARE(store->values.value(AppLock::pinKey(kUser)),
                 kPin);  // nothing to hash from a wrong PIN
        QCOMPARE(check(kPin).result, Result::Right);
        const QString stored = store->values.value(AppLock::pinKey(kUser));
        QVERIFY2(stored.startsWith("$argon2id$"), qPrintable(stored));
        QCOMPARE(check(kPin).result, Result::Right);
        QCOMPARE(check(kWrong).result, Result::Wrong);
        QCOMPARE(tries().failures, 1);
    }

    void waitSchedule_data() {
        QTest::addColumn<int>("failures");
        QTest::addColumn<int>("seconds");
        for (int n = 0; n < 5; ++n) QTest::addRow("%d failures", n) << n << 0;
        QTest::newRow("5") << 5 << 30;
        QTest::newRow("6") << 6 << 60;
        QTest::newRow("7") << 7 << 120;
        QTest::newRow("9") << 9 << 480;
        QTest::newRow("10, capped") << 10 << 900;
        QTest::newRow("a thousand, capped") << 1000 << 900;
    }
    void waitSchedule() {
        QFETCH(int, failures);
        QFETCH(int, seconds);
        QCOMPARE(AppLock::waitAfter(failures).count(), seconds);
    }

    void fourWrongThenRight() {
        QVERIFY(run(AppLock::setPin(kUser, kPin)).ok());
        for (int i = 1; i <= 4; ++i) {
            const PinCheck wrong = check(kWrong);
            QCOMPARE(wrong.result, Result::Wrong);
            QCOMPARE(wrong.waitSeconds, 0);
            QCOMPARE(tries().failures, i);
        }
        QCOMPARE(check(kPin).result, Result::Right);
        QCOMPARE(tries().failures, 0);
        QVERIFY(!store->values.contains(AppLock::attemptsKey(kUser)));
        // The count starts afresh: four more wrong PINs still make no wait.
        for (int i = 1; i <= 4; ++i) QCOMPARE(check(kWrong).waitSeconds, 0);
    }

    // From the fifth wrong PIN in a row, each try waits: a try during the wait is refused without
    // the PIN being read, and the wait doubles with each failure until no try is left.
    void waitsAfterFiveWrong() {
        QVERIFY(run(AppLock::setPin(kUser, kPin)).ok());
        for (int i = 0; i < 4; ++i) check(kWrong);
        PinCheck fifth = check(kWrong);
        QCOMPARE(fifth.result, Result::Wrong);
        QCOMPARE(fifth.waitSeconds, 30);

        int wait = 30;
        for (int failures = 5; failures < AppLock::kFailuresBeforeSignOut; ++failures) {
            // One second short of the end: refused, even with the right PIN, and nothing read or counted.
            now = now.addSecs(wait - 1);
            store->operations.clear();
            const PinCheck early = check(kPin);
            QCOMPARE(early.result, Result::Waiting);
            QCOMPARE(early.waitSeconds, 1);
            QVERIFY(!pinRead());
            QVERIFY(store->operations.filter("write:").isEmpty());
            QCOMPARE(tries().failures, failures);

            now = now.addSecs(1);
            QCOMPARE(tries().waitSeconds, 0);
            const PinCheck next = check(kWrong);
            QVERIFY(pinRead());
            if (failures + 1 == AppLock::kFailuresBeforeSignOut) {
                QCOMPARE(next.result, Result::TooManyFailures);
            } else {
                wait *= 2;
                QCOMPARE(next.result, Result::Wrong);
                QCOMPARE(next.waitSeconds, wait);
                QCOMPARE(tries().waitSeconds, wait);
            }
        }
        QCOMPARE(wait, 480);
        QCOMPARE(tries().failures, 10);

        // No try is left: even the right PIN, however late, is not checked.
        now = now.addDays(2);
        store->operations.clear();
        QCOMPARE(check(kPin).result, Result::TooManyFailures);
        QVERIFY(!pinRead());
    }

    void rightPinAfterAWaitStartsAfresh() {
        QVERIFY(run(AppLock::setPin(kUser, kPin)).ok());
        for (int i = 0; i < 6; ++i) {
            check(kWrong);
            now = now.addSecs(60);
        }
        QCOMPARE(tries().failures, 6);
        QCOMPARE(check(kPin).result, Result::Right);
        QCOMPARE(tries().failures, 0);
        QCOMPARE(check(kWrong).waitSeconds, 0);
    }

    // The tries live in the store: a new start of the program finds the wait where it was.
    void theWaitOutlivesARestart() {
        QVERIFY(run(AppLock::setPin(kUser, kPin)).ok());
        for (int i = 0; i < 5; ++i) check(kWrong);
        const QMap<QString, QString> kept = store->values;
        auto fresh = std::make_unique<InMemorySecureStore>();
        fresh->values = kept;
        store = fresh.get();
        platform::setSecureStore(std::move(fresh));
        now = now.addSecs(10);
        QCOMPARE(tries().failures, 5);
        QCOMPARE(tries().waitSeconds, 20);
        QCOMPARE(check(kPin).result, Result::Waiting);
        now = now.addSecs(20);
        QCOMPARE(check(kPin).result, Result::Right);
    }

    // A clock set back neither lengthens the wait beyond what the failures impose nor lifts it.
    void aClockSetBack_data() {
        QTest::addColumn<int>("failures");
        QTest::addColumn<qint64>(
            "deadlineAheadSeconds");  // as stored, from the clock's point of view
        QTest::addColumn<int>("waitSeconds");
        QTest::newRow("within the wait") << 5 << qint64(12) << 12;
        QTest::newRow("a day ahead after 5") << 5 << qint64(86400) << 30;
        QTest::newRow("an hour ahead after 9") << 9 << qint64(3600) << 480;
        QTest::newRow("years ahead after 7") << 7 << qint64(400) * 86400 * 365 << 120;
        QTest::newRow("passed") << 6 << qint64(-5) << 0;
        QTest::newRow("no wait below five") << 4 << qint64(3600) << 0;
    }
    void aClockSetBack() {
        QFETCH(int, failures);
        QFETCH(qint64, deadlineAheadSeconds);
        QFETCH(int, waitSeconds);
        QVERIFY(run(AppLock::setPin(kUser, kPin)).ok());
        const qint64 deadline = now.toMSecsSinceEpoch() + deadlineAheadSeconds * 1000;
        store->values[AppLock::attemptsKey(kUser)] =
            QStringLiteral("%1;%2").arg(failures).arg(deadline);
        QCOMPARE(tries().failures, failures);
        QCOMPARE(tries().waitSeconds, waitSeconds);
        // The bound holds from then on: once the bounded wait has run, the PIN is checked.
        now = now.addSecs(waitSeconds);
        QCOMPARE(tries().waitSeconds, 0);
        QCOMPARE(check(kPin).result, Result::Right);
    }

    // A PIN typed twice quickly is checked once: the second check is not made and not counted.
    void oneCheckAtATime() {
        QVERIFY(run(AppLock::setPin(kUser, kPin)).ok());
        store->delayMs = 20;
        QCoro::Task<PinCheck> first = AppLock::verifyPin(kUser, kWrong, clock);
        const PinCheck second = check(kWrong);
        QCOMPARE(second.result, Result::Busy);
        QCOMPARE(run(std::move(first)).value->result, Result::Wrong);
        QCOMPARE(tries().failures, 1);
        // Another account is not held up.
        QVERIFY(run(AppLock::setPin("autre@exemple.fr", kPin)).ok());
        store->delayMs = 20;
        QCoro::Task<PinCheck> mine = AppLock::verifyPin(kUser, kPin, clock);
        QCOMPARE(run(AppLock::verifyPin("autre@exemple.fr", kPin, clock)).value->result,
                 Result::Right);
        QCOMPARE(run(std::move(mine)).value->result, Result::Right);
    }

    void forgetLeavesNothingOfThePin() {
        QVERIFY(run(AppLock::setPin(kUser, kPin)).ok());
        QVERIFY(run(AppLock::setPin("autre@exemple.fr", kPin)).ok());
        for (int i = 0; i < 3; ++i) check(kWrong);
        QVERIFY(run(AppLock::forget(" Lea@Exemple.fr")).ok());
        QVERIFY(!store->values.contains(AppLock::pinKey(kUser)));
        QVERIFY(!store->values.contains(AppLock::attemptsKey(kUser)));
        QCOMPARE(*run(AppLock::hasPin(kUser)).value, false);
        QCOMPARE(*run(AppLock::hasPin("autre@exemple.fr")).value, true);
        // A new PIN starts with every try.
        QVERIFY(run(AppLock::setPin(kUser, "135790")).ok());
        QCOMPARE(tries().failures, 0);
    }

    void malformedPinsNeverTouchTheStore_data() {
        QTest::addColumn<QString>("pin");
        QTest::newRow("five digits") << "12345";
        QTest::newRow("seven digits") << "1234567";
        QTest::newRow("letter") << "12a456";
        QTest::newRow("inner space") << "123 45";
        QTest::newRow("surrounding space") << " 123456";
        QTest::newRow("arabic-indic digits") << QString::fromUtf8("١٢٣٤٥٦");
        QTest::newRow("fullwidth digits") << QString::fromUtf8("１２３４５６");
        QTest::newRow("empty") << "";
    }
    void malformedPinsNeverTouchTheStore() {
        QFETCH(QString, pin);
        auto verified = run(AppLock::verifyPin("u@x.fr", pin));
        QVERIFY(verified.ok());
        QCOMPARE(verified.value->result, Result::Wrong);
        // The form is tested before the user key, so even an empty key gives false.
        QCOMPARE(run(AppLock::verifyPin("", pin)).value->result, Result::Wrong);

        auto set = run(AppLock::setPin("u@x.fr", pin));
        QVERIFY(set.failedWith<InvalidArgumentError>());
        QCOMPARE(set.failureText(), QString("Le code PIN doit contenir exactement 6 chiffres."));
        QVERIFY(store->operations.isEmpty());
    }

    void emptyUserKeyIsRefused() {
        const QString expected = "Identifiant utilisateur manquant.";
        // pinKey() is a plain function and throws directly. The coroutines below carry the same
        // error in their result.
        QVERIFY_THROWS_EXCEPTION(InvalidArgumentError, AppLock::pinKey("   "));
        auto has = run(AppLock::hasPin("  "));
        QVERIFY(has.failedWith<InvalidArgumentError>());
        QCOMPARE(has.failureText(), expected);
        QCOMPARE(run(AppLock::setPin("", "123456")).failureText(), expected);
        // The PIN must be well formed here, or the answer would be false before the key is looked
        // at.
        QCOMPARE(run(AppLock::verifyPin("", "123456")).failureText(), expected);
        QVERIFY(store->operations.isEmpty());
    }

    void emptyEntryCountsAsNoPin() {
        store->values[AppLock::pinKey("u@x.fr")] = "";
        QCOMPARE(*run(AppLock::hasPin("u@x.fr")).value, false);
        QCOMPARE(run(AppLock::verifyPin("u@x.fr", "000000")).value->result, Result::Wrong);
    }

    void clearAllErasesEveryAccountAndTheToken() {
        run(AppLock::setPin("a@x.fr", "111111"));
        run(AppLock::setPin("b@x.fr", "222222"));
        // The sign-in token shares this store with the PINs, so clearing everything signs the user
        // out as well.
        store->values["api_token"] = "tok";
        QVERIFY(run(AppLock::clearAll()).ok());
        QCOMPARE(*run(AppLock::hasPin("a@x.fr")).value, false);
        QCOMPARE(*run(AppLock::hasPin("b@x.fr")).value, false);
        QVERIFY(store->values.isEmpty());
    }

    void storeFailuresReachTheCaller() {
        store->failing = true;
        QVERIFY(run(AppLock::hasPin("u@x.fr")).failedWith<PlatformError>());
        QVERIFY(run(AppLock::setPin("u@x.fr", "123456")).failedWith<PlatformError>());
        QVERIFY(run(AppLock::verifyPin("u@x.fr", "123456")).failedWith<PlatformError>());
        QVERIFY(run(AppLock::tries("u@x.fr")).failedWith<PlatformError>());
        QVERIFY(run(AppLock::clearAll()).failedWith<PlatformError>());
    }
};

QTEST_GUILESS_MAIN(TestAppLock)
#include "tst_app_lock.moc"
