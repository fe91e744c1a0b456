// SPDX-License-Identifier: MIT
// The README's short host loop, compiled verbatim from the README, decodes
// one-frame streams of every layer, version and sampling rate: the margin it
// appends confirms the only frame.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include "cli/cli_run.h"
#include "host/host_test_util.h"

namespace {

using namespace zeb_cli_test;

TEST(ReadmeLoop, DecodesOneFrameStreams) {
    scratch_dir dir;
    static const uint32_t version_bits[] = {3, 2, 0};  // MPEG-1, MPEG-2, MPEG-2.5
    int streams = 0;
    for (int layer = 1; layer <= 3; ++layer) {
        for (int v = 0; v < 3; ++v) {
            if (v == 2 && layer != 3) continue;  // MPEG-2.5 is Layer III only
            for (uint32_t rate = 0; rate < 3; ++rate) {
                const uint32_t word = 0xFFE00000u | version_bits[v] << 19 | uint32_t(4 - layer) << 17 | 1u << 16 |
                                      8u << 12 | rate << 10;
                const bytes f = frame(word, 0);  // header and zeros: silence
                zeb::host::mpeg_header h{};
                ASSERT_EQ(zeb::host::parse_header(f.data(), h), zeb::host::header_status::valid);
                write_bytes(dir.path("one.mp3"), f);
                const std::string cmd = quote(ZEB_README_LOOP) + " " + quote(dir.path("one.mp3")) + " " +
                                        quote(dir.path("one.f64"));
                const int status = std::system(cmd.c_str());
                const std::string what = "layer " + std::to_string(layer) + ", version " + std::to_string(v) +
                                         ", " + std::to_string(h.sample_rate) + " Hz";
                ASSERT_TRUE(status != -1 && WIFEXITED(status) && WEXITSTATUS(status) == 0) << what;
                EXPECT_EQ(read_bytes(dir.path("one.f64")).size(), size_t(zeb::host::output_bytes(h))) << what;
                ++streams;
            }
        }
    }
    EXPECT_EQ(streams, 21);
}

}  // namespace
