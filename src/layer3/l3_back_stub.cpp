// Placeholder until the frame decoder lands: every Layer III frame is rejected.
#include "layer3/layer3.h"

namespace zeb {

int decode_layer3(mp3_decoder*, uint8_t*, int32_t*) { return -1; }

}  // namespace zeb
