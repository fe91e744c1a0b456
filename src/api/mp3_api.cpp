// SPDX-License-Identifier: MIT
// The five exported calls and the one-time initialisation of the shared tables.
#include "zeb_mp3/mp3_api.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "api/decoder.h"
#include "layer12/l12_tables.h"
#include "layer12/layer12.h"
#include "layer3/l3_dsp.h"
#include "layer3/layer3.h"
#include "stream/decode_loop.h"
#include "synth/synth.h"
#include "synth/synth_dsp.h"

namespace {

// The layer entries: each hands its decoder the parts of the instance it reads.
// Layer III main data never reaches back across another layer's frame, so a
// Layer I or II frame drops what the reservoir holds (in single-frame mode
// nothing else would).
//
// A rejected frame (every rejection comes before its first time slot reaches the
// synthesis) gives no output, but its time still passes: the synthesis runs over
// silence for the frame's slots, output discarded. The ring phase thus stays in
// step with the stream, and the frames after the rejected frame's neighbour
// decode bit for bit as they would have without the damage.
int keep_synthesis_in_step(mp3_decoder* d) {
    static constexpr double silence[32] = {};
    uint8_t discard[64 * 8];
    for (int32_t t = 0; t < d->header.samples_per_frame / 32; ++t) {
        int32_t n = 0;
        zeb::synth_slot(d->synth, silence, d->header.channels == 2 ? silence : nullptr, discard, &n);
    }
    return -1;
}

int layer1_entry(mp3_decoder* d, uint8_t* out, int32_t* count) {
    d->layer3.reservoir.reservoir_fill = 0;
    const int r = zeb::decode_layer1(d->header, d->reader, d->synth, out, count);
    return r < 0 ? keep_synthesis_in_step(d) : r;
}

int layer2_entry(mp3_decoder* d, uint8_t* out, int32_t* count) {
    d->layer3.reservoir.reservoir_fill = 0;
    const int r = zeb::decode_layer2(d->header, d->reader, d->synth, out, count);
    return r < 0 ? keep_synthesis_in_step(d) : r;
}

int layer3_entry(mp3_decoder* d, uint8_t* out, int32_t* count) {
    const int r = zeb::decode_layer3(d->layer3, d->header, d->reader, d->single_frame, d->synth, out, count);
    return r < 0 ? keep_synthesis_in_step(d) : r;
}

void frame_lost(mp3_decoder* d) { d->layer3.reservoir.reservoir_fill = 0; }

constexpr zeb::layer_decoder_table layer_decoders = {{nullptr, layer1_entry, layer2_entry, layer3_entry}, frame_lost};

// Builds every process-wide table exactly once, in dependency order. A
// function-local static makes concurrent first calls wait for one builder.
void init_tables_once() {
    static const bool tables_ready = [] {
        const zeb::dsp_tier tier = zeb::select_dsp_tier();
        zeb::synth_dsp_init(zeb::synth_dsp_active, tier);
        zeb::l3_dsp_init(zeb::l3_dsp_active, tier);
        zeb::build_synth_tables();
        zeb::build_layer2_tables();
        zeb::build_layer3_tables();
        return true;
    }();
    (void)tables_ready;
}

}  // namespace

extern "C" {

// The decoder needs a stricter alignment than malloc's (its synthesis history
// is read in 64-byte vectors): the block is allocated that much larger, the
// decoder placed at the first boundary past its start, and the block's address
// kept just before the decoder, in the gap of at least malloc's alignment.
MP3_API mp3_decoder* mp3_create(int mode) noexcept {
    constexpr uintptr_t align = alignof(mp3_decoder);
    static_assert(align >= alignof(std::max_align_t) && alignof(std::max_align_t) >= sizeof(void*));
    void* block = std::malloc(sizeof(mp3_decoder) + align);
    mp3_decoder* d = nullptr;
    if (block != nullptr) {
        const uintptr_t at = (reinterpret_cast<uintptr_t>(block) + align) & ~(align - 1);
        d = reinterpret_cast<mp3_decoder*>(at);
        std::memcpy(reinterpret_cast<unsigned char*>(d) - sizeof block, &block, sizeof block);
        std::memset(d, 0, sizeof(mp3_decoder));
        d->single_frame = mode;
        d->synth.synth_pos = 1;
    }
    init_tables_once();
    return d;
}

MP3_API void mp3_destroy(mp3_decoder* d) noexcept {
    if (d == nullptr) return;
    void* block;
    std::memcpy(&block, reinterpret_cast<unsigned char*>(d) - sizeof block, sizeof block);
    std::free(block);
}

MP3_API int mp3_decode(mp3_decoder* d, mp3_buffers* io) noexcept {
    return zeb::decode_loop(d, io, layer_decoders);
}

MP3_API void mp3_flush(mp3_decoder* d) noexcept {
    if (d == nullptr) return;
    d->synth.synth_pos = 1;
    d->synchronised = 0;
    d->free_slots = 0;
    d->reader.bit_offset = 0;
    d->layer3.reservoir.reservoir_fill = 0;
}

MP3_API int mp3_get_outbits(void) noexcept {
    return 64;
}

}  // extern "C"
