// SPDX-License-Identifier: MIT
// Opening a stream: the first audio frame, the information frame before it
// (Xing/Info/VBRI, LAME tag), the channel count, how the first frames decode,
// the gapless timeline and the length, exact or estimated.
#include <algorithm>
#include <optional>

#include "host_gapless.h"
#include "host_xing.h"
#include "reader.h"

namespace zeb::reader {

// The decoded samples [0, decoded) as timeline samples.
int64_t timeline_length(const mp3_reader& r, int64_t decoded) {
    int64_t end = decoded;
    if (r.end_trim && r.length >= 0) end = std::min(end, r.skip + r.length);
    return std::max<int64_t>(0, end - r.skip);
}

namespace {

int version_code(host::mpeg_version v) {
    return v == host::mpeg_version::mpeg1 ? MP3_READER_MPEG1
           : v == host::mpeg_version::mpeg2 ? MP3_READER_MPEG2
                                            : MP3_READER_MPEG25;
}

// Whether the information frame's counts fit the stream's size, as far as it is known.
bool info_fits_size(const mp3_reader& r) {
    const int64_t size = r.in.size();
    if (size < 0) return true;
    const int64_t end = std::min(r.audio_end, size);
    // Its byte count covers the information frame itself (or everything before too).
    if (r.info_bytes >= 0 && r.info_bytes != end - r.info_offset && r.info_bytes != end) return false;
    // Nor can it claim more frames than the audio holds, however its byte count
    // reads: a damaged count would otherwise pass for an exact length.
    if (r.info_frames >= 0) {
        const int64_t shortest = std::max(1, host::shortest_frame(r.ref));
        if (r.info_frames > (end - r.info.audio_offset) / shortest + 1) return false;
    }
    return true;
}

// Whether they fit the stream: its size, and the frames walked at open, which
// must follow one another. Frames lost to damage there make the count wrong,
// and a length from it would not be what reading yields.
bool info_fits(const mp3_reader& r) { return !r.open_gap && info_fits_size(r); }

// The length from the information frame when it fits (an estimate still when
// only frames lost at open keep it from fitting), else estimated from the size
// and the first frame's length, else unknown.
void length_from_info(mp3_reader& r, bool fits) {
    mp3_reader_info& in = r.info;
    const int64_t spf = r.ref.samples_per_frame;
    if (r.info_frames >= 0 && (fits || (r.open_gap && info_fits_size(r)))) {
        in.total_samples = timeline_length(r, r.info_frames * spf);
        in.total_exact = fits;
    } else if (r.in.size() >= 0 && r.ref.frame_length > 0) {
        const int64_t audio = std::min(r.audio_end, r.in.size()) - in.audio_offset;
        int64_t decoded = 0;
        if (__builtin_mul_overflow(audio / r.ref.frame_length, spf, &decoded)) decoded = INT64_MAX;
        in.total_samples = timeline_length(r, decoded);
        in.total_exact = 0;
    } else {
        in.total_samples = -1;
        in.total_exact = 0;
    }
}

}  // namespace

}  // namespace zeb::reader

int64_t mp3_reader::end_read(const zeb::reader::input& in) {
    using namespace zeb::reader;
    mp3_reader& r = *this;
    // What a source of known size found at open, now that the end is here: the
    // tags that end the stream, as far as the window holds them, then whether
    // the information frame fits.
    const uint8_t* p = nullptr;
    size_t n = 0;
    int64_t from = 0;
    in.held(p, n, from);
    if (from + static_cast<int64_t>(n) == in.size()) r.audio_end = std::min(r.audio_end, take_end_tags(r, p, n, from));
    if (r.opened && !r.scanned) {
        const bool fits = info_fits(r);
        if (!fits) {
            r.info.frames = -1;
            r.end_trim = false;
        }
        if (!fits || r.info.total_samples < 0) length_from_info(r, fits);
    }
    return r.audio_end;
}

namespace zeb::reader {

int open_stream(mp3_reader& r) {
    find_end_tags(r);
    r.sc.set_end(r.audio_end);
    r.sc.start(0, false);

    // The first audio frame, and the information frame when one comes first.
    std::optional<host::info_frame> xing;
    found_frame first;
    bool have_first = false;
    for (;;) {
        found_frame ff;
        scan_result found;
        if (int rc = r.sc.next(r.in, ff, &r, found)) return rc;
        if (found == scan_result::end) break;
        if (ff.info) {
            if (!xing) {
                xing = host::parse_info_frame(ff.data, ff.bytes, ff.h);
                r.info_offset = ff.offset;
            }
            continue;
        }
        first = ff;
        have_first = true;
        break;
    }
    if (!have_first) {
        r.info.free_format = r.sc.free_format_headers >= 1;
        return r.info.free_format ? MP3_READER_ERR_FREE_FORMAT : MP3_READER_ERR_NO_AUDIO;
    }
    r.ref = first.h;
    r.info.audio_offset = first.offset;
    if (xing && xing->bytes) r.info_bytes = static_cast<int64_t>(*xing->bytes);
    if (xing && xing->frames) r.info_frames = static_cast<int64_t>(*xing->frames);
    walk_state start;
    start.offset = first.offset;
    start.free_slots = first.h.bitrate_index == 0 ? r.sc.free_slots() : 0;

    // The channels of the first frames, within a stretch that the input window
    // still holds afterwards (a forward-only source cannot go back further).
    static_assert(open_bytes + std::max({scanner::look, scanner::ahead, scanner::tag_reach}) <= input::capacity);
    r.index_walk = false;
    r.in.keep_from(first.offset);
    restart_walk(r, start);
    r.sc.set_limit(first.offset + open_bytes);
    // A frame counts when a neighbour agrees or it decodes: a damaged header
    // must not make a mono stream stereo.
    channel_vote first_votes;
    int64_t expected = first.offset;
    for (int seen = 0; seen < open_frames; ++seen) {
        seq_result what;
        if (int rc = walk_next(r, *r.cur, what)) return rc;
        if (what != seq_result::frame) break;
        first_votes.add(r.cur->at.number, r.cur->h.channels);
        if (r.cur->at.offset != expected) r.open_gap = true;
        expected = r.cur->at.offset + r.cur->bytes;
    }
    r.sc.set_limit(INT64_MAX);

    // Every frame, when asked for (and possible).
    r.index_walk = true;
    r.idx.add(start);
    restart_walk(r, start);
    int64_t frames = 0, decoded_total = 0;
    if (r.opt.scan && r.in.seekable()) {
        for (;;) {
            seq_result what;
            if (int rc = walk_next(r, *r.cur, what)) return rc;
            if (what != seq_result::frame) break;
        }
        frames = r.ws.number;
        decoded_total = r.ws.sample;
        r.scanned = true;
    }
    // The channels from the first frames also when every frame was walked:
    // the scan gives the length and the index, never other samples.
    channel_vote& votes = first_votes;
    int max_channels = votes.finish();
    for (int i = 0; i < votes.suspects && max_channels < 2; ++i) {
        if (decodes_clean(r, votes.suspect[i])) max_channels = 2;
    }
    restart_walk(r, start);
    r.out_channels = (r.opt.channels == 1 || r.opt.channels == 2) ? r.opt.channels : max_channels;

    mp3_reader_info& in = r.info;
    in.sample_rate = r.ref.sample_rate;
    in.channels = r.out_channels;
    in.version = version_code(r.ref.version);
    in.layer = r.ref.layer;
    in.channel_mode = static_cast<int>(r.ref.mode);
    in.bitrate = r.ref.bitrate;
    in.emphasis = r.ref.emphasis;
    in.crc_present = r.ref.crc_present;
    in.free_format = r.ref.bitrate_index == 0;
    in.encoder_delay = -1;
    in.encoder_padding = -1;
    in.stream_size = r.in.size();
    in.seekable = r.in.seekable();
    const int64_t spf = r.ref.samples_per_frame;

    // Whether the information frame describes this stream as it is.
    const bool scanned = r.scanned;
    const bool info_matches = scanned && r.info_frames >= 0 ? r.info_frames == frames : info_fits(r);
    in.frames = scanned ? frames : (r.info_frames >= 0 && info_matches) ? r.info_frames : -1;
    in.info_frame = !xing ? 0 : xing->kind == host::info_kind::xing ? 1 : xing->kind == host::info_kind::info ? 2 : 3;
    if (xing) {
        in.vbr = xing->kind != host::info_kind::info;
        if (xing->lame && xing->lame->trusted()) {
            in.encoder_delay = xing->lame->encoder_delay;
            in.encoder_padding = xing->lame->padding;
        }
    }
    // The bit rate: one figure with or without the scan. A stream of one bit
    // rate has it (the scan shows that, an "Info" frame says so); otherwise the
    // average over the audio bytes, once the length is counted.
    in.bitrate = r.ref.bitrate;
    in.bitrate_exact = 0;
    if (scanned && !r.bitrates_mixed) {
        in.bitrate_exact = 1;
    } else if (scanned || (xing && xing->kind == host::info_kind::info)) {
        const int average = average_bitrate(r, scanned ? frames : -1);
        in.bitrate_exact = scanned ? average > 0 : 1;
        if (average > 0) in.bitrate = average;
    } else if (in.vbr && in.frames > 0) {
        const int average = average_bitrate(r, in.frames);
        if (average > 0) {
            in.bitrate = average;
            in.bitrate_exact = 1;
        }
    } else if (in.vbr && xing && xing->frames && xing->bytes && *xing->frames > 0) {
        // The information frame's own figures, which the stream does not bear out.
        // Within 64 bits from 32-bit counts; a count no stream has could still exceed an int.
        const int64_t kbit = static_cast<int64_t>(*xing->bytes) * 8 * r.ref.sample_rate /
                             (static_cast<int64_t>(*xing->frames) * spf) / 1000;
        in.bitrate = static_cast<int>(std::min<int64_t>(kbit, INT32_MAX));
    }

    // Gapless: the LAME tag's delay and padding, and the decoder's own delay.
    if (!r.opt.keep_all && r.ref.layer == 3 && in.encoder_delay >= 0) {
        r.skip = in.encoder_delay + host::layer3_decoder_delay;
        in.gapless = 1;
        if (xing->frames) {
            r.tag_frames = static_cast<int64_t>(*xing->frames);
            r.length = std::max<int64_t>(0, r.tag_frames * spf - in.encoder_delay - in.encoder_padding);
            r.end_trim = info_matches;
        }
    }
    if (scanned) {
        in.total_samples = timeline_length(r, decoded_total);
        in.total_exact = 1;
    } else {
        length_from_info(r, info_matches);
    }
    r.opened = true;
    if (r.end_frames >= 0) apply_end(r);
    return 0;
}

}  // namespace zeb::reader
