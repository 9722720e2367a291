// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
#include <string>
#include <vector>

namespace mivelo::host::win32 {

// Longest argument converted: longer texts are cut at this many UTF-16 units.
inline constexpr int kMaxArgumentUnits = 32767;

// UTF-16 to UTF-8 with invalid sequences (lone surrogates) refused: they give an empty text, as
// does a null pointer. Reads up to the terminating zero, at most kMaxArgumentUnits units.
std::string toUtf8(const wchar_t* text);

// The arguments of a command line, split by the system's rules, without the program path, each in
// UTF-8. A command line that cannot be split gives no arguments.
std::vector<std::string> commandLineArguments(const wchar_t* commandLine);

}  // namespace mivelo::host::win32
