// SPDX-License-Identifier: MIT
#include "display_text.h"

#include "terminal_io.h"

namespace zeb::tools {

namespace {

// Length of the valid UTF-8 sequence at s[i] (1 to 4), or 0 when the byte
// starts none: no overlong forms, no surrogates, nothing above U+10FFFF.
size_t utf8_length(const std::string& s, size_t i) {
    // Bytes are compared as unsigned: where plain char is signed, a byte from 0x80 up would be
    // negative and fail the range tests below.
    const auto b = [&](size_t k) { return static_cast<unsigned char>(s[k]); };
    const unsigned c = b(i);
    if (c < 0x80) return 1;
    size_t n;
    unsigned lo = 0x80, hi = 0xBF;  // the range of the second byte
    if (c >= 0xC2 && c <= 0xDF) {
        n = 2;
    } else if (c >= 0xE0 && c <= 0xEF) {
        n = 3;
        // Example: E0 A0 80 is U+0800, the first code point that needs three bytes, so E0 9F is
        // refused; ED 9F BF is U+D7FF, the last before the surrogates.
        if (c == 0xE0) lo = 0xA0;
        if (c == 0xED) hi = 0x9F;
    } else if (c >= 0xF0 && c <= 0xF4) {
        n = 4;
        if (c == 0xF0) lo = 0x90;
        if (c == 0xF4) hi = 0x8F;
    } else {
        return 0;
    }
    // The size test must come first: it keeps b(i + 1) and the loop below inside s, and a sequence
    // cut off by the end of the string counts as invalid.
    if (i + n > s.size() || b(i + 1) < lo || b(i + 1) > hi) return 0;
    for (size_t k = 2; k < n; ++k) {
        if ((b(i + k) & 0xC0) != 0x80) return 0;
    }
    return n;
}

void hex_escape(std::string& o, const char* prefix, unsigned v) {
    static const char digits[] = "0123456789abcdef";
    o += prefix;
    o += digits[(v >> 4) & 15];
    o += digits[v & 15];
}

}  // namespace

std::string json_string(const std::string& s) {
    std::string o = "\"";
    for (size_t i = 0; i < s.size();) {
        const auto c = static_cast<unsigned char>(s[i]);
        const size_t n = utf8_length(s, i);
        if (n == 0) {
            hex_escape(o, "\\udc", c);
            ++i;
        } else if (c == '"' || c == '\\') {
            o += '\\';
            o += static_cast<char>(c);
            ++i;
        } else if (c < 0x20) {
            hex_escape(o, "\\u00", c);
            ++i;
        } else {
            o.append(s, i, n);
            i += n;
        }
    }
    return o + "\"";
}

// For display only: a backslash in the name is kept as it is, so the result can't be turned back
// into the name.
std::string escaped_for_terminal(const std::string& s) {
    std::string o;
    for (size_t i = 0; i < s.size();) {
        const auto c = static_cast<unsigned char>(s[i]);
        const size_t n = utf8_length(s, i);
        // U+0080..U+009F are C1 controls (0xC2 0x80..0x9F in UTF-8).
        const bool c1 = n == 2 && c == 0xC2 && static_cast<unsigned char>(s[i + 1]) < 0xA0;
        if (n == 0 || c < 0x20 || c == 0x7F) {
            hex_escape(o, "\\x", c);
            ++i;
        } else if (c1) {
            hex_escape(o, "\\x", c);
            // Both bytes are written, so U+009B shows as \xc2\x9b.
            hex_escape(o, "\\x", static_cast<unsigned char>(s[i + 1]));
            i += 2;
        } else {
            o.append(s, i, n);
            i += n;
        }
    }
    return o;
}

bool is_terminal(std::FILE* f) { return isatty(fileno(f)) != 0; }

}  // namespace zeb::tools
