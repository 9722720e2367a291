// SPDX-License-Identifier: GPL-3.0-or-later
#include "host/win32/registry.h"

#include <windows.h>

namespace mivelo::host::win32 {

// Reads a number from the user's registry and turns the light-theme value into a dark title bar
// choice, with an empty optional carrying "unknown" through both steps.
std::optional<std::uint32_t> readCurrentUserDword(const wchar_t* subKey, const wchar_t* valueName) {
    DWORD value = 0;
    // Goes in as the buffer's capacity in bytes, so it must be set before the call.
    DWORD size = sizeof(value);
    if (RegGetValueW(HKEY_CURRENT_USER, subKey, valueName, RRF_RT_REG_DWORD, nullptr, &value,
                     &size) != ERROR_SUCCESS)
        return std::nullopt;
    return static_cast<std::uint32_t>(value);
}

std::optional<bool> darkTitleBarFor(std::optional<std::uint32_t> appsUseLightTheme) {
    if (!appsUseLightTheme) return std::nullopt;
    return *appsUseLightTheme == 0;
}

}  // namespace mivelo::host::win32
