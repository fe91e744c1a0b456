// Layer III frame decoder and its tables.
#pragma once

#include <cstdint>

struct mp3_decoder;

namespace zeb {

void build_layer3_tables();
int decode_layer3(mp3_decoder* d, uint8_t* out, int32_t* count);

}  // namespace zeb
