// Placeholder until the stereo and frame decoder stages land: every Layer III
// frame is rejected.
#include "layer3/l3_tables.h"
#include "layer3/layer3.h"

namespace zeb {

void build_intensity_tables() {}
int decode_layer3(mp3_decoder*, uint8_t*, int32_t*) { return -1; }

}  // namespace zeb
