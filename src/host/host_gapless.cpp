/*
 * Turns the encoder delay and padding of a trusted LAME tag into a window of samples per channel,
 * then cuts successive decoded blocks to it. The trimmer keeps a running position, so each block
 * must be passed once, in output order.
 */
#include "host_gapless.h"

#include <algorithm>

namespace zeb::host {

trim_window gapless_trim(const stream_scan& s) {
    trim_window w;
    if (!s.info || !s.info->lame || !s.info->lame->trusted() || s.frames.empty()) return w;
    const mpeg_header& h = s.frames[0].header;
    if (h.layer != 3) return w;
    const lame_tag& l = *s.info->lame;
    w.skip = l.encoder_delay + layer3_decoder_delay;
    // The end is cut only when the counted frames match the tag and the rate stays constant;
    // otherwise only the start is.
    if (s.info->frames && *s.info->frames == s.frames.size() && !s.rate_change) {
        const int64_t total = int64_t{h.samples_per_frame} * static_cast<int64_t>(s.frames.size());
        // Ten frames of 1152 with delay 576 and padding 1000 leave 9944 samples, starting at 1105.
        w.length = std::max<int64_t>(0, total - l.encoder_delay - l.padding);
    }
    return w;
}

size_t trimmer::keep(size_t n, size_t& first) {
    const int64_t begin = pos_;
    const int64_t end = pos_ + static_cast<int64_t>(n);
    pos_ = end;
    int64_t lo = std::max(begin, w_.skip);
    int64_t hi = end;
    if (w_.length) hi = std::min(hi, w_.skip + *w_.length);
    if (hi <= lo) {
        first = 0;
        return 0;
    }
    first = static_cast<size_t>(lo - begin);
    return static_cast<size_t>(hi - lo);
}

}  // namespace zeb::host
