// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <memory>

#include "stream/bit_reader.h"

namespace {

using zeb::bit_reader;

// Exact-size heap copies, so that the sanitizers see any read past the bytes.
struct span_fixture {
    explicit span_fixture(std::initializer_list<uint8_t> bytes)
        : size(static_cast<int32_t>(bytes.size())), data(new uint8_t[bytes.size()]) {
        std::copy(bytes.begin(), bytes.end(), data.get());
        // The reader works on the buffer that data owns, so it is usable only while the fixture
        // lives.
        zeb::bits_init(r, data.get(), size);
    }
    int32_t size;
    std::unique_ptr<uint8_t[]> data;
    bit_reader r{};
};

TEST(BitReader, ReadsMostSignificantBitFirst) {
    span_fixture f{0xA5, 0x5A, 0x00};
    EXPECT_EQ(zeb::read_bits(f.r, 4), 0xAu);
    // The low half of 0xA5 (0101) joins the high half of 0x5A (0101), giving 0x55 across the byte
    // boundary.
    EXPECT_EQ(zeb::read_bits(f.r, 8), 0x55u);
    EXPECT_EQ(zeb::read_bit(f.r), 1u);
    // 13 bits are consumed, so 3 remain up to bit 16, and the partly read second byte counts as
    // used.
    EXPECT_EQ(zeb::bits_to_boundary(f.r), 3);
    EXPECT_EQ(zeb::byte_position(f.r), 2);
}

TEST(BitReader, SeventeenBitsAtOffsetSeven) {
    span_fixture f{0x01, 0xFF, 0xFF};
    zeb::skip_bits(f.r, 7);
    // The widest case: 7 + 17 = 24 bits, so one read takes the last bit of the first byte and all
    // of the next two, ending exactly at the end of the span.
    EXPECT_EQ(zeb::read_bits(f.r, 17), 0x1FFFFu);
    EXPECT_EQ(f.r.byte, 3);
    EXPECT_EQ(f.r.bit_offset, 0);
}

TEST(BitReader, ZeroWidthReadsAreFree) {
    span_fixture f{0xFF};
    zeb::skip_bits(f.r, 3);
    EXPECT_EQ(zeb::read_bits(f.r, 0), 0u);
    EXPECT_EQ(zeb::read_bits_short(f.r, 0), 0u);
    EXPECT_EQ(zeb::bit_position(f.r), 3);
}

TEST(BitReader, ShortReadAcrossBytes) {
    span_fixture f{0x1F, 0xE0};
    zeb::skip_bits(f.r, 3);
    // Five ones from 0x1F and three from 0xE0 make up the eight bits.
    EXPECT_EQ(zeb::read_bits_short(f.r, 8), 0xFFu);
    EXPECT_EQ(zeb::bit_position(f.r), 11);
}

TEST(BitReader, BytePositionRoundsUp) {
    span_fixture f{0, 0, 0};
    zeb::skip_bits(f.r, 10);  // byte 1, offset 2
    EXPECT_EQ(zeb::byte_position(f.r), 2);
    zeb::skip_bits(f.r, 6);
    // At bit 16 the position is already on a boundary, so nothing is rounded up and the result
    // stays 2.
    EXPECT_EQ(zeb::byte_position(f.r), 2);
}

// Bits beyond the span read as zero and the position keeps counting, so a
// damaged frame can ask for any amount without touching foreign memory.
TEST(BitReader, BeyondTheSpanReadsZeros) {
    span_fixture f{0xFF, 0xFF};
    zeb::skip_bits(f.r, 12);
    // Only four real bits are left; they stay on top and zeros fill the low half.
    EXPECT_EQ(zeb::read_bits(f.r, 8), 0xF0u);
    EXPECT_EQ(zeb::read_bits_short(f.r, 8), 0u);
    EXPECT_EQ(zeb::read_bit(f.r), 0u);
    EXPECT_EQ(zeb::read_byte(f.r), 0u);
    for (int i = 0; i < 1000; ++i) EXPECT_EQ(zeb::read_bits(f.r, 17), 0u);
    // The loop alone advances 1000 * 17 bits, and the reads before it add more.
    EXPECT_GT(zeb::bit_position(f.r), 17000);
    // Moving back into the span finds the real bytes again.
    zeb::bits_advance(f.r, -static_cast<int32_t>(zeb::bit_position(f.r)));
    EXPECT_EQ(zeb::read_bits(f.r, 16), 0xFFFFu);
}

TEST(BitReader, EmptySpanReadsZeros) {
    bit_reader r{};
    // With a null base and size 0 there is no byte to load, so every bit must come from the zero
    // fill.
    zeb::bits_init(r, nullptr, 0);
    EXPECT_EQ(zeb::read_bits(r, 17), 0u);
    EXPECT_EQ(zeb::read_bits_short(r, 8), 0u);
    EXPECT_EQ(zeb::read_bit(r), 0u);
}

// Every width at every offset agrees with a one-bit-at-a-time reading.
TEST(BitReader, AllWidthsAndOffsetsAgreeWithBitwiseReading) {
    span_fixture f{0x9C, 0x3E, 0x71, 0xA8, 0x05, 0xDB};
    // Position 9, for example, is byte 1 shifted right by 6, its second-highest bit.
    auto bit_at = [&](int64_t pos) { return (f.data[pos >> 3] >> (7 - (pos & 7))) & 1u; };
    for (int offset = 0; offset < 8; ++offset) {
        // The furthest read ends at bit 7 + 17 = 24 of 48, so zero fill never plays a part here.
        for (int n = 0; n <= 17; ++n) {
            uint32_t expected = 0;
            for (int k = 0; k < n; ++k) expected = (expected << 1) | bit_at(offset + k);
            zeb::bits_init(f.r, f.data.get(), f.size);
            zeb::skip_bits(f.r, offset);
            EXPECT_EQ(zeb::read_bits(f.r, n), expected) << "offset " << offset << " n " << n;
            if (n <= 8) {
                zeb::bits_init(f.r, f.data.get(), f.size);
                zeb::skip_bits(f.r, offset);
                EXPECT_EQ(zeb::read_bits_short(f.r, n), expected) << "short, offset " << offset;
            }
            // This checks the last read made: the short one for widths up to 8, read_bits for
            // wider ones.
            EXPECT_EQ(zeb::bit_position(f.r), offset + n);
        }
    }
}

}  // namespace
