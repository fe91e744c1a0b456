// SPDX-License-Identifier: MIT
#include "host_tags.h"

#include <cstring>

namespace zeb::host {

namespace {

uint32_t le32(const uint8_t* p) {
    return uint32_t{p[0]} | (uint32_t{p[1]} << 8) | (uint32_t{p[2]} << 16) | (uint32_t{p[3]} << 24);
}

// ID3v2 sizes are "syncsafe": 4 bytes of 7 bits each, the top bit clear.
bool syncsafe(const uint8_t* p, uint32_t& v) {
    v = 0;
    for (int i = 0; i < 4; ++i) {
        if (p[i] & 0x80) return false;
        v = (v << 7) | p[i];
    }
    return true;
}

// ID3v2 header or footer at p: magic, version < 0xFF, syncsafe size.
bool id3v2_frame(const uint8_t* p, const char* magic, uint32_t& body, bool& footer) {
    if (std::memcmp(p, magic, 3) != 0 || p[3] == 0xFF || p[4] == 0xFF) return false;
    if (!syncsafe(p + 6, body)) return false;
    footer = (p[5] & 0x10) != 0;
    return true;
}

bool digits(const uint8_t* p, int n, size_t& v) {
    v = 0;
    for (int i = 0; i < n; ++i) {
        if (p[i] < '0' || p[i] > '9') return false;
        v = v * 10 + (p[i] - '0');
    }
    return true;
}

}  // namespace

size_t id3v2_size(const uint8_t* p, size_t n) {
    uint32_t body = 0;
    bool footer = false;
    if (n < 10 || !id3v2_frame(p, "ID3", body, footer)) return 0;
    return 10 + size_t{body} + (footer ? 10 : 0);
}

std::vector<tag_info> find_trailing_tags(const uint8_t* p, size_t n) {
    std::vector<tag_info> tags;
    size_t end = n;
    for (;;) {
        // ID3v1: the last 128 bytes start with "TAG"; Enhanced TAG+ (227 bytes)
        // may precede it.
        if (end >= 128 && std::memcmp(p + end - 128, "TAG", 3) == 0) {
            end -= 128;
            tags.push_back({tag_kind::id3v1, end, 128, 1});
            if (end >= 227 && std::memcmp(p + end - 227, "TAG+", 4) == 0) {
                end -= 227;
                tags.push_back({tag_kind::id3v1_enhanced, end, 227, 1});
            }
            continue;
        }
        // APE: a 32-byte footer "APETAGEX"; its size counts items and footer, and
        // a header of 32 bytes more precedes the items when flag bit 31 says so.
        if (end >= 32 && std::memcmp(p + end - 32, "APETAGEX", 8) == 0) {
            const uint8_t* f = p + end - 32;
            const uint32_t version = le32(f + 8);
            const uint32_t size = le32(f + 12);
            const uint32_t flags = le32(f + 20);
            const size_t total = size_t{size} + ((flags & 0x80000000u) ? 32 : 0);
            if ((flags & 0x20000000u) == 0 && size >= 32 && total <= end) {
                end -= total;
                tags.push_back({tag_kind::ape, end, total, static_cast<int>(version)});
                continue;
            }
        }
        // Lyrics3 v2: "LYRICSBEGIN" ... six-digit size, "LYRICS200".
        if (end >= 15 && std::memcmp(p + end - 9, "LYRICS200", 9) == 0) {
            size_t size = 0;
            if (digits(p + end - 15, 6, size) && size + 15 <= end &&
                std::memcmp(p + end - 15 - size, "LYRICSBEGIN", 11) == 0) {
                end -= size + 15;
                tags.push_back({tag_kind::lyrics3, end, size + 15, 2});
                continue;
            }
        }
        // An appended ID3v2 tag ends with a footer "3DI".
        if (end >= 20) {
            uint32_t body = 0;
            bool footer = false;
            if (id3v2_frame(p + end - 10, "3DI", body, footer) && size_t{body} + 20 <= end) {
                const size_t start = end - 20 - body;
                if (id3v2_size(p + start, end - start) == end - start) {
                    tags.push_back({tag_kind::id3v2, start, end - start, p[start + 3]});
                    end = start;
                    continue;
                }
            }
        }
        break;
    }
    return tags;
}

std::string tag_name(const tag_info& t) {
    switch (t.kind) {
        case tag_kind::id3v2: return "ID3v2." + std::to_string(t.version);
        case tag_kind::id3v1: return "ID3v1";
        case tag_kind::id3v1_enhanced: return "ID3v1 TAG+";
        case tag_kind::ape: return t.version >= 2000 ? "APEv2" : "APEv1";
        case tag_kind::lyrics3: return "Lyrics3v2";
    }
    return "?";
}

}  // namespace zeb::host
