// Placeholder until the filterbank lands: silence.
#include <cstring>

#include "synth/synth.h"
#include "synth/synth_dispatch.h"

namespace zeb {

// Ignores its input and state, writing zeroed 8-byte samples and advancing a count kept in
// samples, not bytes.
uint32_t cpu_features = 0;
synth_kernels synth_kernel_slots = {nullptr, nullptr};
void probe_cpu() {}
synth_kernels select_synth_kernels(uint32_t) { return {nullptr, nullptr}; }
void build_synth_tables() {}
int synth_mono(synth_state&, const double*, uint8_t* out, int32_t* count) {
    std::memset(out + 8 * *count, 0, 32 * 8);
    *count += 32;
    return 0;
}
int synth_channel(synth_state&, const double*, int channel, uint8_t* out, int32_t* count) {
    // Channels interleave: from *count 0, channel 1 clears samples 1, 3, up to 63, leaving channel
    // 0's slots untouched.
    for (int j = 0; j < 32; ++j) std::memset(out + 8 * (*count + channel + 2 * j), 0, 8);
    *count += 64;
    return 0;
}

}  // namespace zeb
