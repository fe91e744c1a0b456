// Shared main of the test executables. --generic presets the capability word
// before the first decoder is created, so every kernel slot keeps its generic form.
#include <cstring>

#include <gtest/gtest.h>

#include "synth/synth_dispatch.h"

int main(int argc, char** argv) {
    testing::InitGoogleTest(&argc, argv);
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--generic") == 0) zeb::cpu_features = 1;
    }
    return RUN_ALL_TESTS();
}
