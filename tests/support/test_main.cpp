// SPDX-License-Identifier: MIT
// Shared main of the test executables. --tier=NAME limits the kernel tier
// before the first decoder is created, so every stage's table holds that
// tier's forms (--generic is --tier=generic), and skips every test when this
// processor cannot run the tier (the run would repeat a lower one).
#include <cstdio>
#include <cstring>
#include <string>

#include <gtest/gtest.h>

#include "dsp/dsp_tier.h"
#include "zeb_mp3/mp3_api.h"

namespace {

class tier_unavailable : public testing::Environment {
public:
    explicit tier_unavailable(std::string name) : name_(std::move(name)) {}
    void SetUp() override { GTEST_SKIP() << "this processor has no " << name_ << " kernels"; }

private:
    std::string name_;
};

}  // namespace

int main(int argc, char** argv) {
    testing::InitGoogleTest(&argc, argv);
    for (int i = 1; i < argc; ++i) {
        const char* want = std::strcmp(argv[i], "--generic") == 0       ? "generic"
                           : std::strncmp(argv[i], "--tier=", 7) == 0 ? argv[i] + 7
                                                                        : nullptr;
        if (want == nullptr) continue;
        if (!zeb::dsp_limit_tier(want)) {
            std::fprintf(stderr, "unknown tier %s (this build has:", want);
            for (int32_t t = 0; t < zeb::dsp_tier_count; ++t) {
                std::fprintf(stderr, " %s", zeb::dsp_tier_name(zeb::dsp_tier_at(t)));
            }
            std::fprintf(stderr, ")\n");
            return 2;
        }
        mp3_destroy(mp3_create(0));  // selects the kernels now
        if (zeb::dsp_selected_tier != zeb::dsp_tier_limit) {
            testing::AddGlobalTestEnvironment(new tier_unavailable(want));
        }
    }
    return RUN_ALL_TESTS();
}
