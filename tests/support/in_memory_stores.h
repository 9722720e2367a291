// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
#include "app/platform/preferences_store.h"
#include "app/platform/secure_store.h"

#include <QMap>
#include <QStringList>

namespace mivelo::test {

// Secure store in memory. Counts its operations so tests can check that nothing touched it,
// and can be told to fail.
class InMemorySecureStore : public SecureStore {
public:
    QCoro::Task<std::optional<QString>> read(QString key) override;
    QCoro::Task<> write(QString key, QString value) override;
    QCoro::Task<> remove(QString key) override;
    QCoro::Task<> removeAll() override;

    QMap<QString, QString> values;
    QStringList operations;  // "read:<key>", "write:<key>", "remove:<key>", "removeAll"
    bool failing = false;    // every operation throws PlatformError while set
    int delayMs = 0;         // each operation waits this long on the event loop first

private:
    QCoro::Task<> begin(QString operation);
};

class InMemoryPreferencesStore : public PreferencesStore {
public:
    std::optional<QString> getString(const QString& key) const override;
    void setString(const QString& key, const QString& value) override;
    void remove(const QString& key) override;

    QMap<QString, QString> values;
};

}  // namespace mivelo::test
