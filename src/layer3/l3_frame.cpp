// SPDX-License-Identifier: MIT
// Layer III frame decoder: side information, the frame's main data through the
// reservoir, and the per-granule pipeline from scale factors to synthesis.
#include "layer3/l3_antialias.h"
#include "layer3/l3_hybrid.h"
#include "layer3/l3_reservoir.h"
#include "layer3/l3_scalefactors.h"
#include "layer3/l3_side_info.h"
#include "layer3/l3_spectrum.h"
#include "layer3/l3_stereo.h"
#include "layer3/l3_types.h"
#include "layer3/layer3.h"

namespace zeb {

namespace {

// Side-information bytes by [lsf][channels - 1].
constexpr int32_t side_info_length[2][2] = {{17, 32}, {9, 17}};

// What every granule of a frame shares.
struct frame_layout {
    int32_t channels;
    int32_t lsf;
    int32_t sample_rate_index;
    int32_t ms_stereo;
    int32_t is_stereo;
};

// The bit-budget check, before anything is synthesised: a frame whose
// part2_3_length values add up to more than the main data holds, or with a
// granule shorter than its own scale factors, is damaged, and is rejected
// rather than decoded into noise.
bool granules_fit(const side_info& si, const frame_layout& f, const bit_reader& mr) {
    int64_t wanted_bits = 0;
    for (int32_t ch = 0; ch < f.channels; ++ch) {
        for (int32_t gr = 0; gr < (f.lsf ? 1 : 2); ++gr) {
            const granule_info& gi = si.gr[ch][gr];
            wanted_bits += gi.part2_3_length;
            if (gi.part2_3_length < scale_factor_bits(gi, f.lsf, ch == 1 ? f.is_stereo : 0)) return false;
        }
    }
    return wanted_bits <= int64_t{mr.size} * 8;
}

// One granule, main data to output: per channel scale factors and spectrum,
// then stereo, then per channel antialias and the hybrid filterbank, then the
// 18 time slots of synthesis. The scale-factor lists persist across granules
// (scfsi reuse).
void decode_granule(layer3_state& st, side_info& si, int32_t gr, const frame_layout& f, scale_factors (&sf)[2],
                    bit_reader& mr, synth_state& synth, uint8_t* out, int32_t* count) {
    // On 64-byte boundaries: the vector forms' whole-row loads and stores
    // (middle/side, the IMDCT's time slots) then never straddle a cache line.
    alignas(64) double block[2][576];
    alignas(64) double hybrid[2][576];
    for (int32_t ch = 0; ch < f.channels; ++ch) {
        granule_info& gi = si.gr[ch][gr];
        const int32_t part2 = f.lsf ? read_scale_factors_lsf(sf[ch], gi, ch == 1 ? f.is_stereo : 0, mr)
                                    : read_scale_factors_mpeg1(sf[ch], gi, mr);
        // Leaves mr where this granule's part2_3_length ends, however much
        // damaged data consumed: the next granule starts there.
        decode_spectrum(block[ch], sf[ch], gi, f.sample_rate_index, part2, mr);
    }
    if (f.channels == 2 && (f.ms_stereo || f.is_stereo)) {
        joint_stereo(block[0], block[1], sf[1], si.gr[0][gr], si.gr[1][gr], f.sample_rate_index, f.ms_stereo,
                     f.is_stereo, f.lsf);
    }
    for (int32_t ch = 0; ch < f.channels; ++ch) {
        antialias(block[ch], si.gr[ch][gr]);
        hybrid_synthesis(st.overlap[ch], block[ch], hybrid[ch], si.gr[ch][gr]);
    }
    synth_slots(synth, hybrid[0], f.channels == 2 ? hybrid[1] : nullptr, 18, out, count);
}

}  // namespace

int decode_layer3(layer3_state& st, const frame_header& h, bit_reader& fr, int32_t single_frame, synth_state& synth,
                  uint8_t* out, int32_t* count) {
    const frame_layout f{
        .channels = h.channels == 1 ? 1 : 2,
        .lsf = h.lsf ? 1 : 0,
        .sample_rate_index = h.sample_rate_index,
        .ms_stereo = (h.channel_mode == 1 && (h.mode_extension & 2)) ? 1 : 0,
        .is_stereo = (h.channel_mode == 1 && (h.mode_extension & 1)) ? 1 : 0,
    };
    const int32_t si_length = side_info_length[f.lsf][f.channels - 1];

    // The frame's bytes from the reader on, and its main data: everything after
    // the side information, measured from the frame's layout rather than from
    // where the side-information parse stops.
    const int32_t frame_start = byte_position(fr);
    const int32_t frame_bytes = static_cast<int32_t>(h.next_frame - fr.base) - frame_start;
    if (frame_bytes < si_length) {
        empty_reservoir(st.reservoir);
        return -1;
    }
    const uint8_t* frame_main = fr.base + frame_start + si_length;
    const int32_t frame_main_bytes = frame_bytes - si_length;

    // Invalid side information still leaves main_data_begin, which keeps the
    // reservoir right for the frames after this one.
    side_info si;  // cleared by parse_side_info before anything is read
    const bool side_info_valid = parse_side_info(fr, f.channels, f.lsf, f.sample_rate_index, f.ms_stereo, si) != 0;
    l3_main_data md = open_main_data(st.reservoir, frame_main, frame_main_bytes, si.main_data_begin);

    const bool decodable = side_info_valid && md.present && granules_fit(si, f, md.reader);
    if (decodable) {
        scale_factors sf[2]{};
        for (int32_t gr = 0; gr < (f.lsf ? 1 : 2); ++gr) decode_granule(st, si, gr, f, sf, md.reader, synth, out, count);
    }

    keep_main_data(st.reservoir, md, h, single_frame);
    return decodable ? 0 : -1;
}

}  // namespace zeb
