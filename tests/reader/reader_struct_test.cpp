// SPDX-License-Identifier: MIT
// struct_size as every structure kind honours it: a size below the first
// published one, exactly it, larger than the library's with a zero or a
// nonzero tail, and NULL. The reader reads and writes only the caller's bytes.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "reader_test_util.h"
#include "v2_0_sizes.h"

namespace {

enum class kind { options, callbacks, info, tag, stats, frame };
enum class size_case { too_small, first, larger_zero_tail, larger_nonzero_tail, null };

constexpr uint8_t guard = 0xA5;
constexpr size_t slack = 64;

size_t first_size(kind k) {
    switch (k) {
        case kind::options: return zeb_v2_0_sizes[zeb_v2_0_options];
        case kind::callbacks: return zeb_v2_0_sizes[zeb_v2_0_callbacks];
        case kind::info: return zeb_v2_0_sizes[zeb_v2_0_info];
        case kind::tag: return zeb_v2_0_sizes[zeb_v2_0_tag];
        case kind::stats: return zeb_v2_0_sizes[zeb_v2_0_stats];
        case kind::frame: return zeb_v2_0_sizes[zeb_v2_0_frame];
    }
    return 0;
}

size_t our_size(kind k) {
    switch (k) {
        case kind::options: return sizeof(mp3_reader_options);
        case kind::callbacks: return sizeof(mp3_reader_callbacks);
        case kind::info: return sizeof(mp3_reader_info);
        case kind::tag: return sizeof(mp3_reader_tag);
        case kind::stats: return sizeof(mp3_reader_stats);
        case kind::frame: return sizeof(mp3_reader_frame);
    }
    return 0;
}

bool given_by_caller(kind k) { return k == kind::options || k == kind::callbacks; }

// The sample with an ID3v1 tag appended, so that there is a tag to get.
const std::vector<uint8_t>& tagged_sample() {
    static const std::vector<uint8_t> bytes = [] {
        std::vector<uint8_t> b = reader_test::project_file("samples/demo.mp3");
        std::vector<uint8_t> tag(128, 0);
        std::memcpy(tag.data(), "TAG", 3);
        b.insert(b.end(), tag.begin(), tag.end());
        return b;
    }();
    return bytes;
}


// Makes the call that takes the structure of kind k at p (may be NULL).
int call(kind k, void* p) {
    const std::vector<uint8_t>& data = tagged_sample();
    if (k == kind::options || k == kind::callbacks) {
        int error = 1;
        mp3_reader* r = nullptr;
        reader_test::vector_source src{&data, 0};
        if (k == kind::options) {
            r = mp3_reader_open_memory(data.data(), data.size(), static_cast<mp3_reader_options*>(p), &error);
        } else {
            r = mp3_reader_open_callbacks(static_cast<mp3_reader_callbacks*>(p), &src, nullptr, &error);
        }
        EXPECT_EQ(r != nullptr, error == 0);
        mp3_reader_close(r);
        return error;
    }
    int error = 0;
    mp3_reader* r = mp3_reader_open_memory(data.data(), data.size(), nullptr, &error);
    EXPECT_NE(r, nullptr);
    int rc = MP3_READER_ERR_ARGUMENT;
    std::vector<double> pcm(1152 * 2);
    switch (k) {
        case kind::info: rc = mp3_reader_get_info(r, static_cast<mp3_reader_info*>(p)); break;
        case kind::tag: rc = mp3_reader_get_tag(r, 0, static_cast<mp3_reader_tag*>(p)); break;
        case kind::stats: rc = mp3_reader_get_stats(r, static_cast<mp3_reader_stats*>(p)); break;
        case kind::frame: {
            const int64_t n = mp3_reader_read_frame(r, pcm.data(), MP3_READER_F64, static_cast<mp3_reader_frame*>(p));
            rc = n > 0 ? 0 : static_cast<int>(n);
            break;
        }
        default: break;
    }
    mp3_reader_close(r);
    return rc;
}

// What a caller puts in a structure it gives: valid fields for the part that
// both sides have.
std::vector<uint8_t> given_content(kind k) {
    std::vector<uint8_t> b(our_size(k), 0);
    if (k == kind::callbacks) {
        const mp3_reader_callbacks cb = reader_test::vector_callbacks(true);
        std::memcpy(b.data(), &cb, sizeof cb);
    }
    return b;
}

struct size_test {
    kind k;
    size_case c;
};

class StructSize : public ::testing::TestWithParam<size_test> {};

TEST_P(StructSize, ReadsAndWritesOnlyTheCallersBytes) {
    const kind k = GetParam().k;
    const size_case c = GetParam().c;
    if (c == size_case::null) {
        // NULL options are the defaults, a NULL frame is not filled; the
        // other structures are required.
        const bool allowed = k == kind::options || k == kind::frame;
        EXPECT_EQ(call(k, nullptr), allowed ? 0 : MP3_READER_ERR_ARGUMENT);
        return;
    }
    const size_t ours = our_size(k);
    size_t size = first_size(k);
    if (c == size_case::too_small) size -= 1;
    if (c == size_case::larger_zero_tail || c == size_case::larger_nonzero_tail) size = ours + 16;
    alignas(16) uint8_t buf[1024];
    ASSERT_LE(std::max(size, ours) + slack, sizeof buf);
    std::memset(buf, guard, sizeof buf);
    if (given_by_caller(k)) {
        const std::vector<uint8_t> content = given_content(k);
        std::memcpy(buf, content.data(), std::min(size, ours));
        if (size > ours) std::memset(buf + ours, c == size_case::larger_nonzero_tail ? 1 : 0, size - ours);
    } else if (c == size_case::larger_zero_tail) {
        std::memset(buf + ours, 0, size - ours);
    }
    std::memcpy(buf, &size, sizeof size);
    uint8_t before[sizeof buf];
    std::memcpy(before, buf, sizeof buf);

    const int rc = call(k, buf);
    const bool refused = c == size_case::too_small || (given_by_caller(k) && c == size_case::larger_nonzero_tail);
    EXPECT_EQ(rc, refused ? MP3_READER_ERR_ARGUMENT : 0);
    size_t reported;
    std::memcpy(&reported, buf, sizeof reported);
    if (given_by_caller(k) || refused) {
        // Nothing is written into a structure the caller gives, or one refused.
        EXPECT_EQ(std::memcmp(buf, before, sizeof buf), 0);
        return;
    }
    const size_t filled = std::min(size, ours);
    EXPECT_EQ(reported, filled);
    EXPECT_EQ(std::memcmp(buf + filled, before + filled, sizeof buf - filled), 0) << "written past " << filled;
    // The fields were filled: the sample is 44.1 kHz stereo, its tag at the end.
    if (k == kind::info) {
        mp3_reader_info i;
        std::memcpy(&i, buf, sizeof i);
        EXPECT_EQ(i.sample_rate, 44100);
    } else if (k == kind::tag) {
        mp3_reader_tag t;
        std::memcpy(&t, buf, sizeof t);
        EXPECT_EQ(t.kind, MP3_READER_TAG_ID3V1);
    } else if (k == kind::frame) {
        mp3_reader_frame f;
        std::memcpy(&f, buf, sizeof f);
        EXPECT_EQ(f.sample_rate, 44100);
    } else {
        mp3_reader_stats st;
        std::memcpy(&st, buf, sizeof st);
        EXPECT_EQ(st.last_damage_offset, -1);
    }
}

std::vector<size_test> all_cases() {
    std::vector<size_test> v;
    for (kind k : {kind::options, kind::callbacks, kind::info, kind::tag, kind::stats, kind::frame}) {
        for (size_case c : {size_case::too_small, size_case::first, size_case::larger_zero_tail,
                            size_case::larger_nonzero_tail, size_case::null}) {
            v.push_back({k, c});
        }
    }
    return v;
}

std::string case_name(const ::testing::TestParamInfo<size_test>& p) {
    static const char* const kinds[] = {"options", "callbacks", "info", "tag", "stats", "frame"};
    static const char* const cases[] = {"too_small", "first", "larger_zero_tail", "larger_nonzero_tail", "null"};
    return std::string(kinds[static_cast<int>(p.param.k)]) + "_" + cases[static_cast<int>(p.param.c)];
}

INSTANTIATE_TEST_SUITE_P(Reader, StructSize, ::testing::ValuesIn(all_cases()), case_name);

// reserved stands for an option of a later version: nonzero is refused.
TEST(StructSize, NonzeroReservedOptionIsRefused) {
    const std::vector<uint8_t>& data = tagged_sample();
    mp3_reader_options o = MP3_READER_OPTIONS_INIT;
    o.reserved = 1;
    int error = 0;
    EXPECT_EQ(mp3_reader_open_memory(data.data(), data.size(), &o, &error), nullptr);
    EXPECT_EQ(error, MP3_READER_ERR_ARGUMENT);
}

// The version call and the header's macros agree.
TEST(ReaderVersion, CallAndMacrosAgree) {
    EXPECT_EQ(mp3_reader_version(), ZEB_MP3_READER_VERSION);
    EXPECT_EQ(ZEB_MP3_READER_VERSION,
              ZEB_MP3_READER_VERSION_MAJOR * 10000 + ZEB_MP3_READER_VERSION_MINOR * 100 + ZEB_MP3_READER_VERSION_PATCH);
    const std::string want = std::to_string(ZEB_MP3_READER_VERSION_MAJOR) + "." +
                             std::to_string(ZEB_MP3_READER_VERSION_MINOR) + "." +
                             std::to_string(ZEB_MP3_READER_VERSION_PATCH);
    EXPECT_EQ(mp3_reader_version_string(), want);
}

}  // namespace
