// SPDX-License-Identifier: MIT
// The decoded sequence: walking the audio frames (information frames and
// frames at another rate left out), handing each to the decoder with the first
// bytes of the frame after it, and cutting the samples to the timeline.
#include <algorithm>
#include <cstring>

#include "reader.h"

namespace zeb::reader {

// Decoding runs one frame behind the walk: fill_pending keeps the frame to decode in cur, has
// walk_next stage its successor in nxt, gives both to decode_staged and then swaps them. walk_next
// keeps the running position in r.ws and stamps a copy on each frame, and those copies also feed
// the index. The pend_ fields tell the caller which samples to take, and these must be used up
// before the next fill_pending, which writes over r.pcm.
int slots_of(const host::mpeg_header& h) { return h.samples_per_frame / 32; }

// What a Layer III frame has left after the 4-byte header, the 2-byte CRC if present and the side
// information. An MPEG-1 stereo frame of 417 bytes without CRC gives 417 - 4 - 32 = 381; a frame
// too short for its side information gives 0.
int main_bytes(const host::mpeg_header& h) {
    if (h.layer != 3) return 0;
    const bool mpeg1 = h.version == host::mpeg_version::mpeg1;
    const int side = mpeg1 ? (h.channels == 2 ? 32 : 17) : (h.channels == 2 ? 17 : 9);
    return std::max(0, h.frame_length - 4 - (h.crc_present ? 2 : 0) - side);
}

void restart_walk(mp3_reader& r, const walk_state& s) {
    r.sc.start(s.offset, true, s.free_slots);
    r.ws = s;
    for (int64_t& w : r.ch1_writer) w = s.stereo_all + 1;
}

namespace {

// Channel 1's ring positions written by a two-channel frame (slot j of a frame
// whose phase is ph writes position -ph - j, mod 16), and the earliest writer
// still held.
void note_channel1(mp3_reader& r, const walk_state& at, int slots) {
    for (int j = 0; j < std::min(slots, 16); ++j) r.ch1_writer[(-at.phase - j) & 15] = at.number + 1;
    int64_t first = 0;
    for (const int64_t w : r.ch1_writer) {
        if (w != 0 && (first == 0 || w < first)) first = w;
    }
    r.ws.stereo_all = first - 1;
}

}  // namespace

int walk_next(mp3_reader& r, staged_frame& f, seq_result& what) {
    for (;;) {
        found_frame ff;
        scan_result found;
        if (int rc = r.sc.next(r.in, ff, &r, found)) return rc;
        if (found == scan_result::end) {
            settle_info(r);
            what = seq_result::end;
            return 0;
        }
        if (ff.info) continue;
        if (ff.h.sample_rate != r.ref.sample_rate) {
            if (r.opt.skip_rate_change) {
                if (ff.offset > r.skipped_upto) {
                    ++r.stats.frames_skipped;
                    r.skipped_upto = ff.offset;
                }
                continue;
            }
            if (r.stats.rate_change_offset < 0) r.stats.rate_change_offset = ff.offset;
            settle_info(r);
            r.sc.start(ff.offset, true, ff.h.bitrate_index == 0 ? r.sc.free_slots() : 0);  // stays ended here
            what = seq_result::rate_change;
            return 0;
        }
        f.at = r.ws;
        f.at.offset = ff.offset;
        f.at.free_slots = ff.h.bitrate_index == 0 ? r.sc.free_slots() : 0;
        f.h = ff.h;
        f.bytes = ff.bytes;
        f.truncated = ff.truncated;
        std::memcpy(f.data, ff.data, ff.bytes);
        if (r.index_walk) r.idx.add(f.at);
        note_walked(r, f);
        r.ws.number = f.at.number + 1;
        r.ws.sample = f.at.sample + f.h.samples_per_frame;
        // Every frame handed to the decoder moves the synthesis ring by its time
        // slots, a rejected one too (its time passes as silence); a truncated
        // frame is never handed over.
        r.ws.phase = f.truncated ? f.at.phase : (f.at.phase + slots_of(f.h)) % 16;
        if (f.h.channels == 2) {
            r.ws.stereo2 = f.at.stereo1;
            r.ws.stereo1 = f.at.number;
            if (!f.truncated) note_channel1(r, f.at, slots_of(f.h));
            if (!f.truncated && f.h.layer == 3) r.ws.stereo_l3 = f.at.number;
        }
        what = seq_result::frame;
        return 0;
    }
}

bool decode_staged(mp3_decoder* d, bool single, staged_frame& f, const staged_frame* next, double* out,
                   bool* flushed) {
    const size_t n = static_cast<size_t>(f.h.samples_per_frame) * static_cast<size_t>(f.h.channels);
    if (!f.truncated) {
        // The decoder wants 8 bytes after a frame: the next frame's first bytes
        // (its Layer III look-ahead reads them), or after the last frame the
        // frame's own header with zeros, which confirms it and keeps nothing.
        uint8_t* tail = f.data + f.bytes;
        if (next != nullptr && next->bytes >= 8) {
            std::memcpy(tail, next->data, 8);
        } else {
            std::memcpy(tail, f.data, 4);
            std::memset(tail + 4, 0, 4);
        }
        const int32_t span = static_cast<int32_t>(single ? f.bytes : f.bytes + 8);
        mp3_buffers io{f.data, span, 0, out, static_cast<int32_t>(n * 8), 0};
        mp3_decode(d, &io);
        if (io.in_used == static_cast<int32_t>(f.bytes) && io.out_used == static_cast<int32_t>(n * 8)) return true;
        // The decoder did not take the frame as one: start it afresh on the next,
        // its synthesis ring (which the flush puts back at its start) where the
        // walk's phase has it after this frame, as a seek's pre-roll expects it.
        if (io.in_used != static_cast<int32_t>(f.bytes)) {
            mp3_flush(d);
            feed_silence(d, ((f.at.phase + slots_of(f.h)) % 16) / 2);
            if (flushed != nullptr) *flushed = true;
        }
    }
    std::memset(out, 0, n * sizeof(double));
    return false;
}

// Status and position stay cleared here; fill_pending sets the first and mp3_reader_read_frame the
// second.
void describe(const staged_frame& f, mp3_reader_frame& o) {
    o = mp3_reader_frame{};
    o.offset = f.at.offset;
    o.frame_bytes = f.h.frame_length;
    o.version = f.h.version == host::mpeg_version::mpeg1   ? MP3_READER_MPEG1
                : f.h.version == host::mpeg_version::mpeg2 ? MP3_READER_MPEG2
                                                           : MP3_READER_MPEG25;
    o.layer = f.h.layer;
    o.sample_rate = f.h.sample_rate;
    o.bitrate = f.h.bitrate;
    o.channels = f.h.channels;
    o.channel_mode = static_cast<int>(f.h.mode);
    o.mode_extension = f.h.mode_extension;
    o.crc_present = f.h.crc_present;
    o.padding = f.h.padding;
    o.emphasis = f.h.emphasis;
    o.copyright = f.h.copyright;
    o.original = f.h.original;
    o.samples_per_frame = f.h.samples_per_frame;
}

void end_timeline(mp3_reader& r, end_reason e) {
    r.state = reader_state::ended;
    r.end = e;
}

int fill_pending(mp3_reader& r, void* direct, int64_t direct_room, fill_result& got, int format) {
    got = fill_result::end;
    for (;;) {
        switch (r.state) {
            case reader_state::staged: break;
            case reader_state::need_frame: {
                seq_result what;
                if (int rc = walk_next(r, *r.cur, what)) return rc;
                if (what != seq_result::frame) {
                    end_timeline(r, end_of(what));
                    return 0;
                }
                r.state = reader_state::staged;
                break;
            }
            case reader_state::sequence_over: r.state = reader_state::ended; return 0;
            case reader_state::ended:
            case reader_state::error:
            case reader_state::failed: return 0;
        }
        staged_frame& f = *r.cur;
        const int64_t spf = f.h.samples_per_frame;
        const int64_t s = f.at.sample;
        int64_t end_d = (r.end_trim && r.length >= 0) ? r.skip + r.length : INT64_MAX;
        if (s >= end_d) {
            end_timeline(r, end_reason::end);
            return 0;
        }
        // The frame after it, for the decoder's look-ahead; the sequence is over
        // when there is none, and reads end the way it ended.
        seq_result what;
        if (int rc = walk_next(r, *r.nxt, what)) return rc;
        const bool next_valid = what == seq_result::frame;
        if (!next_valid) r.end = end_of(what);
        // More frames than the LAME tag counts: joined streams; keep their end.
        if (r.end_trim && r.tag_frames >= 0 && next_valid && r.nxt->at.number >= r.tag_frames) {
            r.end_trim = false;
            r.info.total_exact = 0;
            end_d = INT64_MAX;
        }
        const int64_t d = r.tpos + r.skip;
        const int64_t first = std::max<int64_t>(0, d - s);
        const int64_t count = std::min(spf, end_d - s) - first;
        const bool wanted = count > 0;
        const bool to_direct = direct != nullptr && wanted && first == 0 && count == spf &&
                               f.h.channels == r.out_channels && direct_room >= spf;
        const bool decode_direct = to_direct && format == MP3_READER_F64;
        const bool convert_direct = to_direct && format != MP3_READER_F64;
        double* target = decode_direct ? static_cast<double*>(direct) : r.pcm;
        const direct_out conv{format, direct};
        const frame_outcome outcome =
            decode_checked(r, f, next_valid ? r.nxt : nullptr, target, convert_direct ? &conv : nullptr);
        const bool ok = outcome.status == MP3_READER_FRAME_OK;

        if (f.at.number >= r.preroll_from && f.at.number < r.count_from) {
            if (ok) {
                ++r.preroll_ok;
                if (f.h.channels == 2) ++r.preroll_ok_stereo;
            }
            if (f.h.layer == 3) {
                ++r.preroll_l3;
                if (ok) ++r.preroll_ok_l3;
                if (f.h.channels == 2) {
                    ++r.preroll_l3_stereo;
                    if (ok) ++r.preroll_ok_l3_stereo;
                }
            }
        }
        if (wanted || f.at.number >= r.count_from) {
            ++r.stats.frames_decoded;
            if (!ok) {
                ++r.stats.frames_damaged;
                r.stats.last_damage_offset = f.at.offset;
                r.stats.last_damage_reason = outcome.status;
            }
            if (outcome.crc_mismatch) ++r.stats.crc_mismatches;
        }
        describe(f, r.pend_frame);
        r.pend_frame.status = outcome.status;
        std::swap(r.cur, r.nxt);
        r.state = next_valid ? reader_state::staged : reader_state::sequence_over;
        if (!wanted) {
            if (s + spf <= d) continue;  // before the timeline's start
            r.state = reader_state::ended;  // past the trimmed end (the reason as the sequence left it)
            return 0;
        }
        r.pend_channels = f.h.channels;
        r.pend_first = first;
        r.pend_count = count;
        got = decode_direct || outcome.converted ? fill_result::direct : fill_result::pending;
        return 0;
    }
}

}  // namespace zeb::reader
