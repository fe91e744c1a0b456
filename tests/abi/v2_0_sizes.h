/* SPDX-License-Identifier: MIT */
#ifndef ZEB_TESTS_V2_0_SIZES_H
#define ZEB_TESTS_V2_0_SIZES_H

#include <stddef.h>

#if defined(__cplusplus)
extern "C" {
#endif

/* Indices of zeb_v2_0_sizes. */
enum { zeb_v2_0_options, zeb_v2_0_callbacks, zeb_v2_0_info, zeb_v2_0_tag, zeb_v2_0_stats, zeb_v2_0_frame,
       /* Stays last so that its value, 6, is the array's length; the indices above must follow the
          initializer's order in v2_0_sizes.c. */
       zeb_v2_0_kinds };
extern const size_t zeb_v2_0_sizes[zeb_v2_0_kinds];

#if defined(__cplusplus)
}
#endif

#endif
