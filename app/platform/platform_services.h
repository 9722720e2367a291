// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
#include "app/platform/preferences_store.h"
#include "app/platform/secure_store.h"
#include <memory>

namespace mivelo::platform {

// The process-wide stores. The application installs the real ones at start; tests install
// in-memory ones. Until something is installed, the defaults of this platform are created on
// first use.
PreferencesStore& preferences();
SecureStore& secureStore();
void setPreferences(std::unique_ptr<PreferencesStore> store);
void setSecureStore(std::unique_ptr<SecureStore> store);

}  // namespace mivelo::platform
