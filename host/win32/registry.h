// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
#include <cstdint>
#include <optional>

namespace mivelo::host::win32 {

// Where the system keeps the user's light or dark choice for applications.
inline constexpr const wchar_t* kPersonalizeKey =
    L"Software\\Microsoft\\Windows\\CurrentVersion\\Themes\\Personalize";
inline constexpr const wchar_t* kAppsUseLightTheme = L"AppsUseLightTheme";

// A 32-bit value below the current user's key, or nothing when the key or value is missing or is
// not a 32-bit number.
std::optional<std::uint32_t> readCurrentUserDword(const wchar_t* subKey, const wchar_t* valueName);

// Whether the title bar should be dark: yes for 0, no for any other value, nothing (keep the
// system default) when the value cannot be read.
std::optional<bool> darkTitleBarFor(std::optional<std::uint32_t> appsUseLightTheme);

}  // namespace mivelo::host::win32
