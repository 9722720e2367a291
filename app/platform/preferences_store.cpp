// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/platform/preferences_store.h"

#include "app/common/errors.h"

#include <QSettings>

namespace mivelo {

namespace {

class SettingsPreferencesStore : public PreferencesStore {
public:
    SettingsPreferencesStore()
        : settings_(QSettings::NativeFormat, QSettings::UserScope, QStringLiteral("Mivelo"),
                    QStringLiteral("Mivelo")) {}
    explicit SettingsPreferencesStore(const QString& iniFilePath)
        : settings_(iniFilePath, QSettings::IniFormat) {}

    std::optional<QString> getString(const QString& key) const override {
        const QVariant value = settings_.value(key);
        if (!value.isValid()) return std::nullopt;
        return value.toString();
    }

    void setString(const QString& key, const QString& value) override {
        settings_.setValue(key, value);
        commit();
    }

    void remove(const QString& key) override {
        settings_.remove(key);
        commit();
    }

private:
    // Written at once rather than at some later point: the preferences pair with the encrypted
    // store (the signed-in user beside the token), and a crash must not leave one without the other.
    void commit() {
        settings_.sync();
        if (settings_.status() == QSettings::AccessError) {
            qWarning("preferences: cannot write %s", qPrintable(settings_.fileName()));
            throw PlatformError(
                QStringLiteral("Impossible d’enregistrer les préférences de Mivelo."));
        }
    }

    mutable QSettings settings_;
};

}  // namespace

std::unique_ptr<PreferencesStore> makeSettingsPreferencesStore() {
    return std::make_unique<SettingsPreferencesStore>();
}

std::unique_ptr<PreferencesStore> makeSettingsPreferencesStore(const QString& iniFilePath) {
    return std::make_unique<SettingsPreferencesStore>(iniFilePath);
}

}  // namespace mivelo
