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

namespace {

int version_code(host::mpeg_version v) {
    return v == host::mpeg_version::mpeg1 ? MP3_READER_MPEG1
           : v == host::mpeg_version::mpeg2 ? MP3_READER_MPEG2
                                            : MP3_READER_MPEG25;
}

}  // namespace

int open_stream(mp3_reader& r) {
    find_end_tags(r);
    r.sc.set_end(r.audio_end);
    r.sc.start(0, false);

    // The first audio frame, and the information frame when one comes first.
    std::optional<host::info_frame> xing;
    int64_t info_offset = -1;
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
                info_offset = ff.offset;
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
    const walk_state start{0, first.offset, 0, 0, -1, -1, first.h.bitrate_index == 0 ? r.sc.free_slots() : 0};

    // The channels of the first frames, within a stretch that the input window
    // still holds afterwards (a forward-only source cannot go back further).
    r.index_walk = false;
    restart_walk(r, start);
    r.sc.set_end(std::min(r.audio_end, first.offset + open_bytes));
    int max_channels = 1;
    for (int seen = 0; seen < open_frames; ++seen) {
        seq_result what;
        if (int rc = walk_next(r, *r.cur, what)) return rc;
        if (what != seq_result::frame) break;
        max_channels = std::max(max_channels, r.cur->h.channels);
    }
    r.sc.set_end(r.audio_end);

    // Every frame, when asked for (and possible).
    r.index_walk = true;
    r.idx.add(start);
    restart_walk(r, start);
    bool scanned = false;
    int64_t frames = 0, decoded_total = 0, bytes = 0;
    if (r.opt.scan && r.in.seekable()) {
        for (;;) {
            seq_result what;
            if (int rc = walk_next(r, *r.cur, what)) return rc;
            if (what != seq_result::frame) break;
            max_channels = std::max(max_channels, r.cur->h.channels);
            bytes += r.cur->h.frame_length;
        }
        frames = r.ws.number;
        decoded_total = r.ws.sample;
        scanned = true;
        restart_walk(r, start);
    }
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
    in.audio_offset = first.offset;
    in.stream_size = r.in.size();
    in.seekable = r.in.seekable();
    const int64_t spf = r.ref.samples_per_frame;

    // Whether the information frame describes this stream as it is: its byte
    // count (which covers the information frame itself) fits the audio found.
    bool info_matches = true;
    if (xing && xing->bytes && r.in.size() >= 0) {
        const int64_t audio = std::min(r.audio_end, r.in.size()) - info_offset;
        const int64_t claimed = static_cast<int64_t>(*xing->bytes);
        info_matches = claimed == audio || claimed == audio + info_offset;
    }
    // Nor can it claim more frames than the audio holds, however its byte count
    // reads: a damaged count would otherwise pass for an exact length.
    if (xing && xing->frames && r.in.size() >= 0) {
        const int64_t audio = std::min(r.audio_end, r.in.size()) - first.offset;
        const int64_t shortest = std::max(1, host::shortest_frame(r.ref));
        if (static_cast<int64_t>(*xing->frames) > audio / shortest + 1) info_matches = false;
    }
    if (scanned && xing && xing->frames) info_matches = static_cast<int64_t>(*xing->frames) == frames;
    in.frames = scanned ? frames : (xing && xing->frames && info_matches) ? static_cast<int64_t>(*xing->frames) : -1;
    in.info_frame = !xing ? 0 : xing->kind == host::info_kind::xing ? 1 : xing->kind == host::info_kind::info ? 2 : 3;
    if (xing) {
        in.vbr = xing->kind != host::info_kind::info;
        if (xing->lame && xing->lame->trusted()) {
            in.encoder_delay = xing->lame->encoder_delay;
            in.encoder_padding = xing->lame->padding;
        }
        if (xing->frames && xing->bytes && *xing->frames > 0 && in.vbr) {
            in.bitrate = static_cast<int>(static_cast<int64_t>(*xing->bytes) * 8 * r.ref.sample_rate /
                                          (static_cast<int64_t>(*xing->frames) * spf) / 1000);
        }
    }
    if (scanned && decoded_total > 0) {
        // Rounded: a constant 128 kbit/s stream must not read as 127.
        in.bitrate = static_cast<int>((bytes * 8 * r.ref.sample_rate + decoded_total * 500) / (decoded_total * 1000));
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
    auto timeline = [&](int64_t decoded) {
        int64_t end = decoded;
        if (r.end_trim && r.length >= 0) end = std::min(end, r.skip + r.length);
        return std::max<int64_t>(0, end - r.skip);
    };
    if (scanned) {
        in.total_samples = timeline(decoded_total);
        in.total_exact = 1;
    } else if (xing && xing->frames && info_matches) {
        in.total_samples = timeline(static_cast<int64_t>(*xing->frames) * spf);
        in.total_exact = 1;
    } else if (r.in.size() >= 0 && r.ref.frame_length > 0) {
        const int64_t audio = std::min(r.audio_end, r.in.size()) - first.offset;
        in.total_samples = timeline(audio / r.ref.frame_length * spf);
        in.total_exact = 0;
    } else {
        in.total_samples = -1;
        in.total_exact = 0;
    }
    return 0;
}

}  // namespace zeb::reader
