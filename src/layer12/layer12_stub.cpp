// Placeholder until Layer II decoding lands: every frame is rejected.
#include "layer12/layer12.h"

namespace zeb {

int decode_layer2(mp3_decoder*, uint8_t*, int32_t*) { return -1; }

}  // namespace zeb
