// SPDX-License-Identifier: MIT
// The parts of a path name the program reads: where the last component
// starts, and its extension. '/' and '\' both separate (Windows names).
#pragma once

#include <cstddef>
#include <string>

namespace zeb::tools {

// Index of the last component's first character.
inline size_t base_name_at(const std::string& path) {
    const size_t slash = path.find_last_of("/\\");
    return slash == std::string::npos ? 0 : slash + 1;
}

// The last component's extension from its last dot, in lower case (".wav"),
// or "" when it has none.
inline std::string extension_of(const std::string& path) {
    const size_t dot = path.find_last_of('.');
    if (dot == std::string::npos || dot <= base_name_at(path)) return {};
    std::string e = path.substr(dot);
    for (char& c : e) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    return e;
}

}  // namespace zeb::tools
