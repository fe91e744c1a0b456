// SPDX-License-Identifier: MIT
// Sample codes read by position against the sequential reader: the field
// reader on random bits, and whole Layer I and II frames decoded by the frame decoders
// against a plain in-order decoding of the same bits through the same
// synthesis, with spans that end at the last byte of the sample codes.
#include <algorithm>
#include <cstring>
#include <memory>
#include <random>
#include <vector>

#include <gtest/gtest.h>

#include "layer12/l12_sample_bits.h"
#include "layer12/l12_tables.h"
#include "layer12/layer12.h"
#include "zeb_mp3/mp3_api.h"
#include "stream/bit_reader.h"
#include "stream/frame_header.h"
#include "support/test_support.h"
#include "synth/synth.h"

namespace {

// Up to 32 bits through the sequential reader.
uint64_t read_wide(zeb::bit_reader& r, int bits) {
    // Takes the value in pieces of at most 16 bits, earliest bits first, so the first piece ends
    // up highest. A width of 40 is read as 16, 16 and 8.
    uint64_t v = 0;
    while (bits > 0) {
        const int n = std::min(bits, 16);
        v = (v << n) | zeb::read_bits(r, n);
        bits -= n;
    }
    return v;
}

// Blocks anywhere in spans of many sizes, among them blocks whose last bit is
// the span's last bit; every field inside the block, in an exact-size heap
// copy so that the sanitizers see any read past the span.
TEST(L12SampleBits, fields_match_the_sequential_reader) {
    std::mt19937 rng(11);
    // The sizes around tail_bytes put the span just below, at and just above that limit, next to
    // very short spans and one much longer.
    const int tail = zeb::sample_bits::tail_bytes;
    for (int size : {1, 2, 7, 8, 9, 15, 16, 17, 40, 100, 700, tail - 1, tail, tail + 1, tail + 60, 4000}) {
        std::unique_ptr<uint8_t[]> span(new uint8_t[size_t(size)]);
        for (int i = 0; i < size; ++i) span[size_t(i)] = uint8_t(rng());
        const int64_t span_bits = int64_t{size} * 8;
        for (int round = 0; round < 200; ++round) {
            // A start inside the span, a block that fits from there (often to the end).
            const int64_t start = int64_t(rng() % uint32_t(span_bits));
            // start is below span_bits, so room is at least 1 and the modulo by room on the next
            // line cannot divide by zero.
            const int64_t room = std::min<int64_t>(span_bits - start, zeb::sample_bits::max_block_bits);
            const int32_t bits = round % 3 == 0 ? int32_t(room) : int32_t(1 + rng() % uint32_t(room));
            // Every third round places the block against the end of the span. With one byte and
            // start 3, room is 5, so bits is 5 and first is 3. When max_block_bits has cut room
            // short, first lies later than start, so that the block still ends on the last bit.
            const int64_t first = round % 3 == 0 ? span_bits - bits : start;
            zeb::bit_reader r;
            zeb::bits_init(r, span.get(), size);
            zeb::bits_advance(r, int32_t(first));
            zeb::sample_bits view;
            zeb::sample_bits_open(view, r);
            int64_t at = 0;
            // Fields are addressed relative to the block: sample_block returns the bytes to read
            // from and sets at to the bit where the block begins in them, so a field at off is
            // read at at + off.
            const uint8_t* src = zeb::sample_block(view, first, bits, &at);
            for (int k = 0; k < 20; ++k) {
                const int32_t off = int32_t(rng() % uint32_t(bits));
                // The width is capped by what is left of the block, so a field stays inside it,
                // and by 48, so the shift that builds the mask stays below 64.
                const int32_t width = 1 + int32_t(rng() % uint32_t(std::min(bits - off, 48)));
                // A fresh sequential reader for each field keeps the expected value independent of
                // the fields checked before it.
                zeb::bit_reader seq;
                zeb::bits_init(seq, span.get(), size);
                zeb::bits_advance(seq, int32_t(first + off));
                const uint64_t want = read_wide(seq, width);
                const uint64_t mask = (uint64_t{1} << width) - 1;
                ASSERT_EQ(zeb::sample_field(src, at + off, width, mask), want)
                    << "span " << size << ", block at " << first << " of " << bits << " bits, field at +" << off
                    << " of " << width;
            }
        }
    }
}

// ---- Layer II frames: header fields, then random side information and codes.
struct l2_config {
    int lsf, bitrate_index, sr_code, mode, mode_extension;
};

// The frame's bytes (header included) and how many bits of it the decoder reads.
struct l2_built {
    std::vector<uint8_t> bytes;
    // Counts from the first header bit, so the 32 header bits must be taken off to get the length
    // of a span that starts after the header.
    int64_t bits_used = 0;
};

// Writes the parts in the order reference_l2 reads them: allocations, scale factor selectors,
// scale factors, codes. density is the percentage of allocation fields that get a random value;
// such a value can still be 0, meaning no samples.
l2_built random_l2(const l2_config& c, std::mt19937& rng, int density) {
    zeb_test::bit_writer w;
    w.put(0x7FF, 11);
    w.put(c.lsf ? 2 : 3, 2);
    w.put(2, 2);  // Layer II
    w.put(1, 1);  // no CRC
    w.put(uint32_t(c.bitrate_index), 4);
    w.put(uint32_t(c.sr_code), 2);
    w.put(0, 2);
    w.put(uint32_t(c.mode), 2);
    w.put(uint32_t(c.mode_extension), 2);
    w.put(0, 4);
    // The fields so far make exactly 32 bits. Parsing them back lets the table be chosen from the
    // same parsed values the decoders will see.
    zeb::frame_header h{};
    // EXPECT rather than ASSERT, because gtest's fatal assertions return without a value and so
    // need a void function.
    EXPECT_EQ(zeb::parse_frame_header(zeb::header_word(w.bytes().data()), h), 1);
    const zeb::l2_alloc_table& t =
        zeb::layer2_alloc_tables[zeb::layer2_table_number(h.lsf, h.sample_rate_index, h.channels, h.bitrate_index)];
    const int nch = h.channels;
    // Below the bound each channel has its own allocation and codes; from the bound up the two
    // channels share them. Mode extension 1 gives 4 * 1 + 4 = 8, and other modes put the bound at
    // sblimit, so nothing is shared.
    const int bound = std::min(c.mode == 1 ? 4 * c.mode_extension + 4 : t.sblimit, t.sblimit);
    int alloc[32][2] = {};
    const zeb::l2_alloc_entry* row = t.rows;
    for (int sb = 0; sb < t.sblimit; ++sb) {
        const int nbal = row[0].bits;
        for (int ch = 0; ch < (sb < bound ? nch : 1); ++ch) {
            const int a = int(rng() % 100) < density ? int(rng() % (1u << nbal)) : 0;
            alloc[sb][ch] = a;
            w.put(uint32_t(a), nbal);
        }
        if (sb >= bound) alloc[sb][1] = alloc[sb][0];
        // A subband's row holds one entry for each value of its allocation field, so a 4-bit field
        // means stepping 16 entries to the next subband.
        row += 1 << nbal;
    }
    int scfsi[32][2] = {};
    for (int sb = 0; sb < t.sblimit; ++sb) {
        // Selectors and scale factors are written for both channels even above the bound, where
        // only the allocation and the codes are shared.
        for (int ch = 0; ch < nch; ++ch) {
            if (!alloc[sb][ch]) continue;
            scfsi[sb][ch] = int(rng() % 4);
            w.put(uint32_t(scfsi[sb][ch]), 2);
        }
    }
    for (int sb = 0; sb < t.sblimit; ++sb) {
        for (int ch = 0; ch < nch; ++ch) {
            if (!alloc[sb][ch]) continue;
            // Selector 0 sends three scale factors, 2 sends one, and 1 and 3 send two; the reader
            // must consume the same number or the codes after them shift.
            const int count = scfsi[sb][ch] == 0 ? 3 : scfsi[sb][ch] == 2 ? 1 : 2;
            for (int i = 0; i < count; ++i) w.put(rng() % 64, 6);
        }
    }
    int64_t granule_bits = 0;
    row = t.rows;
    for (int sb = 0; sb < t.sblimit; ++sb) {
        for (int ch = 0; ch < (sb < bound ? nch : 1); ++ch) {
            // A negative levels_or_offset marks three separate codes of the given width; otherwise
            // one code stands for all three samples. Shared subbands count once.
            if (const int a = alloc[sb][ch]) granule_bits += row[a].levels_or_offset < 0 ? 3 * row[a].bits : row[a].bits;
        }
        row += 1 << row[0].bits;
    }
    l2_built b;
    // Taken before the codes are written: the bits so far are header and side information, and the
    // 12 granules are added by calculation.
    b.bits_used = int64_t(w.bit_size()) + 12 * granule_bits;
    // Random codes go out 16 bits at a time, with a shorter last piece: 100 bits become six pieces
    // of 16 and one of 4.
    for (int64_t i = 0; i < 12 * granule_bits; i += 16) w.put(rng() & 0xFFFF, int(std::min<int64_t>(16, 12 * granule_bits - i)));
    b.bytes = w.bytes();
    return b;
}

// In-order decoding of the frame after the header, with the sequential reader
// and the plain tables: the form the frame decoder must reproduce exactly.
int reference_l2(const zeb::frame_header& h, zeb::bit_reader& br, zeb::synth_state& synth, uint8_t* out,
                 int32_t* count) {
    const zeb::l2_alloc_table& t =
        zeb::layer2_alloc_tables[zeb::layer2_table_number(h.lsf, h.sample_rate_index, h.channels, h.bitrate_index)];
    const int nch = h.channels;
    const int bound = h.channel_mode == 1 ? 4 * h.mode_extension + 4 : t.sblimit;
    // A bound past the last coded subband is refused here, whereas random_l2 clamps it when it
    // builds a frame.
    if (bound > t.sblimit) return -1;
    // A null entry means the subband carries no samples for that channel; the later loops skip it
    // without reading bits.
    const zeb::l2_alloc_entry* q[32][2] = {};
    const zeb::l2_alloc_entry* row = t.rows;
    for (int sb = 0; sb < t.sblimit; ++sb) {
        for (int ch = 0; ch < (sb < bound ? nch : 1); ++ch) {
            const uint32_t a = zeb::read_bits(br, row[0].bits);
            q[sb][ch] = a ? &row[a] : nullptr;
        }
        if (sb >= bound) q[sb][1] = q[sb][0];
        row += 1 << row[0].bits;
    }
    int scfsi[32][2] = {};
    for (int sb = 0; sb < t.sblimit; ++sb) {
        for (int ch = 0; ch < nch; ++ch) {
            if (q[sb][ch]) scfsi[sb][ch] = int(zeb::read_bits(br, 2));
        }
    }
    int scf[32][2][3] = {};
    for (int sb = 0; sb < t.sblimit; ++sb) {
        for (int ch = 0; ch < nch; ++ch) {
            if (!q[sb][ch]) continue;
            int* s = scf[sb][ch];
            s[0] = int(zeb::read_bits(br, 6));
            const int k = scfsi[sb][ch];
            // Selector 1 reuses the first factor for the second part, 3 reuses the second for the
            // third, and 2 uses one for all three. The order matters, since s[2] may copy the s[1]
            // just set.
            s[1] = k == 0 || k == 3 ? int(zeb::read_bits(br, 6)) : s[0];
            s[2] = k == 0 || k == 1 ? int(zeb::read_bits(br, 6)) : s[1];
        }
    }
    int64_t granule_bits = 0;
    for (int sb = 0; sb < t.sblimit; ++sb) {
        for (int ch = 0; ch < (sb < bound ? nch : 1); ++ch) {
            if (q[sb][ch]) granule_bits += q[sb][ch]->levels_or_offset < 0 ? 3 * q[sb][ch]->bits : q[sb][ch]->bits;
        }
    }
    // Checked before the first synthesis call, so a span that is too short gives -1 with no
    // output. Codes ending exactly on the last bit are accepted.
    if (zeb::bit_position(br) + 12 * granule_bits > int64_t{br.size} * 8) return -1;
    for (int g = 0; g < 12; ++g) {
        // Starts at zero for each granule, so subbands without an allocation and those from
        // sblimit up go into the synthesis as silence.
        double s[2][3][32] = {};
        for (int sb = 0; sb < t.sblimit; ++sb) {
            for (int ch = 0; ch < (sb < bound ? nch : 1); ++ch) {
                const zeb::l2_alloc_entry* e = q[sb][ch];
                if (!e) continue;
                int32_t rows[3];
                if (e->levels_or_offset < 0) {
                    // The negative offset shifts the unsigned code to a signed level: with an
                    // offset of -7, code 0 becomes -7 and code 10 becomes 3.
                    for (int i = 0; i < 3; ++i) rows[i] = int32_t(zeb::read_bits(br, e->bits)) + e->levels_or_offset;
                } else {
                    // One code selects a row of three numbers, which are indices into
                    // dequant_table rather than levels to be multiplied.
                    const int32_t* r = zeb::grouping_rows(e->levels_or_offset)[zeb::read_bits(br, e->bits)];
                    std::copy(r, r + 3, rows);
                }
                // Above the bound the code is read once and applied to both channels, each with
                // its own scale factor.
                for (int lane = 0; lane < (sb < bound ? 1 : 2); ++lane) {
                    const int c = sb < bound ? ch : lane;
                    // The three scale factors cover four granules each: 0 to 3, 4 to 7 and 8 to
                    // 11.
                    const int sf = scf[sb][c][g / 4];
                    for (int i = 0; i < 3; ++i) {
                        s[c][i][sb] = e->levels_or_offset < 0 ? double(rows[i]) * zeb::dequant_table[e->bits][sf]
                                                              : zeb::dequant_table[rows[i]][sf];
                    }
                }
            }
        }
        // Samples must go through in time order, because the one synthesis state is carried from
        // call to call. Twelve granules of three make 36 calls.
        for (int i = 0; i < 3; ++i) zeb::synth_slot(synth, s[0][i], nch == 2 ? s[1][i] : nullptr, out, count);
    }
    return 0;
}

// What the two decoders are compared on: the return code, the reader's position afterwards and the
// output bytes.
struct run_result {
    int rc;
    int64_t end_bit;
    std::vector<uint8_t> pcm;
};

// Decodes the frame's bytes after the header from an exact-size heap copy of
// `span` bytes.
template <typename Decoder>
run_result run(Decoder decode, const zeb::frame_header& h, const std::vector<uint8_t>& frame, size_t span) {
    // The allocation has no slack behind the span, so a sanitizer can catch a read past its end.
    // The caller must keep span within the frame size less the 4 header bytes.
    std::unique_ptr<uint8_t[]> copy(new uint8_t[span]);
    std::memcpy(copy.get(), frame.data() + 4, span);
    zeb::bit_reader br;
    zeb::bits_init(br, copy.get(), int32_t(span));
    // Both decoders start from the same synthesis state, without which their output could not be
    // compared byte for byte.
    zeb::synth_state synth{};
    synth.synth_pos = 1;
    run_result r;
    r.pcm.assign(size_t(1152) * 2 * 8, 0);
    int32_t count = 0;
    r.rc = decode(h, br, synth, r.pcm.data(), &count);
    r.end_bit = zeb::bit_position(br);
    // Cuts the buffer to what was produced, so a differing count shows up as a differing size.
    r.pcm.resize(size_t(count) * 8);
    return r;
}

TEST(L12SampleBits, layer2_frames_decode_as_read_in_order) {
    mp3_destroy(mp3_create(0));  // the process-wide tables
    const l2_config configs[] = {
        {0, 3, 1, 3, 0},   // table 0, mono
        {0, 10, 0, 0, 0},  // table 1, stereo (30 subbands)
        {0, 10, 0, 1, 1},  // table 1, joint stereo, bound 8
        {0, 14, 0, 1, 0},  // table 1, joint stereo, bound 4
        {0, 1, 1, 1, 1},   // table 2, joint stereo, bound 8 = sblimit
        {0, 2, 2, 2, 0},   // table 3, dual channel
        {1, 14, 1, 1, 2},  // table 4, joint stereo, bound 12
        {1, 8, 0, 3, 0},   // table 4, mono
    };
    // The fixed seed gives the same frames on each run, so a reported config and round can be
    // reproduced.
    std::mt19937 rng(2027);
    int decoded = 0;
    for (const l2_config& c : configs) {
        for (int round = 0; round < 40; ++round) {
            // Every fourth round draws a random value for each allocation field; the others use a
            // density from 20 to 89 percent.
            const l2_built b = random_l2(c, rng, round % 4 == 0 ? 100 : 20 + int(rng() % 70));
            zeb::frame_header h{};
            ASSERT_EQ(zeb::parse_frame_header(zeb::header_word(b.bytes.data()), h), 1);
            // Spans ending at the last byte of the sample codes and one byte short
            // of it (rejected by both), and the whole written frame.
            const size_t need = size_t((b.bits_used + 7) / 8) - 4;
            for (size_t span : {need, need - 1, b.bytes.size() - 4}) {
                SCOPED_TRACE("config " + std::to_string(&c - configs) + " round " + std::to_string(round) +
                             " span " + std::to_string(span));
                const run_result want = run(reference_l2, h, b.bytes, span);
                const run_result got = run(zeb::decode_layer2, h, b.bytes, span);
                ASSERT_EQ(got.rc, want.rc);
                // After an agreed rejection the position and the output are not compared.
                if (want.rc != 0) continue;
                ++decoded;
                EXPECT_EQ(got.end_bit, want.end_bit);
                ASSERT_EQ(got.pcm.size(), want.pcm.size());
                // Compares bytes with no tolerance, so the arithmetic has to match the reference
                // in the last bit.
                EXPECT_EQ(std::memcmp(got.pcm.data(), want.pcm.data(), got.pcm.size()), 0);
            }
        }
    }
    // Out of 8 * 40 * 3 = 960 runs, enough must really decode; otherwise two decoders that reject
    // everything would pass.
    EXPECT_GT(decoded, 400);
}


// ---- Layer I frames: random allocations (15, the forbidden one, now and then),
// scale factors (63, no index, now and then) and codes.
l2_built random_l1(const l2_config& c, std::mt19937& rng, int density) {
    zeb_test::bit_writer w;
    w.put(0x7FF, 11);
    w.put(c.lsf ? 2 : 3, 2);
    w.put(3, 2);  // Layer I
    w.put(1, 1);
    w.put(uint32_t(c.bitrate_index), 4);
    w.put(uint32_t(c.sr_code), 2);
    w.put(0, 2);
    w.put(uint32_t(c.mode), 2);
    w.put(uint32_t(c.mode_extension), 2);
    w.put(0, 4);
    const int nch = c.mode == 3 ? 1 : 2;
    const int bound = c.mode == 1 ? 4 * c.mode_extension + 4 : 32;
    // With density percent probability draws a value below top, or about once in 500 the rare one;
    // otherwise gives 0.
    auto pick = [&](uint32_t top, uint32_t rare) {
        return int(rng() % 100) < density ? (rng() % 500 == 0 ? rare : rng() % top) : 0u;
    };
    int nb[2][32] = {};
    for (int sb = 0; sb < 32; ++sb) {
        for (int ch = 0; ch < (sb < bound ? nch : 1); ++ch) {
            const uint32_t a = pick(15, 15);
            w.put(a, 4);
            // Allocation a means codes of a + 1 bits, so 1 gives 2 bits and 14 gives 15. The
            // forbidden 15 is laid out as 16 bits, though a decoder should stop at it.
            nb[ch][sb] = a ? int(a) + 1 : 0;
        }
        if (sb >= bound) nb[1][sb] = nb[0][sb];
    }
    int64_t slot_bits = 0;
    for (int sb = 0; sb < 32; ++sb) {
        for (int ch = 0; ch < nch; ++ch) {
            if (nb[ch][sb]) w.put(rng() % 300 == 0 ? 63 : rng() % 63, 6);
        }
        // Codes shared above the bound are counted once, while the scale factors just written are
        // there for each channel.
        for (int ch = 0; ch < (sb < bound ? nch : 1); ++ch) slot_bits += nb[ch][sb];
    }
    l2_built b;
    b.bits_used = int64_t(w.bit_size()) + 12 * slot_bits;
    for (int64_t i = 0; i < 12 * slot_bits; i += 16) w.put(rng() & 0xFFFF, int(std::min<int64_t>(16, 12 * slot_bits - i)));
    b.bytes = w.bytes();
    return b;
}

int reference_l1(const zeb::frame_header& h, zeb::bit_reader& br, zeb::synth_state& synth, uint8_t* out,
                 int32_t* count) {
    const int nch = h.channels;
    const int bound = h.channel_mode == 1 ? 4 * h.mode_extension + 4 : 32;
    int nb[2][32] = {};
    for (int sb = 0; sb < 32; ++sb) {
        for (int ch = 0; ch < (sb < bound ? nch : 1); ++ch) {
            const int a = int(zeb::read_bits(br, 4));
            if (a == 15) return -1;
            nb[ch][sb] = a ? a + 1 : 0;
        }
        if (sb >= bound) nb[1][sb] = nb[0][sb];
    }
    double factor[2][32] = {};
    for (int sb = 0; sb < 32; ++sb) {
        for (int ch = 0; ch < nch; ++ch) {
            if (!nb[ch][sb]) continue;
            const int s = int(zeb::read_bits(br, 6));
            if (s == 63) return -1;
            // The scale factor and the step for this code width are combined once, leaving one
            // multiplication per sample.
            factor[ch][sb] = zeb::dequant_table[nb[ch][sb]][s];
        }
    }
    int64_t slot_bits = 0;
    for (int sb = 0; sb < 32; ++sb) {
        for (int ch = 0; ch < (sb < bound ? nch : 1); ++ch) slot_bits += nb[ch][sb];
    }
    if (zeb::bit_position(br) + 12 * slot_bits > int64_t{br.size} * 8) return -1;
    for (int slot = 0; slot < 12; ++slot) {
        double s[2][32] = {};
        for (int sb = 0; sb < 32; ++sb) {
            for (int ch = 0; ch < (sb < bound ? nch : 1); ++ch) {
                const int n = nb[ch][sb];
                if (!n) continue;
                // Shifts the code to a signed level: for n = 4 it subtracts 7, so 0 to 15 becomes
                // -7 to 8.
                const int code = int(zeb::read_bits(br, n)) - ((1 << (n - 1)) - 1);
                // Below the bound this runs for ch alone; above it ch is 0 and the loop gives the
                // same code to both channels, each with its own factor.
                for (int c = ch; c < (sb < bound ? ch + 1 : nch); ++c) s[c][sb] = double(code) * factor[c][sb];
            }
        }
        zeb::synth_slot(synth, s[0], nch == 2 ? s[1] : nullptr, out, count);
    }
    return 0;
}

TEST(L12SampleBits, layer1_frames_decode_as_read_in_order) {
    // Repeats the table setup so that this test also works when it is run on its own.
    mp3_destroy(mp3_create(0));
    const l2_config configs[] = {
        {0, 4, 0, 3, 0},   // mono
        {0, 14, 2, 0, 0},  // stereo
        {0, 12, 1, 1, 0},  // joint stereo, bound 4
        {0, 12, 1, 1, 3},  // joint stereo, bound 16
        {1, 14, 0, 2, 0},  // MPEG-2, dual channel
    };
    std::mt19937 rng(1995);
    int decoded = 0, rejected = 0;
    for (const l2_config& c : configs) {
        for (int round = 0; round < 40; ++round) {
            const l2_built b = random_l1(c, rng, round % 4 == 0 ? 100 : 10 + int(rng() % 80));
            zeb::frame_header h{};
            ASSERT_EQ(zeb::parse_frame_header(zeb::header_word(b.bytes.data()), h), 1);
            const size_t need = size_t((b.bits_used + 7) / 8) - 4;
            for (size_t span : {need, need - 1, b.bytes.size() - 4}) {
                SCOPED_TRACE("config " + std::to_string(&c - configs) + " round " + std::to_string(round) +
                             " span " + std::to_string(span));
                const run_result want = run(reference_l1, h, b.bytes, span);
                const run_result got = run(zeb::decode_layer1, h, b.bytes, span);
                ASSERT_EQ(got.rc, want.rc);
                if (want.rc != 0) {
                    ++rejected;
                    continue;
                }
                ++decoded;
                EXPECT_EQ(got.end_bit, want.end_bit);
                ASSERT_EQ(got.pcm.size(), want.pcm.size());
                EXPECT_EQ(std::memcmp(got.pcm.data(), want.pcm.data(), got.pcm.size()), 0);
            }
        }
    }
    EXPECT_GT(decoded, 250);
    // The short spans number 5 * 40 = 200, so passing this needs at least one rejection of a
    // longer span, which comes from a forbidden allocation or scale factor.
    EXPECT_GT(rejected, 200);
}

}  // namespace
