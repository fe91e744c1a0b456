// SPDX-License-Identifier: MIT
// Free-format framing in the decode loop, through stand-in frame decoders: the
// length learned from the distance between two headers, how long it holds, its
// bound, and hostile free-format input through the real decoders.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

#include "api/decoder.h"
#include "zeb_mp3/mp3_api.h"
#include "stream/decode_loop.h"
#include "stream/frame_header.h"

namespace {

using bytes = std::vector<uint8_t>;

std::vector<int32_t> lengths;  // frame_length of every stand-in call

int stand_in(mp3_decoder* d, uint8_t*, int32_t* count) {
    lengths.push_back(d->header.frame_length);
    *count += d->header.samples_per_frame * d->header.channels;
    return 0;
}

const zeb::layer_decoder_table stand_ins = {{nullptr, stand_in, stand_in, stand_in}};

// A free-format frame of `length` bytes (header included, filled with zeros):
// MPEG-1 Layer III 44.1 kHz stereo, or Layer I 32 kHz stereo.
bytes free_frame(int32_t length, bool padded, int layer = 3) {
    bytes f(static_cast<size_t>(length), 0);
    f[0] = 0xFF;
    f[1] = layer == 3 ? 0xFB : 0xFF;
    f[2] = static_cast<uint8_t>((layer == 3 ? 0x00 : 0x08) | (padded ? 0x02 : 0x00));
    f[3] = 0x00;
    return f;
}

bytes concat(const std::vector<bytes>& parts) {
    bytes all;
    for (const bytes& p : parts) all.insert(all.end(), p.begin(), p.end());
    return all;
}

struct FreeFormatLoop : testing::Test {
    void SetUp() override {
        lengths.clear();
        d = mp3_create(0);
        ASSERT_NE(d, nullptr);
    }
    void TearDown() override { mp3_destroy(d); }

    // Offers the stream (with 8 zero bytes after it) in spans that grow by
    // `chunk` bytes per call, re-offering what was not consumed; chunk 0 = at once.
    void feed(const bytes& stream, size_t chunk = 0) {
        bytes data = stream;
        data.insert(data.end(), 8, 0);
        std::vector<uint8_t> out(1 << 16);
        size_t consumed = 0, offered = 0;
        for (;;) {
            offered = chunk == 0 ? data.size() : std::min(data.size(), std::max(offered, consumed) + chunk);
            mp3_buffers io{data.data() + consumed, static_cast<int32_t>(offered - consumed), 0, out.data(),
                           static_cast<int32_t>(out.size()), 0};
            ASSERT_GE(zeb::decode_loop(d, &io, stand_ins), -1);
            consumed += static_cast<size_t>(io.in_used);
            if (offered == data.size() && io.in_used == 0 && io.out_used == 0) break;
        }
    }

    mp3_decoder* d = nullptr;
};

TEST_F(FreeFormatLoop, LengthIsLearnedFromTheNextHeaderAndHolds) {
    // 300 slots; padded frames are one slot longer.
    const bytes stream = concat({free_frame(300, false), free_frame(301, true), free_frame(300, false),
                                 free_frame(301, true), free_frame(300, false)});
    const std::vector<int32_t> want = {300, 301, 300, 301, 300};
    for (size_t chunk : {size_t{0}, size_t{1}, size_t{7}, size_t{299}, size_t{700}}) {
        lengths.clear();
        mp3_destroy(d);
        d = mp3_create(0);
        feed(stream, chunk);
        EXPECT_EQ(lengths, want) << "chunk " << chunk;
    }
}

TEST_F(FreeFormatLoop, LayerISlotsAreFourBytes) {
    // 40 slots of 4 bytes; a padded frame has one more slot.
    const bytes stream = concat({free_frame(160, false, 1), free_frame(164, true, 1), free_frame(160, false, 1)});
    feed(stream);
    EXPECT_EQ(lengths, (std::vector<int32_t>{160, 164, 160}));
}

TEST_F(FreeFormatLoop, LengthIsForgottenAfterASkippedByteAndAfterFlush) {
    const bytes a = concat({free_frame(300, false), free_frame(300, false)});
    const bytes b = concat({free_frame(200, false), free_frame(200, false), free_frame(200, false)});
    bytes junk_between = a;
    junk_between.push_back(0x55);
    junk_between.insert(junk_between.end(), b.begin(), b.end());
    feed(junk_between);
    EXPECT_EQ(lengths, (std::vector<int32_t>{300, 300, 200, 200, 200}));

    lengths.clear();
    mp3_destroy(d);
    d = mp3_create(0);
    feed(a);
    mp3_flush(d);
    feed(b);
    EXPECT_EQ(lengths, (std::vector<int32_t>{300, 300, 200, 200, 200}));
}

TEST_F(FreeFormatLoop, BoundIsTheTopBitRateFrame) {
    // MPEG-1 Layer III at 44.1 kHz: 320 kbit/s is 1044 slots, 1045 bytes padded.
    zeb::frame_header h{};
    ASSERT_EQ(zeb::parse_frame_header(0xFFFB0200, h), 1);
    const int32_t longest = zeb::free_format_max_slots(h) + 1;
    ASSERT_EQ(longest, 1045);
    for (int32_t length : {longest, longest + 1}) {
        lengths.clear();
        mp3_destroy(d);
        d = mp3_create(0);
        bytes stream = concat({free_frame(length, true), free_frame(length, true)});
        stream.resize(stream.size() + 3000, 0);
        feed(stream);
        if (length == longest) {
            EXPECT_EQ(lengths, (std::vector<int32_t>{longest, longest}));
        } else {
            EXPECT_TRUE(lengths.empty()) << "a frame over the bound was decoded";
        }
    }
}

TEST_F(FreeFormatLoop, WaitsForInputUntilTheBoundIsInTheSpan) {
    // Without a second header the call asks for more input, consuming nothing,
    // until the span reaches the bound plus 8; then the header is skipped.
    bytes lone = free_frame(400, false);
    lone.resize(1044 + 7, 0);
    std::vector<uint8_t> out(1 << 16);
    mp3_buffers io{lone.data(), static_cast<int32_t>(lone.size()), 0, out.data(), 1 << 16, 0};
    EXPECT_EQ(zeb::decode_loop(d, &io, stand_ins), 1);
    EXPECT_EQ(io.in_used, 0);
    lone.resize(1044 + 8, 0);
    io = {lone.data(), static_cast<int32_t>(lone.size()), 0, out.data(), 1 << 16, 0};
    zeb::decode_loop(d, &io, stand_ins);
    EXPECT_GT(io.in_used, 0);
    EXPECT_TRUE(lengths.empty());
}

TEST_F(FreeFormatLoop, SingleFrameModeTakesTheSpan) {
    mp3_destroy(d);
    d = mp3_create(1);
    bytes f = free_frame(333, false);
    std::vector<uint8_t> out(1 << 16);
    mp3_buffers io{f.data(), static_cast<int32_t>(f.size()), 0, out.data(), 1 << 16, 0};
    EXPECT_EQ(zeb::decode_loop(d, &io, stand_ins), 0);
    EXPECT_EQ(io.in_used, 333);
    EXPECT_EQ(lengths, (std::vector<int32_t>{333}));
    EXPECT_EQ(d->header.bitrate, 333 * 44100 / 144000);  // the measured bit rate
}

// Hostile free-format input through the real decoders, each span in an
// exact-size heap block so that the sanitizers catch a read outside it.
TEST(FreeFormatHostile, RefusedWithoutReadingOutsideTheSpan) {
    struct hostile_case {
        const char* what;
        bytes data;
    };
    std::vector<hostile_case> cases;
    {
        bytes lone = free_frame(417, false);
        for (size_t i = 4; i < lone.size(); ++i) lone[i] = static_cast<uint8_t>(i * 37);
        lone.resize(3000, 0);
        cases.push_back({"a header with no second header", lone});
        bytes short_lone = free_frame(417, false);
        cases.push_back({"a header and too few bytes to find another", short_lone});
    }
    {
        bytes close = concat({free_frame(4, false), free_frame(6, false), free_frame(8, false)});
        close.resize(3000, 0xFF);
        cases.push_back({"headers a few bytes apart", close});
    }
    {
        bytes over = concat({free_frame(1046, true), free_frame(1046, true), free_frame(1046, true)});
        cases.push_back({"frames over the bound", over});
    }
    {
        // Real side information with random main data, then a header over the bound.
        bytes mixed = concat({free_frame(500, false), free_frame(500, false), free_frame(2000, false)});
        for (size_t i = 0; i < mixed.size(); ++i) {
            if (i % 500 >= 4) mixed[i] = static_cast<uint8_t>(i * 131 + 7);
        }
        cases.push_back({"random frames", mixed});
    }
    for (int mode : {0, 1}) {
        for (const hostile_case& c : cases) {
            SCOPED_TRACE(std::string(c.what) + (mode ? ", single-frame mode" : ", stream mode"));
            std::unique_ptr<uint8_t[]> in(new uint8_t[c.data.size()]);
            std::memcpy(in.get(), c.data.data(), c.data.size());
            std::vector<uint8_t> out(1 << 16);
            mp3_decoder* d = mp3_create(mode);
            size_t consumed = 0;
            for (int calls = 0; calls < 10000 && consumed < c.data.size(); ++calls) {
                mp3_buffers io{in.get() + consumed, static_cast<int32_t>(c.data.size() - consumed), 0, out.data(),
                               static_cast<int32_t>(out.size()), 0};
                const int rc = mp3_decode(d, &io);
                EXPECT_TRUE(rc >= -1 && rc <= 1);
                if (io.in_used == 0) break;
                consumed += static_cast<size_t>(io.in_used);
            }
            if (mode == 0 && std::string(c.what) != "random frames") {
                // Nothing here is a confirmed free-format frame.
                EXPECT_EQ(d->free_slots, 0);
            }
            mp3_destroy(d);
        }
    }
}

}  // namespace
