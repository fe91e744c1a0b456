// SPDX-License-Identifier: MIT
// Layer III scale-factor readers: widths, layouts in band-walk order, scfsi
// reuse, and the MPEG-2/2.5 per-entry illegal intensity positions.
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "layer3/l3_scalefactors.h"
#include "unit/l3_front_support.h"

namespace {

using namespace zeb;

// Readable fields in these tests are at most 5 bits wide, so no value from the stream can equal
// this one. An entry that still holds it was not written by the reader.
constexpr int sentinel = 0x5EED;

// A run of count values, each bits wide. A width of 0 takes nothing from the stream but still
// stands for count entries, which must come out as 0.
struct group {
    int count, bits;
};

// Writes count values of the given widths (value i of the whole list is
// (i * 7 + 3) mod 2^bits) and returns the values in order; the written bytes
// are followed by ones so that stray reads would show.
std::vector<int> write_groups(zeb_test::bit_writer& w, const std::vector<group>& groups, int first_index = 0) {
    std::vector<int> values;
    int i = first_index;
    for (const group& g : groups) {
        for (int j = 0; j < g.count; ++j, ++i) {
            // With 4 bits, value 3 is 24 & 15 = 8. Zero-width groups advance i as well, so the
            // numbering follows the entry and not the stream position.
            const int v = g.bits ? (i * 7 + 3) & ((1 << g.bits) - 1) : 0;
            w.put(v, g.bits);
            values.push_back(v);
        }
    }
    for (int k = 0; k < 4; ++k) w.put(0xFF, 8);
    return values;
}

// The length the reader reports and the position it left the stream at. They are kept apart so
// that a reader that counts one thing and consumes another fails.
struct read_result {
    int part2_length;
    int64_t bits;
};

// Calls read on a new reader at bit 0, so the final position is also the number of bits consumed.
// The reader points into w's bytes, so w must outlive the call.
template <class Read>
read_result run(const zeb_test::bit_writer& w, Read read) {
    bit_reader r;
    bits_init(r, w.bytes().data(), static_cast<int32_t>(w.bytes().size()));
    const int part2 = read(r);
    return {part2, bit_position(r)};
}

// Marks both arrays over 39 entries, the longest layout: 36 short-block values and 3 trailing
// zeros. Tests then tell entries written as 0 from entries left alone.
scale_factors filled_list() {
    scale_factors list;
    for (int i = 0; i < 39; ++i) list.sf[i] = list.illegal_position[i] = sentinel;
    return list;
}

class L3ScaleFactors : public ::testing::Test {
protected:
    static void SetUpTestSuite() { l3_front_test::ensure_tables(); }
};

TEST_F(L3ScaleFactors, Mpeg1LayoutsAndWidths) {
    struct row {
        const char* name;
        int compress, block_type, mixed;
        std::vector<group> groups;
        int entries;  // written, trailing zeros included
    };
    // The counts of each row add up to the values in the stream, and entries adds the zeros
    // written after them: 21 + 1 for long blocks, 36 + 3 for short and 35 + 3 for mixed.
    const row rows[] = {
        {"none", 0, 0, 0, {{11, 0}, {10, 0}}, 22},
        {"long", 15, 0, 0, {{11, 4}, {10, 3}}, 22},    // 74 bits
        {"short", 15, 2, 0, {{18, 4}, {18, 3}}, 39},   // 126 bits
        {"mixed", 15, 2, 1, {{17, 4}, {18, 3}}, 38},   // 122 bits: 8 long + 9 short values, then 18
        {"start", 4, 1, 0, {{11, 3}, {10, 0}}, 22},
        {"stop mixed", 9, 3, 1, {{11, 2}, {10, 2}}, 22},  // a long block whatever the flag says
    };
    for (const row& c : rows) {
        SCOPED_TRACE(c.name);
        zeb_test::bit_writer w;
        const std::vector<int> values = write_groups(w, c.groups);
        granule_info gi{};
        // -1 means there is no earlier granule to reuse, so every group is read. A value of 0 or
        // more is taken as the reuse pattern of a second granule.
        gi.scfsi = -1;
        gi.scalefac_compress = c.compress;
        gi.block_type = c.block_type;
        gi.mixed_block_flag = c.mixed;
        scale_factors list = filled_list();
        const read_result res = run(w, [&](bit_reader& r) { return read_scale_factors_mpeg1(list, gi, r); });
        int bits = 0;
        for (const group& g : c.groups) bits += g.count * g.bits;
        EXPECT_EQ(res.part2_length, bits);
        EXPECT_EQ(res.bits, bits);
        for (size_t i = 0; i < values.size(); ++i) EXPECT_EQ(list.sf[i], values[i]) << i;
        for (int i = static_cast<int>(values.size()); i < c.entries; ++i) EXPECT_EQ(list.sf[i], 0) << i;
        // The three loops cover the list without gaps. For a long block, entries 0 to 20 are
        // values, 21 is zero and 22 to 38 must be untouched.
        for (int i = c.entries; i < 39; ++i) EXPECT_EQ(list.sf[i], sentinel) << i;
    }
}

TEST_F(L3ScaleFactors, Mpeg1SecondGranuleReuse) {
    // Granule 0 with distinct values, then granule 1 with each scfsi pattern.
    zeb_test::bit_writer w0;
    const std::vector<int> first = write_groups(w0, {{11, 4}, {10, 3}});
    // The highest of the four bits belongs to the first band group. So 15 keeps all four, 8 keeps
    // bands 0 to 5, 5 (binary 0101) keeps bands 6 to 10 and 16 to 20, and 0 keeps none.
    for (int scfsi : {15, 8, 5, 0}) {
        SCOPED_TRACE(scfsi);
        granule_info gi{};
        gi.scalefac_compress = 15;
        gi.scfsi = -1;
        scale_factors list = filled_list();
        // Reuse works through the list itself: granule 0 fills it, and the second call must get
        // the same list and leave the kept bands as they are. A new list between the two calls
        // would lose them.
        run(w0, [&](bit_reader& r) { return read_scale_factors_mpeg1(list, gi, r); });
        gi.scfsi = scfsi;
        // Granule 1 carries the groups whose bit is 0, values numbered from 100.
        const int starts[5] = {0, 6, 11, 16, 21};
        std::vector<group> groups;
        for (int g = 0; g < 4; ++g) {
            // Compress 15 gives 4 bits to the bands below 11 and 3 bits to the rest. For scfsi 5
            // that leaves {6, 4} and {5, 3}, so 24 + 15 = 39 bits.
            if (!(scfsi & (8 >> g))) groups.push_back({starts[g + 1] - starts[g], g < 2 ? 4 : 3});
        }
        zeb_test::bit_writer w1;
        // Numbering from 100 gives each band that is read again a value other than its granule 0
        // value. With scfsi 0, band 0 goes from 3 to 703 & 15 = 15, so a band kept by mistake
        // shows.
        const std::vector<int> second = write_groups(w1, groups, 100);
        const read_result res = run(w1, [&](bit_reader& r) { return read_scale_factors_mpeg1(list, gi, r); });
        int bits = 0;
        for (const group& g : groups) bits += g.count * g.bits;
        EXPECT_EQ(res.part2_length, bits);
        EXPECT_EQ(res.bits, bits);
        size_t next = 0;
        for (int g = 0; g < 4; ++g) {
            const bool kept = scfsi & (8 >> g);
            for (int b = starts[g]; b < starts[g + 1]; ++b) {
                // The conditional evaluates one side only, so next moves on just for bands that
                // were read and stays in step with second.
                EXPECT_EQ(list.sf[b], kept ? first[b] : second[next++]) << b;
            }
        }
        // The zero after the last band is expected for every pattern, including 15, where no bits
        // are read at all.
        EXPECT_EQ(list.sf[21], 0);
    }
    // A short block in granule 1 reads all 36 values whatever scfsi says.
    granule_info gi{};
    gi.scalefac_compress = 15;
    gi.scfsi = 15;
    gi.block_type = 2;
    zeb_test::bit_writer w;
    write_groups(w, {{18, 4}, {18, 3}});
    scale_factors list = filled_list();
    // If the reuse pattern were applied here, the reported length would fall below the full 18 * 4
    // + 18 * 3 = 126.
    EXPECT_EQ(run(w, [&](bit_reader& r) { return read_scale_factors_mpeg1(list, gi, r); }).part2_length, 126);
}

TEST_F(L3ScaleFactors, LsfWidthsPreflagAndIllegalPositions) {
    struct row {
        const char* name;
        int compress, intensity, block_type, mixed;
        std::vector<group> groups;  // the four partitions
        int trailing;               // zeros written after them
        int preflag;
    };
    // The partition widths are derived from compress. For 399, 399 >> 4 is 24, which gives 24 / 5
    // = 4 and 24 % 5 = 4, and the low four bits, 15, give 3 and 3. With the intensity flag,
    // compress is halved first and the last partition is empty.
    const row rows[] = {
        {"399 long", 399, 0, 0, 0, {{6, 4}, {5, 4}, {5, 3}, {5, 3}}, 1, 0},        // 74 bits
        {"511 long", 511, 0, 0, 0, {{11, 3}, {10, 2}, {0, 0}, {0, 0}}, 1, 1},      // 53 bits
        {"intensity 511 long", 511, 1, 0, 0, {{8, 3}, {8, 2}, {5, 0}, {0, 0}}, 1, 0},  // 40 bits
        {"intensity 70 long", 70, 1, 0, 0, {{7, 0}, {7, 5}, {7, 5}, {0, 0}}, 1, 0},    // 5-bit widths
        {"0 short", 0, 0, 2, 0, {{9, 0}, {9, 0}, {9, 0}, {9, 0}}, 3, 0},
        {"399 short", 399, 0, 2, 0, {{9, 4}, {9, 4}, {9, 3}, {9, 3}}, 3, 0},
        {"450 mixed", 450, 0, 2, 1, {{6, 2}, {9, 2}, {12, 2}, {6, 0}}, 5, 0},       // row 1: 6 9 12 6
        {"intensity 250 mixed", 250, 1, 2, 1, {{6, 3}, {15, 2}, {12, 5}, {0, 0}}, 5, 0},  // row 3: 6 15 12 0
        {"intensity 500 mixed", 500, 1, 2, 1, {{6, 2}, {18, 0}, {9, 0}, {0, 0}}, 5, 0},   // row 5: 6 18 9 0
    };
    for (const row& c : rows) {
        SCOPED_TRACE(c.name);
        zeb_test::bit_writer w;
        const std::vector<int> values = write_groups(w, c.groups);
        granule_info gi{};
        gi.scalefac_compress = c.compress;
        gi.block_type = c.block_type;
        gi.mixed_block_flag = c.mixed;
        // The granule starts with the opposite of the expected flag, so the reader has to write
        // preflag both when it is 1 and when it is 0.
        gi.preflag = 1 - c.preflag;
        scale_factors list = filled_list();
        const read_result res =
            run(w, [&](bit_reader& r) { return read_scale_factors_lsf(list, gi, c.intensity, r); });
        int bits = 0;
        for (const group& g : c.groups) bits += g.count * g.bits;
        EXPECT_EQ(res.part2_length, bits);
        EXPECT_EQ(res.bits, bits);
        EXPECT_EQ(gi.preflag, c.preflag);
        int k = 0;
        for (const group& g : c.groups) {
            for (int j = 0; j < g.count; ++j, ++k) {
                EXPECT_EQ(list.sf[k], values[k]) << k;
                // The illegal position is the largest value the width can hold, such as 7 for 3
                // bits or 31 for 5. Zero-width entries get -1, which no scale factor can equal, so
                // their value 0 remains a legal position.
                EXPECT_EQ(list.illegal_position[k], g.bits ? (1 << g.bits) - 1 : -1) << k;
            }
        }
        const int written = k + c.trailing;
        // Checks the row itself: the partitions must hold 21 values for long blocks, 33 for mixed
        // and 36 for short, which the trailing zeros bring to 22, 38 and 39.
        EXPECT_EQ(written, c.block_type != 2 ? 22 : (c.mixed ? 38 : 39));
        for (; k < written; ++k) {
            EXPECT_EQ(list.sf[k], 0) << k;
            EXPECT_EQ(list.illegal_position[k], -1) << k;
        }
        for (; k < 39; ++k) EXPECT_EQ(list.sf[k], sentinel) << k;
    }
}

}  // namespace

namespace {

// The budget computed from the side information alone is what the readers then
// read, for every scalefac_compress, block kind, scfsi and intensity flag.
TEST_F(L3ScaleFactors, BitsFromSideInformationMatchTheReaders) {
    // 512 bits are more than any layout needs: even 36 values of 5 bits take 180. No read here
    // reaches the end of the span.
    const std::vector<uint8_t> ones(64, 0xFF);
    struct kind {
        int block_type, mixed;
    };
    for (const kind k : {kind{0, 0}, kind{1, 0}, kind{2, 0}, kind{2, 1}, kind{3, 0}}) {
        for (int compress = 0; compress < 512; ++compress) {
            granule_info gi{};
            gi.block_type = k.block_type;
            gi.mixed_block_flag = k.mixed;
            gi.scalefac_compress = compress;
            for (int intensity : {0, 1}) {
                scale_factors list{};
                bit_reader r;
                bits_init(r, ones.data(), static_cast<int32_t>(ones.size()));
                // The LSF reader writes preflag into the granule it is given. The copy keeps gi as
                // the side information left it for the next intensity value and for the MPEG-1
                // loop.
                granule_info copy = gi;
                ASSERT_EQ(scale_factor_bits(gi, 1, intensity), read_scale_factors_lsf(list, copy, intensity, r))
                    << compress << " " << intensity;
            }
            // MPEG-1 stores scalefac_compress in 4 bits, so values from 16 up exist for LSF only.
            if (compress >= 16) continue;
            for (int scfsi = -1; scfsi < 16; ++scfsi) {
                gi.scfsi = scfsi;
                scale_factors list{};
                bit_reader r;
                bits_init(r, ones.data(), static_cast<int32_t>(ones.size()));
                ASSERT_EQ(scale_factor_bits(gi, 0, 0), read_scale_factors_mpeg1(list, gi, r))
                    << compress << " scfsi " << scfsi;
            }
        }
    }
}

// The readers take their bits through the bit cache; on random bytes, from
// every bit offset, and with spans that end before, inside or right after the
// scale factors, they give what reads of the bit reader one value at a time
// give (zeros past the span), and leave the reader at the same position.
TEST_F(L3ScaleFactors, CachedReadsMatchReadsOneValueAtATime) {
    // The fixed seed repeats the same sequence on each run with a given standard library, so the
    // iteration number in a failure message is enough to find the case again.
    std::mt19937 rng(77);
    auto uniform = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
    for (int iter = 0; iter < 4000; ++iter) {
        std::vector<uint8_t> bytes(static_cast<size_t>(uniform(0, 24)));
        for (uint8_t& b : bytes) b = static_cast<uint8_t>(uniform(0, 255));
        granule_info gi{};
        const int lsf = uniform(0, 1);
        gi.scalefac_compress = uniform(0, lsf ? 511 : 15);
        gi.block_type = uniform(0, 3);
        gi.mixed_block_flag = gi.block_type == 2 ? uniform(0, 1) : 0;
        // The condition is (lsf || uniform(0, 1)). LSF granules therefore get -1, and about half
        // of the MPEG-1 ones get a reuse pattern.
        gi.scfsi = lsf || uniform(0, 1) ? -1 : uniform(0, 15);
        const int intensity = lsf ? uniform(0, 1) : 0;
        // Up to 20 bits covers each offset within a byte. With spans of 0 to 2 bytes it can also
        // start the read past the end.
        const int skip = uniform(0, 20);

        scale_factors list = filled_list();
        bit_reader r;
        bits_init(r, bytes.data(), static_cast<int32_t>(bytes.size()));
        skip_bits(r, skip);
        const int part2 = lsf ? read_scale_factors_lsf(list, gi, intensity, r) : read_scale_factors_mpeg1(list, gi, r);
        // The position must advance by the full length even when the span ends early, since bits
        // past the end count as read zeros.
        ASSERT_EQ(bit_position(r), int64_t{skip} + part2) << iter;

        // The widths the layout implies, value by value, read one at a time.
        bit_reader ref;
        bits_init(ref, bytes.data(), static_cast<int32_t>(bytes.size()));
        skip_bits(ref, skip);
        if (lsf) {
            for (int k = 0; k < 39; ++k) {
                const int illegal = list.illegal_position[k];
                // The first marked entry is the end of what the reader wrote, so the loop needs no
                // table of layout lengths.
                if (illegal == sentinel) break;
                int slen = 0;
                while (illegal >= 0 && (1 << slen) - 1 < illegal) ++slen;
                // The width is recovered from the illegal position: 7 gives 3 bits, and -1 gives
                // 0, so trailing zeros take nothing from ref.
                ASSERT_EQ(list.sf[k], static_cast<int>(read_bits_short(ref, slen))) << iter << " entry " << k;
            }
        } else {
            static const int slen1[16] = {0, 0, 0, 0, 3, 1, 1, 1, 2, 2, 2, 3, 3, 3, 4, 4};
            static const int slen2[16] = {0, 1, 2, 3, 0, 1, 2, 3, 1, 2, 3, 1, 2, 3, 2, 3};
            const int s1 = slen1[gi.scalefac_compress], s2 = slen2[gi.scalefac_compress];
            // The first width covers 11 long bands, 18 short values, or 8 long and 9 short values
            // in a mixed block. The second covers the remaining 10 or 18.
            const int first = gi.block_type == 2 ? (gi.mixed_block_flag ? 17 : 18) : 11;
            const int total = gi.block_type == 2 ? first + 18 : 21;
            for (int k = 0; k < total; ++k) {
                if (gi.block_type != 2 && gi.scfsi >= 0) {
                    const int g = k < 6 ? 0 : k < 11 ? 1 : k < 16 ? 2 : 3;
                    if (gi.scfsi & (8 >> g)) {
                        // No granule 0 was read into this list, so a kept band still holds the
                        // mark. The continue also leaves ref where it is, as kept bands have no
                        // bits in the stream.
                        ASSERT_EQ(list.sf[k], sentinel) << iter << " entry " << k;
                        continue;
                    }
                }
                ASSERT_EQ(list.sf[k], static_cast<int>(read_bits_short(ref, k < first ? s1 : s2))) << iter << " entry " << k;
            }
        }
        ASSERT_EQ(bit_position(ref), bit_position(r)) << iter;
    }
}

}  // namespace
