// Damaged and hostile input through the whole host path (scan, plan, decode
// with the real library, both modes): never a crash or a stray access (the
// sanitizer build checks), and always exactly the planned number of samples.
#include <gtest/gtest.h>

#include <random>

#include "cli/cli_run.h"
#include "host_decode.h"

namespace {

using namespace zeb::host;

void run_all_modes(const std::vector<uint8_t>& data) {
    // An exact-size copy, so that a read past the end is caught.
    const std::vector<uint8_t> in(data);
    const stream_scan s = scan_stream(in.data(), in.size());
    for (decode_mode mode : {decode_mode::stream, decode_mode::frame}) {
        decode_options o;
        o.mode = mode;
        const decode_plan plan = plan_decode(s, o);
        int64_t got = 0;
        decode_stats stats;
        const pcm_sink sink = [&](const double*, size_t n) {
            got += static_cast<int64_t>(n);
            return true;
        };
        ASSERT_EQ(decode(in.data(), plan, o, sink, stats), decode_status::ok);
        ASSERT_EQ(got, plan.samples);
    }
}

TEST(HostHostile, MutatedAndCutStreams) {
    std::mt19937 rng(1234);
    for (const char* name : {"gapless_44k_stereo.mp3", "gapless_22k_mono.mp3", "tone_48k.mp2"}) {
        const std::vector<uint8_t> clean = zeb_cli_test::read_bytes(zeb_cli_test::data_path(name));
        ASSERT_FALSE(clean.empty()) << name;
        for (int round = 0; round < 40; ++round) {
            std::vector<uint8_t> d = clean;
            const int flips = 1 + round * 3;
            for (int i = 0; i < flips; ++i) {
                d[std::uniform_int_distribution<size_t>(0, d.size() - 1)(rng)] =
                    static_cast<uint8_t>(rng());
            }
            if (round % 4 == 1) d.resize(std::uniform_int_distribution<size_t>(0, d.size())(rng));
            if (round % 4 == 2) d.erase(d.begin(), d.begin() + std::uniform_int_distribution<long>(0, 2000)(rng));
            run_all_modes(d);
        }
    }
}

TEST(HostHostile, TagsThatLie) {
    // Sizes that point past the data or cover everything.
    std::vector<uint8_t> d = zeb_cli_test::read_bytes(zeb_cli_test::data_path("tone_48k.mp2"));
    std::vector<uint8_t> id3 = {'I', 'D', '3', 4, 0, 0x10, 0x7F, 0x7F, 0x7F, 0x7F};
    std::vector<uint8_t> lying(id3);
    lying.insert(lying.end(), d.begin(), d.end());
    run_all_modes(lying);
    std::vector<uint8_t> ape = d;
    const char footer[] = "APETAGEX";
    ape.insert(ape.end(), footer, footer + 8);
    for (uint8_t b : {0xD0, 0x07, 0, 0, 0xFF, 0xFF, 0xFF, 0x7F, 1, 0, 0, 0, 0, 0, 0, 0x80, 0, 0, 0, 0, 0, 0, 0, 0}) {
        ape.push_back(b);
    }
    run_all_modes(ape);
    run_all_modes({});
    run_all_modes({0xFF, 0xFB, 0x90});
}

}  // namespace
