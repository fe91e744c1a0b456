// The host side on hostile files: scanning for tags, information frames and
// frames, planning, and decoding through the library in either mode. The sink
// must receive exactly the planned number of samples, and the scan must follow
// the scanner's rules.
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "host_decode.h"
#include "host_scan.h"
#include "host_xing.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    namespace host = zeb::host;
    host::decode_options o;
    o.mode = (data[0] & 1) ? host::decode_mode::frame : host::decode_mode::stream;
    o.gapless = (data[0] & 2) != 0;
    o.skip_other_rates = (data[0] & 4) != 0;
    const std::vector<uint8_t> file(data + 1, data + size);  // exact size: over-reads show

    const host::stream_scan scan = host::scan_stream(file.data(), file.size());
    // Scanner rules: tags lie inside the input; frames lie inside the audio in
    // order; and a complete frame directly after an accepted one is always
    // accepted, whatever follows it (unless it is an information frame).
    for (const host::tag_info& t : scan.tags) {
        if (t.offset > file.size() || t.size > file.size() - t.offset) std::abort();
    }
    for (size_t i = 0; i < scan.frames.size(); ++i) {
        const host::frame_ref& f = scan.frames[i];
        const size_t end = f.offset + static_cast<size_t>(f.header.frame_length);
        if (f.offset < scan.audio_begin || end > scan.audio_end) std::abort();
        if (i + 1 < scan.frames.size() && scan.frames[i + 1].offset < end) std::abort();
        host::mpeg_header next{};
        if (end + 4 <= scan.audio_end && host::parse_header(file.data() + end, next) == host::header_status::valid &&
            end + static_cast<size_t>(next.frame_length) <= scan.audio_end &&
            (i + 1 == scan.frames.size() || scan.frames[i + 1].offset != end) &&
            !host::parse_info_frame(file.data() + end, static_cast<size_t>(next.frame_length), next)) {
            std::abort();
        }
    }
    const host::decode_plan plan = host::plan_decode(scan, o);
    int64_t delivered = 0;
    host::decode_stats stats;
    const host::decode_status status = host::decode(
        file.data(), plan, o,
        [&](const double*, size_t n) {
            delivered += static_cast<int64_t>(n);
            return true;
        },
        stats);
    if (status == host::decode_status::ok && delivered != plan.samples) std::abort();
    return 0;
}
