// Whole-stream decoding speed through the public API: each file is decoded
// several times in stream mode and the best run is reported as a multiple of
// real time. Usage: zeb_decode_bench [FILE...] (default: the conformance vectors).
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "mp3_api.h"

namespace {

struct run_result {
    double seconds;
    long long samples;  // all channels
};

struct stream_format {
    int rate = 0;
    int channels = 0;
};

// Rate and channel count of the first header-like word: enough for a clean stream.
stream_format format_of(const std::vector<uint8_t>& s) {
    static const int rates[3][3] = {{44100, 48000, 32000}, {22050, 24000, 16000}, {11025, 12000, 8000}};
    for (size_t i = 0; i + 4 <= s.size(); ++i) {
        if (s[i] != 0xFF || (s[i + 1] & 0xE0) != 0xE0) continue;
        const int code = (s[i + 2] >> 2) & 3;
        if (code == 3) continue;
        const int version = (s[i + 1] & 0x10) ? ((s[i + 1] & 0x08) ? 0 : 1) : 2;
        return {rates[version][code], ((s[i + 3] >> 6) & 3) == 3 ? 1 : 2};
    }
    return {};
}

run_result decode_once(const std::vector<uint8_t>& data, std::vector<uint8_t>& out) {
    mp3_decoder* d = mp3_create(0);
    const auto start = std::chrono::steady_clock::now();
    size_t pos = 0;
    long long bytes_out = 0;
    for (;;) {
        mp3_buffers io{data.data() + pos, static_cast<int32_t>(std::min<size_t>(data.size() - pos, 1 << 16)), 0,
                       out.data(), static_cast<int32_t>(out.size()), 0};
        mp3_decode(d, &io);
        pos += static_cast<size_t>(io.in_used);
        bytes_out += io.out_used;
        if (io.in_used == 0 && io.out_used == 0) break;
    }
    const double secs = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    mp3_destroy(d);
    return {secs, bytes_out / 8};
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<std::string> files(argv + 1, argv + argc);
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
    std::vector<uint8_t> out(1 << 20);
    std::printf("%-28s %10s %10s %12s\n", "file", "audio s", "best ms", "x realtime");
    for (const auto& f : files) {
        std::ifstream in(f, std::ios::binary);
        std::vector<uint8_t> data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        data.insert(data.end(), 8, 0);
        const stream_format fmt = format_of(data);
        run_result best{1e30, 0};
        for (int r = 0; r < 7; ++r) {
            const run_result one = decode_once(data, out);
            if (one.seconds < best.seconds) best = one;
        }
        const double audio = fmt.rate ? double(best.samples) / fmt.channels / fmt.rate : 0.0;
        std::printf("%-28s %10.2f %10.3f %12.1f\n", std::filesystem::path(f).filename().c_str(), audio,
                    best.seconds * 1e3, best.seconds > 0 ? audio / best.seconds : 0.0);
    }
    return 0;
}
