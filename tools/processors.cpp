// SPDX-License-Identifier: MIT
#include "processors.h"

#include <algorithm>
#include <thread>

#if defined(__linux__)
#include <sched.h>
#endif

namespace zeb::tools {

// On Linux the calling thread's affinity mask is counted; if that call fails, the hardware count
// stands in, its 0 for unknown raised to 1.
size_t available_processors() {
#if defined(__linux__)
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof set, &set) == 0) {
        const int n = CPU_COUNT(&set);
        if (n > 0) return static_cast<size_t>(n);
    }
#endif
    return std::max(1u, std::thread::hardware_concurrency());
}

}  // namespace zeb::tools
