// SPDX-License-Identifier: GPL-3.0-or-later
#include "host/win32/title_bar.h"

#include "host/win32/registry.h"

#include <dwmapi.h>

namespace mivelo::host::win32 {

// Passes two window settings to the desktop window manager, the dark caption and cloaking, and
// does nothing for a null window.
void applyTitleBarTheme(HWND window) {
    const std::optional<bool> dark =
        darkTitleBarFor(readCurrentUserDword(kPersonalizeKey, kAppsUseLightTheme));
    if (!dark || !window) return;
    // The attribute is read as a four-byte BOOL, so a one-byte C++ bool would not do.
    const BOOL value = *dark ? TRUE : FALSE;
    DwmSetWindowAttribute(window, kUseImmersiveDarkMode, &value, sizeof(value));
}

void setCloaked(HWND window, bool cloaked) {
    if (!window) return;
    const BOOL value = cloaked ? TRUE : FALSE;
    DwmSetWindowAttribute(window, DWMWA_CLOAK, &value, sizeof(value));
}

}  // namespace mivelo::host::win32
