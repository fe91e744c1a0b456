// SPDX-License-Identifier: MIT
// Damage the decoder cannot see, and what the reader knows once it has been to
// the end. A CRC word that does not match (when asked to reject) and output no
// encoder makes (beyond 8 x full scale) make a frame damaged: silence of its
// length, as for a frame the decoder rejects. Once the walk has reached the end
// of the stream, the information states the exact length and bit rate.
#include <algorithm>
#include <cstring>

#include "reader.h"
#include "reader_convert.h"
#include "reader_crc.h"

namespace zeb::reader {

namespace {

// 18 dB over full scale; a NaN is over it too.
constexpr double overload_limit = 8.0;

}  // namespace

frame_outcome decode_checked(mp3_reader& r, staged_frame& f, const staged_frame* next, double* out,
                             const direct_out* to) {
    frame_outcome o;
    const size_t n = static_cast<size_t>(f.h.samples_per_frame) * static_cast<size_t>(f.h.channels);
    bool reject = false;
    if (r.opt.crc != MP3_READER_CRC_IGNORE && f.h.crc_present && !f.truncated &&
        !crc_matches(f.h, f.data, f.bytes)) {
        o.crc_mismatch = true;
        // Rejected, the frame is still decoded, as silence, so that the decoder's
        // state moves on as over any frame; its main data stays for the frames
        // that read it.
        if (r.opt.crc == MP3_READER_CRC_REJECT) {
            reject = true;
            clear_frame_fields(f.h, f.data, f.bytes);
        }
    }
    // Free format: the decoder learns a length from the first frame it is given
    // (where a byte pattern inside the frame can pass for the next header) and
    // keeps it. Taught the walk's length whenever it lacks it, it decodes the
    // same after a seek as from the start. A frame with a bit rate ends the
    // free-format stream, and the next free-format frame is taught again (the
    // walk measures it afresh too): what the decoder knows there then comes
    // from the frame before, which a seek's pre-roll has decoded as well, not
    // from a free-format frame any distance back.
    if (f.h.bitrate_index != 0) r.dec_free_slots = 0;
    const int32_t free_slots = f.h.bitrate_index == 0 && !f.truncated ? f.at.free_slots : 0;
    if (!r.opt.single_frame && free_slots > 0 && free_slots != r.dec_free_slots) {
        teach_free_format(r.dec, f);
        r.dec_free_slots = free_slots;
    }
    bool flushed = false;
    const bool ok = decode_staged(r.dec, r.opt.single_frame != 0, f, next, out, &flushed);
    if (flushed) r.dec_free_slots = 0;
    if (!ok) {
        o.status = f.truncated ? MP3_READER_FRAME_TRUNCATED : MP3_READER_FRAME_REJECTED;
    } else if (reject) {
        o.status = MP3_READER_FRAME_CRC;
    } else if (to != nullptr && to->format == MP3_READER_F32) {
        // Floats never clip: the conversion's own look is the overload check.
        if (convert_float_within(out, n, overload_limit, static_cast<float*>(to->out))) {
            o.converted = true;
        } else {
            o.status = MP3_READER_FRAME_OVERLOAD;
        }
    } else if (to != nullptr && convert_unclipped(out, n, to->format, to->out)) {
        o.converted = true;
    } else if (any_beyond(out, n, overload_limit)) {
        o.status = MP3_READER_FRAME_OVERLOAD;
    } else if (to != nullptr) {
        // A loud frame: clipped as it is converted, once, in place (rather
        // than tried again from the pending samples and then clipped).
        convert_clipping(out, n, to->format, to->out, r.stats.samples_clipped);
        o.converted = true;
    }
    if (o.status == MP3_READER_FRAME_CRC || o.status == MP3_READER_FRAME_OVERLOAD) {
        std::memset(out, 0, n * sizeof(double));
    }
    return o;
}

void channel_vote::add(int64_t number, int channels) {
    const seen c{number, channels};
    // The first frame's only neighbour is the second; later ones have two.
    if (n_ == 1) decide(c.channels == b_.channels, b_);
    if (n_ == 2) decide(a_.channels == b_.channels || c.channels == b_.channels, b_);
    a_ = b_;
    b_ = c;
    n_ = std::min(n_ + 1, 2);
}

int channel_vote::finish() {
    // The last frame's only neighbour is the one before; a lone frame counts.
    if (n_ == 1) decide(true, b_);
    if (n_ == 2) decide(a_.channels == b_.channels, b_);
    n_ = 0;
    return most_;
}

void channel_vote::decide(bool agreed, const seen& s) {
    if (s.channels <= most_) return;
    if (agreed) {
        most_ = s.channels;
    } else if (suspects < max_suspects) {
        suspect[suspects++] = s.number;
    }
}

bool decodes_clean(mp3_reader& r, int64_t number) {
    // A fresh decoder over the frames before it, far enough back for the Layer
    // III bit reservoir; r.dec is not yet made while the stream is opened.
    mp3_decoder* const kept = r.dec;
    const int32_t kept_free_slots = r.dec_free_slots;
    r.dec = mp3_create(r.opt.single_frame ? 1 : 0);
    r.dec_free_slots = 0;
    if (r.dec == nullptr) {
        r.dec = kept;
        return false;
    }
    const int64_t lo = std::max<int64_t>(0, number - 4);
    const bool walk_index = r.index_walk;
    r.index_walk = false;
    restart_walk(r, r.idx.by_number(lo));
    bool clean = false, have = false;
    for (;;) {
        seq_result what = seq_result::end;
        const bool more = walk_next(r, *r.nxt, what) == 0 && what == seq_result::frame;
        if (have && r.cur->at.number >= lo) {
            const frame_outcome o = decode_checked(r, *r.cur, more ? r.nxt : nullptr, r.pcm);
            if (r.cur->at.number == number) {
                clean = o.status == MP3_READER_FRAME_OK;
                break;
            }
        }
        if (!more) break;
        std::swap(r.cur, r.nxt);
        have = true;
    }
    mp3_destroy(r.dec);
    r.dec = kept;
    r.dec_free_slots = kept_free_slots;
    r.index_walk = walk_index;
    return clean;
}

int average_bitrate(const mp3_reader& r, int64_t frames) {
    const int64_t size = r.in.size();
    if (frames <= 0 || size < 0) return -1;
    const int64_t bytes = std::min(r.audio_end, size) - r.info.audio_offset;
    if (bytes <= 0) return -1;
    // Rounded: a constant 128 kbit/s stream must not read as 127. Past 64 bits
    // (sizes no stream has, which a source may still claim), in long double.
    int64_t samples = 0, bits = 0, half = 0, num = 0, den = 0, kbit = 0;
    if (__builtin_mul_overflow(frames, int64_t{r.ref.samples_per_frame}, &samples)) return -1;
    if (!__builtin_mul_overflow(bytes, 8 * int64_t{r.ref.sample_rate}, &bits) &&
        !__builtin_mul_overflow(samples, 500, &half) && !__builtin_add_overflow(bits, half, &num) &&
        !__builtin_mul_overflow(samples, 1000, &den)) {
        kbit = num / den;
    } else {
        const long double k = static_cast<long double>(bytes) * 8 * r.ref.sample_rate / (samples * 1000.0L);
        kbit = k >= INT32_MAX ? INT32_MAX : static_cast<int64_t>(k);
    }
    return static_cast<int>(std::min<int64_t>(kbit, INT32_MAX));
}

void note_walked(mp3_reader& r, const staged_frame& f) {
    if (f.h.bitrate_index != r.ref.bitrate_index) r.bitrates_mixed = true;
}

void settle_info(mp3_reader& r) {
    // Only the walk to the stream's own end counts (not one cut short at open).
    if (r.sc.at_limit() || r.sc.audio_end() != r.audio_end) return;
    r.end_frames = r.ws.number;
    r.end_samples = r.ws.sample;
    if (r.opened) apply_end(r);
}

void apply_end(mp3_reader& r) {
    mp3_reader_info& in = r.info;
    in.frames = r.end_frames;
    in.total_samples = timeline_length(r, r.end_samples);
    in.total_exact = 1;
    // Every frame has been walked on the way there (walks start where earlier
    // ones went), so whether the bit rate changes is known.
    const int rate = r.bitrates_mixed ? average_bitrate(r, r.end_frames) : r.ref.bitrate;
    if (rate > 0) {
        in.bitrate = rate;
        in.bitrate_exact = 1;
    }
}

}  // namespace zeb::reader
