// The kernel slots and their selector.
#include "synth/synth_dispatch.h"

#include "synth/synth_kernels.h"

namespace zeb {

uint32_t cpu_features = 0;

synth_kernels synth_kernel_slots = {dct32_generic, window_sum_generic};

synth_kernels select_synth_kernels(uint32_t features) {
    synth_kernels k = {dct32_generic, window_sum_generic};
#if ZEB_SYNTH_HAVE_SSE2
    // Both together: the accuracy of the filterbank is measured per pair.
    if (features & cpu_sse2) k = {dct32_sse2, window_sum_sse2};
#else
    (void)features;
#endif
    return k;
}

}  // namespace zeb
