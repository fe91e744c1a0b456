// SPDX-License-Identifier: MIT
// Hostile input and hostile sources: damaged streams through every call in
// random order (the sanitizers watch the bytes), a source whose reads fail, and
// a source that returns more than it was asked for.
#include <gtest/gtest.h>

#include <cstring>
#include <random>

#include "reader_test_util.h"

namespace {

using reader_test::source_kind;

// Opens, reads, reads frames and seeks at random; every result must be a
// count within the request or an error code.
void drive(const std::vector<uint8_t>& bytes, source_kind kind, std::mt19937& rng) {
    mp3_reader_options o = MP3_READER_OPTIONS_INIT;
    o.keep_all = int(rng() & 1);
    o.scan = int(rng() & 1);
    auto r = reader_test::open_as(kind, bytes, &o);
    if (r.reader == nullptr) {
        EXPECT_LT(r.error, 0);
        return;
    }
    mp3_reader_info info = MP3_READER_INFO_INIT;
    ASSERT_EQ(mp3_reader_get_info(r.reader, &info), 0);
    std::vector<uint8_t> buf(4096 * 2 * 8);
    for (int op = 0; op < 40; ++op) {
        const int format = int(rng() % 4);
        const int64_t before = mp3_reader_tell(r.reader);
        switch (rng() % 3) {
            case 0: {
                const int64_t want = int64_t(rng() % 4097);
                const int64_t got = mp3_reader_read(r.reader, buf.data(), want, format);
                ASSERT_LE(got, want);
                if (got >= 0) {
                    ASSERT_EQ(mp3_reader_tell(r.reader), before + got);
                }
                break;
            }
            case 1: {
                mp3_reader_frame f = MP3_READER_FRAME_INIT;
                const int64_t got = mp3_reader_read_frame(r.reader, buf.data(), format, &f);
                ASSERT_LE(got, 1152);
                break;
            }
            default: {
                const int rc = mp3_reader_seek(r.reader, int64_t(rng() % 200000));
                ASSERT_TRUE(rc == 0 || rc == MP3_READER_ERR_NOT_SEEKABLE) << rc;
            }
        }
    }
    mp3_reader_close(r.reader);
}

TEST(ReaderHostile, DamagedStreamsThroughEveryCall) {
    std::mt19937 rng(5);
    std::vector<std::vector<uint8_t>> inputs = {reader_test::project_file("samples/demo.mp3"),
                                                reader_test::project_file("tests/cli/data/tone_48k.mp2"),
                                                reader_test::project_file("tests/cli/data/mpeg25_8k_mono.mp3")};
    for (int round = 0; round < 60; ++round) {
        std::vector<uint8_t> bytes = inputs[size_t(round) % inputs.size()];
        switch (round % 4) {
            case 0:  // flipped bits
                for (int i = 0; i < 200; ++i) bytes[rng() % bytes.size()] ^= uint8_t(1u << (rng() % 8));
                break;
            case 1:  // cut anywhere
                bytes.resize(rng() % bytes.size());
                break;
            case 2:  // runs of sync-like bytes
                for (int i = 0; i < 50; ++i) {
                    const size_t at = rng() % bytes.size();
                    for (size_t k = at; k < std::min(bytes.size(), at + 8); ++k) bytes[k] = (k & 1) ? 0xFB : 0xFF;
                }
                break;
            default:  // random bytes
                for (auto& b : bytes) b = uint8_t(rng());
        }
        const source_kind kinds[] = {source_kind::memory, source_kind::callbacks, source_kind::callbacks_forward};
        drive(bytes, kinds[round % 3], rng);
    }
}

struct failing_source {
    const std::vector<uint8_t>* data;
    int64_t pos = 0;
    int64_t fail_at = 0;  // reads beyond this offset fail
    bool overlong = false;
};
int64_t fs_read(void* u, void* buf, int64_t n) {
    auto* s = static_cast<failing_source*>(u);
    if (s->pos >= s->fail_at) return -1;
    const int64_t take = std::min<int64_t>({n, int64_t(s->data->size()) - s->pos, 4096});
    std::memcpy(buf, s->data->data() + s->pos, size_t(take));
    s->pos += take;
    return s->overlong ? n + 1 : take;
}
int fs_seek(void* u, int64_t off) {
    static_cast<failing_source*>(u)->pos = off;
    return 0;
}

// A failing read is an I/O error, then the reader stays failed until a seek;
// a read callback that claims more than it was asked for is an error too.
TEST(ReaderHostile, FailingSources) {
    const std::vector<uint8_t> one = reader_test::project_file("tests/cli/data/tone_48k.mp2");
    std::vector<uint8_t> bytes;
    for (int i = 0; i < 20; ++i) bytes.insert(bytes.end(), one.begin(), one.end());
    failing_source s{&bytes, 0, INT64_MAX};
    const mp3_reader_callbacks cb{sizeof(mp3_reader_callbacks), fs_read, fs_seek, nullptr};
    int error = 0;
    mp3_reader* r = mp3_reader_open_callbacks(&cb, &s, nullptr, &error);
    ASSERT_NE(r, nullptr) << mp3_reader_error_string(error);
    s.fail_at = 80000;  // beyond what the open has read
    std::vector<double> buf(2 * 200000);
    int64_t n = 0, got = 0;
    while ((n = mp3_reader_read(r, buf.data(), 1000, MP3_READER_F64)) > 0) got += n;
    EXPECT_EQ(n, MP3_READER_ERR_IO);
    EXPECT_EQ(mp3_reader_read(r, buf.data(), 1000, MP3_READER_F64), MP3_READER_ERR_FAILED);
    s.fail_at = INT64_MAX;
    EXPECT_EQ(mp3_reader_seek(r, 0), 0);
    EXPECT_GT(got, 100000);
    EXPECT_EQ(mp3_reader_read(r, buf.data(), 200000, MP3_READER_F64), 20 * 9216);
    mp3_reader_close(r);

    failing_source over{&bytes, 0, INT64_MAX, true};
    EXPECT_EQ(mp3_reader_open_callbacks(&cb, &over, nullptr, &error), nullptr);
    EXPECT_EQ(error, MP3_READER_ERR_IO);
}

}  // namespace
