// SPDX-License-Identifier: MIT
// Whole-stream decoding speed. Each file is preloaded and decoded in stream mode
// through the five calls, several rounds; the report gives nanoseconds per output
// value (all channels) and the multiple of real time, medians over the rounds.
//
// When the build found libavcodec, every round also decodes the same file with
// its float decoder (frames split beforehand, one thread), alternating which of
// the two goes first, and the table adds the median of the per-round ratios:
// the machine's noise moves both sides of a round alike.
//
// Usage: zeb_decode_bench [--rounds N] [FILE...]   (default: the conformance vectors)
// ZEB_MP3_TIER=generic|sse2|avx|neon caps the synthesis kernel tier.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "mp3_api.h"
#include "synth/synth_dispatch.h"

#if ZEB_BENCH_HAVE_AVCODEC
extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/log.h>
}
#endif

namespace {

using clock_type = std::chrono::steady_clock;

// Filled by scan() from the first header it accepts. When none is found the numbers stay 0, and
// main() tests the rate for 0 before it divides by these fields.
struct stream_info {
    int rate = 0;
    int channels = 0;
    int layer = 0;
    std::vector<std::pair<size_t, size_t>> frames;  // offset, length
};

// Frame offsets of a clean stream (no free format), found by following lengths
// from each header; foreign bytes between frames are stepped over one by one.
stream_info scan(const std::vector<uint8_t>& s) {
    // Indexed by version (0 for MPEG-1, 1 for MPEG-2, 2 for MPEG-2.5), then by the header's
    // two-bit rate code. Code 3 has no column, so it must be rejected before the lookup.
    static const int rates[3][3] = {{44100, 48000, 32000}, {22050, 24000, 16000}, {11025, 12000, 8000}};
    // Indexed by lsf, layer - 1 and the four-bit rate index. The zeros at both ends only keep the
    // index direct: scan() turns away 0 and 15 before reading the table.
    static const int kbps[2][3][16] = {
        {{0, 32, 64, 96, 128, 160, 192, 224, 256, 288, 320, 352, 384, 416, 448, 0},
         {0, 32, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 384, 0},
         {0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 0}},
        {{0, 32, 48, 56, 64, 80, 96, 112, 128, 144, 160, 176, 192, 224, 256, 0},
         {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160, 0},
         {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160, 0}}};
    stream_info info;
    size_t i = 0;
    while (i + 4 <= s.size()) {
        const int code = (s[i + 2] >> 2) & 3, layer_code = (s[i + 1] >> 1) & 3, br = s[i + 2] >> 4;
        // Besides the eleven sync bits, this rejects the codes that would give no length: rate
        // code 3, layer code 0, and bitrate index 0 (free format) or 15.
        if (s[i] != 0xFF || (s[i + 1] & 0xE0) != 0xE0 || code == 3 || layer_code == 0 || br == 0 || br == 15) {
            ++i;
            continue;
        }
        const int version = (s[i + 1] & 0x10) ? ((s[i + 1] & 0x08) ? 0 : 1) : 2;
        const int lsf = version != 0;
        const int layer = 4 - layer_code;
        const int rate = rates[version][code];
        const int bitrate = kbps[lsf][layer - 1][br];
        const int pad = (s[i + 2] >> 1) & 1;
        const size_t len = layer == 1   ? size_t((12000 * bitrate / rate + pad) * 4)
                           : layer == 2 ? size_t(144000 * bitrate / rate + pad)
                                        : size_t(144000 * bitrate / (rate << lsf) + pad);
        if (info.frames.empty()) {
            info.rate = rate;
            info.channels = ((s[i + 3] >> 6) & 3) == 3 ? 1 : 2;
            info.layer = layer;
        }
        // A last frame cut short by the end of the file is not listed, so each listed offset and
        // length stays inside the data.
        if (i + len > s.size()) break;
        info.frames.push_back({i, len});
        i += len;
    }
    return info;
}

struct timing {
    double seconds;
    long long values;  // output values, all channels
};

// Decodes the whole stream once with a fresh decoder, creating and destroying it outside the timed
// span. The samples are only counted: each call writes over the start of out again.
timing decode_zeb(const std::vector<uint8_t>& data, std::vector<uint8_t>& out) {
    mp3_decoder* d = mp3_create(0);
    const auto start = clock_type::now();
    size_t pos = 0;
    long long bytes_out = 0;
    for (;;) {
        // Offers at most 65536 bytes per call. Whatever the decoder leaves unconsumed is offered
        // again, because pos advances by in_used alone.
        mp3_buffers io{data.data() + pos, static_cast<int32_t>(std::min<size_t>(data.size() - pos, 1 << 16)), 0,
                       out.data(), static_cast<int32_t>(out.size()), 0};
        mp3_decode(d, &io);
        pos += static_cast<size_t>(io.in_used);
        bytes_out += io.out_used;
        // Both counters must be zero to stop. Testing only one would end the loop at a call that
        // consumed input without output, or gave output without consuming.
        if (io.in_used == 0 && io.out_used == 0) break;
    }
    const double secs = std::chrono::duration<double>(clock_type::now() - start).count();
    mp3_destroy(d);
    // out_used counts bytes and each output value is a 64-bit float, hence the division by 8.
    return {secs, bytes_out / 8};
}

#if ZEB_BENCH_HAVE_AVCODEC
// libavcodec's float decoder for the stream's layer, fed the frames as packets.
timing decode_avcodec(const std::vector<uint8_t>& data, const stream_info& info) {
    const AVCodec* codec = avcodec_find_decoder_by_name(info.layer == 3 ? "mp3float"
                                                        : info.layer == 2 ? "mp2float"
                                                                          : "mp1float");
    // Zero values tell main() that there is nothing to compare, here and when opening the codec
    // fails.
    if (codec == nullptr) return {0, 0};
    AVCodecContext* ctx = avcodec_alloc_context3(codec);
    // Has to be set before avcodec_open2(), which sets up the threading.
    ctx->thread_count = 1;
    if (avcodec_open2(ctx, codec, nullptr) < 0) {
        avcodec_free_context(&ctx);
        return {0, 0};
    }
    AVPacket* pkt = av_packet_alloc();
    AVFrame* frame = av_frame_alloc();
    long long values = 0;
    // Takes every frame that is ready. nb_samples is per channel, so it is multiplied by the
    // channel count to match the unit decode_zeb() counts in.
    auto drain = [&] {
        while (avcodec_receive_frame(ctx, frame) == 0) {
            values += static_cast<long long>(frame->nb_samples) * frame->ch_layout.nb_channels;
            av_frame_unref(frame);
        }
    };
    const auto start = clock_type::now();
    for (const auto& [off, len] : info.frames) {
        // The packet borrows the bytes from data; the cast is needed because AVPacket holds a
        // non-const pointer.
        pkt->data = const_cast<uint8_t*>(data.data() + off);
        pkt->size = static_cast<int>(len);
        avcodec_send_packet(ctx, pkt);
        // Emptying the decoder after each packet keeps it ready to accept the next one.
        drain();
    }
    // A null packet signals the end of the stream, so that the last drain also collects frames the
    // decoder still held back.
    avcodec_send_packet(ctx, nullptr);
    drain();
    const double secs = std::chrono::duration<double>(clock_type::now() - start).count();
    av_frame_free(&frame);
    av_packet_free(&pkt);
    avcodec_free_context(&ctx);
    return {secs, values};
}
#endif

// Takes its argument by value because it sorts it; the caller's rounds keep their order. An even
// count averages the middle pair: 1, 2, 3, 10 gives 2.5. An empty list gives 0.
double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    const size_t n = v.size();
    return n == 0 ? 0.0 : (n & 1) ? v[n / 2] : 0.5 * (v[n / 2 - 1] + v[n / 2]);
}

// Unset or empty leaves the limit alone and succeeds. A name that matches no tier exactly returns
// false, and main() then exits with 2 rather than measure a tier nobody asked for.
bool set_tier_from_environment() {
    const char* env = std::getenv("ZEB_MP3_TIER");
    if (env == nullptr || *env == 0) return true;
    for (int t = 0; t < zeb::synth_tier_count; ++t) {
        if (std::strcmp(env, zeb::synth_tier_name(static_cast<zeb::synth_tier>(t))) == 0) {
            zeb::synth_tier_limit = static_cast<zeb::synth_tier>(t);
            return true;
        }
    }
    std::fprintf(stderr, "ZEB_MP3_TIER: unknown tier '%s'\n", env);
    return false;
}

}  // namespace

int main(int argc, char** argv) {
    int rounds = 9;
    std::vector<std::string> files;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--rounds") == 0 && i + 1 < argc) {
            // atoi() gives 0 for text that is not a number; the lower bound of 1 ensures at least
            // one measurement per file.
            rounds = std::max(1, std::atoi(argv[++i]));
        } else {
            files.push_back(argv[i]);
        }
    }
    // Must come before the first mp3_create() below, which makes the kernel choice this limit is
    // meant to cap.
    if (!set_tier_from_environment()) return 2;
    if (files.empty()) {
        const char* env = std::getenv("ZEB_MP3_VECTORS");
        const std::filesystem::path dir = env ? env : "../shared/vectors";
        std::error_code ec;
        // With the error code overload, a missing directory yields an empty range instead of an
        // exception, and the message below is reached.
        for (const auto& e : std::filesystem::directory_iterator(dir, ec)) {
            if (e.path().extension() == ".bit") files.push_back(e.path().string());
        }
        std::sort(files.begin(), files.end());
    }
    if (files.empty()) {
        std::fprintf(stderr, "no input files (give files, or set ZEB_MP3_VECTORS)\n");
        return 2;
    }
    mp3_destroy(mp3_create(0));  // tables and kernel choice, outside the timing
    std::printf("synthesis tier: %s; %d rounds, medians\n", zeb::synth_tier_name(zeb::active_synth_tier()), rounds);
#if ZEB_BENCH_HAVE_AVCODEC
    av_log_set_level(AV_LOG_QUIET);
    std::printf("%-24s %8s %9s %10s %9s %9s\n", "file", "audio s", "zeb ns/v", "x realtime", "ffm ns/v",
                "zeb/ffm");
#else
    std::printf("%-24s %8s %9s %10s   (built without libavcodec: no comparison)\n", "file", "audio s",
                "zeb ns/v", "x realtime");
#endif
    // Allocated and zeroed once, then reused for all files and rounds, so that first touching the
    // memory is not part of a timing.
    std::vector<uint8_t> out(1 << 20);
    for (const auto& f : files) {
        std::ifstream in(f, std::ios::binary);
        std::vector<uint8_t> data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        // Scanned before the margin is appended, so the appended zeros cannot complete a truncated
        // last frame. The offsets remain valid because the insertion is at the end.
        const stream_info info = scan(data);
        data.insert(data.end(), 8, 0);  // the end-of-stream margin
        std::vector<double> zeb_ns, ratios;
        [[maybe_unused]] std::vector<double> ff_ns;
        long long values = 0;
        for (int r = 0; r < rounds; ++r) {
#if ZEB_BENCH_HAVE_AVCODEC
            timing ff{}, z{};
            // Even rounds run this library first, odd rounds libavcodec, so neither side always
            // gets the caches the other has left.
            if (r & 1) {
                ff = decode_avcodec(data, info);
                z = decode_zeb(data, out);
            } else {
                z = decode_zeb(data, out);
                ff = decode_avcodec(data, info);
            }
            if (ff.values > 0) {
                const double ff_per = ff.seconds * 1e9 / double(ff.values);
                ff_ns.push_back(ff_per);
                // Each side is divided by its own value count, so a small difference in how much
                // they output does not distort the ratio. Below 1 means this library was faster in
                // that round.
                ratios.push_back(z.seconds * 1e9 / double(z.values) / ff_per);
            }
#else
            const timing z = decode_zeb(data, out);
#endif
            values = z.values;
            zeb_ns.push_back(values > 0 ? z.seconds * 1e9 / double(values) : 0.0);
        }
        // Seconds of audio: 2646000 stereo values at 44100 Hz make 30.
        const double audio = info.rate ? double(values) / info.channels / info.rate : 0.0;
        const double ns = median(zeb_ns);
        // One second of audio holds channels * rate values. At 5 ns each, the 88200 values of
        // 44100 Hz stereo take 441000 ns, about 2268 times real time.
        const double realtime = ns > 0 ? 1e9 / (ns * info.channels * info.rate) : 0.0;
        const std::string name = std::filesystem::path(f).filename().string();
#if ZEB_BENCH_HAVE_AVCODEC
        // Without a single comparison, the file gets the shorter row below.
        if (!ratios.empty()) {
            std::printf("%-24s %8.2f %9.2f %10.1f %9.2f %9.3f\n", name.c_str(), audio, ns, realtime, median(ff_ns),
                        median(ratios));
            continue;
        }
#endif
        std::printf("%-24s %8.2f %9.2f %10.1f\n", name.c_str(), audio, ns, realtime);
    }
    return 0;
}
