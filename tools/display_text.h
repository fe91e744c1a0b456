// SPDX-License-Identifier: MIT
// File names as text: a name is any bytes, but JSON needs valid UTF-8 and a
// terminal acts on control characters (a name can hold escape sequences).
#pragma once

#include <cstdio>
#include <string>

namespace zeb::tools {

// A JSON string (quotes included) of s. Valid UTF-8 is kept; every byte that
// is not part of a valid UTF-8 sequence becomes the lone surrogate \udcXX, as
// Python's "surrogateescape" decodes it (os.fsencode() gives the bytes back).
std::string json_string(const std::string& s);

// s with its control characters (C0, DEL, C1) and invalid UTF-8 bytes written
// as \xNN, for a terminal to show rather than obey.
std::string escaped_for_terminal(const std::string& s);

// Whether the stream is a terminal: messages to it get escaped names.
bool is_terminal(std::FILE* f);

}  // namespace zeb::tools
