// The host side on hostile files: scanning for tags, information frames and
// frames, planning, and decoding through the library in either mode. The sink
// must receive exactly the planned number of samples.
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "host_decode.h"
#include "host_scan.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    namespace host = zeb::host;
    host::decode_options o;
    o.mode = (data[0] & 1) ? host::decode_mode::frame : host::decode_mode::stream;
    o.gapless = (data[0] & 2) != 0;
    o.skip_other_rates = (data[0] & 4) != 0;
    const std::vector<uint8_t> file(data + 1, data + size);  // exact size: over-reads show

    const host::stream_scan scan = host::scan_stream(file.data(), file.size());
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
