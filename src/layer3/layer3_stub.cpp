// Placeholder until Layer III decoding lands: every frame is rejected.
#include "layer3/layer3.h"

namespace zeb {

void build_layer3_tables() {}
int decode_layer3(mp3_decoder*, uint8_t*, int32_t*) { return -1; }

}  // namespace zeb
