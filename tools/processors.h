// SPDX-License-Identifier: MIT
// How many processors the program may run on.
#pragma once

#include <cstddef>

namespace zeb::tools {

// Its affinity set (what taskset and containers give it, as nproc counts),
// else every core; at least 1.
size_t available_processors();

}  // namespace zeb::tools
