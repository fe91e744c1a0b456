// SPDX-License-Identifier: MIT
// The end-of-stream margin (MP3_END_MARGIN, a valid header and four zero bytes)
// confirms and decodes the last frame of a stream in every layer, version and
// sampling rate: the only frame of a one-frame stream, and a last frame that
// follows foreign bytes. Zeros alone would lose both.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "zeb_mp3/mp3_api.h"
#include "stream/frame_header.h"

namespace {

using bytes = std::vector<uint8_t>;

const bytes margin = MP3_END_MARGIN;

struct frame_kind {
    std::string name;
    bytes frame;     // header and zeros: silence in every layer
    int32_t output;  // output bytes of the frame
};

// Stereo frames at bit-rate index 8, without CRC. MPEG-2.5 is defined for
// Layer III only.
std::vector<frame_kind> every_kind() {
    static const char* const versions[] = {"MPEG-1", "MPEG-2", "MPEG-2.5"};
    static const uint32_t version_bits[] = {3, 2, 0};
    std::vector<frame_kind> kinds;
    for (int layer = 1; layer <= 3; ++layer) {
        for (int v = 0; v < 3; ++v) {
            if (v == 2 && layer != 3) continue;
            for (uint32_t rate = 0; rate < 3; ++rate) {
                const uint32_t word = 0xFFE00000u | version_bits[v] << 19 | uint32_t(4 - layer) << 17 | 1u << 16 |
                                      8u << 12 | rate << 10;
                zeb::frame_header h{};
                EXPECT_EQ(zeb::parse_frame_header(word, h), 1);
                frame_kind k;
                k.name = std::string(versions[v]) + " Layer " + std::to_string(layer) + " " +
                         std::to_string(h.sample_rate) + " Hz";
                k.frame.assign(size_t(h.frame_length), 0);
                for (int i = 0; i < 4; ++i) k.frame[size_t(i)] = uint8_t(word >> (24 - 8 * i));
                k.output = h.samples_per_frame * h.channels * 8;
                kinds.push_back(k);
            }
        }
    }
    return kinds;
}

struct run_result {
    int32_t frames = 0;  // frames' worth of output
    int32_t consumed = 0;
    int last_rc = 0;
};

// Offers the whole input in one span to a fresh stream-mode decoder, then what
// it did not consume, until nothing moves.
run_result run(const bytes& input, int32_t frame_output) {
    mp3_decoder* d = mp3_create(0);
    std::vector<uint8_t> out(size_t(frame_output) * 16);
    run_result r;
    size_t at = 0;
    for (;;) {
        bytes span(input.begin() + std::ptrdiff_t(at), input.end());  // exact size: over-reads show
        mp3_buffers io{span.data(), int32_t(span.size()), 0, out.data(), int32_t(out.size()), 0};
        r.last_rc = mp3_decode(d, &io);
        r.frames += io.out_used / frame_output;
        r.consumed += io.in_used;
        at += size_t(io.in_used);
        if (io.in_used == 0 && io.out_used == 0) break;
    }
    mp3_destroy(d);
    return r;
}

TEST(EndMargin, ConfirmsAndDecodesTheLastFrame) {
    const std::vector<frame_kind> kinds = every_kind();
    ASSERT_EQ(kinds.size(), 21u);
    const bytes junk = {0x12, 0xFF, 0x34, 0x56, 0xFF, 0xF0, 0x00, 0x9A, 0xBC, 0xDE, 0xF0, 0x11, 0x22};
    for (const frame_kind& k : kinds) {
        // One frame and the margin: decoded, the margin left unconsumed.
        bytes one = k.frame;
        one.insert(one.end(), margin.begin(), margin.end());
        run_result r = run(one, k.output);
        EXPECT_EQ(r.frames, 1) << k.name;
        EXPECT_EQ(r.consumed, int32_t(k.frame.size())) << k.name;
        EXPECT_EQ(r.last_rc, 1) << k.name << ": the margin alone asks for more input";

        // Eleven frames with foreign bytes before the last: all eleven.
        bytes eleven;
        for (int i = 0; i < 10; ++i) eleven.insert(eleven.end(), k.frame.begin(), k.frame.end());
        eleven.insert(eleven.end(), junk.begin(), junk.end());
        eleven.insert(eleven.end(), k.frame.begin(), k.frame.end());
        bytes with_margin = eleven;
        with_margin.insert(with_margin.end(), margin.begin(), margin.end());
        r = run(with_margin, k.output);
        EXPECT_EQ(r.frames, 11) << k.name;
        EXPECT_EQ(r.consumed, int32_t(eleven.size())) << k.name;

        // Zeros alone confirm neither.
        bytes zeros = k.frame;
        zeros.insert(zeros.end(), 8, 0);
        EXPECT_EQ(run(zeros, k.output).frames, 0) << k.name;
        eleven.insert(eleven.end(), 8, 0);
        EXPECT_EQ(run(eleven, k.output).frames, 10) << k.name;
    }
}

// A tag right after the last frame ends the audio and confirms that frame as a
// header would, so a one-frame file with tags keeps its frame; bytes that only
// begin like a tag do not.
TEST(EndMargin, TagAfterALoneFrameConfirmsIt) {
    auto text = [](const char* s, size_t n) {
        bytes b(n, 0x20);
        std::memcpy(b.data(), s, std::strlen(s));
        return b;
    };
    const bytes id3v1 = text("TAG", 128), ape = text("APETAGEX", 64), lyrics = text("LYRICSBEGIN", 32);
    bytes id3v2 = {'I', 'D', '3', 4, 0, 0, 0, 0, 0, 10};
    id3v2.resize(20, 0);
    bytes ape_id3v1 = ape;
    ape_id3v1.insert(ape_id3v1.end(), id3v1.begin(), id3v1.end());
    const struct {
        const char* name;
        bytes tag;
        int frames;
    } tags[] = {{"ID3v1", id3v1, 1},        {"APEv2", ape, 1},          {"APEv2 + ID3v1", ape_id3v1, 1},
                {"Lyrics3", lyrics, 1},      {"ID3v2", id3v2, 1},        {"TAX", text("TAX", 128), 0},
                {"APETAG", text("APETAG", 64), 0}};
    for (const frame_kind& k : every_kind()) {
        for (const auto& t : tags) {
            bytes in = k.frame;
            in.insert(in.end(), t.tag.begin(), t.tag.end());
            in.insert(in.end(), margin.begin(), margin.end());
            EXPECT_EQ(run(in, k.output).frames, t.frames) << k.name << ", " << t.name;
        }
    }
}

TEST(EndMargin, IsNeverDecodedItself) {
    for (int mode : {0, 1}) {
        mp3_decoder* d = mp3_create(mode);
        bytes m = margin;
        std::vector<uint8_t> out(18432);
        mp3_buffers io{m.data(), int32_t(m.size()), 0, out.data(), int32_t(out.size()), 0};
        const int rc = mp3_decode(d, &io);
        EXPECT_EQ(io.out_used, 0) << mode;
        // Stream mode waits for the frame the header announces; single-frame mode
        // rejects a span shorter than that frame.
        EXPECT_EQ(rc, mode == 0 ? 1 : -1) << mode;
        mp3_destroy(d);
    }
}

}  // namespace
