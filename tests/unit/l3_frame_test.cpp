// SPDX-License-Identifier: MIT
// Layer III frame decoder: reservoir bookkeeping, the look-ahead at the next
// frame, single-frame mode and the failure cases, on small synthetic frames whose
// granules need no Huffman data (part2_3_length 0, or count1 table B over 0xFF
// bytes, whose 4-bit codeword 1111 is the all-zero quadruple).
#include <cstring>
#include <numeric>
#include <vector>

#include <gtest/gtest.h>

#include "api/decoder.h"
#include "layer3/layer3.h"
#include "zeb_mp3/mp3_api.h"
#include "stream/decode_loop.h"
#include "stream/frame_header.h"
#include "support/test_support.h"

namespace {

struct granule_spec {
    int part2_3_length = 0;
    int global_gain = 0;
    bool count1_table_b = true;
    bool invalid = false;  // window switching with block_type 0
    int scalefac_compress = 0;
};

struct frame_spec {
    int lsf = 0;            // 0: MPEG-1 at 44.1 kHz; 1: MPEG-2 at 22.05 kHz
    bool crc = false;
    int channels = 1;
    int bitrate_index = 1;  // MPEG-1: 32 kbit/s, 104 bytes
    int main_data_begin = 0;
    granule_spec granule[2][2];  // [granule][channel]
    std::vector<uint8_t> main;   // main data; the rest of the frame is zero
};

std::vector<uint8_t> build_frame(const frame_spec& f) {
    zeb_test::bit_writer w;
    w.put(0xFFF, 12);  // sync and the MPEG-1/MPEG-2 version bit
    w.put(f.lsf ? 0 : 1, 1);
    w.put(1, 2);  // Layer III
    w.put(f.crc ? 0 : 1, 1);
    w.put(static_cast<uint32_t>(f.bitrate_index), 4);
    w.put(0, 2);  // 44.1 / 22.05 kHz
    w.put(0, 2);  // padding, private
    w.put(f.channels == 1 ? 3 : 0, 2);
    w.put(0, 6);
    if (f.crc) w.put(0, 16);
    w.put(static_cast<uint32_t>(f.main_data_begin), f.lsf ? 8 : 9);
    w.put(0, f.lsf ? f.channels : (f.channels == 1 ? 5 : 3));
    if (!f.lsf) w.put(0, 4 * f.channels);  // scfsi
    for (int gr = 0; gr < (f.lsf ? 1 : 2); ++gr) {
        for (int ch = 0; ch < f.channels; ++ch) {
            const granule_spec& g = f.granule[gr][ch];
            w.put(static_cast<uint32_t>(g.part2_3_length), 12);
            w.put(0, 9);  // big_values
            w.put(static_cast<uint32_t>(g.global_gain), 8);
            w.put(static_cast<uint32_t>(g.scalefac_compress), f.lsf ? 9 : 4);
            if (g.invalid) {
                w.put(1, 1);
                w.put(0, 2 + 1 + 10 + 9);
            } else {
                w.put(0, 1);
                w.put(0, 15 + 4 + 3);
            }
            if (!f.lsf) w.put(0, 1);  // preflag
            w.put(0, 1);              // scalefac_scale
            w.put(g.count1_table_b ? 1 : 0, 1);
        }
    }
    zeb::frame_header h{};
    const std::vector<uint8_t> head = w.bytes();
    EXPECT_TRUE(zeb::parse_frame_header(zeb::header_word(head.data()), h));
    std::vector<uint8_t> frame = w.bytes();
    frame.insert(frame.end(), f.main.begin(), f.main.end());
    EXPECT_LE(frame.size(), size_t(h.frame_length));
    frame.resize(size_t(h.frame_length), 0);
    return frame;
}

// Main-data bytes whose value tells the frame and position they came from.
std::vector<uint8_t> pattern(int frame, size_t n) {
    std::vector<uint8_t> v(n);
    for (size_t i = 0; i < n; ++i) v[i] = static_cast<uint8_t>(frame * 64 + i);
    return v;
}

constexpr int mono_main_bytes = 104 - 4 - 17;  // MPEG-1 mono at 32 kbit/s

struct frame_result {
    int rc;
    int32_t count;
    std::vector<double> samples;
};

// Decodes one frame as the decode loop sets it up. Stream mode: the frame at
// offset, with the rest of the stream after it. Single-frame mode: an exact-size
// copy of the span.
struct L3Frame : ::testing::Test {
    mp3_decoder* d = nullptr;
    void SetUp() override { d = mp3_create(0); }
    void TearDown() override { mp3_destroy(d); }
    void reset() {
        mp3_destroy(d);
        d = mp3_create(0);
    }

    frame_result decode(const uint8_t* frame, int32_t length, int32_t after) {
        zeb::frame_header& h = d->header;
        EXPECT_TRUE(zeb::parse_frame_header(zeb::header_word(frame), h));
        // A cut span stands for a frame whose header says that length.
        if (d->single_frame) h.frame_length = length;
        zeb::set_up_frame(h, d->reader, frame, after);
        std::vector<uint8_t> out(1152 * 2 * 8);
        frame_result r{};
        r.rc = zeb::decode_layer3(d->layer3, d->header, d->reader, d->single_frame, d->synth, out.data(), &r.count);
        r.samples.resize(size_t(r.count));
        if (r.count > 0) std::memcpy(r.samples.data(), out.data(), r.samples.size() * 8);
        return r;
    }
    // Stream mode: every frame of the list, back to back, then tail bytes.
    std::vector<frame_result> decode_stream(const std::vector<std::vector<uint8_t>>& frames,
                                            const std::vector<uint8_t>& tail = std::vector<uint8_t>(8, 0)) {
        std::vector<uint8_t> stream;
        std::vector<size_t> starts;
        for (const auto& f : frames) {
            starts.push_back(stream.size());
            stream.insert(stream.end(), f.begin(), f.end());
        }
        stream.insert(stream.end(), tail.begin(), tail.end());
        std::vector<frame_result> results;
        for (size_t k = 0; k < frames.size(); ++k) {
            const int32_t end = int32_t(starts[k] + frames[k].size());
            results.push_back(decode(stream.data() + starts[k], int32_t(frames[k].size()), int32_t(stream.size()) - end));
        }
        return results;
    }
    frame_result decode_single(const std::vector<uint8_t>& span) {
        d->single_frame = 1;
        std::vector<uint8_t> copy(span);
        return decode(copy.data(), int32_t(copy.size()), 0);
    }
    std::vector<uint8_t> reservoir() const {
        return {d->layer3.reservoir.main_data_reservoir, d->layer3.reservoir.main_data_reservoir + d->layer3.reservoir.reservoir_fill};
    }
};

frame_spec mono(int main_data_begin, int frame) {
    frame_spec f;
    f.main_data_begin = main_data_begin;
    f.main = pattern(frame, mono_main_bytes);
    return f;
}

std::vector<uint8_t> last_bytes(const std::vector<uint8_t>& v, size_t n) {
    return {v.end() - std::ptrdiff_t(n), v.end()};
}

// First frame after creation pointing 300 bytes back: it fails, its main data is
// saved (all 83 bytes, fewer than the 100 the next frame wants, or the last 60 of
// them), and the next frame decodes when it reaches back no further than that.
TEST_F(L3Frame, first_frame_with_main_data_begin_300) {
    struct row {
        int next_begin;
        int saved;
        int next_rc;
    };
    for (const row& r : {row{60, 60, 0}, row{100, mono_main_bytes, -1}, row{0, 0, 0}}) {
        reset();
        const frame_spec a = mono(300, 1);
        const frame_spec b = mono(r.next_begin, 2);
        const auto results = decode_stream({build_frame(a)}, build_frame(b));
        EXPECT_EQ(results[0].rc, -1);
        EXPECT_EQ(results[0].count, 0);
        EXPECT_EQ(reservoir(), last_bytes(a.main, size_t(r.saved))) << r.next_begin;
        const frame_result second = decode_stream({build_frame(b)})[0];
        EXPECT_EQ(second.rc, r.next_rc) << r.next_begin;
        EXPECT_EQ(second.count, r.next_rc == 0 ? 1152 : 0);
    }
}

// What follows the frame decides what is kept: only a Layer III header's
// main_data_begin, read after its CRC word when it has one, 8 bits wide for
// MPEG-2/2.5 even after an MPEG-1 frame; anything else empties the reservoir.
TEST_F(L3Frame, look_ahead_at_the_next_frame) {
    frame_spec with_crc = mono(45, 2);
    with_crc.crc = true;
    with_crc.main.resize(mono_main_bytes - 2);
    frame_spec lsf_next;
    lsf_next.lsf = 1;
    lsf_next.bitrate_index = 8;  // 64 kbit/s
    lsf_next.main_data_begin = 71;  // read as 9 bits (with the private bit 0) it would be 142
    struct row {
        const char* what;
        std::vector<uint8_t> tail;
        size_t saved;
    };
    const row rows[] = {
        {"Layer III", build_frame(mono(30, 2)), 30},
        {"Layer III with CRC", build_frame(with_crc), 45},
        {"MPEG-2 Layer III", build_frame(lsf_next), 71},
        {"Layer II", {0xFF, 0xFD, 0x90, 0xC0, 0xFF, 0xFF, 0xFF, 0xFF}, 0},
        {"foreign bytes", {0x12, 0x34, 0x56, 0x78, 0x9A, 0xBC, 0xDE, 0xF0}, 0},
        {"8 zero bytes", std::vector<uint8_t>(8, 0), 0},
        {"the end-of-stream margin", MP3_END_MARGIN, 0},  // a Layer III header with main_data_begin 0
        {"a header cut short", {0xFF, 0xFB}, 0},
    };
    for (const row& r : rows) {
        reset();
        // Fill the reservoir first, so that emptying it shows.
        const frame_spec a = mono(0, 1);
        frame_spec b = mono(80, 2);
        decode_stream({build_frame(a)}, build_frame(b));
        ASSERT_EQ(d->layer3.reservoir.reservoir_fill, 80);
        const auto results = decode_stream({build_frame(b)}, r.tail);
        EXPECT_EQ(results[0].rc, 0) << r.what;
        EXPECT_EQ(reservoir(), last_bytes(b.main, r.saved)) << r.what;
    }
}

TEST_F(L3Frame, reservoir_holds_exactly_what_the_next_frame_points_back_to) {
    // a: fresh; b points 50 back into a; c points 120 back (all of b's 83 and 37 of a).
    const frame_spec a = mono(0, 1), b = mono(50, 2), c = mono(120, 3);
    std::vector<uint8_t> a_and_b = a.main;
    a_and_b.insert(a_and_b.end(), b.main.begin(), b.main.end());
    auto results = decode_stream({build_frame(a), build_frame(b)}, build_frame(c));
    EXPECT_EQ(results[0].rc, 0);
    EXPECT_EQ(results[1].rc, 0);
    EXPECT_EQ(reservoir(), last_bytes(a_and_b, 120));

    // next_begin beyond main_data_begin + frame_main_bytes (a spliced stream):
    // nothing is kept, and the next frame fails unless it starts afresh.
    const frame_spec far = mono(50 + mono_main_bytes + 1, 3);
    reset();
    results = decode_stream({build_frame(a), build_frame(b)}, build_frame(far));
    EXPECT_EQ(d->layer3.reservoir.reservoir_fill, 0);
    EXPECT_EQ(decode_stream({build_frame(far)})[0].rc, -1);
    EXPECT_EQ(decode_stream({build_frame(mono(0, 4))})[0].rc, 0);
}

// All of b's granules lie in the reservoir (own_bytes 0): nothing is appended
// before decoding; afterwards the reservoir keeps keep - 83 of its own last bytes
// and then all 83 bytes of b.
TEST_F(L3Frame, main_data_entirely_in_the_reservoir) {
    const frame_spec a = mono(0, 1), b = mono(mono_main_bytes, 2), c = mono(2 * mono_main_bytes, 3);
    std::vector<uint8_t> a_and_b = a.main;
    a_and_b.insert(a_and_b.end(), b.main.begin(), b.main.end());
    const auto results = decode_stream({build_frame(a), build_frame(b)}, build_frame(c));
    EXPECT_EQ(results[1].rc, 0);
    EXPECT_EQ(reservoir(), a_and_b);
}

TEST_F(L3Frame, frames_with_main_data_begin_0_decode_from_the_first) {
    // Whatever the reservoir holds.
    std::memset(d->layer3.reservoir.main_data_reservoir, 0x5A, sizeof d->layer3.reservoir.main_data_reservoir);
    d->layer3.reservoir.reservoir_fill = 400;
    const auto results = decode_stream({build_frame(mono(0, 1)), build_frame(mono(0, 2))});
    for (const auto& r : results) {
        EXPECT_EQ(r.rc, 0);
        EXPECT_EQ(r.count, 1152);
    }
}

// A frame shorter than its side information fails and empties the reservoir.
TEST_F(L3Frame, frame_shorter_than_its_side_information) {
    d->layer3.reservoir.reservoir_fill = 100;
    frame_spec stereo = mono(0, 1);
    stereo.channels = 2;
    stereo.main.resize(104 - 4 - 32);
    std::vector<uint8_t> cut = build_frame(stereo);
    cut.resize(4 + 31);  // one byte short of the 32 bytes of MPEG-1 stereo side information
    const frame_result r = decode_single(cut);
    EXPECT_EQ(r.rc, -1);
    EXPECT_EQ(d->layer3.reservoir.reservoir_fill, 0);
    cut.resize(4 + 32);  // exactly the side information, no main data
    EXPECT_EQ(decode_single(cut).rc, 0);
}

// Invalid side information stops the parse early; the reservoir is still
// maintained, and the bytes it saves are main data, never side information.
TEST_F(L3Frame, invalid_side_information_still_saves_main_data) {
    frame_spec a = mono(0, 1);
    a.granule[0][0].invalid = true;  // the parse stops 10 bytes into the side information
    auto results = decode_stream({build_frame(a)}, build_frame(mono(mono_main_bytes, 2)));
    EXPECT_EQ(results[0].rc, -1);
    EXPECT_EQ(results[0].count, 0);
    EXPECT_EQ(reservoir(), a.main);
    // Reaching back past the 83 main-data bytes into the side information keeps nothing.
    reset();
    results = decode_stream({build_frame(a)}, build_frame(mono(mono_main_bytes + 7, 2)));
    EXPECT_EQ(d->layer3.reservoir.reservoir_fill, 0);
}

// A granule shorter than its own scale factors is a frame no encoder writes:
// rejected before anything is synthesised, with the reservoir maintained.
TEST_F(L3Frame, granule_shorter_than_its_scale_factors) {
    for (int length : {73, 74}) {  // scalefac_compress 15: 11 x 4 + 10 x 3 = 74 bits
        reset();
        frame_spec a = mono(0, 1);
        a.main.assign(mono_main_bytes, 0xFF);
        a.granule[1][0].scalefac_compress = 15;
        a.granule[1][0].part2_3_length = length;
        const auto results = decode_stream({build_frame(a)}, build_frame(mono(20, 2)));
        EXPECT_EQ(results[0].rc, length < 74 ? -1 : 0) << length;
        EXPECT_EQ(results[0].count, length < 74 ? 0 : 1152) << length;
        EXPECT_EQ(reservoir(), last_bytes(a.main, 20)) << length;
    }
}

// Granule data: each granule starts part2_3_length bits after the previous one,
// reading continues from the reservoir into the frame, and a frame whose
// part2_3_length values add up to more than its main data is rejected.
TEST_F(L3Frame, granule_data_spans_reservoir_and_frame) {
    // b's two granules: 40 bytes, 30 of them saved from a, 10 in b itself. Every
    // granule byte is 0xFF (zeros under count1 table B), every other byte 0x00
    // (nonzero values), so reading the wrong bytes shows in the output.
    frame_spec a = mono(0, 1);
    a.main.assign(mono_main_bytes, 0x00);
    std::fill(a.main.end() - 30, a.main.end(), uint8_t{0xFF});
    frame_spec b = mono(30, 2);
    b.main.assign(mono_main_bytes, 0x00);
    std::fill(b.main.begin(), b.main.begin() + 10, uint8_t{0xFF});
    b.granule[0][0] = {.part2_3_length = 8 * 25, .global_gain = 210};
    b.granule[1][0] = {.part2_3_length = 8 * 15, .global_gain = 210};
    const auto results = decode_stream({build_frame(a), build_frame(b)});
    ASSERT_EQ(results[1].rc, 0);
    for (double v : results[1].samples) ASSERT_EQ(v, 0.0);

    // Control: one byte more per granule reads a 0x00 byte and makes sound.
    reset();
    b.granule[0][0].part2_3_length = 8 * 26;
    const auto louder = decode_stream({build_frame(a), build_frame(b)});
    ASSERT_EQ(louder[1].rc, 0);
    EXPECT_TRUE(std::any_of(louder[1].samples.begin(), louder[1].samples.end(), [](double v) { return v != 0.0; }));

    // 30 + 83 bytes are available: asking for one bit more rejects the frame.
    reset();
    b.granule[0][0].part2_3_length = 8 * (30 + mono_main_bytes) - b.granule[1][0].part2_3_length + 1;
    EXPECT_EQ(decode_stream({build_frame(a), build_frame(b)})[1].rc, -1);
    reset();
    b.granule[0][0].part2_3_length -= 1;
    EXPECT_EQ(decode_stream({build_frame(a), build_frame(b)})[1].rc, 0);
}

// Single-frame mode keeps the last main-data bytes itself: frames that reach back
// decode exactly as in stream mode; one that reaches back further than what is
// kept fails.
TEST_F(L3Frame, single_frame_mode_uses_the_kept_bytes) {
    std::vector<std::vector<uint8_t>> frames;
    frame_spec first = mono(0, 1);
    first.main.assign(mono_main_bytes, 0x00);
    std::fill(first.main.end() - 20, first.main.end(), uint8_t{0xFF});
    frames.push_back(build_frame(first));
    for (int k = 2; k <= 6; ++k) {
        frame_spec f = mono(20, k);
        f.main.assign(mono_main_bytes, 0x00);
        std::fill(f.main.begin(), f.main.begin() + 13, uint8_t{0xFF});  // granules: 20 kept + 13 own bytes
        std::fill(f.main.end() - 20, f.main.end(), uint8_t{0xFF});      // the next frame's 20
        f.granule[0][0] = {.part2_3_length = 8 * 16 + 3, .global_gain = 180};
        f.granule[1][0] = {.part2_3_length = 8 * 17 - 3, .global_gain = 180};
        frames.push_back(build_frame(f));
    }
    const auto stream = decode_stream(frames);

    mp3_decoder* stream_d = d;
    d = mp3_create(1);
    for (size_t k = 0; k < frames.size(); ++k) {
        const frame_result r = decode_single(frames[k]);
        EXPECT_EQ(r.rc, stream[k].rc) << k;
        EXPECT_EQ(r.rc, 0) << k;
        ASSERT_EQ(r.samples.size(), stream[k].samples.size());
        EXPECT_EQ(0, std::memcmp(r.samples.data(), stream[k].samples.data(), r.samples.size() * 8)) << k;
    }
    mp3_destroy(d);

    // A byte after each frame in its span changes nothing: the kept bytes are the
    // frame's own last bytes, never the span's.
    d = mp3_create(1);
    for (size_t k = 0; k < frames.size(); ++k) {
        std::vector<uint8_t> span = frames[k];
        span.push_back(0x00);
        std::vector<uint8_t> out(1152 * 8);
        mp3_buffers io{span.data(), int32_t(span.size()), 0, out.data(), int32_t(out.size()), 0};
        EXPECT_EQ(mp3_decode(d, &io), 0) << k;
        EXPECT_EQ(io.in_used, int32_t(span.size())) << k;
        ASSERT_EQ(size_t(io.out_used), stream[k].samples.size() * 8) << k;
        EXPECT_EQ(0, std::memcmp(out.data(), stream[k].samples.data(), size_t(io.out_used))) << k;
    }
    mp3_destroy(d);

    // A fresh single-frame decoder has kept nothing: the second frame alone fails,
    // and so does one reaching back past the 83 bytes kept from one frame.
    d = mp3_create(1);
    EXPECT_EQ(decode_single(frames[1]).rc, -1);
    EXPECT_EQ(decode_single(frames[0]).rc, 0);
    EXPECT_EQ(d->layer3.reservoir.reservoir_fill, mono_main_bytes);
    EXPECT_EQ(decode_single(build_frame(mono(mono_main_bytes + 1, 7))).rc, -1);
    mp3_destroy(d);
    d = stream_d;
}

}  // namespace

namespace {

// In single-frame mode, kept main data does not survive a frame of another
// layer: the next Layer III frame cannot reach back across it.
TEST(SingleFrameReservoir, another_layer_in_between_drops_the_kept_bytes) {
    frame_spec first = mono(0, 1);
    const std::vector<uint8_t> a = build_frame(first);
    const std::vector<uint8_t> b = build_frame(mono(20, 2));
    std::vector<uint8_t> layer1(32, 0);  // Layer I, 32 kbit/s, mono: no allocation, silence
    layer1[0] = 0xFF, layer1[1] = 0xFF, layer1[2] = 0x10, layer1[3] = 0xC0;

    auto run = [](const std::vector<std::vector<uint8_t>>& spans) {
        mp3_decoder* d = mp3_create(1);
        std::vector<int> codes;
        std::vector<uint8_t> out(1152 * 2 * 8);
        for (const auto& s : spans) {
            std::vector<uint8_t> copy(s);
            mp3_buffers io{copy.data(), int32_t(copy.size()), 0, out.data(), int32_t(out.size()), 0};
            codes.push_back(mp3_decode(d, &io));
        }
        mp3_destroy(d);
        return codes;
    };
    EXPECT_EQ(run({a, b}), (std::vector<int>{0, 0}));
    EXPECT_EQ(run({a, layer1, b}), (std::vector<int>{0, 0, -1}));
    // Nor a rejected span: foreign bytes, or a frame cut short.
    EXPECT_EQ(run({a, std::vector<uint8_t>(40, 0x55), b}), (std::vector<int>{0, -1, -1}));
    EXPECT_EQ(run({a, std::vector<uint8_t>(b.begin(), b.end() - 1), b}), (std::vector<int>{0, -1, -1}));
}

}  // namespace
