// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/platform/platform_services.h"

#include "app/platform/file_secure_store.h"

namespace mivelo::platform {

namespace {
// Used from the user-interface thread only.
std::unique_ptr<PreferencesStore>& preferencesSlot() {
    // The slot starts empty and is returned by reference, so the getter and the setter below work
    // on the same pointer.
    static std::unique_ptr<PreferencesStore> store;
    return store;
}
std::unique_ptr<SecureStore>& secureStoreSlot() {
    static std::unique_ptr<SecureStore> store;
    return store;
}
}  // namespace

PreferencesStore& preferences() {
    auto& slot = preferencesSlot();
    // An empty slot is filled here, also after setPreferences(nullptr), which brings the default
    // back on the next call.
    if (!slot) slot = makeSettingsPreferencesStore();
    return *slot;
}

SecureStore& secureStore() {
    auto& slot = secureStoreSlot();
    if (!slot) slot = makeDefaultSecureStore(defaultSecureStoreFolder());
    return *slot;
}

void setPreferences(std::unique_ptr<PreferencesStore> store) {
    // Destroys the previous store, so references obtained earlier from preferences() dangle.
    preferencesSlot() = std::move(store);
}
void setSecureStore(std::unique_ptr<SecureStore> store) { secureStoreSlot() = std::move(store); }

}  // namespace mivelo::platform
