// SPDX-License-Identifier: MIT
// Constant memory: a callback source of more than 4 GiB (a short stream
// repeated, with long runs of padding so that it is served and skipped fast)
// is read to the end and sought in near its end, while the process's peak
// memory stays where it was.
#include <gtest/gtest.h>
#if (defined(__unix__) && !defined(__wasi__)) || defined(__APPLE__)
#include <sys/resource.h>
#endif

#include <cstring>

#include "reader_test_util.h"

namespace {

// Peak resident memory of the process (0 where the platform does not say).
long peak_kib() {
#if (defined(__unix__) && !defined(__wasi__)) || defined(__APPLE__)
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return u.ru_maxrss;
#else
    return 0;
#endif
}

// Two Layer II frames, then zeros, repeated: the unit's bytes are made on the fly.
struct repeated_source {
    std::vector<uint8_t> frames;
    int64_t unit = 0;
    int64_t units = 0;
    int64_t pos = 0;
    int64_t size() const { return unit * units; }
};

int64_t rs_read(void* user, void* buf, int64_t n) {
    auto* s = static_cast<repeated_source*>(user);
    int64_t done = 0;
    auto* out = static_cast<uint8_t*>(buf);
    while (done < n && s->pos < s->size()) {
        const int64_t in_unit = s->pos % s->unit;
        const int64_t take = std::min(n - done, s->unit - in_unit);
        const int64_t frame_bytes = int64_t(s->frames.size());
        for (int64_t i = 0; i < take;) {
            const int64_t at = in_unit + i;
            if (at < frame_bytes) {
                const int64_t k = std::min(take - i, frame_bytes - at);
                std::memcpy(out + done + i, s->frames.data() + at, size_t(k));
                i += k;
            } else {
                std::memset(out + done + i, 0, size_t(take - i));
                i = take;
            }
        }
        done += take;
        s->pos += take;
    }
    return done;
}
int rs_seek(void* user, int64_t off) {
    auto* s = static_cast<repeated_source*>(user);
    if (off < 0 || off > s->size()) return -1;
    s->pos = off;
    return 0;
}
int64_t rs_size(void* user) { return static_cast<repeated_source*>(user)->size(); }

TEST(ReaderMemory, LongerThan4GiBThroughCallbacks) {
    const std::vector<uint8_t> mp2 = reader_test::project_file("tests/cli/data/tone_48k.mp2");
    repeated_source src;
    {
        // The stream's first two frames.
        auto r = reader_test::open_as(reader_test::source_kind::memory, mp2);
        std::vector<double> buf(2304);
        mp3_reader_frame a = MP3_READER_FRAME_INIT, b = MP3_READER_FRAME_INIT;
        mp3_reader_read_frame(r.reader, buf.data(), MP3_READER_F64, &a);
        mp3_reader_read_frame(r.reader, buf.data(), MP3_READER_F64, &b);
        mp3_reader_close(r.reader);
        src.frames.assign(mp2.begin() + a.offset, mp2.begin() + b.offset + b.frame_bytes);
    }
    src.unit = 1 << 20;
    src.units = (int64_t{4} << 30) / src.unit + 200;  // 4.2 GiB
    const int64_t per_unit = 2304;
    const int64_t total = src.units * per_unit;

    // Seekable, and forward only (as a pipe).
    for (bool seekable : {true, false}) {
        SCOPED_TRACE(seekable ? "seekable" : "forward only");
        src.pos = 0;
        const long before = peak_kib();
        const mp3_reader_callbacks cb{sizeof(mp3_reader_callbacks), rs_read, seekable ? rs_seek : nullptr, seekable ? rs_size : nullptr};
        int error = 0;
        mp3_reader* r = mp3_reader_open_callbacks(&cb, &src, nullptr, &error);
        ASSERT_NE(r, nullptr) << mp3_reader_error_string(error);
        mp3_reader_info info = MP3_READER_INFO_INIT;
        mp3_reader_get_info(r, &info);
        EXPECT_EQ(info.stream_size, seekable ? src.size() : -1);
        EXPECT_EQ(info.total_exact, 0);  // estimated from the first frame's length, or unknown
        // Keep a stretch beyond the first 4 GiB to compare after a seek.
        const int64_t keep_from = (src.units - 3) * per_unit + 100;
        std::vector<double> kept;
        std::vector<double> buf(size_t(1 << 16) * 2);
        int64_t n = 0, got = 0;
        while ((n = mp3_reader_read(r, buf.data(), 1 << 16, MP3_READER_F64)) > 0) {
            const int64_t lo = std::max(got, keep_from), hi = std::min(got + n, keep_from + 3000);
            if (lo < hi) kept.insert(kept.end(), buf.begin() + (lo - got) * 2, buf.begin() + (hi - got) * 2);
            got += n;
        }
        EXPECT_EQ(n, 0);
        EXPECT_EQ(got, total);
        ASSERT_EQ(kept.size(), 6000u);
        if (seekable) {
            ASSERT_EQ(mp3_reader_seek(r, keep_from), 0);
            std::vector<double> again(6000);
            ASSERT_EQ(mp3_reader_read(r, again.data(), 3000, MP3_READER_F64), 3000);
            EXPECT_EQ(std::memcmp(again.data(), kept.data(), 6000 * 8), 0);
        } else {
            EXPECT_EQ(mp3_reader_seek(r, keep_from), MP3_READER_ERR_NOT_SEEKABLE);
        }
        mp3_reader_stats st = MP3_READER_STATS_INIT;
        mp3_reader_get_stats(r, &st);
        EXPECT_EQ(st.frames_damaged, 0);
        mp3_reader_close(r);

        const long grown = peak_kib() - before;
        std::printf("%s: peak memory grew by %ld KiB reading %lld bytes (%lld frames)\n",
                    seekable ? "seekable" : "forward only", grown, static_cast<long long>(src.size()),
                    static_cast<long long>(2 * src.units));
        EXPECT_LT(grown, 16 * 1024);
    }
}

}  // namespace
