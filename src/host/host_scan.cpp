#include "host_scan.h"

#include <algorithm>

namespace zeb::host {

namespace {

constexpr size_t id3v2_header_size = 10;

// Bytes that an ID3v2 tag at p takes before the audio goes on: the whole tag, or
// only its header when its size runs past the end (a damaged tag, which must not
// swallow the audio behind it).
size_t id3v2_take(const uint8_t* p, size_t n) {
    const size_t size = id3v2_size(p, n);
    return size <= n ? size : id3v2_header_size;
}

}  // namespace

stream_scan scan_stream(const uint8_t* p, size_t n) {
    stream_scan s;
    size_t pos = 0;
    // Leading ID3v2 tags; some files carry several, and a few pad between them.
    while (const size_t take = id3v2_take(p + pos, n - pos)) {
        s.tags.push_back({tag_kind::id3v2, pos, take, p[pos + 3]});
        pos += take;
    }
    s.audio_begin = pos;
    std::vector<tag_info> trailing = find_trailing_tags(p + pos, n - pos);
    size_t end = n;
    for (auto& t : trailing) {
        t.offset += pos;
        end = std::min(end, t.offset);
    }
    s.audio_end = end;
    // From here to the end of the audio every byte is zero (padding).
    size_t zeros_from = end;
    while (zeros_from > pos && p[zeros_from - 1] == 0) --zeros_from;

    bool locked = false;  // the previous frame ends at pos
    // Free format: the slots of the stream in hand, learned once and kept while
    // frames follow one another (as the decoder does).
    int free_slots = 0;
    mpeg_header free_stream{};
    while (pos + 4 <= end) {
        mpeg_header h{};
        header_status st = parse_header(p + pos, h);
        if (st == header_status::free_format) {
            if (!(locked && free_slots > 0 && same_stream(h, free_stream))) {
                free_slots = learn_free_format_slots(p + pos, end - pos, h);
                free_stream = h;
            }
            if (free_slots > 0) {
                set_free_format_slots(h, free_slots);
                st = header_status::valid;
            }
        }
        if (st == header_status::valid) {
            const size_t len = static_cast<size_t>(h.frame_length);
            const size_t next = pos + len;
            if (next > end && locked) {
                s.truncated_bytes = end - pos;
                pos = end;
                break;
            }
            // A complete frame is taken when it follows the previous frame
            // directly, whatever comes after it. After foreign bytes what follows
            // must confirm it: a header of the same stream, an ID3v2 tag, or the
            // end of the audio with at most 3 bytes (too few for a header) or only
            // zero bytes in between.
            bool accept = false;
            if (next <= end) {
                mpeg_header nh{};
                const header_status ns = next + 4 <= end ? parse_header(p + next, nh) : header_status::invalid;
                accept = locked || end - next < 4 || next >= zeros_from ||
                         (ns != header_status::invalid && same_stream(h, nh)) ||
                         id3v2_size(p + next, end - next) > 0;
            }
            if (accept) {
                const frame_ref f{pos, h};
                // Information frames carry no audio; concatenated files bring
                // theirs along, and only the first one describes the stream.
                if (auto info = parse_info_frame(p + pos, len, h)) {
                    if (!s.info && s.frames.empty()) {
                        s.info = info;
                        s.info_ref = f;
                    } else {
                        ++s.extra_info_frames;
                    }
                } else {
                    s.frames.push_back(f);
                }
                pos += len;
                locked = true;
                continue;
            }
        } else if (st == header_status::free_format) {
            ++s.free_format_headers;
        } else {
            // Tags inside the audio: concatenated files bring their ID3v2 along.
            if (const size_t take = id3v2_take(p + pos, end - pos)) {
                s.tags.push_back({tag_kind::id3v2, pos, take, p[pos + 3]});
                pos += take;
                locked = false;
                continue;
            }
        }
        locked = false;
        ++s.foreign_bytes;
        ++pos;
    }
    if (pos < end) s.foreign_bytes += end - pos;
    for (auto it = trailing.rbegin(); it != trailing.rend(); ++it) s.tags.push_back(*it);

    int min_channels = 2;
    for (size_t i = 0; i < s.frames.size(); ++i) {
        const mpeg_header& h = s.frames[i].header;
        if (h.sample_rate != s.frames[0].header.sample_rate) {
            s.rate_change = i;
            break;
        }
        s.max_channels = std::max(s.max_channels, h.channels);
        min_channels = std::min(min_channels, h.channels);
    }
    s.channels_vary = s.max_channels > min_channels;
    return s;
}

}  // namespace zeb::host
