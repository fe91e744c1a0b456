// Layer III frame decoder: side information, the bit reservoir, and the
// per-granule pipeline from scale factors to synthesis.
#include <cstring>

#include "layer3/l3_stereo.h"
#include "layer3/l3_types.h"
#include "layer3/layer3.h"

namespace zeb {

namespace {

// Side-information bytes by [lsf][channels - 1].
constexpr int32_t side_info_length[2][2] = {{17, 32}, {9, 17}};

// Single-frame mode has no look-ahead: keep what any following frame may point
// back to (main_data_begin is at most 511 bytes).
constexpr int32_t single_frame_keep = 511;

// main_data_begin of the frame that starts at next, read only from the bytes
// known to be there; 0 when they do not hold a Layer III header.
int32_t next_main_data_begin(const frame_header& h) {
    bit_reader r;
    bits_init(r, h.next_frame, h.bytes_after_frame);
    const uint32_t w = (read_bits(r, 16) << 16) | read_bits(r, 16);
    if ((w & 0xFFE60000u) != 0xFFE20000u) return 0;
    if ((w & 0x10000u) == 0) skip_bits(r, 16);  // CRC word
    return static_cast<int32_t>(read_bits(r, (w & 0x80000u) ? 9 : 8));
}

// Leaves in the reservoir the last min(keep, available) bytes of the main data
// known so far: the reservoir's fill followed by the frame's main-data bytes from
// `appended` on (those before it were already appended to the reservoir).
void save_reservoir(l3_reservoir& rv, const uint8_t* frame_main, int32_t frame_main_bytes, int32_t appended,
                    int32_t keep) {
    uint8_t* res = rv.main_data_reservoir;
    int32_t& fill = rv.reservoir_fill;
    const int32_t rest = frame_main_bytes - appended;
    const int32_t want = keep < fill + rest ? keep : fill + rest;
    if (rest >= want) {
        std::memcpy(res, frame_main + frame_main_bytes - want, static_cast<size_t>(want));
    } else {
        const int32_t old = want - rest;
        std::memmove(res, res + fill - old, static_cast<size_t>(old));
        std::memcpy(res + old, frame_main + appended, static_cast<size_t>(rest));
    }
    fill = want;
}

}  // namespace

int decode_layer3(layer3_state& st, const frame_header& h, bit_reader& fr, int32_t single_frame, synth_state& synth,
                  uint8_t* out, int32_t* count) {
    l3_reservoir& rv = st.reservoir;
    const int32_t channels = h.channels == 1 ? 1 : 2;
    const int32_t lsf = h.lsf ? 1 : 0;
    const int32_t si_length = side_info_length[lsf][channels - 1];

    // Bytes from the reader to the end of the frame.
    const int32_t frame_start = byte_position(fr);
    const int32_t frame_bytes = static_cast<int32_t>(h.next_frame - fr.base) - frame_start;
    if (frame_bytes < si_length) {
        rv.reservoir_fill = 0;
        return -1;
    }

    const int32_t ms_stereo = (h.channel_mode == 1 && (h.mode_extension & 2)) ? 1 : 0;
    const int32_t is_stereo = (h.channel_mode == 1 && (h.mode_extension & 1)) ? 1 : 0;
    const int32_t granules = lsf ? 1 : 2;

    side_info si{};
    int result = parse_side_info(fr, channels, lsf, h.sample_rate_index, ms_stereo, si) ? 0 : -1;

    // The frame's main data: everything after the side information, measured from
    // the frame's layout rather than from where the side-information parse stopped.
    const uint8_t* frame_main = fr.base + frame_start + si_length;
    const int32_t frame_main_bytes = frame_bytes - si_length;
    const int32_t main_data_begin = si.main_data_begin;

    int32_t keep;
    if (single_frame) {
        keep = main_data_begin + frame_main_bytes;
        if (keep > single_frame_keep) keep = single_frame_keep;
    } else {
        const int32_t next_begin = next_main_data_begin(h);
        keep = next_begin <= main_data_begin + frame_main_bytes ? next_begin : 0;
    }

    // The granules' data is the last main_data_begin bytes of the reservoir
    // followed by this frame's main data, read through one bounded reader.
    bit_reader mr;
    int32_t appended = 0;
    if (main_data_begin == 0) {
        rv.reservoir_fill = 0;
        bits_init(mr, frame_main, frame_main_bytes);
    } else if (main_data_begin > rv.reservoir_fill) {
        // The reservoir does not reach back far enough (after create, flush or a gap).
        result = -1;
        bits_init(mr, nullptr, 0);
    } else {
        // A host span longer than the frame (single-frame mode) is cut to what the
        // reservoir holds; granule data never reaches that far.
        const int32_t room = main_data_reservoir_size - rv.reservoir_fill;
        appended = frame_main_bytes < room ? frame_main_bytes : room;
        std::memcpy(rv.main_data_reservoir + rv.reservoir_fill, frame_main, static_cast<size_t>(appended));
        rv.reservoir_fill += appended;
        bits_init(mr, rv.main_data_reservoir + rv.reservoir_fill - appended - main_data_begin,
                  main_data_begin + appended);
    }

    // Granule data that cannot all be present, or a granule shorter than its own
    // scale factors, marks a damaged frame: reject it before anything is
    // synthesised rather than decode noise.
    if (result == 0) {
        int64_t wanted_bits = 0;
        for (int32_t ch = 0; ch < channels; ++ch) {
            for (int32_t gr = 0; gr < granules; ++gr) {
                const granule_info& gi = si.gr[ch][gr];
                wanted_bits += gi.part2_3_length;
                if (gi.part2_3_length < scale_factor_bits(gi, lsf, ch == 1 ? is_stereo : 0)) result = -1;
            }
        }
        if (wanted_bits > int64_t{mr.size} * 8) result = -1;
    }

    if (result == 0) {
        scale_factors sf[2]{};
        double block[2][576];
        double hybrid[2][576];
        for (int32_t gr = 0; gr < granules; ++gr) {
            for (int32_t ch = 0; ch < channels; ++ch) {
                granule_info& gi = si.gr[ch][gr];
                const int32_t part2 = lsf ? read_scale_factors_lsf(sf[ch], gi, ch == 1 ? is_stereo : 0, mr)
                                          : read_scale_factors_mpeg1(sf[ch], gi, mr);
                // Leaves mr where this granule's part2_3_length ends, however much
                // damaged data consumed: the next granule starts there.
                decode_spectrum(block[ch], sf[ch], gi, h.sample_rate_index, part2, mr);
            }
            if (channels == 2 && (ms_stereo || is_stereo)) {
                joint_stereo(block[0], block[1], sf[1], si.gr[0][gr], si.gr[1][gr], h.sample_rate_index, ms_stereo,
                             is_stereo, lsf);
            }
            for (int32_t ch = 0; ch < channels; ++ch) {
                antialias(block[ch], si.gr[ch][gr]);
                hybrid_synthesis(st.overlap[ch], block[ch], hybrid[ch], si.gr[ch][gr]);
            }
            for (int32_t t = 0; t < 18; ++t) {
                synth_slot(synth, hybrid[0] + 32 * t, channels == 2 ? hybrid[1] + 32 * t : nullptr, out, count);
            }
        }
    }

    save_reservoir(rv, frame_main, frame_main_bytes, appended, keep);
    return result;
}

}  // namespace zeb
