// SPDX-License-Identifier: GPL-3.0-or-later
#include "host/win32/command_line.h"

#include <windows.h>
#include <shellapi.h>

namespace mivelo::host::win32 {

// Splits a Windows command line and converts each piece to UTF-8, measuring first and then filling
// a string of exactly that size.
std::string toUtf8(const wchar_t* text) {
    if (!text) return {};
    int units = 0;
    while (units < kMaxArgumentUnits && text[units] != L'\0') ++units;
    if (units == 0) return {};
    // With an explicit length the count leaves out a terminating zero: "é" is one unit and gives 2
    // bytes.
    const int bytes = WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, text, units, nullptr, 0,
                                          nullptr, nullptr);
    if (bytes <= 0) return {};
    std::string out(static_cast<size_t>(bytes), '\0');
    if (WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, text, units, out.data(), bytes, nullptr,
                            nullptr) != bytes)
        return {};
    return out;
}

std::vector<std::string> commandLineArguments(const wchar_t* commandLine) {
    std::vector<std::string> arguments;
    if (!commandLine) return arguments;
    int count = 0;
    LPWSTR* split = CommandLineToArgvW(commandLine, &count);
    if (!split) return arguments;
    // An argument that toUtf8 refuses stays in the list as an empty string, so later ones keep
    // their positions.
    for (int i = 1; i < count; ++i) arguments.push_back(toUtf8(split[i]));
    // The pointer array and its strings are one allocation, freed once the copies are made.
    LocalFree(split);
    return arguments;
}

}  // namespace mivelo::host::win32
