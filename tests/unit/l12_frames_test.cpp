// SPDX-License-Identifier: MIT
// Synthetic Layer I and Layer II frames through the public API, for what the
// conformance vectors do not show: rejected frames, scale-factor selection,
// out-of-range grouped codes, 16-bit samples, and damaged or truncated frames.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "layer12/l12_tables.h"
#include "zeb_mp3/mp3_api.h"
#include "stream/frame_header.h"
#include "support/test_support.h"

namespace {

using bytes = std::vector<uint8_t>;
using zeb_test::bit_writer;

struct header_fields {
    int layer = 2;
    int lsf = 0;            // 1: MPEG-2 low sampling frequencies
    int bitrate_index = 3;
    int sr_code = 1;        // 0 44.1 kHz, 1 48 kHz, 2 32 kHz (halved with lsf)
    int mode = 3;           // 0 stereo, 1 joint stereo, 2 dual channel, 3 single channel
    int mode_extension = 0;
    bool crc = false;
};

void put_header(bit_writer& w, const header_fields& f) {
    w.put(0x7FF, 11);
    w.put(f.lsf ? 2 : 3, 2);
    w.put(uint32_t(4 - f.layer), 2);
    w.put(f.crc ? 0 : 1, 1);
    w.put(uint32_t(f.bitrate_index), 4);
    w.put(uint32_t(f.sr_code), 2);
    w.put(0, 2);  // padding, private
    w.put(uint32_t(f.mode), 2);
    w.put(uint32_t(f.mode_extension), 2);
    w.put(0, 4);
    if (f.crc) w.put(0xBEEF, 16);
}

zeb::frame_header parsed(const header_fields& f) {
    bit_writer w;
    put_header(w, f);
    zeb::frame_header h{};
    EXPECT_EQ(zeb::parse_frame_header(zeb::header_word(w.bytes().data()), h), 1);
    return h;
}

bytes finish(bit_writer& w, const zeb::frame_header& h) {
    EXPECT_LE(w.bit_size(), size_t(h.frame_length) * 8) << "test frame does not fit";
    w.pad_to_bytes(size_t(h.frame_length));
    return w.bytes();
}

// ---- Layer I: allocation codes and scale factors per channel and subband; every
// sample code of an allocated subband is `code` (clipped to its width).
struct l1_frame {
    header_fields head{1, 0, 4, 0, 3, 0, false};
    int alloc[2][32] = {};  // from the bound up, channel 0 serves both
    int scf[2][32] = {};
    uint32_t code = 0x5A5A;
};

bytes build_l1(const l1_frame& f) {
    const zeb::frame_header h = parsed(f.head);
    const int nch = h.channels;
    const int bound = f.head.mode == 1 ? 4 * f.head.mode_extension + 4 : 32;
    bit_writer w;
    put_header(w, f.head);
    int nb[2][32] = {};
    for (int sb = 0; sb < 32; ++sb) {
        for (int ch = 0; ch < (sb < bound ? nch : 1); ++ch) w.put(uint32_t(f.alloc[ch][sb]), 4);
        for (int ch = 0; ch < nch; ++ch) {
            const int a = f.alloc[sb < bound ? ch : 0][sb];
            nb[ch][sb] = a == 0 ? 0 : a + 1;
        }
    }
    for (int sb = 0; sb < 32; ++sb) {
        for (int ch = 0; ch < nch; ++ch) {
            if (nb[ch][sb]) w.put(uint32_t(f.scf[ch][sb]), 6);
        }
    }
    for (int slot = 0; slot < 12; ++slot) {
        for (int sb = 0; sb < 32; ++sb) {
            for (int ch = 0; ch < (sb < bound ? nch : 1); ++ch) {
                if (nb[ch][sb] != 0) w.put(f.code & ((1u << nb[ch][sb]) - 1), nb[ch][sb]);
            }
        }
    }
    return finish(w, h);
}

// ---- Layer II: per (subband, channel) entry its allocation, selection, the scale
// factors as transmitted, and the codes of every granule (one grouped code, or one
// code per slot).
struct l2_entry {
    int alloc = 0;
    int scfsi = 0;
    std::vector<int> scf;
    std::array<uint32_t, 3> codes{};
};

struct l2_frame {
    header_fields head{};
    l2_entry entry[32][2];  // from the bound up, channel 0's allocation and codes serve both
};

bytes build_l2(const l2_frame& f) {
    const zeb::frame_header h = parsed(f.head);
    const zeb::l2_alloc_table& table = zeb::layer2_alloc_tables[zeb::layer2_table_number(
        h.lsf, h.sample_rate_index, h.channels, h.bitrate_index)];
    const int nch = h.channels;
    const int sblimit = table.sblimit;
    // A bound past sblimit is written as sblimit: such frames are rejected unread.
    const int bound = std::min(f.head.mode == 1 ? 4 * f.head.mode_extension + 4 : sblimit, sblimit);
    bit_writer w;
    put_header(w, f.head);
    const zeb::l2_alloc_entry* rows[32];
    const zeb::l2_alloc_entry* row = table.rows;
    for (int sb = 0; sb < sblimit; ++sb) {
        rows[sb] = row;
        for (int ch = 0; ch < (sb < bound ? nch : 1); ++ch) w.put(uint32_t(f.entry[sb][ch].alloc), row[0].bits);
        row += 1 << row[0].bits;
    }
    auto alloc_of = [&](int sb, int ch) { return f.entry[sb][sb < bound ? ch : 0].alloc; };
    for (int sb = 0; sb < sblimit; ++sb) {
        for (int ch = 0; ch < nch; ++ch) {
            if (alloc_of(sb, ch)) w.put(uint32_t(f.entry[sb][ch].scfsi), 2);
        }
    }
    for (int sb = 0; sb < sblimit; ++sb) {
        for (int ch = 0; ch < nch; ++ch) {
            if (!alloc_of(sb, ch)) continue;
            const l2_entry& e = f.entry[sb][ch];
            const size_t count = e.scfsi == 0 ? 3 : e.scfsi == 2 ? 1 : 2;
            EXPECT_EQ(e.scf.size(), count) << "subband " << sb << " channel " << ch;
            for (size_t i = 0; i < count && i < e.scf.size(); ++i) w.put(uint32_t(e.scf[i]), 6);
        }
    }
    for (int g = 0; g < 12; ++g) {
        for (int sb = 0; sb < sblimit; ++sb) {
            for (int ch = 0; ch < (sb < bound ? nch : 1); ++ch) {
                const l2_entry& e = f.entry[sb][ch];
                if (!e.alloc) continue;
                const zeb::l2_alloc_entry q = rows[sb][e.alloc];
                for (int t = 0; t < (q.levels_or_offset > 0 ? 1 : 3); ++t) w.put(e.codes[size_t(t)], q.bits);
            }
        }
    }
    return finish(w, h);
}

// ---- decoding through the public API, input and output in exact-size heap blocks
// so that the sanitizers catch any access outside them.
struct result {
    int rc = 0;
    int32_t in_used = 0;
    int32_t out_used = 0;
    std::vector<double> samples;
};

result decode(const bytes& input, int mode, size_t out_bytes) {
    std::unique_ptr<uint8_t[]> in(new uint8_t[input.size()]);
    if (!input.empty()) std::memcpy(in.get(), input.data(), input.size());
    std::unique_ptr<uint8_t[]> out(new uint8_t[out_bytes]);
    std::memset(out.get(), 0xA5, out_bytes);
    mp3_decoder* d = mp3_create(mode);
    mp3_buffers io{};
    io.in_data = in.get();
    io.in_size = int32_t(input.size());
    io.out_data = out.get();
    io.out_size = int32_t(out_bytes);
    result r;
    r.rc = mp3_decode(d, &io);
    mp3_destroy(d);
    r.in_used = io.in_used;
    r.out_used = io.out_used;
    r.samples.resize(size_t(std::max(io.out_used, 0)) / 8);
    if (!r.samples.empty()) std::memcpy(r.samples.data(), out.get(), r.samples.size() * 8);
    return r;
}

size_t frame_output_bytes(const bytes& frame) {
    zeb::frame_header h{};
    EXPECT_EQ(zeb::parse_frame_header(zeb::header_word(frame.data()), h), 1);
    return size_t(h.samples_per_frame) * size_t(h.channels) * 8;
}

// One frame in single-frame mode.
result decode_one(const bytes& frame) { return decode(frame, 1, frame_output_bytes(frame)); }

// Frames back to back with 8 zero bytes after them, in stream mode, in one call.
result decode_stream(const std::vector<bytes>& frames, size_t out_bytes) {
    bytes all;
    for (const auto& f : frames) all.insert(all.end(), f.begin(), f.end());
    all.insert(all.end(), 8, 0);
    return decode(all, 0, out_bytes);
}

double max_abs_diff(const std::vector<double>& a, const std::vector<double>& b) {
    double m = a.size() == b.size() ? 0.0 : INFINITY;
    for (size_t i = 0; i < std::min(a.size(), b.size()); ++i) m = std::max(m, std::fabs(a[i] - b[i]));
    return m;
}

double peak(const std::vector<double>& a) {
    double m = 0;
    for (double v : a) m = std::max(m, std::fabs(v));
    return m;
}

// ---- frames used by several cases
l1_frame l1_mono() {
    l1_frame f;
    f.alloc[0][0] = 3;
    f.scf[0][0] = 6;
    f.alloc[0][5] = 14;
    f.scf[0][5] = 10;
    return f;
}

l1_frame l1_joint() {
    l1_frame f;
    f.head = {1, 0, 12, 0, 1, 0, false};  // 384 kbit/s joint stereo, bound 4
    for (int ch = 0; ch < 2; ++ch) {
        f.alloc[ch][1] = 4;
        f.scf[ch][1] = 8 + ch;
        f.scf[ch][20] = 12 + 3 * ch;
    }
    f.alloc[0][20] = 6;
    return f;
}

// 48 kHz stereo 32 kbit/s: table 2 (sblimit 8); joint stereo, bound 8.
l2_frame l2_low(int mode_extension) {
    l2_frame f;
    f.head = {2, 0, 1, 1, 1, mode_extension, false};
    for (int ch = 0; ch < 2; ++ch) f.entry[2][ch] = {3, 2, {5 + ch}, {4, 0, 0}};
    return f;
}

// 32 kHz stereo 32 kbit/s: table 3 (sblimit 12).
l2_frame l2_low32(int mode_extension) {
    l2_frame f = l2_low(mode_extension);
    f.head.sr_code = 2;
    return f;
}

// ---- rejected frames: consumed, no output, and the stream goes on as if they were silent
struct rejection_case {
    const char* name;
    bytes good;
    bytes bad;
};

// Output of good, a silent twin of bad, good, with the twin's own output left out.
std::vector<double> without_frame(const bytes& good, const bytes& bad) {
    bytes twin = bad;
    zeb::frame_header h{};
    zeb::parse_frame_header(zeb::header_word(twin.data()), h);
    std::fill(twin.begin() + 4 + 2 * h.crc_present, twin.end(), uint8_t{0});
    const size_t per_frame = frame_output_bytes(good);
    const size_t twin_samples = frame_output_bytes(twin) / 8;
    std::vector<double> s = decode_stream({good, twin, good}, 2 * per_frame + twin_samples * 8).samples;
    if (s.size() == 2 * per_frame / 8 + twin_samples) {
        s.erase(s.begin() + std::ptrdiff_t(per_frame / 8), s.begin() + std::ptrdiff_t(per_frame / 8 + twin_samples));
    }
    return s;
}

std::vector<rejection_case> rejection_cases() {
    std::vector<rejection_case> cases;
    l1_frame f = l1_mono();
    f.alloc[0][9] = 15;
    cases.push_back({"layer I allocation 15", build_l1(l1_mono()), build_l1(f)});
    f = l1_joint();
    f.alloc[0][31] = 15;
    cases.push_back({"layer I allocation 15 in a joint subband", build_l1(l1_joint()), build_l1(f)});
    f = l1_mono();
    f.scf[0][5] = 63;
    cases.push_back({"layer I scale factor 63", build_l1(l1_mono()), build_l1(f)});
    f = l1_joint();
    f.scf[1][20] = 63;
    cases.push_back({"layer I scale factor 63, channel 1 of a joint subband", build_l1(l1_joint()), build_l1(f)});
    cases.push_back({"layer II bound 12 above sblimit 8", build_l2(l2_low(1)), build_l2(l2_low(2))});
    cases.push_back({"layer II bound 16 above sblimit 8", build_l2(l2_low(1)), build_l2(l2_low(3))});
    cases.push_back({"layer II bound 16 above sblimit 12", build_l2(l2_low32(2)), build_l2(l2_low32(3))});
    return cases;
}

TEST(L12Frames, rejected_frames_leave_the_stream_intact) {
    for (const auto& c : rejection_cases()) {
        SCOPED_TRACE(c.name);
        const size_t per_frame = frame_output_bytes(c.good);
        const result good_one = decode_one(c.good);
        EXPECT_EQ(good_one.rc, 0);
        EXPECT_EQ(size_t(good_one.out_used), per_frame);
        EXPECT_GT(peak(good_one.samples), 1e-3) << "the good frame carries no signal";

        const result bad_one = decode_one(c.bad);
        EXPECT_EQ(bad_one.rc, -1);
        EXPECT_EQ(bad_one.out_used, 0);
        EXPECT_EQ(size_t(bad_one.in_used), c.bad.size());

        // The rejected frame's time passes as silence: the stream goes on as with
        // a silent frame in its place (the bad frame with its payload zeroed),
        // whose output is left out.
        const result with_bad = decode_stream({c.good, c.bad, c.good}, 3 * per_frame);
        EXPECT_EQ(with_bad.rc, 0);
        EXPECT_EQ(size_t(with_bad.in_used), 2 * c.good.size() + c.bad.size());
        EXPECT_EQ(size_t(with_bad.out_used), 2 * per_frame);
        EXPECT_EQ(max_abs_diff(with_bad.samples, without_frame(c.good, c.bad)), 0.0);
    }
}

// ---- pairs of frames that must decode to the same subband samples; `unlike`
// decodes differently and shows that the comparison can tell.
struct equivalence_case {
    const char* name;
    bytes frame;
    bytes same;
    bytes unlike;
    double tolerance;  // 0: bit-identical
};

// 48 kHz mono 56 kbit/s: table 0 (sblimit 27).
l2_frame l2_mono() {
    l2_frame f;
    f.head = {2, 0, 3, 1, 3, 0, false};
    f.entry[6][0] = {6, 0, {9, 14, 20}, {5, 30, 17}};  // 31 levels, a neighbour that shows misalignment
    return f;
}

l2_frame l2_mono_with(int sb, l2_entry e) {
    l2_frame f = l2_mono();
    f.entry[sb][0] = e;
    return f;
}

std::vector<equivalence_case> equivalence_cases() {
    const std::array<uint32_t, 3> codes = {3, 12, 7};  // 15 levels, 4-bit codes
    auto with_scf = [&](int scfsi, std::vector<int> scf) {
        return build_l2(l2_mono_with(3, {5, scfsi, scf, codes}));
    };
    auto grouped = [](int alloc, uint32_t code) { return build_l2(l2_mono_with(3, {alloc, 2, {4}, {code, 0, 0}})); };
    const bytes silent3 = build_l2(l2_mono());
    auto sixteen = [](int sb, std::array<uint32_t, 3> c) { return build_l2(l2_mono_with(sb, {15, 2, {4}, c})); };
    constexpr uint32_t mid = 32767;  // the zero of the 16-bit class
    return {
        {"selection 1: granules 0-7 first factor", with_scf(1, {10, 20}), with_scf(0, {10, 10, 20}),
         with_scf(0, {10, 20, 20}), 0.0},
        {"selection 3: granules 4-11 second factor", with_scf(3, {10, 20}), with_scf(0, {10, 20, 20}),
         with_scf(0, {10, 10, 20}), 0.0},
        {"selection 2: one factor for all", with_scf(2, {10}), with_scf(0, {10, 10, 10}),
         with_scf(0, {10, 10, 20}), 0.0},
        {"3 levels, code 27", grouped(1, 27), silent3, grouped(1, 26), 0.0},
        {"3 levels, code 31", grouped(1, 31), silent3, grouped(1, 0), 0.0},
        {"5 levels, code 125", grouped(2, 125), silent3, grouped(2, 124), 0.0},
        {"5 levels, code 127", grouped(2, 127), silent3, grouped(2, 1), 0.0},
        {"9 levels, code 729", grouped(4, 729), silent3, grouped(4, 728), 0.0},
        {"9 levels, code 1023", grouped(4, 1023), silent3, grouped(4, 100), 0.0},
        // 65535 = 3 x 21845 = 5 x 13107: some 16-bit values equal grouped ones.
        {"16 bits, 2/3 three times", sixteen(0, {mid + 21845, mid + 21845, mid + 21845}),
         build_l2(l2_mono_with(0, {1, 2, {4}, {26, 0, 0}})), sixteen(0, {0, 0, 0}), 1e-12},
        {"16 bits, 4/5, 0, -4/5", sixteen(3, {mid + 26214, mid, mid - 26214}),
         build_l2(l2_mono_with(3, {2, 2, {4}, {4 + 2 * 5 + 0 * 25, 0, 0}})), sixteen(3, {mid - 26214, mid, mid + 26214}),
         1e-12},
    };
}

TEST(L12Frames, equivalent_frames_decode_alike) {
    for (const auto& c : equivalence_cases()) {
        SCOPED_TRACE(c.name);
        const result a = decode_one(c.frame);
        const result b = decode_one(c.same);
        const result u = decode_one(c.unlike);
        ASSERT_EQ(a.rc, 0);
        ASSERT_EQ(a.samples.size(), size_t(1152));
        EXPECT_LE(max_abs_diff(a.samples, b.samples), c.tolerance);
        EXPECT_GT(max_abs_diff(a.samples, u.samples), 1e-6) << "the comparison cannot tell the forms apart";
    }
}

TEST(L12Frames, largest_16_bit_code_is_accepted) {
    const result r = decode_one(build_l2(l2_mono_with(0, {15, 2, {0}, {65535, 65535, 65535}})));
    EXPECT_EQ(r.rc, 0);
    EXPECT_EQ(r.samples.size(), size_t(1152));
    for (double v : r.samples) ASSERT_TRUE(std::isfinite(v));
}

// ---- damaged frames: random bytes after valid headers, whole and cut short.
std::vector<header_fields> damage_headers() {
    return {
        {1, 0, 4, 0, 3, 0, false},   // Layer I mono
        {1, 0, 14, 2, 1, 3, true},   // Layer I joint stereo, bound 16, CRC
        {1, 1, 14, 0, 0, 0, false},  // MPEG-2 Layer I stereo
        {2, 0, 3, 1, 3, 0, false},   // table 0, mono
        {2, 0, 14, 0, 1, 0, false},  // table 1, joint stereo, bound 4
        {2, 0, 1, 1, 1, 1, true},    // table 2, joint stereo, bound 8, CRC
        {2, 0, 2, 2, 0, 0, false},   // table 3, stereo
        {2, 1, 14, 1, 2, 0, false},  // MPEG-2 Layer II dual channel, table 4
        {2, 0, 10, 0, 1, 3, false},  // table 1, joint stereo, bound 16
    };
}

bytes random_frame(const header_fields& f, std::mt19937& rng) {
    bit_writer w;
    put_header(w, f);
    const zeb::frame_header h = parsed(f);
    bytes b = w.bytes();
    while (b.size() < size_t(h.frame_length)) b.push_back(uint8_t(rng()));
    return b;
}

TEST(L12Frames, random_frames_stay_in_bounds) {
    std::mt19937 rng(2024);
    for (const auto& f : damage_headers()) {
        SCOPED_TRACE("layer " + std::to_string(f.layer) + " bit rate index " + std::to_string(f.bitrate_index));
        // Stream mode: twenty random frames in a row, the output area exactly their size.
        std::vector<bytes> frames;
        for (int i = 0; i < 20; ++i) frames.push_back(random_frame(f, rng));
        const size_t per_frame = frame_output_bytes(frames[0]);
        const result r = decode_stream(frames, frames.size() * per_frame);
        EXPECT_EQ(size_t(r.in_used), frames.size() * frames[0].size());
        EXPECT_EQ(size_t(r.out_used) % per_frame, 0u);
        for (double v : r.samples) ASSERT_TRUE(std::isfinite(v));
    }
}

TEST(L12Frames, truncated_frames_stay_in_bounds) {
    std::mt19937 rng(77);
    for (const auto& f : damage_headers()) {
        SCOPED_TRACE("layer " + std::to_string(f.layer) + " bit rate index " + std::to_string(f.bitrate_index));
        for (int round = 0; round < 4; ++round) {
            const bytes whole = random_frame(f, rng);
            const size_t per_frame = frame_output_bytes(whole);
            for (size_t cut : {size_t(8), size_t(9), size_t(10), size_t(11), size_t(13), size_t(17), size_t(40),
                               whole.size() / 2, whole.size() - 1, whole.size()}) {
                const bytes part(whole.begin(), whole.begin() + std::ptrdiff_t(cut));
                const result r = decode(part, 1, per_frame);
                EXPECT_EQ(size_t(r.in_used), cut);
                EXPECT_TRUE(r.rc == 0 || r.rc == -1) << "rc " << r.rc;
                EXPECT_EQ(size_t(r.out_used), r.rc == 0 ? per_frame : 0u) << "cut " << cut;
                for (double v : r.samples) ASSERT_TRUE(std::isfinite(v));
            }
        }
    }
}

// A frame cut short, whose allocation calls for more sample bits than the span
// holds, is rejected rather than decoded with zeros (or foreign bytes) in place
// of the missing bits.
TEST(L12Frames, frame_shorter_than_its_allocation_is_rejected) {
    const bytes whole = build_l2(l2_mono_with(0, {15, 0, {2, 5, 8}, {40000, 1234, 65000}}));
    const size_t cut = 60;  // inside the sample codes
    const result a = decode(bytes(whole.begin(), whole.begin() + std::ptrdiff_t(cut)), 1, 1152 * 8);
    EXPECT_EQ(a.rc, -1);
    EXPECT_TRUE(a.samples.empty());
    EXPECT_EQ(a.in_used, int32_t(cut));
    EXPECT_EQ(decode_one(whole).rc, 0);
}

}  // namespace

// ---- Free format. A frame built with a listed bit rate, its header then given
// bit-rate index 0, is a free-format frame of the same slots: the stream must
// decode to exactly the same samples (Layer I and II decoding do not depend on
// the bit rate, except Layer II's table choice, which both headers share here).
bytes as_free_format(bytes frame) {
    frame[2] &= 0x0F;
    return frame;
}

std::vector<bytes> l1_free_source(int mode) {
    std::vector<bytes> frames;
    for (int i = 0; i < 6; ++i) {
        l1_frame f;
        f.head = {1, 0, 12, 2, mode, 1, i == 3};  // 32 kHz, 384 kbit/s: 576-byte frames
        for (int sb = 0; sb < 32; ++sb) {
            for (int ch = 0; ch < 2; ++ch) {
                f.alloc[ch][sb] = (sb * 3 + i + ch) % 7;
                f.scf[ch][sb] = (sb * 5 + i * 11 + ch) % 50;
            }
        }
        f.code = 0x1234u * uint32_t(i + 1);
        frames.push_back(build_l1(f));
    }
    return frames;
}

TEST(L12Frames, free_format_streams_decode_as_their_listed_twins) {
    struct source {
        const char* what;
        std::vector<bytes> frames;
    };
    std::vector<source> sources;
    sources.push_back({"Layer I stereo", l1_free_source(0)});
    sources.push_back({"Layer I joint stereo", l1_free_source(1)});
    {
        // Layer II, 44.1 kHz mono at 96 kbit/s: the table of free format (30 subbands).
        std::vector<bytes> l2;
        for (int i = 0; i < 5; ++i) {
            l2_frame f = l2_mono_with(2 + i, {5, 0, {3, 9, 20}, {3, 12, 7}});
            f.head.sr_code = 0;
            f.head.bitrate_index = 6;
            l2.push_back(build_l2(f));
        }
        sources.push_back({"Layer II mono", l2});
    }
    for (const source& s : sources) {
        SCOPED_TRACE(s.what);
        std::vector<bytes> free_frames;
        bytes listed, free_stream;
        for (const bytes& f : s.frames) {
            free_frames.push_back(as_free_format(f));
            listed.insert(listed.end(), f.begin(), f.end());
            free_stream.insert(free_stream.end(), free_frames.back().begin(), free_frames.back().end());
        }
        const zeb_test::decoded want = zeb_test::decode_stream(listed);
        ASSERT_EQ(want.samples.size(), s.frames.size() * frame_output_bytes(s.frames[0]) / 8);
        std::mt19937 rng(5);
        for (int chunk : {0, 1, 7, 300}) {
            const zeb_test::decoded got = zeb_test::decode_stream(free_stream, chunk, chunk == 300 ? &rng : nullptr);
            EXPECT_EQ(max_abs_diff(got.samples, want.samples), 0.0) << "chunk " << chunk;
            EXPECT_EQ(got.calls_failed, 0);
        }
        EXPECT_EQ(max_abs_diff(zeb_test::decode_frames(free_frames).samples, want.samples), 0.0) << "single-frame";
    }
}

// Frames that no encoder writes: the allocation (with the scale-factor selection
// and scale factors) calls for more sample bits than the frame holds. Rejected
// with no output; the frames around them decode as around a silent frame.
TEST(L12Frames, allocation_beyond_the_frame_is_rejected_in_stream_mode) {
    l1_frame big;
    big.head = {1, 0, 14, 2, 3, 0, false};  // 448 kbit/s at 32 kHz: 672 bytes
    for (int sb = 0; sb < 32; ++sb) big.alloc[0][sb] = 12;
    const bytes full = build_l1(big);
    bytes squeezed = full;
    squeezed[2] = uint8_t((squeezed[2] & 0x0F) | (4 << 4));  // 128 kbit/s: 192 bytes
    squeezed.resize(192);
    l1_frame small;
    small.head = {1, 0, 4, 2, 3, 0, false};
    small.alloc[0][0] = 3;
    const bytes good = build_l1(small);
    const size_t per_frame = frame_output_bytes(good);
    const result with_bad = decode_stream({good, squeezed, good}, 3 * per_frame);
    EXPECT_EQ(size_t(with_bad.out_used), 2 * per_frame);
    EXPECT_EQ(max_abs_diff(with_bad.samples, without_frame(good, squeezed)), 0.0);
    EXPECT_EQ(decode_one(squeezed).rc, -1);
    EXPECT_EQ(decode_one(full).rc, 0);
}
