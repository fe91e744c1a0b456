// SPDX-License-Identifier: MIT
// The Layer III spectrum stage alone (Huffman decoding and requantisation):
// every granule and channel of each file is first taken through the frame
// decoder's own steps up to the spectrum (header, side information, reservoir,
// scale factors) and kept with a copy of its main data; the timed rounds then
// run only decode_spectrum over all of them. Reports nanoseconds per value
// (576 per granule and channel), the median over the rounds.
//
// Usage: zeb_spectrum_bench [--rounds N] FILE...   (Layer III files)
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "bench_common.h"

#include "layer3/l3_reservoir.h"
#include "layer3/l3_scalefactors.h"
#include "layer3/l3_side_info.h"
#include "layer3/l3_spectrum.h"
#include "layer3/l3_types.h"
#include "stream/frame_header.h"
#include "zeb_mp3/mp3_api.h"

namespace {

using namespace zeb;

struct spectrum_job {
    size_t frame;  // its frame's main data in frame_main
    int64_t at;    // bit position of the granule's Huffman data in it
    scale_factors sf;
    granule_info gi;
    int32_t part2;
    int32_t sample_rate_index;
};

struct collected {
    std::vector<std::vector<uint8_t>> frame_main;  // main data copies, reservoir bytes included
    std::vector<spectrum_job> jobs;
};

// The frame decoder's steps up to the spectrum, frame by frame (clean streams).
collected collect(const std::vector<uint8_t>& data) {
    static constexpr int32_t side_info_length[2][2] = {{17, 32}, {9, 17}};
    static l3_reservoir reservoir;
    empty_reservoir(reservoir);
    collected out;
    double block[576];
    size_t pos = 0;
    while (pos + 4 <= data.size()) {
        frame_header h{};
        if (!parse_frame_header(header_word(data.data() + pos), h) || h.layer != 3 || h.frame_length <= 0 ||
            pos + static_cast<size_t>(h.frame_length) > data.size()) {
            ++pos;
            continue;
        }
        const uint8_t* p = data.data() + pos;
        const int32_t head = 4 + 2 * h.crc_present;
        h.next_frame = p + h.frame_length;
        h.bytes_after_frame = static_cast<int32_t>(std::min<size_t>(8, data.size() - pos - h.frame_length));
        const int32_t channels = h.channels == 1 ? 1 : 2, lsf = h.lsf ? 1 : 0, sri = h.sample_rate_index;
        const int32_t ms = h.channel_mode == 1 && (h.mode_extension & 2), is = h.channel_mode == 1 && (h.mode_extension & 1);
        const int32_t si_length = side_info_length[lsf][channels - 1];
        pos += static_cast<size_t>(h.frame_length);
        if (h.frame_length - head < si_length) continue;
        bit_reader fr;
        bits_init(fr, p + head, h.frame_length - head);
        side_info si{};
        const bool valid = parse_side_info(fr, channels, lsf, sri, ms, si) != 0;
        l3_main_data md = open_main_data(reservoir, p + head + si_length, h.frame_length - head - si_length,
                                         si.main_data_begin);
        if (valid && md.present) {
            out.frame_main.emplace_back(md.reader.base, md.reader.base + md.reader.size);
            const size_t f = out.frame_main.size() - 1;
            bit_reader r = md.reader;
            scale_factors sf[2]{};
            for (int32_t gr = 0; gr < (lsf ? 1 : 2); ++gr) {
                for (int32_t ch = 0; ch < channels; ++ch) {
                    granule_info& gi = si.gr[ch][gr];
                    const int32_t part2 = lsf ? read_scale_factors_lsf(sf[ch], gi, ch == 1 ? is : 0, r)
                                              : read_scale_factors_mpeg1(sf[ch], gi, r);
                    out.jobs.push_back({f, bit_position(r), sf[ch], gi, part2, sri});
                    decode_spectrum(block, sf[ch], gi, sri, part2, r);
                }
            }
        }
        keep_main_data(reservoir, md, h, 0);
    }
    return out;
}

double run_once(const collected& c) {
    static double block[576];
    const double start = zeb_bench::now_seconds();
    for (const spectrum_job& j : c.jobs) {
        const std::vector<uint8_t>& main = c.frame_main[j.frame];
        bit_reader r;
        bits_init(r, main.data(), static_cast<int32_t>(main.size()));
        r.byte = static_cast<int32_t>(j.at >> 3);
        r.bit_offset = static_cast<int32_t>(j.at & 7);
        granule_info gi = j.gi;
        decode_spectrum(block, j.sf, gi, j.sample_rate_index, j.part2, r);
    }
    return zeb_bench::now_seconds() - start;
}

}  // namespace

int main(int argc, char** argv) {
    const zeb_bench::options opt = zeb_bench::parse_options(argc, argv, 15);
    const int rounds = opt.rounds;
    const std::vector<std::string>& files = opt.files;
    if (files.empty()) {
        std::fprintf(stderr, "usage: zeb_spectrum_bench [--rounds N] FILE...\n");
        return 2;
    }
    mp3_destroy(mp3_create(0));  // the tables
    std::printf("%d rounds, medians\n%-24s %10s %12s\n", rounds, "file", "granules", "spectrum ns/v");
    for (const std::string& f : files) {
        std::vector<uint8_t> data;
        zeb_bench::read_file(f, data);
        const collected c = collect(data);
        if (c.jobs.empty()) {
            std::printf("%-24s (no Layer III granules)\n", std::filesystem::path(f).filename().string().c_str());
            continue;
        }
        if (std::getenv("ZEB_BENCH_TABLES")) {
            long long counts[32] = {}, quads = 0;
            for (const spectrum_job& j : c.jobs) {
                const int bv = j.gi.big_values;
                const int r1 = std::clamp(j.gi.region1_start, 0, bv), r2 = std::clamp(j.gi.region2_start, r1, bv);
                counts[j.gi.table_select[0] & 31] += r1;
                counts[j.gi.table_select[1] & 31] += r2 - r1;
                counts[j.gi.table_select[2] & 31] += bv - r2;
                quads += (288 - bv) / 2;
            }
            for (int t = 0; t < 32; ++t) if (counts[t]) std::printf("  table %d: %lld pairs\n", t, counts[t]);
            std::printf("  count1 room: %lld quads\n", quads);
        }
        std::vector<double> ns;
        for (int r = 0; r < rounds; ++r) ns.push_back(run_once(c) * 1e9 / (double(c.jobs.size()) * 576.0));
        std::printf("%-24s %10zu %12.3f\n", std::filesystem::path(f).filename().string().c_str(), c.jobs.size(),
                    zeb_bench::median(ns));
    }
    return 0;
}
