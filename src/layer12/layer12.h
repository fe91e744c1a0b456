// Layer I and Layer II frame decoders and their shared tables.
#pragma once

#include <cstdint>

struct mp3_decoder;

namespace zeb {

void build_layer2_tables();
int decode_layer1(mp3_decoder* d, uint8_t* out, int32_t* count);
int decode_layer2(mp3_decoder* d, uint8_t* out, int32_t* count);

}  // namespace zeb
