// SPDX-License-Identifier: MIT
// Every entry point with the extremes of each of its integer arguments, and
// callbacks that return the extremes of theirs: a code or a sound result, never
// arithmetic that wraps (the sanitizer build aborts on that), never a value
// taken as another.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <string>
#include <vector>

#include "reader_test_util.h"

namespace {

using bytes = std::vector<uint8_t>;

mp3_reader* open_mem(const bytes& b, const mp3_reader_options* o, int& error) {
    return mp3_reader_open_memory(b.data(), b.size(), o, &error);
}

// Option values outside their set are refused, not taken as a default.
TEST(ReaderExtremes, OptionsOutOfRange) {
    const bytes tone = reader_test::project_file("tests/cli/data/tone_48k.mp2");
    struct field {
        const char* name;
        int mp3_reader_options::*member;
        std::vector<int> good;
    };
    const field fields[] = {{"keep_all", &mp3_reader_options::keep_all, {0, 1}},
                            {"scan", &mp3_reader_options::scan, {0, 1}},
                            {"skip_rate_change", &mp3_reader_options::skip_rate_change, {0, 1}},
                            {"channels", &mp3_reader_options::channels, {0, 1, 2}},
                            {"single_frame", &mp3_reader_options::single_frame, {0, 1}}};
    for (const field& f : fields) {
        for (int v : {INT_MIN, -1, 0, 1, 2, 3, INT_MAX}) {
            SCOPED_TRACE(std::string(f.name) + " = " + std::to_string(v));
            mp3_reader_options o = MP3_READER_OPTIONS_INIT;
            o.*f.member = v;
            const bool good = std::find(f.good.begin(), f.good.end(), v) != f.good.end();
            int error = 1;
            mp3_reader* r = open_mem(tone, &o, error);
            EXPECT_EQ(r != nullptr, good);
            EXPECT_EQ(error, good ? 0 : MP3_READER_ERR_ARGUMENT);
            // The same through the other open calls.
            mp3_reader_callbacks cb = reader_test::vector_callbacks(true);
            reader_test::vector_source src{&tone, 0};
            mp3_reader* c = mp3_reader_open_callbacks(&cb, &src, &o, &error);
            EXPECT_EQ(error, good ? 0 : MP3_READER_ERR_ARGUMENT);
            mp3_reader* p = mp3_reader_open_file(ZEB_MP3_SOURCE_DIR "/tests/cli/data/tone_48k.mp2", &o, &error);
            EXPECT_EQ(error, good ? 0 : MP3_READER_ERR_ARGUMENT);
            if (good && f.member == &mp3_reader_options::channels && v != 0) {
                mp3_reader_info info = MP3_READER_INFO_INIT;
                mp3_reader_get_info(r, &info);
                EXPECT_EQ(info.channels, v);
            }
            mp3_reader_close(r);
            mp3_reader_close(c);
            mp3_reader_close(p);
        }
    }
}

// Counts, formats, indexes and codes at their extremes.
TEST(ReaderExtremes, IntegerArguments) {
    const bytes tone = reader_test::project_file("tests/cli/data/tone_48k.mp2");
    int error = 0;
    mp3_reader* r = open_mem(tone, nullptr, error);
    ASSERT_NE(r, nullptr);
    mp3_reader_info info = MP3_READER_INFO_INIT;
    mp3_reader_get_info(r, &info);
    ASSERT_EQ(info.total_samples, 9216);
    std::vector<double> all(size_t(info.total_samples) * 2);
    std::vector<uint8_t> frame(1152 * 2 * 8);

    for (int64_t n : {INT64_MIN, int64_t{-1}}) {
        EXPECT_EQ(mp3_reader_read(r, all.data(), n, MP3_READER_F64), MP3_READER_ERR_ARGUMENT) << n;
    }
    for (int format : {INT_MIN, -1, 5, INT_MAX}) {
        EXPECT_EQ(mp3_reader_read(r, all.data(), 1, format), MP3_READER_ERR_ARGUMENT) << format;
        EXPECT_EQ(mp3_reader_read_frame(r, frame.data(), format, nullptr), MP3_READER_ERR_ARGUMENT) << format;
    }
    EXPECT_EQ(mp3_reader_read(r, all.data(), 0, MP3_READER_F64), 0);
    // As many as the buffer may hold: the whole stream, then the end.
    EXPECT_EQ(mp3_reader_read(r, all.data(), INT64_MAX, MP3_READER_F64), info.total_samples);
    EXPECT_EQ(mp3_reader_read(r, all.data(), INT64_MAX, MP3_READER_F64), 0);

    for (int64_t s : {INT64_MIN, int64_t{-1}}) EXPECT_EQ(mp3_reader_seek(r, s), MP3_READER_ERR_ARGUMENT) << s;
    for (int index : {INT_MIN, -1, info.tag_count, INT_MAX}) {
        mp3_reader_tag t = MP3_READER_TAG_INIT;
        EXPECT_EQ(mp3_reader_get_tag(r, index, &t), MP3_READER_ERR_ARGUMENT) << index;
    }
    for (int code : {INT_MIN, -11, 1, INT_MAX}) EXPECT_STREQ(mp3_reader_error_string(code), "unknown error") << code;
    mp3_reader_close(r);

    EXPECT_EQ(mp3_reader_open_memory(nullptr, SIZE_MAX, nullptr, &error), nullptr);
    EXPECT_EQ(error, MP3_READER_ERR_ARGUMENT);
    EXPECT_EQ(mp3_reader_open_memory(tone.data(), 0, nullptr, &error), nullptr);
    EXPECT_EQ(error, MP3_READER_ERR_NO_AUDIO);
}

// Seeks to the largest positions on gapless streams (whose timeline starts
// 1105 decoded samples in), with the LAME tag trusted and with one that no
// longer fits the stream: the end, and nothing more to read.
TEST(ReaderExtremes, SeekToTheLargestPositions) {
    const bytes gapless = reader_test::project_file("tests/cli/data/gapless_44k_stereo.mp3");
    bytes misfit = gapless;
    misfit.insert(misfit.end(), 417 * 3, 0);  // the tag's byte count no longer fits
    for (const bytes* b : {&gapless, static_cast<const bytes*>(&misfit)}) {
        int error = 0;
        mp3_reader* r = open_mem(*b, nullptr, error);
        ASSERT_NE(r, nullptr);
        mp3_reader_info info = MP3_READER_INFO_INIT;
        mp3_reader_get_info(r, &info);
        ASSERT_EQ(info.gapless, 1);
        const std::vector<double> whole = reader_test::read_all(r);
        const int64_t total = int64_t(whole.size()) / info.channels;
        std::vector<double> buf(4096 * 2);
        for (int64_t s : {INT64_MAX, INT64_MAX - 1, INT64_MAX - 1104, INT64_MAX - 1105, INT64_MAX - 1106,
                          INT64_MAX / 2, total + 1, total}) {
            SCOPED_TRACE(s);
            EXPECT_EQ(mp3_reader_seek(r, s), 0);
            EXPECT_EQ(mp3_reader_tell(r), total);
            EXPECT_EQ(mp3_reader_read(r, buf.data(), 1000, MP3_READER_F64), 0);
            mp3_reader_frame f = MP3_READER_FRAME_INIT;
            EXPECT_EQ(mp3_reader_read_frame(r, buf.data(), MP3_READER_F64, &f), 0);
        }
        EXPECT_EQ(mp3_reader_seek(r, total - 10), 0);
        EXPECT_EQ(mp3_reader_read(r, buf.data(), 1000, MP3_READER_F64), 10);
        mp3_reader_close(r);
    }
}

// Callbacks that return the extremes of their results.
struct lying_source {
    const bytes* data;
    int64_t pos = 0;
    int64_t size_says = 0;
    int seek_says = 0;          // nonzero: every seek fails so
    int64_t read_says = 0;      // every read returns this (1: one more than asked, 2: so past 100 KB)
};
int64_t ls_read(void* u, void* buf, int64_t n) {
    auto* s = static_cast<lying_source*>(u);
    const int64_t take = std::min<int64_t>(n, int64_t(s->data->size()) - s->pos);
    std::memcpy(buf, s->data->data() + s->pos, size_t(take));
    s->pos += take;
    if (s->read_says == 1) return n + 1;
    if (s->read_says == 2) return s->pos > 100000 ? n + 1 : take;  // late, after the open
    return s->read_says != 0 ? s->read_says : take;
}
int ls_seek(void* u, int64_t off) {
    auto* s = static_cast<lying_source*>(u);
    if (s->seek_says != 0) return s->seek_says;
    if (off < 0 || off > int64_t(s->data->size())) return -1;
    s->pos = off;
    return 0;
}
int64_t ls_size(void* u) { return static_cast<lying_source*>(u)->size_says; }

TEST(ReaderExtremes, CallbackResults) {
    const bytes one = reader_test::project_file("tests/cli/data/tone_48k.mp2");
    bytes tone;
    for (int i = 0; i < 40; ++i) tone.insert(tone.end(), one.begin(), one.end());  // longer than open reads
    int error = 0;
    mp3_reader* ref = open_mem(tone, nullptr, error);
    const std::vector<double> expected = reader_test::read_all(ref);
    mp3_reader_close(ref);

    // Sizes that are not the stream's: the same samples, a length that is an
    // estimate or unknown, never a wrapped one.
    for (int64_t size : {INT64_MAX, INT64_MAX - 1, INT64_MIN, int64_t{-2}}) {
        SCOPED_TRACE(size);
        lying_source s{&tone, 0, size};
        mp3_reader_callbacks cb = MP3_READER_CALLBACKS_INIT;
        cb.read = ls_read;
        cb.seek = ls_seek;
        cb.size = ls_size;
        mp3_reader* r = mp3_reader_open_callbacks(&cb, &s, nullptr, &error);
        ASSERT_NE(r, nullptr) << mp3_reader_error_string(error);
        mp3_reader_info info = MP3_READER_INFO_INIT;
        mp3_reader_get_info(r, &info);
        EXPECT_TRUE(info.total_samples == -1 || info.total_samples >= 40 * 9216) << info.total_samples;
        EXPECT_TRUE(reader_test::read_all(r) == expected);
        mp3_reader_close(r);
    }
    // Seeks that fail with any code: read forward only.
    for (int says : {INT_MIN, -2, 1, INT_MAX}) {
        SCOPED_TRACE(says);
        lying_source s{&tone, 0, int64_t(tone.size()), says};
        mp3_reader_callbacks cb = MP3_READER_CALLBACKS_INIT;
        cb.read = ls_read;
        cb.seek = ls_seek;
        mp3_reader* r = mp3_reader_open_callbacks(&cb, &s, nullptr, &error);
        ASSERT_NE(r, nullptr) << mp3_reader_error_string(error);
        EXPECT_EQ(mp3_reader_seek(r, 0), MP3_READER_ERR_NOT_SEEKABLE);
        EXPECT_TRUE(reader_test::read_all(r) == expected);
        mp3_reader_close(r);
    }
    // Reads that return more than asked (by one, from the start or late, or
    // the most) or a negative count other than -1: the callback failed, an I/O
    // error (at open or from a read) on every kind of source.
    for (int64_t says : {int64_t{1}, int64_t{2}, INT64_MAX, INT64_MIN, int64_t{-2}}) {
        for (int kind = 0; kind < 3; ++kind) {
            SCOPED_TRACE(std::to_string(says) + " from source kind " + std::to_string(kind));
            lying_source s{&tone, 0, int64_t(tone.size()), 0, says};
            mp3_reader_callbacks cb = MP3_READER_CALLBACKS_INIT;
            cb.read = ls_read;
            if (kind >= 1) cb.seek = ls_seek;
            if (kind == 2) cb.size = ls_size;
            mp3_reader* r = mp3_reader_open_callbacks(&cb, &s, nullptr, &error);
            int64_t last = error;
            if (r != nullptr) {
                std::vector<double> buf(4096 * 2);
                while ((last = mp3_reader_read(r, buf.data(), 4096, MP3_READER_F64)) > 0) {
                }
                mp3_reader_close(r);
            }
            EXPECT_EQ(last, MP3_READER_ERR_IO) << mp3_reader_error_string(int(last));
        }
    }
}

}  // namespace
