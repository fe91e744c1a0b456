// SPDX-License-Identifier: MIT
// The command line on hostile files, in process: the bytes but the last become
// the input file, the last byte chooses the command and the options (at the
// end, so that seeds cut from streams keep their first header).
// Every run must end with one of the program's exit codes, and a WAV it wrote
// successfully must state its own size.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <unistd.h>

#include "cli.h"
#include "exit_codes.h"

namespace {

// A folder of the process's own, removed at exit.
struct scratch_dir {
    std::string path;
    scratch_dir() {
        char t[] = "/tmp/zeb_fuzz_cli_XXXXXX";
        if (mkdtemp(t) == nullptr) std::abort();
        path = t;
    }
    ~scratch_dir() {
        for (const char* f : {"/in.mp3", "/out.wav", "/out.raw"}) std::remove((path + f).c_str());
        rmdir(path.c_str());
    }
};

const std::string& scratch() {
    static const scratch_dir dir;
    return dir.path;
}

bool known_code(int rc) {
    for (const auto& e : zeb::tools::exit_codes) {
        if (e.code == rc) return true;
    }
    return false;
}

uint32_t le32(const std::vector<uint8_t>& b, size_t at) {
    return uint32_t(b[at]) | uint32_t(b[at + 1]) << 8 | uint32_t(b[at + 2]) << 16 | uint32_t(b[at + 3]) << 24;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    const uint8_t c = data[size - 1];
    const std::string in = scratch() + "/in.mp3";
    const bool raw = (c & 0xC0) == 0xC0;
    const std::string out = scratch() + (raw ? "/out.raw" : "/out.wav");
    FILE* f = std::fopen(in.c_str(), "wb");
    if (f == nullptr) std::abort();
    std::fwrite(data, 1, size - 1, f);
    std::fclose(f);

    std::vector<std::string> args;
    const bool info = (c & 0x80) && !raw;
    if (info) {
        args = {"info", in};
        if (c & 1) args.push_back("--json");
    } else {
        static const char* const formats[] = {"s16", "s24", "f32", "f64"};
        args = {"decode", in, "-o", out, "-q", "-y", "-f", formats[(c >> 4) & 3]};
        if (c & 1) args.push_back("--no-gapless");
        if (c & 2) args.insert(args.end(), {"--mode", "frame"});
        if (c & 4) args.insert(args.end(), {"--rate-change", "skip"});
        if (c & 8) args.insert(args.end(), {"--start", "700s", "--length", "0.05", "--strict"});
        // The byte before the last (also part of the stream) forces a channel count.
        if (size >= 2 && (data[size - 2] & 3) != 0) args.insert(args.end(), {"--channels", (data[size - 2] & 1) ? "1" : "2"});
    }
    const int rc = zeb::tools::run_cli(args);
    if (!known_code(rc)) std::abort();
    if (!info && rc == zeb::tools::exit_ok && !raw) {
        std::vector<uint8_t> wav;
        if (FILE* w = std::fopen(out.c_str(), "rb")) {
            uint8_t b[65536];
            size_t n;
            while ((n = std::fread(b, 1, sizeof b, w)) > 0) wav.insert(wav.end(), b, b + n);
            std::fclose(w);
        }
        if (wav.size() < 44 || le32(wav, 4) + 8u != wav.size()) std::abort();
    }
    std::remove(out.c_str());
    return 0;
}
