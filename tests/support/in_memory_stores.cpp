// SPDX-License-Identifier: GPL-3.0-or-later
#include "tests/support/in_memory_stores.h"

#include "app/common/errors.h"

#include <QCoroTimer>
#include <QTimer>

namespace mivelo::test {

// Backs the secure store and the preferences with plain maps that a test can fill and read
// directly. Secure store calls first go through one shared step that logs the operation, waits
// delayMs on the event loop, then throws if told to fail. The map is touched after that, so a
// failed call is logged yet changes nothing. Preferences are synchronous and skip that step.
QCoro::Task<> InMemorySecureStore::begin(QString operation) {
    operations.append(operation);
    if (delayMs > 0) {
        QTimer timer;
        timer.setSingleShot(true);
        timer.start(delayMs);
        co_await timer;
    }
    // Tested after the wait, so setting failing while an operation is still delayed makes that
    // operation fail too.
    if (failing) throw PlatformError(QStringLiteral("Stockage chiffré indisponible (test)."));
}

QCoro::Task<std::optional<QString>> InMemorySecureStore::read(QString key) {
    co_await begin(QStringLiteral("read:") + key);
    auto it = values.constFind(key);
    if (it == values.constEnd()) co_return std::nullopt;
    co_return *it;
}

QCoro::Task<> InMemorySecureStore::write(QString key, QString value) {
    co_await begin(QStringLiteral("write:") + key);
    values.insert(key, value);
    co_return;
}

QCoro::Task<> InMemorySecureStore::remove(QString key) {
    co_await begin(QStringLiteral("remove:") + key);
    values.remove(key);
    co_return;
}

QCoro::Task<> InMemorySecureStore::removeAll() {
    co_await begin(QStringLiteral("removeAll"));
    values.clear();
    co_return;
}

std::optional<QString> InMemoryPreferencesStore::getString(const QString& key) const {
    auto it = values.constFind(key);
    if (it == values.constEnd()) return std::nullopt;
    return *it;
}

void InMemoryPreferencesStore::setString(const QString& key, const QString& value) {
    values.insert(key, value);
}
void InMemoryPreferencesStore::remove(const QString& key) { values.remove(key); }

}  // namespace mivelo::test
