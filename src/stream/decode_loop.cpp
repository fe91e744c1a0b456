// SPDX-License-Identifier: MIT
#include "stream/decode_loop.h"

#include <cstring>

#include "api/decoder.h"

namespace zeb {

namespace {

enum class free_length { known, need_input, unconfirmed };

// Gives the free-format header at pos its length: the stream's learned slots when
// the header belongs to that stream, else the distance to the next header of the
// same stream (same version, layer, sampling rate, free-format index), which also
// confirms it. Only distances up to the bound are searched, and only where the
// frame and the 8 bytes after it are in the span.
free_length resolve_free_format(mp3_decoder* d, const uint8_t* pos, int32_t remaining) {
    frame_header& h = d->header;
    const uint32_t key = header_word(pos) & free_format_key_mask;
    if (d->free_slots > 0 && key == d->free_key) {
        set_free_format_slots(h, d->free_slots);
        return free_length::known;
    }
    const int32_t slot = slot_bytes(h);
    const int32_t longest = (free_format_max_slots(h) + h.padding) * slot;
    const int32_t last = remaining - 8 < longest ? remaining - 8 : longest;
    for (int32_t dist = free_format_min_length(h); dist <= last; ++dist) {
        // A word that matches the key of a valid header is itself a valid header.
        if (dist % slot != 0 || (header_word(pos + dist) & free_format_key_mask) != key) continue;
        const int32_t slots = dist / slot - h.padding;
        d->free_slots = slots;
        d->free_key = key;
        d->stream_verified = 1;
        set_free_format_slots(h, slots);
        return free_length::known;
    }
    return remaining - 8 >= longest ? free_length::unconfirmed : free_length::need_input;
}

// Whether a tag begins at p (8 bytes readable): the end of the audio, which
// confirms the frame before it as a header would. Without this a stream of one
// frame followed by its tags is never decoded.
bool tag_follows(const uint8_t* p) {
    return std::memcmp(p, "TAG", 3) == 0 || std::memcmp(p, "ID3", 3) == 0 || std::memcmp(p, "APETAGEX", 8) == 0 ||
           std::memcmp(p, "LYRICS", 6) == 0;
}

// What a stream keeps from frame to frame: version, layer, sampling rate and
// whether it is free format; never 0.
uint32_t stream_kind(uint32_t word) {
    return 0x80000000u | (word & 0x001E0C00u) | (((word >> 12) & 15) == 0 ? 1u : 0u);
}

// A span this long holds any frame, the one after it and the 8 bytes after that.
constexpr int32_t kind_confirm_span = 2 * 2881 + 8;

enum class kind_check { confirmed, need_input, foreign };

// Whether the locked stream goes on inside the len bytes from pos: a header of
// its kind there, confirmed by the next one at its frame distance.
bool locked_stream_resumes(const mp3_decoder* d, const uint8_t* pos, int32_t len, int32_t remaining) {
    for (int32_t o = 1; o < len && o + 8 <= remaining; ++o) {
        if (pos[o] != 0xFF || stream_kind(header_word(pos + o)) != d->locked_kind) continue;
        frame_header n{};
        if (!parse_frame_header(header_word(pos + o), n)) continue;
        if (n.bitrate_index == 0) {
            if (d->locked_slots <= 0) continue;
            set_free_format_slots(n, d->locked_slots);
        }
        if (o + n.frame_length + 8 > remaining) continue;
        const uint32_t next = header_word(pos + o + n.frame_length);
        frame_header scratch{};
        if (stream_kind(next) == d->locked_kind && parse_frame_header(next, scratch)) return true;
    }
    return false;
}

// After a search, a header of another kind than the stream's is more often a
// byte pattern of the damaged stream than a new stream. It stands only when
// two more headers of its kind follow at its frame distances (or the audio
// ends there in a tag), and the locked stream does not go on inside its frame
// (a pattern that recurs in every frame passes the first test). Hosts that
// offer long spans get the whole check: the call asks for more input when the
// span ends too early. In a shorter span what lies in it decides, as the
// frame-plus-8 rule promises no more.
kind_check check_kind(const mp3_decoder* d, const uint8_t* pos, int32_t remaining, int32_t in_size) {
    const frame_header& h = d->header;
    const uint32_t kind = stream_kind(header_word(pos));
    if (d->locked_kind == 0 || kind == d->locked_kind) return kind_check::confirmed;
    const bool long_span = in_size >= kind_confirm_span;
    if (long_span && remaining < kind_confirm_span) return kind_check::need_input;
    if (locked_stream_resumes(d, pos, h.frame_length, remaining)) return kind_check::foreign;
    const uint8_t* at = pos;
    int32_t left = remaining;
    int32_t len = h.frame_length;
    for (int i = 0; i < 2; ++i) {
        if (left < len + 8) return kind_check::confirmed;  // the span ends: what it held agreed
        at += len;
        left -= len;
        if (tag_follows(at)) return kind_check::confirmed;
        frame_header n{};
        if (!parse_frame_header(header_word(at), n) || stream_kind(header_word(at)) != kind) {
            return kind_check::foreign;
        }
        // Of h's kind, so free format only when h is, whose slots the loop has just learned or used.
        if (n.bitrate_index == 0) set_free_format_slots(n, d->free_slots);
        len = n.frame_length;
    }
    return kind_check::confirmed;
}

// Bytes to step over from pos, where no frame starts: to the next valid header
// word, or to the last 8 bytes of the span, where the loop stops; at least 1.
// The loop would reject every word in between without effect (an invalid word
// changes nothing that a search has not already changed), so only 0xFF bytes
// are looked at, found by memchr.
int32_t to_next_candidate(const uint8_t* pos, int32_t remaining) {
    const uint8_t* p = pos + 1;
    const uint8_t* const end = pos + remaining - 8;  // candidates before it leave more than 8 bytes
    while (p < end) {
        if (p[0] == 0xFF) {
            if (header_word_valid(header_word(p))) return static_cast<int32_t>(p - pos);
            ++p;
        } else if (p[1] == 0xFF) {
            p += 1;  // near: not worth a call
        } else {
            p += 2;
            if (p >= end) break;
            p = static_cast<const uint8_t*>(std::memchr(p, 0xFF, static_cast<size_t>(end - p)));
            if (p == nullptr) break;
        }
    }
    return remaining > 9 ? remaining - 8 : 1;
}

}  // namespace

void set_up_frame(frame_header& h, bit_reader& reader, const uint8_t* pos, int32_t bytes_after_frame) {
    const int32_t head = 4 + 2 * h.crc_present;
    bits_init(reader, pos + head, h.frame_length - head);
    h.next_frame = pos + h.frame_length;
    h.bytes_after_frame = bytes_after_frame;
}

int decode_loop(mp3_decoder* d, mp3_buffers* io, const layer_decoder_table& decoders) {
    if (d == nullptr || io == nullptr || io->in_data == nullptr || io->out_data == nullptr ||
        io->out_size == 0) {
        return -1;
    }
    // Negative sizes are caller errors too; treating them as "no room" or "no
    // input" would hide the fault behind a normal return code.
    if (io->in_size < 0 || io->out_size < 0) return -1;

    io->in_used = 0;
    io->out_used = 0;
    const uint8_t* pos = static_cast<const uint8_t*>(io->in_data);
    int32_t remaining = io->in_size;
    uint8_t* out = static_cast<uint8_t*>(io->out_data);
    int result = 0;
    frame_header& h = d->header;

    if (remaining < 8) return io->out_used > 0 ? 0 : 1;

    for (;;) {
        bool skip = false;
        // A single-frame span is checked afresh even after a call that stopped
        // for want of room: the host may offer another span instead.
        if (!d->synchronised || d->single_frame) {
            if (parse_frame_header(header_word(pos), h)) {
                d->synchronised = 1;
            } else {
                d->synchronised = 0;
                d->stream_verified = 0;
                skip = true;
            }
        }
        if (d->single_frame && !skip && h.bitrate_index == 0) {
            // Free format: the span is the frame; its length gives the bit rate.
            const int32_t slots = remaining / slot_bytes(h) - h.padding;
            set_free_format_slots(h, slots > 0 ? slots : 0);
            h.frame_length = remaining;
        }
        if (d->single_frame && (skip || h.frame_length > remaining)) {
            // A span that does not start with a whole frame holds nothing to
            // decode: searching it for a sync word would decode noise.
            d->synchronised = 0;
            if (decoders.frame_lost != nullptr) decoders.frame_lost(d);
            io->in_used += remaining;
            remaining = 0;
            result = -1;
            break;
        }
        if (!skip) {
            if (!d->single_frame) {
                const bool searched = !d->stream_verified;
                if (h.frame_length == 0) {
                    const free_length f = resolve_free_format(d, pos, remaining);
                    if (f == free_length::need_input) {
                        result = 1;
                        break;
                    }
                    if (f == free_length::unconfirmed) {
                        d->synchronised = 0;
                        d->stream_verified = 0;
                        skip = true;
                    }
                }
                if (!skip && !d->stream_verified) {
                    if (remaining < h.frame_length + 8) {
                        result = 1;
                        break;
                    }
                    frame_header scratch{};
                    if (!parse_frame_header(header_word(pos + h.frame_length), scratch) &&
                        !tag_follows(pos + h.frame_length)) {
                        d->synchronised = 0;
                        skip = true;
                    } else {
                        d->stream_verified = 1;
                    }
                }
                if (!skip && searched) {
                    const kind_check k = check_kind(d, pos, remaining, io->in_size);
                    if (k == kind_check::need_input) {
                        d->stream_verified = 0;  // checked afresh with more input
                        result = 1;
                        break;
                    }
                    if (k == kind_check::foreign) {
                        d->synchronised = 0;
                        d->stream_verified = 0;
                        skip = true;
                    } else {
                        d->locked_kind = stream_kind(header_word(pos));
                        d->locked_slots = h.bitrate_index == 0 ? d->free_slots : 0;
                    }
                }
                if (!skip && remaining < h.frame_length + 8) {
                    result = 1;
                    break;
                }
            }
        }
        if (skip) {
            d->free_slots = 0;
            const int32_t step = to_next_candidate(pos, remaining);
            pos += step;
            io->in_used += step;
            remaining -= step;
        } else {
            const int64_t need = int64_t{h.samples_per_frame} * h.channels * 8;
            if (need > int64_t{io->out_size} - io->out_used) break;

            // In single-frame mode the frame is what its header says; the rest
            // of the span is consumed with it but is no part of it.
            const int32_t consumed = d->single_frame ? remaining : h.frame_length;
            set_up_frame(h, d->reader, pos, d->single_frame ? 0 : remaining - h.frame_length);

            int32_t count = 0;
            result = decoders.entry[h.layer](d, out, &count);

            d->synchronised = 0;
            pos += consumed;
            io->in_used += consumed;
            remaining -= consumed;
            if (result >= 0) {
                out += int64_t{count} * 8;
                io->out_used += count * 8;
            }
        }
        if (remaining <= 8) break;
    }
    return io->out_used > 0 ? 0 : result;
}

}  // namespace zeb
