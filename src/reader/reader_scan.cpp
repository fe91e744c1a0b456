// SPDX-License-Identifier: MIT
#include "reader_scan.h"

#include <algorithm>
#include <cstring>

#include "host_tags.h"
#include "host_xing.h"

namespace zeb::reader {

namespace {

constexpr bool has_byte(uint64_t w, uint8_t b) {
    const uint64_t v = w ^ (0x0101010101010101ull * b);
    return ((v - 0x0101010101010101ull) & ~v & 0x8080808080808080ull) != 0;
}

// What a stream keeps from frame to frame: version, layer, sampling rate, and
// whether it is free format.
bool same_kind(const host::mpeg_header& a, const host::mpeg_header& b) {
    return host::same_stream(a, b) && (a.bitrate_index == 0) == (b.bitrate_index == 0);
}

bool tag_at(const uint8_t* p) {
    return std::memcmp(p, "TAG", 3) == 0 || std::memcmp(p, "ID3", 3) == 0 || std::memcmp(p, "APETAGEX", 8) == 0 ||
           std::memcmp(p, "LYRICS", 6) == 0;
}

// Whether the header `at` bytes into the window agrees with h: valid (free
// format too, for a free-format h) and of the same stream.
bool header_agrees(const uint8_t* p, size_t avail, size_t at, const host::mpeg_header& h) {
    if (at + 4 > avail) return false;
    host::mpeg_header nh{};
    const host::header_status ns = host::parse_header(p + at, nh);
    return (ns == host::header_status::valid || (ns == host::header_status::free_format && h.bitrate_index == 0)) &&
           host::same_stream(h, nh);
}

// Whether a frame of h's stream starts inside the first len bytes, confirmed
// by the header one frame after it (or, at_end, ending where the audio ends):
// the stream goes on there, and a header that claimed those bytes was damaged.
bool stream_resumes_inside(const uint8_t* p, size_t avail, size_t len, const host::mpeg_header& h, bool at_end) {
    const size_t last = std::min(len, avail >= 4 ? avail - 3 : 0);  // candidates with 4 bytes to parse
    for (size_t o = 1; o < last; ++o) {
        const void* ff = std::memchr(p + o, 0xFF, last - o);
        if (ff == nullptr) break;
        o = static_cast<size_t>(static_cast<const uint8_t*>(ff) - p);
        host::mpeg_header x{};
        if (host::parse_header(p + o, x) != host::header_status::valid || !host::same_stream(x, h)) continue;
        const size_t next = o + static_cast<size_t>(x.frame_length);
        if (header_agrees(p, avail, next, x) || (at_end && next == avail)) return true;
    }
    return false;
}

// Two frames of the largest size and the header after them.
constexpr size_t kind_look = 2 * 2881 + 8;

}  // namespace

// After damage, and even right after a frame whose header was damaged, a header
// of another kind is more often a byte pattern of the stream than a new stream
// (a pattern may recur in every frame). It stands when two more headers of its
// kind follow at their frame distances, or the audio ends first, and the
// stream in hand does not go on inside its frame.
int scanner::new_kind_stands(input& in, const host::mpeg_header& h, bool& stands) const {
    stands = false;
    const uint8_t* q = nullptr;
    size_t n = 0;
    if (int rc = in.fetch(pos_, kind_look, q, n)) return rc;
    int64_t end = audio_end_;
    if (in.size() >= 0) end = std::min(end, in.size());
    n = static_cast<size_t>(std::min<int64_t>(static_cast<int64_t>(n), end - pos_));
    const size_t len = static_cast<size_t>(h.frame_length);
    // (A free-format stream in hand is not looked for: its frames' length is
    // not in their headers.)
    if (prev_.bitrate_index != 0 && stream_resumes_inside(q, n, len, prev_, false)) return 0;
    size_t at = 0, step = len;
    for (int i = 0; i < 2; ++i) {
        if (at + step + 8 > n) break;  // the audio ends: what there was agreed
        at += step;
        if (tag_at(q + at)) break;
        host::mpeg_header x{};
        const host::header_status st = host::parse_header(q + at, x);
        if (st == host::header_status::invalid || !same_kind(x, h)) return 0;
        if (st == host::header_status::free_format) host::set_free_format_slots(x, free_slots_);
        step = static_cast<size_t>(x.frame_length);
    }
    stands = true;
    return 0;
}

int scanner::fetch(input& in, int64_t at, size_t n, const uint8_t*& p, size_t& avail, tag_sink* tags) {
    const bool size_known = in.size() >= 0;
    if (int rc = in.fetch(at, n, p, avail)) return rc;
    if (!size_known && in.size() >= 0 && tags != nullptr) audio_end_ = std::min(audio_end_, tags->end_read(in));
    return 0;
}

host::header_status scanner::parse_at(const uint8_t* p, host::mpeg_header& h) {
    const uint32_t w = (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | p[3];
    for (const parsed_header& c : parsed_) {
        if (c.word == w) {
            h = c.h;
            return c.status;
        }
    }
    const host::header_status st = host::parse_header(p, h);
    // Only well-formed headers, whose every field the parse sets.
    if (st != host::header_status::invalid) {
        parsed_[parsed_next_] = {w, st, h};
        parsed_next_ ^= 1;
    }
    return st;
}

int scanner::next(input& in, found_frame& f, tag_sink* tags, scan_result& what) {
    what = scan_result::end;
    for (;;) {
        // The end may lie behind (a tag skipped to past it): reading on would
        // move a forward-only source's window away for nothing.
        if (pos_ >= std::min(audio_end_, limit_) || (in.size() >= 0 && pos_ >= in.size())) return 0;
        const uint8_t* p = nullptr;
        size_t avail = 0;
        if (int rc = fetch(in, pos_, in.size() < 0 ? ahead : look, p, avail, tags)) return rc;
        int64_t end = std::min(audio_end_, limit_);
        if (in.size() >= 0) end = std::min(end, in.size());
        if (end <= pos_) return 0;  // the end
        avail = static_cast<size_t>(std::min<int64_t>(static_cast<int64_t>(avail), end - pos_));
        // Fewer than `look` bytes: the audio ends inside them.
        const bool at_end = avail < look;
        if (avail < 4) {
            pos_ += static_cast<int64_t>(avail);
            return 0;  // the end
        }

        host::mpeg_header h{};
        host::header_status st = parse_at(p, h);
        if (st == host::header_status::free_format) {
            ++free_format_headers;
            if (!(locked_ && free_slots_ > 0 && (!free_stream_known_ || host::same_stream(h, free_stream_)))) {
                free_slots_ = host::learn_free_format_slots(p, avail, h);
            }
            free_stream_ = h;
            free_stream_known_ = true;
            if (free_slots_ > 0) {
                host::set_free_format_slots(h, free_slots_);
                st = host::header_status::valid;
            }
        }
        if (st == host::header_status::valid) {
            const size_t len = static_cast<size_t>(h.frame_length);
            if (len > avail) {
                // Cut off by the end: a frame of the stream that was running is
                // kept as truncated (unless a damaged length swallowed frames
                // that are there); anything else is foreign.
                if (locked_ && (!have_prev_ || (host::same_stream(prev_, h) &&
                                                 !(h.bitrate_index != prev_.bitrate_index &&
                                                   stream_resumes_inside(p, avail, avail, h, at_end))))) {
                    f = found_frame{pos_, h, static_cast<uint32_t>(avail), true, false, p};
                    pos_ += static_cast<int64_t>(avail);
                    locked_ = false;
                    what = scan_result::frame;
                    return 0;
                }
            } else {
                // A frame that follows a frame needs no confirmation (so a last
                // frame is kept whatever follows it); after foreign bytes the
                // next header must agree with it, or the audio must end within
                // 1-3 bytes after it.
                bool accept = locked_, stands = true;
                if (have_prev_ && !same_kind(prev_, h)) {
                    int rc = new_kind_stands(in, h, stands);
                    // The check looked further: the window may have moved.
                    if (rc == 0) rc = in.fetch(pos_, look, p, avail);
                    if (rc != 0) return rc;
                    avail = static_cast<size_t>(std::min<int64_t>(static_cast<int64_t>(avail), end - pos_));
                    // Every use below reads len bytes at p: never past what the window holds now.
                    if (len > avail) stands = false;
                    accept = accept && stands;
                }
                // A damaged header can claim a length that swallows the frames
                // after it (and may even end on one of them): not when its
                // length is new and the stream goes on inside the claimed bytes.
                if (accept && have_prev_ && h.bitrate_index != prev_.bitrate_index &&
                    stream_resumes_inside(p, avail, len, h, at_end)) {
                    accept = false;
                }
                if (!accept && stands && !locked_) {
                    const size_t rest = avail - len;
                    if (rest >= 4) {
                        accept = header_agrees(p, avail, len, h);
                        // Or, the next header damaged, the one after it (one
                        // slot either way for padding).
                        const size_t slot = static_cast<size_t>(host::slot_bytes(h));
                        for (size_t at : {2 * len - slot, 2 * len, 2 * len + slot}) {
                            if (!accept && h.bitrate_index != 0) accept = header_agrees(p, avail, at, h);
                        }
                    }
                    // Or the audio ends after it: within 1-3 bytes, or in zero padding.
                    if (!accept && at_end) {
                        accept = rest < 4 || std::all_of(p + len, p + avail, [](uint8_t b) { return b == 0; });
                    }
                }
                if (accept) {
                    f = found_frame{pos_, h, static_cast<uint32_t>(len), false, false, p};
                    f.info = host::parse_info_frame(p, len, h).has_value();
                    pos_ += static_cast<int64_t>(len);
                    locked_ = true;
                    prev_ = h;
                    have_prev_ = true;
                    // A frame with a bit rate ends the free-format stream in
                    // hand: a later one is measured afresh. So what a walk
                    // knows at a frame comes from the frame before it, as a
                    // walk restarted at any frame has it too.
                    if (h.bitrate_index != 0) free_slots_ = 0;
                    what = scan_result::frame;
                    return 0;
                }
            }
        } else if (st == host::header_status::invalid && avail >= 10) {
            if (const size_t size = host::id3v2_size(p, avail)) {
                const int version = p[3];
                // A size that runs past the end (within tag_reach) marks a
                // damaged tag: the audio is looked for right after its header.
                const size_t n = std::min(size, tag_reach);
                const uint8_t* q = nullptr;
                size_t got = 0;
                if (int rc = fetch(in, pos_, n, q, got, tags)) return rc;
                const bool damaged = got < n;
                if (tags != nullptr) {
                    const int64_t there = std::min<int64_t>(static_cast<int64_t>(got), audio_end_ - pos_);
                    tags->tag(MP3_READER_TAG_ID3V2, version, pos_, damaged ? there : static_cast<int64_t>(size));
                }
                pos_ = damaged ? pos_ + 10 : pos_ + static_cast<int64_t>(size);
                locked_ = false;
                continue;
            }
        }
        // Foreign byte: skip it and everything up to the next candidate.
        locked_ = false;
        size_t i = 1;
        // Eight bytes at a time through padding and other data without a
        // candidate (a sync byte or the "I" of "ID3").
        while (i + 12 <= avail) {
            uint64_t w;
            std::memcpy(&w, p + i, 8);
            if (has_byte(w, 0xFF) || has_byte(w, 'I')) break;
            i += 8;
        }
        while (i + 4 <= avail && p[i] != 0xFF && p[i] != 'I') ++i;
        pos_ += static_cast<int64_t>(i);
    }
}

}  // namespace zeb::reader
