// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace mivelo::server {

// ASCII white space removed at both ends.
std::string trim(std::string_view s);
// Number of code points of valid UTF-8 text.
std::size_t utf8Length(std::string_view s);
// True when UTF-8 text meant for one line holds a character that has no place there: control
// characters (NUL, tab, line breaks, C1), the line and paragraph separators, and the bidirectional
// embeddings, overrides and isolates that can make a text display other than it reads.
bool hasForbiddenCharacter(std::string_view s);

}  // namespace mivelo::server
