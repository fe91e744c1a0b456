/* SPDX-License-Identifier: MIT */
/* The structures' sizes as ABI 2.0 published them: the smallest struct_size
 * the reader must accept, whatever fields later versions add. */
#include "mp3_reader_v2_0.h"

#include "v2_0_sizes.h"

const size_t zeb_v2_0_sizes[zeb_v2_0_kinds] = {
    sizeof(mp3_reader_options), sizeof(mp3_reader_callbacks), sizeof(mp3_reader_info),
    sizeof(mp3_reader_tag),     sizeof(mp3_reader_stats),     sizeof(mp3_reader_frame),
};
