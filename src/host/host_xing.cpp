// SPDX-License-Identifier: MIT
#include "host_xing.h"

#include <cstring>

namespace zeb::host {

namespace {

uint32_t be32(const uint8_t* p) {
    return (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | p[3];
}

// Layer III side information bytes: MPEG-1 32 (stereo) or 17 (mono), LSF 17 or 9.
size_t side_info_size(const mpeg_header& h) {
    if (h.version == mpeg_version::mpeg1) return h.channels == 2 ? 32 : 17;
    return h.channels == 2 ? 17 : 9;
}

// LAME extension: 36 bytes right after the Xing fields (ISO-8859-1 version
// string, then the fields at fixed offsets below).
std::optional<lame_tag> parse_lame(const uint8_t* frame, size_t n, size_t at) {
    constexpr size_t lame_size = 36;
    if (at + lame_size > n) return std::nullopt;
    const uint8_t* t = frame + at;
    // The version string is printable text; anything else is not a LAME tag.
    for (int i = 0; i < 4; ++i) {
        if (t[i] < 0x20 || t[i] > 0x7E) return std::nullopt;
    }
    lame_tag l;
    l.encoder.assign(reinterpret_cast<const char*>(t), 9);
    while (!l.encoder.empty() && (l.encoder.back() == ' ' || l.encoder.back() == '\0')) {
        l.encoder.pop_back();
    }
    l.vbr_method = t[9] & 15;
    l.encoder_delay = (t[21] << 4) | (t[22] >> 4);
    l.padding = ((t[22] & 15) << 8) | t[23];
    l.music_length = be32(t + 28);
    const uint16_t stored = static_cast<uint16_t>((t[34] << 8) | t[35]);
    l.crc_ok = crc16_lame(frame, at + 34) == stored;
    return l;
}

}  // namespace

bool lame_tag::trusted() const {
    return crc_ok || encoder.rfind("LAME", 0) == 0 || encoder.rfind("Lavc", 0) == 0 ||
           encoder.rfind("Lavf", 0) == 0;
}

uint16_t crc16_lame(const uint8_t* p, size_t n) {
    uint16_t crc = 0;
    for (size_t i = 0; i < n; ++i) {
        crc ^= p[i];
        for (int b = 0; b < 8; ++b) crc = (crc & 1) ? static_cast<uint16_t>((crc >> 1) ^ 0xA001) : crc >> 1;
    }
    return crc;
}

std::optional<info_frame> parse_info_frame(const uint8_t* p, size_t n, const mpeg_header& h) {
    if (h.layer != 3) return std::nullopt;
    // Xing/Info sits right after the side information (which is all zeros).
    const size_t xing_at = 4 + (h.crc_present ? 2 : 0) + side_info_size(h);
    if (xing_at + 8 <= n &&
        (std::memcmp(p + xing_at, "Xing", 4) == 0 || std::memcmp(p + xing_at, "Info", 4) == 0)) {
        info_frame f{};
        f.kind = p[xing_at] == 'X' ? info_kind::xing : info_kind::info;
        const uint32_t flags = be32(p + xing_at + 4);
        size_t at = xing_at + 8;
        if (flags & 1) {
            if (at + 4 > n) return f;
            f.frames = be32(p + at);
            at += 4;
        }
        if (flags & 2) {
            if (at + 4 > n) return f;
            f.bytes = be32(p + at);
            at += 4;
        }
        if (flags & 4) {
            if (at + 100 > n) return f;
            f.has_toc = true;
            at += 100;
        }
        if (flags & 8) {
            if (at + 4 > n) return f;
            f.quality = be32(p + at);
            at += 4;
        }
        f.lame = parse_lame(p, n, at);
        return f;
    }
    // VBRI: 32 bytes after the header whatever the channel mode; version,
    // delay, quality, bytes, frames (big-endian).
    constexpr size_t vbri_at = 4 + 32;
    if (vbri_at + 18 <= n && std::memcmp(p + vbri_at, "VBRI", 4) == 0) {
        info_frame f{};
        f.kind = info_kind::vbri;
        f.quality = static_cast<uint32_t>((p[vbri_at + 8] << 8) | p[vbri_at + 9]);
        f.bytes = be32(p + vbri_at + 10);
        f.frames = be32(p + vbri_at + 14);
        return f;
    }
    return std::nullopt;
}

}  // namespace zeb::host
