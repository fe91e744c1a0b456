// SPDX-License-Identifier: MIT
// CRC checking: streams with error protection, from the conformance vectors and
// from the encoders here (LAME, TwoLAME), have no mismatches; every single-bit
// change of a frame's protected bits is reported; a stream whose headers were
// rewritten after its CRCs were computed mismatches in every frame, and with
// rejection every frame is silence.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "reader_test_util.h"

#if ZEB_MP3_HAVE_ENCODERS
#include <lame/lame.h>
#include <twolame.h>
#endif

namespace {

using bytes = std::vector<uint8_t>;

struct crc_run {
    int64_t frames = 0, mismatches = 0, damaged = 0, crc_damaged = 0;
    std::vector<double> pcm;
};

crc_run run(const bytes& b, int crc) {
    crc_run out;
    mp3_reader_options o = MP3_READER_OPTIONS_INIT;
    o.keep_all = 1;
    o.crc = crc;
    mp3_reader* r = mp3_reader_open_memory(b.data(), b.size(), &o, nullptr);
    EXPECT_NE(r, nullptr);
    if (r == nullptr) return out;
    std::vector<double> pcm(1152 * 2);
    mp3_reader_frame f = MP3_READER_FRAME_INIT;
    for (int64_t n; (n = mp3_reader_read_frame(r, pcm.data(), MP3_READER_F64, &f)) > 0;) {
        out.pcm.insert(out.pcm.end(), pcm.begin(), pcm.begin() + n * f.channels);
        out.crc_damaged += f.status == MP3_READER_FRAME_CRC;
    }
    mp3_reader_stats st = MP3_READER_STATS_INIT;
    mp3_reader_get_stats(r, &st);
    out.frames = st.frames_decoded;
    out.mismatches = st.crc_mismatches;
    out.damaged = st.frames_damaged;
    mp3_reader_close(r);
    return out;
}

struct stream_case {
    std::string name;
    bytes data;
    int64_t protected_bits;  // after the CRC word, at least this many in every frame
};

// Offsets of the frames, as the reader reads them.
std::vector<int64_t> frame_offsets(const bytes& b) {
    std::vector<int64_t> out;
    mp3_reader_options o = MP3_READER_OPTIONS_INIT;
    o.keep_all = 1;
    mp3_reader* r = mp3_reader_open_memory(b.data(), b.size(), &o, nullptr);
    std::vector<double> pcm(1152 * 2);
    mp3_reader_frame f = MP3_READER_FRAME_INIT;
    while (r != nullptr && mp3_reader_read_frame(r, pcm.data(), MP3_READER_F64, &f) > 0) out.push_back(f.offset);
    mp3_reader_close(r);
    return out;
}

// A header word that is still a header with error protection.
bool protected_header(const uint8_t* p) {
    const uint32_t w = uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
    return (w >> 21) == 0x7FF && ((w >> 19) & 3) != 1 && ((w >> 17) & 3) != 0 && ((w >> 12) & 15) != 15 &&
           ((w >> 12) & 15) != 0 && ((w >> 10) & 3) != 3 && ((w >> 16) & 1) == 0;
}

#if ZEB_MP3_HAVE_ENCODERS
// Half a second of two tones and a little noise, interleaved.
std::vector<short> signal(int rate, int channels) {
    std::vector<short> s(size_t(rate / 2 * channels));
    uint32_t noise = 1;
    for (size_t i = 0; i < s.size(); ++i) {
        const double t = double(i / size_t(channels)) / rate;
        noise = noise * 1664525u + 1013904223u;
        const double v = 0.3 * std::sin(2 * M_PI * (i % 2 ? 440.0 : 1250.0) * t) + 0.02 * (int32_t(noise) / 2147483648.0);
        s[i] = short(v * 32767);
    }
    return s;
}

bytes lame_stream(int rate, int channels, int kbps) {
    lame_global_flags* g = lame_init();
    lame_set_in_samplerate(g, rate);
    lame_set_out_samplerate(g, rate);
    lame_set_num_channels(g, channels);
    lame_set_mode(g, channels == 1 ? MONO : JOINT_STEREO);
    lame_set_brate(g, kbps);
    lame_set_error_protection(g, 1);
    lame_set_bWriteVbrTag(g, 0);
    EXPECT_GE(lame_init_params(g), 0);
    std::vector<short> pcm = signal(rate, channels);
    bytes out(pcm.size() * 2 + 16384);
    const int frames = int(pcm.size()) / channels;
    int n = channels == 1 ? lame_encode_buffer(g, pcm.data(), pcm.data(), frames, out.data(), int(out.size()))
                          : lame_encode_buffer_interleaved(g, pcm.data(), frames, out.data(), int(out.size()));
    n += lame_encode_flush(g, out.data() + n, int(out.size()) - n);
    lame_close(g);
    out.resize(size_t(std::max(n, 0)));
    return out;
}

bytes twolame_stream(int rate, int channels, int kbps, TWOLAME_MPEG_mode mode) {
    twolame_options* o = twolame_init();
    twolame_set_num_channels(o, channels);
    twolame_set_in_samplerate(o, rate);
    twolame_set_out_samplerate(o, rate);
    twolame_set_bitrate(o, kbps);
    twolame_set_mode(o, mode);
    twolame_set_error_protection(o, 1);
    EXPECT_EQ(twolame_init_params(o), 0);
    std::vector<short> pcm = signal(rate, channels);
    bytes out(pcm.size() * 2 + 16384);
    const int frames = int(pcm.size()) / channels;
    int n = twolame_encode_buffer_interleaved(o, pcm.data(), frames, out.data(), int(out.size()));
    n += twolame_encode_flush(o, out.data() + n, int(out.size()) - n);
    twolame_close(&o);
    out.resize(size_t(std::max(n, 0)));
    return out;
}
#endif

// Streams with error protection, with the protected bits every frame has at
// least: Layer III side information; Layer I and II the allocation.
std::vector<stream_case> protected_streams() {
    std::vector<stream_case> out;
    const std::string dir = reader_test::vectors_dir();
    if (!dir.empty()) {
        const struct {
            const char* name;
            int64_t bits;
        } vectors[] = {{"l1-fl1", 4 * 32}, {"l1-fl2", 4 * 32}, {"l1-fl6", 4 * 32},
                       {"l2-fl10", 2 * 4}, {"l2-fl11", 2 * 4}, {"l2-fl14", 2 * 4}};
        for (const auto& v : vectors) {
            if (auto b = reader_test::read_file(dir + "/" + v.name + ".bit")) out.push_back({v.name, *b, v.bits});
        }
    }
#if ZEB_MP3_HAVE_ENCODERS
    out.push_back({"LAME 44.1 kHz joint stereo 128 kbit/s", lame_stream(44100, 2, 128), 256});
    out.push_back({"LAME 44.1 kHz mono 64 kbit/s", lame_stream(44100, 1, 64), 136});
    out.push_back({"LAME 22.05 kHz joint stereo 64 kbit/s", lame_stream(22050, 2, 64), 136});
    out.push_back({"LAME 8 kHz mono 16 kbit/s", lame_stream(8000, 1, 16), 72});
    // One stream per Layer II allocation table: 27, 30, 8 and 12 subbands, and MPEG-2.
    out.push_back({"TwoLAME 48 kHz stereo 192 kbit/s", twolame_stream(48000, 2, 192, TWOLAME_STEREO), 2 * 88});
    out.push_back({"TwoLAME 44.1 kHz joint stereo 256 kbit/s", twolame_stream(44100, 2, 256, TWOLAME_JOINT_STEREO), 88});
    out.push_back({"TwoLAME 44.1 kHz mono 32 kbit/s", twolame_stream(44100, 1, 32, TWOLAME_MONO), 26});
    out.push_back({"TwoLAME 32 kHz dual channel 64 kbit/s", twolame_stream(32000, 2, 64, TWOLAME_DUAL_CHANNEL), 2 * 38});
    out.push_back({"TwoLAME 24 kHz stereo 96 kbit/s", twolame_stream(24000, 2, 96, TWOLAME_STEREO), 2 * 75});
#endif
    return out;
}

bool have_streams(const std::vector<stream_case>& s) {
#if !ZEB_MP3_HAVE_ENCODERS
    std::printf("[ crc      ] built without libmp3lame and libtwolame: encoder streams left out\n");
#endif
    return !s.empty();
}

TEST(ReaderCrc, IntactStreamsHaveNoMismatch) {
    const std::vector<stream_case> streams = protected_streams();
    if (!have_streams(streams)) GTEST_SKIP() << "no protected streams (vectors missing, no encoders)";
    std::printf("[ crc      ] %-42s %6s %10s %12s\n", "stream", "frames", "mismatches", "rejected");
    for (const stream_case& s : streams) {
        ASSERT_GT(s.data.size(), 1000u) << s.name;
        const crc_run ignore = run(s.data, MP3_READER_CRC_IGNORE), report = run(s.data, MP3_READER_CRC_REPORT),
                      reject = run(s.data, MP3_READER_CRC_REJECT);
        std::printf("[ crc      ] %-42s %6lld %10lld %12lld\n", s.name.c_str(), (long long)report.frames,
                    (long long)report.mismatches, (long long)reject.crc_damaged);
        EXPECT_GT(report.frames, 4) << s.name;
        EXPECT_EQ(ignore.mismatches, 0) << s.name;
        EXPECT_EQ(report.mismatches, 0) << s.name;
        EXPECT_EQ(reject.mismatches, 0) << s.name;
        EXPECT_EQ(reject.crc_damaged, 0) << s.name;
        EXPECT_EQ(report.pcm, ignore.pcm) << s.name;
        EXPECT_EQ(reject.pcm, ignore.pcm) << s.name;
    }
}

// Every bit of the header that the CRC covers (bits 16-31, as long as the word
// stays a protected header), of the CRC word itself, and of the protected
// fields after it, in one frame in the middle of each stream. A change of the
// fields is a CRC mismatch; one of the header may also make the frame one of
// another stream or length, which the reader then does not take as a frame of
// the stream (it is lost, or cut short by the end).
TEST(ReaderCrc, EverySingleBitChangeIsReported) {
    const std::vector<stream_case> streams = protected_streams();
    if (!have_streams(streams)) GTEST_SKIP() << "no protected streams (vectors missing, no encoders)";
    std::printf("[ crc      ] %-42s %6s %6s %8s %10s\n", "stream", "frame", "flips", "mismatch", "frame lost");
    for (const stream_case& s : streams) {
        const std::vector<int64_t> offsets = frame_offsets(s.data);
        ASSERT_GT(offsets.size(), 4u) << s.name;
        const size_t at = size_t(offsets[offsets.size() / 2]);
        const crc_run intact = run(s.data, MP3_READER_CRC_REPORT);
        int flips = 0, mismatched = 0, lost = 0;
        for (int64_t bit = 16; bit < 48 + s.protected_bits; ++bit) {
            bytes data = s.data;
            data[at + size_t(bit / 8)] ^= uint8_t(0x80 >> (bit % 8));
            if (bit < 32 && !protected_header(&data[at])) continue;
            ++flips;
            const crc_run r = run(data, MP3_READER_CRC_REPORT);
            if (r.mismatches >= 1) {
                ++mismatched;
            } else {
                const bool frame_lost = r.frames < intact.frames || r.damaged > intact.damaged;
                lost += frame_lost;
                EXPECT_TRUE(bit < 32 && frame_lost) << s.name << ": bit " << bit << " of the frame at " << at;
            }
        }
        std::printf("[ crc      ] %-42s %6zu %6d %8d %10d\n", s.name.c_str(), offsets.size() / 2, flips, mismatched,
                    lost);
    }
}

// The copyright and original bits rewritten in every header after the CRCs
// were computed: every frame mismatches; rejected, every frame is silence.
TEST(ReaderCrc, RewrittenHeadersMismatchInEveryFrame) {
    const std::vector<stream_case> streams = protected_streams();
    if (!have_streams(streams)) GTEST_SKIP() << "no protected streams (vectors missing, no encoders)";
    for (const stream_case& s : streams) {
        bytes data = s.data;
        const std::vector<int64_t> offsets = frame_offsets(data);
        for (int64_t o : offsets) data[size_t(o) + 3] ^= 0x0C;
        const crc_run ignore = run(data, MP3_READER_CRC_IGNORE), report = run(data, MP3_READER_CRC_REPORT),
                      reject = run(data, MP3_READER_CRC_REJECT);
        EXPECT_EQ(ignore.mismatches, 0) << s.name;
        EXPECT_EQ(report.mismatches, int64_t(offsets.size())) << s.name;
        EXPECT_EQ(report.pcm, ignore.pcm) << s.name;
        EXPECT_EQ(reject.crc_damaged, int64_t(offsets.size())) << s.name;
        EXPECT_TRUE(std::all_of(reject.pcm.begin(), reject.pcm.end(), [](double v) { return v == 0.0; })) << s.name;
    }
}

TEST(ReaderCrc, UnknownModeIsAnArgumentError) {
    const bytes b = reader_test::project_file("samples/demo.mp3");
    for (int crc : {-1, 3}) {
        mp3_reader_options o = MP3_READER_OPTIONS_INIT;
        o.crc = crc;
        int error = 0;
        EXPECT_EQ(mp3_reader_open_memory(b.data(), b.size(), &o, &error), nullptr);
        EXPECT_EQ(error, MP3_READER_ERR_ARGUMENT);
    }
}

}  // namespace
