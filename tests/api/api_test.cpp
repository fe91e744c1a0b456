// SPDX-License-Identifier: MIT
// The exported calls as a host sees them.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#if !defined(__wasi__)
#include <thread>
#endif
#include <vector>

#include "zeb_mp3/mp3_api.h"

namespace {

// Each test runs in a process of its own, so no instance exists yet here.
TEST(Api, OutbitsNeedsNoInstance) { EXPECT_EQ(mp3_get_outbits(), 64); }

TEST(Api, NullIsAcceptedWhereDocumented) {
    mp3_destroy(nullptr);
    mp3_flush(nullptr);
    mp3_buffers io{};
    EXPECT_EQ(mp3_decode(nullptr, &io), -1);
}

#if !defined(__wasi__)  // WebAssembly without threads
// First creations racing on several threads must all see finished tables.
TEST(Api, ConcurrentFirstCreate) {
    constexpr int threads = 8;
    std::atomic<int> ready{0};
    std::vector<mp3_decoder*> made(threads, nullptr);
    std::vector<std::thread> pool;
    for (int t = 0; t < threads; ++t) {
        pool.emplace_back([&, t] {
            ++ready;
            while (ready.load() < threads) {
            }
            made[static_cast<size_t>(t)] = mp3_create(0);
        });
    }
    for (auto& th : pool) th.join();
    // Every instance works once created: 16 bytes without a header are searched
    // up to the 8 that are kept for the next call.
    const uint8_t in[16] = {};
    std::vector<uint8_t> out(64);
    for (mp3_decoder* d : made) {
        ASSERT_NE(d, nullptr);
        mp3_buffers io{in, 16, 0, out.data(), 64, 0};
        EXPECT_EQ(mp3_decode(d, &io), 0);
        EXPECT_EQ(io.in_used, 8);
        mp3_destroy(d);
    }
}
#endif

}  // namespace
