#include "host_scan.h"

#include <algorithm>

namespace zeb::host {

stream_scan scan_stream(const uint8_t* p, size_t n) {
    stream_scan s;
    size_t pos = 0;
    // Leading ID3v2 tags; some files carry several, and a few pad between them.
    while (size_t size = id3v2_size(p + pos, n - pos)) {
        size = std::min(size, n - pos);
        s.tags.push_back({tag_kind::id3v2, pos, size, p[pos + 3]});
        pos += size;
    }
    s.audio_begin = pos;
    std::vector<tag_info> trailing = find_trailing_tags(p + pos, n - pos);
    size_t end = n;
    for (auto& t : trailing) {
        t.offset += pos;
        end = std::min(end, t.offset);
    }
    s.audio_end = end;

    bool locked = false;  // the previous frame ends at pos
    while (pos + 4 <= end) {
        mpeg_header h{};
        const header_status st = parse_header(p + pos, h);
        if (st == header_status::valid) {
            const size_t len = static_cast<size_t>(h.frame_length);
            if (pos + len > end && locked) {
                s.truncated_bytes = end - pos;
                pos = end;
                break;
            }
            // A frame is taken when what follows it confirms it: the end of the
            // audio, a tag, or another header (of the same stream, unless the
            // previous frame led here directly, as at a change of rate).
            const size_t next = pos + len;
            bool accept = false;
            if (next <= end) {
                mpeg_header nh{};
                accept = next == end || (locked && end - next < 4) ||
                         (next + 4 <= end && parse_header(p + next, nh) == header_status::valid &&
                          (locked || same_stream(h, nh))) ||
                         (locked && id3v2_size(p + next, end - next) > 0);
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
            if (const size_t size = id3v2_size(p + pos, end - pos)) {
                const size_t take = std::min(size, end - pos);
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
