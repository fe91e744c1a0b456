// SPDX-License-Identifier: MIT
// Whole-stream decoding speed. Each file is preloaded and decoded in stream mode
// through the five calls, several rounds; the report gives nanoseconds per output
// value (all channels) and the multiple of real time, medians over the rounds.
//
// Peers, when the build found them: libavcodec's float decoders (frames split
// beforehand, one thread) and libmad (fixed point). Every round decodes the file
// with each decoder, the order rotating from round to round, and the table adds
// the median of the per-round ratios: the machine's noise moves all sides of a
// round alike. The work is made equal at the output: every decoder's samples end
// as interleaved doubles in one buffer (ZEB_MP3 writes them so; libavcodec's
// planar floats and libmad's planar fixed-point values are converted per frame,
// one multiply or conversion per value, which the timing includes).
//
// Usage: zeb_decode_bench [--rounds N] [--cpu] [FILE...]   (default: the conformance vectors)
// --cpu times the thread's processor time instead of the wall clock: on a
// machine shared with other work, the time slices others take are left out.
// ZEB_MP3_TIER=NAME (a tier of this build: generic, sse2, avx, avx512; generic, neon)
// caps the kernel tier.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "bench_common.h"
#include "dsp/dsp_tier.h"
#include "zeb_mp3/mp3_api.h"

#if ZEB_BENCH_HAVE_AVCODEC
extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/log.h>
}
#endif
#if ZEB_BENCH_HAVE_MAD
#include <mad.h>
#endif

namespace {

using zeb_bench::median;

zeb_bench::clock_kind clock_used = zeb_bench::clock_kind::wall;

// Seconds on the chosen clock.
double now_seconds() { return zeb_bench::now_seconds(clock_used); }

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

[[gnu::noinline]] timing decode_zeb(const std::vector<uint8_t>& data, std::vector<uint8_t>& out) {
    mp3_decoder* d = mp3_create(0);
    const double start = now_seconds();
    const long long bytes_out = zeb_bench::decode_memory(d, data, out);
    const double secs = now_seconds() - start;
    mp3_destroy(d);
    return {secs, bytes_out / 8};
}

#if ZEB_BENCH_HAVE_AVCODEC
// libavcodec's float decoder for the stream's layer, fed the frames as packets.
[[gnu::noinline]] timing decode_avcodec(const std::vector<uint8_t>& data, const stream_info& info, std::vector<double>& pcm) {
    const AVCodec* codec = avcodec_find_decoder_by_name(info.layer == 3 ? "mp3float"
                                                        : info.layer == 2 ? "mp2float"
                                                                          : "mp1float");
    if (codec == nullptr) return {0, 0};
    AVCodecContext* ctx = avcodec_alloc_context3(codec);
    ctx->thread_count = 1;
    if (avcodec_open2(ctx, codec, nullptr) < 0) {
        avcodec_free_context(&ctx);
        return {0, 0};
    }
    AVPacket* pkt = av_packet_alloc();
    AVFrame* frame = av_frame_alloc();
    long long values = 0;
    auto drain = [&] {
        while (avcodec_receive_frame(ctx, frame) == 0) {
            const int n = frame->nb_samples, channels = frame->ch_layout.nb_channels;
            if (frame->format == AV_SAMPLE_FMT_FLTP && static_cast<size_t>(n) * channels <= pcm.size()) {
                for (int c = 0; c < channels; ++c) {
                    const float* in = reinterpret_cast<const float*>(frame->extended_data[c]);
                    double* o = pcm.data() + c;
                    for (int i = 0; i < n; ++i) o[i * channels] = in[i];
                }
            }
            values += static_cast<long long>(n) * channels;
            av_frame_unref(frame);
        }
    };
    const double start = now_seconds();
    for (const auto& [off, len] : info.frames) {
        pkt->data = const_cast<uint8_t*>(data.data() + off);
        pkt->size = static_cast<int>(len);
        avcodec_send_packet(ctx, pkt);
        drain();
    }
    avcodec_send_packet(ctx, nullptr);
    drain();
    const double secs = now_seconds() - start;
    av_frame_free(&frame);
    av_packet_free(&pkt);
    avcodec_free_context(&ctx);
    return {secs, values};
}
#endif

#if ZEB_BENCH_HAVE_MAD
// libmad on the whole stream at once (it finds the frames itself); its
// fixed-point samples (28 fraction bits) scaled to doubles.
[[gnu::noinline]] timing decode_mad(const std::vector<uint8_t>& data, std::vector<double>& pcm) {
    mad_stream stream;
    mad_frame frame;
    mad_synth synth;
    mad_stream_init(&stream);
    mad_frame_init(&frame);
    mad_synth_init(&synth);
    const double start = now_seconds();
    mad_stream_buffer(&stream, data.data(), data.size());  // ends in the 8 zero bytes libmad wants
    long long values = 0;
    constexpr double scale = 1.0 / double(1L << MAD_F_FRACBITS);
    for (;;) {
        if (mad_frame_decode(&frame, &stream) != 0) {
            if (MAD_RECOVERABLE(stream.error)) continue;
            break;
        }
        mad_synth_frame(&synth, &frame);
        const int n = synth.pcm.length, channels = synth.pcm.channels;
        for (int c = 0; c < channels; ++c) {
            const mad_fixed_t* in = synth.pcm.samples[c];
            double* o = pcm.data() + c;
            for (int i = 0; i < n; ++i) o[i * channels] = double(in[i]) * scale;
        }
        values += static_cast<long long>(n) * channels;
    }
    const double secs = now_seconds() - start;
    mad_synth_finish(&synth);
    mad_frame_finish(&frame);
    mad_stream_finish(&stream);
    return {secs, values};
}
#endif

bool set_tier_from_environment() {
    const char* env = std::getenv("ZEB_MP3_TIER");
    if (env == nullptr || *env == 0) return true;
    if (zeb::dsp_limit_tier(env)) return true;
    std::fprintf(stderr, "ZEB_MP3_TIER: unknown tier '%s' (this build has:", env);
    for (int32_t t = 0; t < zeb::dsp_tier_count; ++t) std::fprintf(stderr, " %s", zeb::dsp_tier_name(zeb::dsp_tier_at(t)));
    std::fprintf(stderr, ")\n");
    return false;
}

}  // namespace

int main(int argc, char** argv) {
    zeb_bench::options opt = zeb_bench::parse_options(argc, argv, 9, true);
    const int rounds = opt.rounds;
    std::vector<std::string>& files = opt.files;
    const bool cpu_clock = opt.cpu;
    if (cpu_clock) clock_used = zeb_bench::clock_kind::thread_cpu;
    if (!set_tier_from_environment()) return 2;
    if (files.empty()) {
        const char* env = std::getenv("ZEB_MP3_VECTORS");
        const std::filesystem::path dir = env ? env : "../shared/vectors";
        std::error_code ec;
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
    // The decoders of this build: ZEB_MP3 first, then the peers found.
    struct decoder {
        const char* name;
        timing (*run)(const std::vector<uint8_t>&, const stream_info&, std::vector<uint8_t>&, std::vector<double>&);
    };
    std::vector<decoder> decoders = {
        {"zeb", [](const std::vector<uint8_t>& d, const stream_info&, std::vector<uint8_t>& out,
                   std::vector<double>&) { return decode_zeb(d, out); }},
    };
#if ZEB_BENCH_HAVE_AVCODEC
    av_log_set_level(AV_LOG_QUIET);
    decoders.push_back({"ffm", [](const std::vector<uint8_t>& d, const stream_info& info, std::vector<uint8_t>&,
                                  std::vector<double>& pcm) { return decode_avcodec(d, info, pcm); }});
#endif
#if ZEB_BENCH_HAVE_MAD
    decoders.push_back({"mad", [](const std::vector<uint8_t>& d, const stream_info&, std::vector<uint8_t>&,
                                  std::vector<double>& pcm) { return decode_mad(d, pcm); }});
#endif
    std::printf("synthesis tier: %s; %d rounds, medians, %s time; peers:", zeb::dsp_tier_name(zeb::dsp_selected_tier),
                rounds, cpu_clock ? "processor" : "wall");
    if (decoders.size() == 1) std::printf(" none found at build time");
    for (size_t k = 1; k < decoders.size(); ++k) std::printf(" %s", decoders[k].name);
    std::printf("\n%-24s %9s %8s %9s %10s", "file", "values", "audio s", "zeb ns/v", "x realtime");
    for (size_t k = 1; k < decoders.size(); ++k) {
        std::printf(" %6s ns/v %8s", decoders[k].name, (std::string("zeb/") + decoders[k].name).c_str());
    }
    std::printf("\n");
    std::vector<uint8_t> out(1 << 20);
    std::vector<double> pcm(1152 * 2);
    for (const auto& f : files) {
        std::vector<uint8_t> data;
        zeb_bench::read_file(f, data);
        const stream_info info = scan(data);
        data.insert(data.end(), 8, 0);  // the end-of-stream margin
        const size_t k_count = decoders.size();
        std::vector<std::vector<double>> ns(k_count), ratios(k_count);
        long long values = 0;
        for (int r = 0; r < rounds; ++r) {
            std::vector<timing> t(k_count);
            for (size_t i = 0; i < k_count; ++i) {
                const size_t k = (i + static_cast<size_t>(r)) % k_count;
                t[k] = decoders[k].run(data, info, out, pcm);
            }
            values = t[0].values;
            if (values <= 0) break;
            const double zeb_per = t[0].seconds * 1e9 / double(values);
            ns[0].push_back(zeb_per);
            for (size_t k = 1; k < k_count; ++k) {
                if (t[k].values <= 0) continue;
                const double per = t[k].seconds * 1e9 / double(t[k].values);
                ns[k].push_back(per);
                ratios[k].push_back(zeb_per / per);
            }
        }
        const double audio = info.rate ? double(values) / info.channels / info.rate : 0.0;
        const double zeb_ns = median(ns[0]);
        const double realtime = zeb_ns > 0 ? 1e9 / (zeb_ns * info.channels * info.rate) : 0.0;
        const std::string name = std::filesystem::path(f).filename().string();
        std::printf("%-24s %9lld %8.2f %9.2f %10.1f", name.c_str(), values, audio, zeb_ns, realtime);
        for (size_t k = 1; k < k_count; ++k) {
            if (ratios[k].empty()) {
                std::printf(" %11s %8s", "-", "-");
            } else {
                std::printf(" %11.2f %8.3f", median(ns[k]), median(ratios[k]));
            }
        }
        std::printf("\n");
    }
    return 0;
}
