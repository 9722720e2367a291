// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
#include <windows.h>

namespace mivelo::host::win32 {

// The desktop window manager's attribute for a dark caption (Windows 10 20H1 and later).
inline constexpr DWORD kUseImmersiveDarkMode = 20;

// Dark caption when the user chose dark applications; unchanged when the choice cannot be read.
void applyTitleBarTheme(HWND window);

// Hides a window from the screen while it stays shown for the system (so it still gets drawn), or
// reveals it again: the window appears with its first frame, never blank.
void setCloaked(HWND window, bool cloaked);

}  // namespace mivelo::host::win32
