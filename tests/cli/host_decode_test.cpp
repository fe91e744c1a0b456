// The driver's accounting, checked against a stand-in decoder that follows the
// library's protocol: frames whose fifth byte is 0xEE fail, the others decode
// to samples that name the frame (byte 5) and the channel.
#include <gtest/gtest.h>

#include <cstring>

#include "cli/host_test_util.h"
#include "host_decode.h"

namespace {

using namespace zeb::host;
using namespace zeb_cli_test;

struct fake_decoder {
    int mode;
    int calls;
};

// Frame 2, channel 1 gives 0.02 + 0.001 = 0.021. Tests call this same function for the expected
// value, so exact comparison of doubles works.
double sample_value(int frame_id, int channel) { return frame_id / 100.0 + channel * 0.001; }

// The library's handle type only carries the pointer. fake_destroy must cast back to fake_decoder
// before deleting.
mp3_decoder* fake_create(int mode) { return reinterpret_cast<mp3_decoder*>(new fake_decoder{mode, 0}); }
void fake_destroy(mp3_decoder* d) { delete reinterpret_cast<fake_decoder*>(d); }
void fake_flush(mp3_decoder*) {}

int fake_decode(mp3_decoder* dec, mp3_buffers* io) {
    auto* d = reinterpret_cast<fake_decoder*>(dec);
    ++d->calls;
    const auto* in = static_cast<const uint8_t*>(io->in_data);
    auto* out = static_cast<uint8_t*>(io->out_data);
    int32_t pos = 0, used = 0;
    int rc = 0;
    if (io->in_size < 8) rc = 1;
    // A nonzero mode treats the input as one frame and accepts as few as 4 bytes, but only at
    // position 0. Otherwise at least 8 bytes must remain.
    while (io->in_size - pos >= 8 || (d->mode && pos == 0 && io->in_size >= 4)) {
        mpeg_header h{};
        if (parse_header(in + pos, h) != header_status::valid) {
            // Bytes that start no valid header are skipped one at a time and still count in
            // in_used.
            ++pos;
            if (io->in_size - pos <= 8) break;
            continue;
        }
        int32_t len = h.frame_length;
        if (d->mode) {
            // Stream mode takes a frame only when 8 more bytes follow it: a 417-byte frame at
            // position 0 needs 425 bytes of input. Short of that, it stays unconsumed and rc
            // becomes 1.
            len = io->in_size - pos;
        } else if (pos + len + 8 > io->in_size) {
            rc = 1;
            break;
        }
        const int32_t need = output_bytes(h);
        // Checked before pos moves, so a frame that does not fit stays in the input for a later
        // call.
        if (need > io->out_size - used) break;
        if (in[pos + 4] == 0xEE) {
            // A failing frame is consumed below but writes no samples.
            rc = -1;
        } else {
            for (int i = 0; i < h.samples_per_frame; ++i) {
                for (int c = 0; c < h.channels; ++c) {
                    const double v = sample_value(in[pos + 5], c);
                    std::memcpy(out + used + 8 * (i * h.channels + c), &v, 8);
                }
            }
            used += need;
            rc = 0;
        }
        pos += len;
        if (d->mode || io->in_size - pos <= 8) break;
    }
    io->in_used = pos;
    io->out_used = used;
    // Any output turns the result into 0, so a failure shows in the return code only when the call
    // produced no samples at all.
    return used > 0 ? 0 : rc;
}

const decoder_api fake_api{fake_create, fake_destroy, fake_decode, fake_flush};

// These header words differ only in the fields under test: 90 against 94 in the third byte changes
// the sampling rate, 64 against C4 in the last byte changes the channel mode.
constexpr uint32_t stereo44 = 0xFFFB9064;
constexpr uint32_t mono44 = 0xFFFB90C4;
constexpr uint32_t stereo48 = 0xFFFB9464;

bytes tagged_frame(uint32_t word, int id, bool fails = false) {
    bytes f = frame(word);
    // Bytes 4 and 5 lie just behind the 4-byte header, so tagging leaves the parsed header alone.
    f[4] = fails ? 0xEE : 0x00;
    f[5] = uint8_t(id);
    return f;
}

struct run_result {
    std::vector<double> pcm;
    decode_stats stats;
    decode_plan plan;
};

run_result run(const bytes& data, decode_options o) {
    o.api = &fake_api;
    run_result r;
    const stream_scan s = scan_stream(data.data(), data.size());
    r.plan = plan_decode(s, o);
    const int ch = r.plan.channels;
    const pcm_sink sink = [&](const double* p, size_t n) {
        // The sink's n counts samples per channel, so the interleaved block holds n * ch doubles.
        r.pcm.insert(r.pcm.end(), p, p + n * static_cast<size_t>(ch));
        return true;
    };
    EXPECT_EQ(decode(data.data(), r.plan, o, sink, r.stats), decode_status::ok);
    EXPECT_EQ(r.stats.samples, r.plan.samples);
    EXPECT_EQ(r.pcm.size(), static_cast<size_t>(r.plan.samples * ch));
    return r;
}

// One stereo frame widens the whole output to two channels, with mono frames copied to both.
// Failed frames become silence of full length, which keeps later frames in their place.
TEST(HostDecode, ChannelWideningAndFailedFramesInBothModes) {
    // mono 1, stereo 2, mono 3 (fails), stereo 4 (fails), mono 5
    bytes data = tagged_frame(mono44, 1);
    append(data, tagged_frame(stereo44, 2));
    append(data, tagged_frame(mono44, 3, true));
    append(data, tagged_frame(stereo44, 4, true));
    append(data, tagged_frame(mono44, 5));
    for (decode_mode mode : {decode_mode::stream, decode_mode::frame}) {
        decode_options o;
        o.mode = mode;
        const run_result r = run(data, o);
        ASSERT_EQ(r.plan.channels, 2);
        EXPECT_EQ(r.stats.frames, 5u);
        EXPECT_EQ(r.stats.frames_failed, 2u);
        ASSERT_EQ(r.pcm.size(), 5u * 1152 * 2);
        // (frame id, left, right) at the first sample of each frame
        const double expect[5][2] = {{sample_value(1, 0), sample_value(1, 0)},
                                     {sample_value(2, 0), sample_value(2, 1)},
                                     {0, 0},
                                     {0, 0},
                                     {sample_value(5, 0), sample_value(5, 0)}};
        for (size_t f = 0; f < 5; ++f) {
            // The first and last sample of a frame together expose output shifted across a frame
            // boundary.
            for (size_t i : {size_t{0}, size_t{1151}}) {
                EXPECT_EQ(r.pcm[(f * 1152 + i) * 2], expect[f][0]) << "frame " << f;
                EXPECT_EQ(r.pcm[(f * 1152 + i) * 2 + 1], expect[f][1]) << "frame " << f;
            }
        }
    }
}

TEST(HostDecode, SingleFrameStream) {
    const run_result r = run(tagged_frame(stereo44, 9), decode_options{});
    EXPECT_EQ(r.stats.frames_failed, 0u);
    ASSERT_EQ(r.pcm.size(), 1152u * 2);
    EXPECT_EQ(r.pcm[1], sample_value(9, 1));
}

TEST(HostDecode, GaplessTrimSpansFrames) {
    bytes data = lame_info_frame(stereo44, 4, 1000, 1500);
    for (int i = 1; i <= 4; ++i) append(data, tagged_frame(stereo44, i));
    decode_options o;
    run_result r = run(data, o);
    const int64_t skip = 1000 + layer3_decoder_delay;
    // 4608 decoded samples less 1000 and 1500 leave 2108.
    const int64_t length = 4 * 1152 - 1000 - 1500;
    ASSERT_EQ(r.plan.samples, length);
    // Sample 0 of the output is decoded sample `skip`: frame 2 (id 2).
    EXPECT_EQ(r.pcm[0], sample_value(int(skip / 1152) + 1, 0));
    EXPECT_EQ(r.pcm.back(), sample_value(int((skip + length - 1) / 1152) + 1, 1));
    o.gapless = false;
    r = run(data, o);
    // Without trimming, all four audio frames remain, and the information frame still adds no
    // samples.
    EXPECT_EQ(r.plan.samples, 4 * 1152);
}

TEST(HostDecode, RateChangeStopsOrSkips) {
    bytes data = tagged_frame(stereo44, 1);
    append(data, tagged_frame(stereo44, 2));
    append(data, tagged_frame(stereo48, 3));
    append(data, tagged_frame(stereo48, 4));
    append(data, tagged_frame(stereo44, 5));
    decode_options o;
    run_result r = run(data, o);
    EXPECT_TRUE(r.plan.stops_at_rate_change);
    EXPECT_EQ(r.plan.frames.size(), 2u);
    // Frame 5 is dropped too, although it returns to the first rate.
    EXPECT_EQ(r.plan.frames_dropped, 3u);
    EXPECT_EQ(r.pcm.size(), 2u * 1152 * 2);
    o.skip_other_rates = true;
    r = run(data, o);
    EXPECT_FALSE(r.plan.stops_at_rate_change);
    EXPECT_EQ(r.plan.frames.size(), 3u);
    ASSERT_EQ(r.pcm.size(), 3u * 1152 * 2);
    // Frames 1 and 2 fill 4608 values, so frame 5 follows directly at that index.
    EXPECT_EQ(r.pcm[2 * 1152 * 2], sample_value(5, 0));
}

TEST(HostDecode, SinkFailureStops) {
    bytes data = frames(stereo44, 5);
    const stream_scan s = scan_stream(data.data(), data.size());
    decode_options o;
    o.api = &fake_api;
    const decode_plan plan = plan_decode(s, o);
    int calls = 0;
    decode_stats stats;
    // The sink accepts the first block and refuses the second. A count of exactly 2 shows that
    // decode does not call it again after a refusal.
    EXPECT_EQ(decode(data.data(), plan, o, [&](const double*, size_t) { return ++calls < 2; }, stats),
              decode_status::sink_failed);
    EXPECT_EQ(calls, 2);
}

}  // namespace
