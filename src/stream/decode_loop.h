// Frame synchronisation and the decode loop behind mp3_decode.
#pragma once

#include <cstdint>

#include "mp3_api.h"

namespace zeb {

// A frame decoder: decodes the instance's current frame into out, starting at
// sample *count (which the loop sets to 0) and advancing it by the samples written.
// Returns >= 0 on success, -1 when the frame is rejected.
using layer_decoder_fn = int (*)(mp3_decoder* d, uint8_t* out, int32_t* count);

// Indexed by layer (1..3); entry 0 is never called. The library passes its own
// decoders; tests pass stand-ins.
struct layer_decoder_table {
    layer_decoder_fn entry[4];
};

int decode_loop(mp3_decoder* d, mp3_buffers* io, const layer_decoder_table& decoders);

}  // namespace zeb
