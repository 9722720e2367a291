/*
 * Checks how PINs are filed, compared and erased per account, by calling the static functions of
 * AppLock over an in-memory store. Each test gets a fresh store, which it can seed, make fail or
 * read back, including a log of operations that shows whether a call reached it at all. Account
 * names are normalised before they become keys, whereas PINs are taken exactly as given.
 */
#include "app/api/errors.h"
#include "app/platform/platform_services.h"
#include "app/security/app_lock.h"
#include "tests/support/in_memory_stores.h"
#include "tests/support/task_runner.h"

#include <QRegularExpression>
#include <QTest>

using namespace mivelo;
using namespace mivelo::test;

class TestAppLock : public QObject {
    Q_OBJECT
    InMemorySecureStore* store = nullptr;

private slots:
    void init() {
        auto owned = std::make_unique<InMemorySecureStore>();
        // Kept before the move, since the platform layer owns the store from the next line on.
        store = owned.get();
        platform::setSecureStore(std::move(owned));
    }

    void keyDerivation_data() {
        QTest::addColumn<QString>("userKey");
        QTest::addColumn<QString>("expectedKey");
        QTest::newRow("plain") << "a@b.fr" << "mivelo_pin_YUBiLmZy";
        // Trimmed and lower-cased before encoding, hence the same key as the row above.
        QTest::newRow("case and spaces") << "  A@B.FR \t" << "mivelo_pin_YUBiLmZy";
        // "é" is two UTF-8 bytes; the URL-safe alphabet and the "=" padding are kept.
        QTest::newRow("accented") << "Élise@exemple.fr" << "mivelo_pin_w6lsaXNlQGV4ZW1wbGUuZnI=";
        QTest::newRow("padding two") << "ab" << "mivelo_pin_YWI=";
        // Standard Base64 would give "fn5+" for the three tildes; the URL-safe form puts "-" in
        // place of "+". The single byte left over brings two padding signs.
        QTest::newRow("url-safe alphabet") << "~~~?" << "mivelo_pin_fn5-Pw==";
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
        QCOMPARE(*run(AppLock::verifyPin("MARIE@EXEMPLE.FR", "123456")).value, true);
        QCOMPARE(*run(AppLock::verifyPin("marie@exemple.fr", "654321")).value, false);
        QCOMPARE(*run(AppLock::hasPin("autre@exemple.fr")).value, false);
        // Three spellings of the address were used, but the PIN sits under one key.
        QCOMPARE(store->values.value(AppLock::pinKey("marie@exemple.fr")), QString("123456"));
    }

    void malformedPinsNeverTouchTheStore_data() {
        QTest::addColumn<QString>("pin");
        QTest::newRow("five digits") << "12345";
        QTest::newRow("seven digits") << "1234567";
        QTest::newRow("letter") << "12a456";
        QTest::newRow("inner space") << "123 45";
        // No trimming here, unlike in the PIN screens, which trim before they call.
        QTest::newRow("surrounding space") << " 123456";
        // Unicode counts these as digits too, so a test such as QChar::isDigit would let them
        // through. Only 0 to 9 are accepted.
        QTest::newRow("arabic-indic digits") << QString::fromUtf8("١٢٣٤٥٦");
        QTest::newRow("fullwidth digits") << QString::fromUtf8("１２３４５６");
        QTest::newRow("empty") << "";
    }
    void malformedPinsNeverTouchTheStore() {
        QFETCH(QString, pin);
        auto verified = run(AppLock::verifyPin("u@x.fr", pin));
        QVERIFY(verified.ok());
        QCOMPARE(*verified.value, false);
        // The form is tested before the user key, so even an empty key gives false.
        QCOMPARE(*run(AppLock::verifyPin("", pin)).value, false);

        auto set = run(AppLock::setPin("u@x.fr", pin));
        // Checking a malformed PIN simply answers false, while storing one is an error.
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
        // An entry that exists but is empty must not lock the account behind a PIN nobody can
        // type.
        store->values[AppLock::pinKey("u@x.fr")] = "";
        QCOMPARE(*run(AppLock::hasPin("u@x.fr")).value, false);
        QCOMPARE(*run(AppLock::verifyPin("u@x.fr", "000000")).value, false);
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
        // The error has to surface: answering false would look like an account without a PIN.
        QVERIFY(run(AppLock::hasPin("u@x.fr")).failedWith<PlatformError>());
        QVERIFY(run(AppLock::setPin("u@x.fr", "123456")).failedWith<PlatformError>());
        QVERIFY(run(AppLock::clearAll()).failedWith<PlatformError>());
    }
};

QTEST_GUILESS_MAIN(TestAppLock)
#include "tst_app_lock.moc"
