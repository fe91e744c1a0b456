// SPDX-License-Identifier: MIT
// Shared main of the test executables. --generic presets the capability word
// before the first decoder is created, so every kernel slot keeps its generic
// form; --tier=NAME caps the selection at that tier instead, and skips every
// test when this processor cannot run it (the run would repeat a lower tier).
#include <cstdio>
#include <cstring>
#include <string>

#include <gtest/gtest.h>

#include "mp3_api.h"
#include "synth/synth_dispatch.h"

namespace {

class tier_unavailable : public testing::Environment {
public:
    explicit tier_unavailable(std::string name) : name_(std::move(name)) {}
    void SetUp() override { GTEST_SKIP() << "this processor or build has no " << name_ << " kernels"; }

private:
    std::string name_;
};

}  // namespace

int main(int argc, char** argv) {
    testing::InitGoogleTest(&argc, argv);
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--generic") == 0) zeb::cpu_features = 1;
        if (std::strncmp(argv[i], "--tier=", 7) == 0) {
            const char* want = argv[i] + 7;
            bool known = false;
            for (int32_t t = 0; t < zeb::synth_tier_count; ++t) {
                if (std::strcmp(want, zeb::synth_tier_name(static_cast<zeb::synth_tier>(t))) == 0) {
                    zeb::synth_tier_limit = static_cast<zeb::synth_tier>(t);
                    known = true;
                }
            }
            if (!known) {
                std::fprintf(stderr, "unknown tier %s\n", want);
                return 2;
            }
            mp3_destroy(mp3_create(0));  // selects the kernels now
            if (zeb::active_synth_tier() != zeb::synth_tier_limit) {
                testing::AddGlobalTestEnvironment(new tier_unavailable(want));
            }
        }
    }
    return RUN_ALL_TESTS();
}
