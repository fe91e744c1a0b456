// SPDX-License-Identifier: MIT
// The decode loop through stand-in frame decoders: frame search, look-ahead,
// completeness and room checks, byte accounting and return codes.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "api/decoder.h"
#include "zeb_mp3/mp3_api.h"
#include "stream/decode_loop.h"

namespace {

// MPEG-1 Layer I, 32 kbit/s, 44.1 kHz, stereo: 32-byte frames of 384 x 2 samples.
constexpr uint8_t header_l1[4] = {0xFF, 0xFF, 0x10, 0x00};
constexpr int frame_len = 32;
constexpr int frame_out = 384 * 2 * 8;

struct call_record {
    const uint8_t* frame;  // first byte after header and CRC
    int32_t reader_size;
    int32_t frame_length;
    const uint8_t* next_frame;
    int32_t bytes_after_frame;
};

std::vector<call_record> calls;
int fail_next = 0;  // the next stand-in calls that fail

// Writes the frame's sample count of doubles, each the call number + 1.
int stand_in(mp3_decoder* d, uint8_t* out, int32_t* count) {
    const zeb::frame_header& h = d->header;
    calls.push_back({d->reader.base, d->reader.size, h.frame_length, h.next_frame, h.bytes_after_frame});
    const double mark = double(calls.size());
    const int32_t n = h.samples_per_frame * h.channels;
    for (int32_t i = 0; i < n; ++i) std::memcpy(out + 8 * (*count + i), &mark, 8);
    *count += n;
    if (fail_next > 0) {
        --fail_next;
        return -1;
    }
    return 0;
}

int lost = 0;  // calls of frame_lost
void count_lost(mp3_decoder*) { ++lost; }

const zeb::layer_decoder_table stand_ins = {{nullptr, stand_in, stand_in, stand_in}, count_lost};

struct DecodeLoop : testing::Test {
    void SetUp() override {
        calls.clear();
        fail_next = 0;
        d = mp3_create(0);
        ASSERT_NE(d, nullptr);
    }
    void TearDown() override { mp3_destroy(d); }

    static std::vector<uint8_t> frame(uint8_t fill = 0) {
        std::vector<uint8_t> f(frame_len, fill);
        std::memcpy(f.data(), header_l1, 4);
        return f;
    }
    static std::vector<uint8_t> frames(int n, int trailing_zeros = 8) {
        std::vector<uint8_t> s;
        for (int i = 0; i < n; ++i) {
            auto f = frame();
            s.insert(s.end(), f.begin(), f.end());
        }
        s.insert(s.end(), static_cast<size_t>(trailing_zeros), 0);
        return s;
    }
    int run(const std::vector<uint8_t>& in, int out_size = 1 << 16) {
        out.assign(static_cast<size_t>(out_size > 0 ? out_size : 1), 0);
        io = {};
        io.in_data = in.data();
        io.in_size = static_cast<int32_t>(in.size());
        io.out_data = out.data();
        io.out_size = out_size;
        return zeb::decode_loop(d, &io, stand_ins);
    }

    mp3_decoder* d = nullptr;
    mp3_buffers io{};
    std::vector<uint8_t> out;
};

TEST_F(DecodeLoop, ShortSpansAskForMoreInput) {
    const std::vector<uint8_t> bytes(8, 0xFF);
    std::vector<uint8_t> area(frame_out);
    for (int32_t size : {0, 1, 7}) {
        io = {bytes.data(), size, 5, area.data(), frame_out, 5};
        EXPECT_EQ(zeb::decode_loop(d, &io, stand_ins), 1) << size;
        EXPECT_EQ(io.in_used, 0);
        EXPECT_EQ(io.out_used, 0);
    }
    EXPECT_TRUE(calls.empty());
}

TEST_F(DecodeLoop, ArgumentErrorsLeaveTheRecordUntouched) {
    std::vector<uint8_t> in = frames(1);
    std::vector<uint8_t> area(64);
    const mp3_buffers good{in.data(), static_cast<int32_t>(in.size()), 111, area.data(), 64, 222};
    struct {
        const char* what;
        void (*spoil)(mp3_buffers&);
    } cases[] = {
        {"in_data", [](mp3_buffers& b) { b.in_data = nullptr; }},
        {"out_data", [](mp3_buffers& b) { b.out_data = nullptr; }},
        {"out_size 0", [](mp3_buffers& b) { b.out_size = 0; }},
        {"out_size < 0", [](mp3_buffers& b) { b.out_size = -8; }},
        {"in_size < 0", [](mp3_buffers& b) { b.in_size = -1; }},
    };
    for (const auto& c : cases) {
        mp3_buffers b = good;
        c.spoil(b);
        const mp3_buffers before = b;
        EXPECT_EQ(mp3_decode(d, &b), -1) << c.what;
        EXPECT_EQ(std::memcmp(&b, &before, sizeof b), 0) << c.what;
    }
    mp3_buffers b = good;
    EXPECT_EQ(mp3_decode(nullptr, &b), -1);
    EXPECT_EQ(b.in_used, 111);
    EXPECT_EQ(mp3_decode(d, nullptr), -1);
}

TEST_F(DecodeLoop, LoneFrameNeedsEightBytesAfterIt) {
    EXPECT_EQ(run(frame()), 1);
    EXPECT_EQ(io.in_used, 0);
    EXPECT_TRUE(calls.empty());
}

// On a fresh stream the look-ahead finds no header after the frame, so its first
// byte is skipped and the search runs on through the frame's bytes.
TEST_F(DecodeLoop, UnverifiedLoneFrameIsSkipped) {
    EXPECT_EQ(run(frames(1)), 0);
    EXPECT_EQ(io.in_used, frame_len);  // all but the last 8 bytes searched
    EXPECT_EQ(io.out_used, 0);
    EXPECT_TRUE(calls.empty());
    EXPECT_EQ(d->stream_verified, 0);
}

TEST_F(DecodeLoop, BackToBackFramesDecodeInOneCall) {
    EXPECT_EQ(run(frames(3)), 0);
    EXPECT_EQ(io.in_used, 3 * frame_len);
    EXPECT_EQ(io.out_used, 3 * frame_out);
    ASSERT_EQ(calls.size(), 3u);
    // Each frame's output follows the previous one without a gap.
    double v;
    std::memcpy(&v, out.data() + 2 * frame_out, 8);
    EXPECT_EQ(v, 3.0);
    // The reader covers the frame after its header; the span after it is known.
    EXPECT_EQ(calls[0].frame, io.in_data ? static_cast<const uint8_t*>(io.in_data) + 4 : nullptr);
    EXPECT_EQ(calls[0].reader_size, frame_len - 4);
    EXPECT_EQ(calls[0].next_frame, calls[1].frame - 4);
    EXPECT_EQ(calls[2].bytes_after_frame, 8);
    EXPECT_EQ(calls[0].bytes_after_frame, 2 * frame_len + 8);
}

TEST_F(DecodeLoop, VerifiedStreamDecodesALoneFrameWithItsMargin) {
    ASSERT_EQ(run(frames(2)), 0);
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(run(frames(1)), 0);
    EXPECT_EQ(io.in_used, frame_len);
    EXPECT_EQ(io.out_used, frame_out);
    EXPECT_EQ(calls.size(), 3u);
}

TEST_F(DecodeLoop, CrcWordIsSkipped) {
    std::vector<uint8_t> in = frames(2);
    in[1] = in[frame_len + 1] = 0xFE;  // protection bit 0
    ASSERT_EQ(run(in), 0);
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[0].frame, in.data() + 6);
    EXPECT_EQ(calls[0].reader_size, frame_len - 6);
}

// Foreign bytes are counted one by one; when the output cannot hold the frame the
// call stops locked on it and the next call decodes it without parsing again.
TEST_F(DecodeLoop, ForeignBytesThenTooLittleRoom) {
    std::vector<uint8_t> in = {0x00, 0xFF, 0x12, 0xFF, 0xE0};
    const auto body = frames(2);
    in.insert(in.end(), body.begin(), body.end());
    EXPECT_EQ(run(in, frame_out - 8), 0);
    EXPECT_EQ(io.in_used, 5);
    EXPECT_EQ(io.out_used, 0);
    EXPECT_TRUE(calls.empty());
    // Spoil the header bytes: a reparse would fail, the locked header is used.
    std::vector<uint8_t> rest(in.begin() + 5, in.end());
    rest[0] = 0;
    EXPECT_EQ(run(rest, frame_out), 0);
    EXPECT_EQ(io.in_used, frame_len);
    EXPECT_EQ(io.out_used, frame_out);
    EXPECT_EQ(calls.size(), 1u);
}

TEST_F(DecodeLoop, UnconfirmedHeaderIsSkippedByOneByte) {
    // A valid-looking header at 0 whose frame is not followed by a header, then real frames.
    std::vector<uint8_t> in = {0xFF, 0xFF, 0x10, 0x00, 0x00};
    const auto body = frames(2);
    in.insert(in.end(), body.begin(), body.end());
    EXPECT_EQ(run(in), 0);
    EXPECT_EQ(io.in_used, 5 + 2 * frame_len);
    EXPECT_EQ(calls.size(), 2u);
}

// The search steps from candidate to candidate: near-miss sync bytes, runs of
// 0xFF, and headers in the span's last bytes, where it stops 8 bytes short.
TEST_F(DecodeLoop, SearchFindsTheFirstFrameAfterForeignBytes) {
    const uint8_t near_misses[] = {0xFF, 0x00, 0xFF, 0xDF, 0xFF, 0xFF, 0xF0, 0x00, 0xFF, 0xFF, 0xFF, 0x0F};
    std::vector<uint8_t> misses;
    for (int i = 0; i < 100; ++i) misses.insert(misses.end(), std::begin(near_misses), std::end(near_misses));
    const std::vector<uint8_t> zeros(1000, 0), ones(1000, 0xFF);
    struct {
        const char* what;
        const std::vector<uint8_t>& prefix;
        int frames;      // whole frames after the prefix (then 8 zero bytes)
        int header_end;  // without frames: a lone header this many bytes before the end (0: none)
        int32_t in_used;
        size_t calls;
    } cases[] = {
        {"zeros", zeros, 2, 0, 1000 + 2 * frame_len, 2},
        {"near misses", misses, 2, 0, 1200 + 2 * frame_len, 2},
        {"0xFF run", ones, 2, 0, 1000 + 2 * frame_len, 2},
        {"only foreign bytes", zeros, 0, 0, 992, 0},
        {"only near misses", misses, 0, 0, 1192, 0},
        {"only 0xFF", ones, 0, 0, 992, 0},
        {"a header 9 bytes from the end", zeros, 0, 9, 1000, 0},
        {"a header 8 bytes from the end", zeros, 0, 8, 1000, 0},
        {"a header 7 bytes from the end", zeros, 0, 7, 999, 0},
    };
    for (const auto& c : cases) {
        mp3_destroy(d);
        d = mp3_create(0);
        calls.clear();
        std::vector<uint8_t> in = c.prefix;
        if (c.frames > 0) {
            const auto body = frames(c.frames);
            in.insert(in.end(), body.begin(), body.end());
        } else if (c.header_end > 0) {
            in.resize(in.size() + static_cast<size_t>(c.header_end), 0);
            std::memcpy(in.data() + c.prefix.size(), header_l1, 4);
        }
        run(in);
        EXPECT_EQ(io.in_used, c.in_used) << c.what;
        EXPECT_EQ(calls.size(), c.calls) << c.what;
    }
}

TEST_F(DecodeLoop, VerifiedStreamSkipsTheLookAheadUntilASkip) {
    ASSERT_EQ(run(frames(2)), 0);
    // A lone frame followed by foreign bytes: verified, so decoded without look-ahead.
    std::vector<uint8_t> in = frame();
    in.insert(in.end(), {1, 2, 3, 4, 5, 6, 7, 8});
    EXPECT_EQ(run(in), 0);
    EXPECT_EQ(calls.size(), 3u);
    // One skipped byte clears the verification: the next lone frame needs a look-ahead.
    in.insert(in.begin(), 0x00);
    EXPECT_EQ(run(in), 0);
    EXPECT_EQ(calls.size(), 3u);
    EXPECT_EQ(d->stream_verified, 0);
}

TEST_F(DecodeLoop, FlushKeepsVerification) {
    ASSERT_EQ(run(frames(2)), 0);
    mp3_flush(d);
    EXPECT_EQ(run(frames(1)), 0);
    EXPECT_EQ(calls.size(), 3u);
    // After a flush, input that starts with other bytes clears it while they are skipped.
    mp3_flush(d);
    std::vector<uint8_t> in = {0x42};
    const auto body = frames(1);
    in.insert(in.end(), body.begin(), body.end());
    EXPECT_EQ(run(in), 0);
    EXPECT_EQ(calls.size(), 3u);
}

TEST_F(DecodeLoop, FailedFramesAreConsumedAndReported) {
    fail_next = 1;
    EXPECT_EQ(run(frames(1, 0)), 1);  // lone frame, no margin: nothing tried
    EXPECT_EQ(run(frames(2)), 0);     // first fails, second succeeds: output wins
    EXPECT_EQ(io.in_used, 2 * frame_len);
    EXPECT_EQ(io.out_used, frame_out);
    double v;
    std::memcpy(&v, out.data(), 8);
    EXPECT_EQ(v, 2.0);  // the failed frame's samples were overwritten
    fail_next = 1;
    EXPECT_EQ(run(frames(1)), -1);  // verified lone frame that fails
    EXPECT_EQ(io.in_used, frame_len);
    EXPECT_EQ(io.out_used, 0);
    // A failure followed by too little room for the next frame still reports it:
    // a mono frame that fails, then a stereo frame that does not fit.
    std::vector<uint8_t> mixed = frames(2);
    mixed[3] = 0xC0;  // first frame single channel
    fail_next = 1;
    EXPECT_EQ(run(mixed, frame_out / 2), -1);
    EXPECT_EQ(io.in_used, frame_len);
    EXPECT_EQ(io.out_used, 0);
    EXPECT_EQ(d->synchronised, 1);
}

TEST_F(DecodeLoop, OutputRoomIsCheckedPerFrame) {
    EXPECT_EQ(run(frames(3), 2 * frame_out + 8), 0);
    EXPECT_EQ(io.in_used, 2 * frame_len);
    EXPECT_EQ(io.out_used, 2 * frame_out);
    EXPECT_EQ(d->synchronised, 1);
}

TEST_F(DecodeLoop, OutputAreaNeedNotBeAligned) {
    const auto in = frames(2);
    std::vector<uint8_t> area(2 * frame_out + 3, 0xAB);
    io = {in.data(), static_cast<int32_t>(in.size()), 0, area.data() + 3, 2 * frame_out, 0};
    EXPECT_EQ(zeb::decode_loop(d, &io, stand_ins), 0);
    EXPECT_EQ(io.out_used, 2 * frame_out);
    EXPECT_EQ(area[0], 0xAB);
    double v;
    std::memcpy(&v, area.data() + 3 + frame_out, 8);
    EXPECT_EQ(v, 2.0);
}

class SingleFrameLoop : public DecodeLoop, public testing::WithParamInterface<int> {
    void SetUp() override {
        DecodeLoop::SetUp();
        mp3_destroy(d);
        d = mp3_create(GetParam());
    }
};

// Every nonzero mode is single-frame mode: each span is one frame, and the
// frame is what its header says. Bytes after it are consumed with it but are no
// part of it; a span that does not start with a whole frame is rejected and
// consumed without reaching a decoder.
TEST_P(SingleFrameLoop, FrameIsWhatItsHeaderSays) {
    std::vector<uint8_t> longer = frame();
    longer.resize(frame_len + 50, 0x77);
    std::vector<uint8_t> junk_first(3, 0x00);
    junk_first.insert(junk_first.end(), longer.begin(), longer.end());
    const std::vector<uint8_t> short_span(longer.begin(), longer.begin() + frame_len - 1);
    struct row {
        const char* what;
        std::vector<uint8_t> span;
        int rc;
        bool decoded;
    };
    const row rows[] = {
        {"exactly the frame", frame(), 0, true},
        {"frame and 50 bytes", longer, 0, true},
        {"frame and 1 byte", std::vector<uint8_t>(longer.begin(), longer.begin() + frame_len + 1), 0, true},
        {"junk before the frame", junk_first, -1, false},
        {"one byte short", short_span, -1, false},
        {"8 bytes of junk", std::vector<uint8_t>(8, 0x55), -1, false},
    };
    for (const row& r : rows) {
        calls.clear();
        lost = 0;
        EXPECT_EQ(run(r.span), r.rc) << r.what;
        EXPECT_EQ(io.in_used, int32_t(r.span.size())) << r.what;
        EXPECT_EQ(io.out_used, r.decoded ? frame_out : 0) << r.what;
        EXPECT_EQ(d->synchronised, 0) << r.what;
        EXPECT_EQ(d->stream_verified, 0) << r.what;
        EXPECT_EQ(lost, r.decoded ? 0 : 1) << r.what;
        ASSERT_EQ(calls.size(), r.decoded ? 1u : 0u) << r.what;
        if (!r.decoded) continue;
        EXPECT_EQ(calls[0].frame_length, frame_len) << r.what;
        EXPECT_EQ(calls[0].reader_size, frame_len - 4) << r.what;
        EXPECT_EQ(calls[0].next_frame, calls[0].frame + frame_len - 4) << r.what;
        EXPECT_EQ(calls[0].bytes_after_frame, 0) << r.what;
    }
    // Fewer than 8 bytes still ask for more input.
    EXPECT_EQ(run(std::vector<uint8_t>(7, 0x55)), 1);
    EXPECT_EQ(io.in_used, 0);
}

// A call that stops for want of room leaves the frame unconsumed; the next span
// is checked afresh, so another span is never decoded under the old header.
TEST_P(SingleFrameLoop, EverySpanIsCheckedAfresh) {
    EXPECT_EQ(run(frame(), frame_out - 8), 0);
    EXPECT_EQ(io.in_used, 0);
    EXPECT_EQ(run(std::vector<uint8_t>(frame_len, 0x55)), -1);
    EXPECT_EQ(io.in_used, frame_len);
    EXPECT_TRUE(calls.empty());
    EXPECT_EQ(run(frame()), 0);
    EXPECT_EQ(io.out_used, frame_out);
}

INSTANTIATE_TEST_SUITE_P(Modes, SingleFrameLoop, testing::Values(1, 7, -1));

}  // namespace
