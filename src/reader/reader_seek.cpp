// SPDX-License-Identifier: MIT
// Sample-exact seeking. The decoder's state at a frame depends on the frames
// before it: the Layer III bit reservoir (up to 511 bytes back), the IMDCT
// overlap (one granule; channel 1's from the last two-channel Layer III frame),
// the synthesis history (16 time slots), the history of channel 1 (the last
// two-channel frames), and, in its last bit, the position
// of the synthesis ring, which moves by one per time slot modulo 16 and which a
// new decoder starts at 1. A seek therefore starts a new decoder some frames
// before the target, early enough for the reservoir and the histories, and
// first feeds it silent frames of 18 slots each so that its ring is where a
// decode from the start has it at that frame (every frame handed to the decoder
// moves the ring by its slots, whether it decodes or not). The frames before
// the target are decoded and dropped.
#include <algorithm>
#include <cstring>

#include "reader.h"

namespace zeb::reader {

namespace {

// MPEG-2 Layer III, 8 kbit/s, 22050 Hz, mono, 26 bytes: all-zero side
// information and main data decode to 576 zeros in 18 time slots.
constexpr uint8_t silent_frame[26 + 8] = {0xFF, 0xF3, 0x10, 0xC0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
                                          0, 0, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0xF3, 0x10, 0xC0, 0, 0, 0, 0};

// The frames just before the pre-roll's end, with what choosing the start needs.
struct ring_entry {
    walk_state at;
    int main = 0;
    bool layer3 = false;
};
constexpr int ring_size = 160;

// A seek at or past the end: the position is the end of the timeline.
void end_at_stream_end(mp3_reader& r, end_reason e) {
    const int64_t end_d = (r.end_trim && r.length >= 0) ? std::min(r.ws.sample, r.skip + r.length) : r.ws.sample;
    r.tpos = std::max<int64_t>(0, end_d - r.skip);
    r.pend_count = 0;
    end_timeline(r, e);
}

// Starts decoding (a new decoder, its ring brought in step) at a frame p early
// enough that the Layer III main data from p up to frame g covers the
// reservoir's reach; `from` is the first frame the new decoder decodes as a
// decode from the start does.
int choose_start(mp3_reader& r, int64_t g, walk_state& start, int64_t& from) {
    // The frames up to g, the last ring_size of them kept.
    ring_entry ring[ring_size];
    int n = 0;
    const int64_t lo = std::max<int64_t>(0, g - (ring_size - 1));
    restart_walk(r, r.idx.by_number(lo));
    for (;;) {
        seq_result what;
        if (int rc = walk_next(r, *r.nxt, what)) return rc;
        if (what != seq_result::frame) break;
        const staged_frame& f = *r.nxt;
        if (f.at.number < lo) continue;
        ring[n++] = ring_entry{f.at, main_bytes(f.h), f.h.layer == 3};
        if (f.at.number >= g || n == ring_size) break;
    }
    if (n == 0) return MP3_READER_ERR_IO;  // the frames walked a moment ago are gone
    // Frames of another layer leave the IMDCT overlap of the Layer III frame
    // before them to the next one: the pre-roll decodes that frame as a decode
    // from the start does too.
    int last = n - 1;
    while (last > 0 && !ring[last].layer3) --last;
    if (!ring[last].layer3) last = n - 1;
    int p = 0;
    if (!ring[last].layer3) {
        p = last;
    } else {
        int acc = 0;
        for (int i = last - 1; i >= 0; --i) {
            acc += ring[i].main;
            if (!ring[i].layer3 || acc >= reservoir_reach) {
                p = i;
                break;
            }
        }
    }
    int f = last;
    if (!ring[p].layer3) {
        f = p;
    } else {
        int acc = 0;
        for (int i = p; i < last; ++i) {
            acc += ring[i].main;
            if (acc >= reservoir_reach) {
                f = i + 1;
                break;
            }
        }
    }
    start = ring[p].at;
    from = ring[f].at.number;
    // A new decoder's ring starts at 1; silent frames of 18 slots (2 modulo 16)
    // bring it to where a decode from the start has it at frame p.
    return reset_decoding(r, ring[p].at, ring[p].at.phase / 2);
}

}  // namespace

void feed_silence(mp3_decoder* d, int frames) {
    double out[576];
    for (int i = 0; i < frames; ++i) {
        mp3_buffers io{silent_frame, sizeof silent_frame, 0, out, sizeof out, 0};
        mp3_decode(d, &io);
    }
}

void teach_free_format(mp3_decoder* d, const staged_frame& f) {
    uint8_t frame[max_frame_bytes + 8] = {};
    std::memcpy(frame, f.data, 4);
    std::memcpy(frame + f.bytes, f.data, 4);
    mp3_flush(d);
    feed_silence(d, ((f.at.phase - slots_of(f.h)) % 16 + 16) % 16 / 2);
    double out[max_frame_samples];
    mp3_buffers io{frame, static_cast<int32_t>(f.bytes + 8), 0, out, sizeof out, 0};
    mp3_decode(d, &io);
}

int reset_decoding(mp3_reader& r, const walk_state& from, int dummies) {
    mp3_destroy(r.dec);
    r.dec = mp3_create(r.opt.single_frame ? 1 : 0);
    r.dec_free_slots = 0;
    if (r.dec == nullptr) return MP3_READER_ERR_DECODER;
    feed_silence(r.dec, dummies);
    restart_walk(r, from);
    r.state = reader_state::need_frame;
    r.end = end_reason::end;
    r.pend_count = 0;
    return 0;
}

int seek_to(mp3_reader& r, int64_t sample) {
    if (!r.in.seekable()) return MP3_READER_ERR_NOT_SEEKABLE;
    // Any position is accepted; one beyond every stream stays the end.
    const int64_t d = sample > INT64_MAX - r.skip ? INT64_MAX : sample + r.skip;
    r.index_walk = true;
    if (r.end_trim && r.length >= 0 && sample >= r.length) {
        end_at_stream_end(r, end_reason::end);
        r.tpos = r.length;
        return 0;
    }

    // The frame that holds decoded sample d.
    restart_walk(r, r.idx.by_sample(d));
    walk_state t;
    for (;;) {
        seq_result what;
        if (int rc = walk_next(r, *r.nxt, what)) return rc;
        if (what != seq_result::frame) {
            end_at_stream_end(r, end_of(what));
            return 0;
        }
        if (r.nxt->at.sample + r.nxt->h.samples_per_frame > d) {
            t = r.nxt->at;
            break;
        }
    }

    // The last frame before which the pre-roll must be decoding fully: two frames
    // before the target for the histories, and the second-last two-channel frame
    // for channel 1 (unless that lies very far back).
    int64_t g = t.number - 2;
    const int64_t stereo = t.stereo2 >= 0 ? t.stereo2 : t.stereo1;
    if (stereo >= 0 && t.number - stereo <= 4096) g = std::min(g, stereo);
    // And every frame whose channel-1 columns the target's frame still reads.
    if (t.stereo_all >= 0 && t.number - t.stereo_all <= 4096) g = std::min(g, t.stereo_all);
    // And the last two-channel Layer III frame, whose IMDCT overlap channel 1 goes on from.
    if (t.stereo_l3 >= 0 && t.number - t.stereo_l3 <= 4096) g = std::min(g, t.stereo_l3);
    g = std::max<int64_t>(g, 0);

    // A rejected frame leaves the IMDCT overlap as it was: when the pre-roll
    // had fewer than two frames (two-channel frames, for channel 1) that
    // decoded, it starts again further back.
    const mp3_reader_stats counted = r.stats;
    for (int attempt = 0;; ++attempt) {
        walk_state p;
        int64_t from = 0;
        if (int rc = choose_start(r, g, p, from)) return rc;
        // Each attempt decodes the target's frame: it counts once.
        r.stats.frames_decoded = counted.frames_decoded;
        r.stats.frames_damaged = counted.frames_damaged;
        r.stats.crc_mismatches = counted.crc_mismatches;
        r.stats.last_damage_offset = counted.last_damage_offset;
        r.stats.last_damage_reason = counted.last_damage_reason;
        r.tpos = sample;
        r.count_from = t.number;
        r.preroll_from = from;
        r.preroll_ok = r.preroll_ok_stereo = r.preroll_l3 = r.preroll_ok_l3 = 0;
        r.preroll_l3_stereo = r.preroll_ok_l3_stereo = 0;
        fill_result got;
        if (int rc = fill_pending(r, nullptr, 0, got)) return rc;
        const bool stereo_settled = t.stereo2 < 0 || r.preroll_ok_stereo >= 2;
        const bool overlap_settled = r.preroll_l3 == 0 || r.preroll_ok_l3 > 0;
        const bool overlap1_settled = r.preroll_l3_stereo == 0 || r.preroll_ok_l3_stereo > 0;
        if (got == fill_result::end || p.number == 0 ||
            (r.preroll_ok >= 2 && stereo_settled && overlap_settled && overlap1_settled) || attempt == 3) {
            break;
        }
        g = p.number - 8;
        // Back to the two-channel frames before the start, when it is them that were missing.
        const int64_t before = p.stereo2 >= 0 ? p.stereo2 : p.stereo1;
        if (!stereo_settled && before >= 0 && t.number - before <= 4096) g = std::min(g, before);
        // Back to the two-channel Layer III frame before the start, when none in the pre-roll decoded.
        if (!overlap1_settled && p.stereo_l3 >= 0 && t.number - p.stereo_l3 <= 4096) g = std::min(g, p.stereo_l3);
        g = std::max<int64_t>(g, 0);
    }
    return 0;
}

}  // namespace zeb::reader
