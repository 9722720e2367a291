// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
#include <QString>
#include <memory>
#include <optional>

namespace mivelo {

// Persistent text values by key (the user's preferences).
class PreferencesStore {
public:
    virtual ~PreferencesStore() = default;
    virtual std::optional<QString> getString(const QString& key) const = 0;
    virtual void setString(const QString& key, const QString& value) = 0;
    virtual void remove(const QString& key) = 0;
};

// QSettings in the user's configuration folder (the registry on Windows).
std::unique_ptr<PreferencesStore> makeSettingsPreferencesStore();
// The same on an INI file at `iniFilePath` (tests, tools).
std::unique_ptr<PreferencesStore> makeSettingsPreferencesStore(const QString& iniFilePath);

}  // namespace mivelo
