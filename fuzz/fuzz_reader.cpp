// SPDX-License-Identifier: MIT
// The reader on hostile input: opened on the bytes (an exact-size copy, so any
// over-read shows) through a memory, a seekable callback or a forward-only
// callback source, then driven by a sequence of reads, frame reads and seeks in
// random formats and sizes drawn from the input's first bytes. Checks what every
// call promises: counts within the request, positions that add up, codes that
// are codes.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "zeb_mp3/mp3_reader.h"

namespace {

[[noreturn]] void fail(const char* what, long long v) {
    std::fprintf(stderr, "reader invariant broken: %s (%lld)\n", what, v);
    std::abort();
}

struct cb_state {
    const std::vector<uint8_t>* data;
    int64_t pos;
};
int64_t cb_read(void* u, void* buf, int64_t n) {
    auto* s = static_cast<cb_state*>(u);
    const int64_t take = std::min<int64_t>(n, int64_t(s->data->size()) - s->pos);
    if (take > 0) std::memcpy(buf, s->data->data() + s->pos, size_t(take));
    s->pos += std::max<int64_t>(take, 0);
    return std::max<int64_t>(take, 0);
}
int cb_seek(void* u, int64_t off) {
    auto* s = static_cast<cb_state*>(u);
    if (off < 0 || off > int64_t(s->data->size())) return -1;
    s->pos = off;
    return 0;
}
int64_t cb_size(void* u) { return int64_t(static_cast<cb_state*>(u)->data->size()); }

bool is_code(int64_t rc) { return rc <= 0 && rc >= MP3_READER_ERR_FAILED; }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 8) return 0;
    // The last 8 bytes drive the calls, so that seeds cut from real streams
    // keep their first header.
    uint64_t seed = 0;
    std::memcpy(&seed, data + size - 8, 8);
    const std::vector<uint8_t> file(data, data + size - 8);
    auto next = [&seed]() {
        seed = seed * 6364136223846793005ull + 1442695040888963407ull;
        return uint32_t(seed >> 33);
    };

    mp3_reader_options o = MP3_READER_OPTIONS_INIT;
    const uint32_t how = next();
    o.keep_all = how & 1;
    o.scan = (how >> 1) & 1;
    o.skip_rate_change = (how >> 2) & 1;
    o.channels = int((how >> 3) % 3);
    const int kind = int((how >> 5) % 3);
    cb_state st{&file, 0};
    mp3_reader_callbacks cb{sizeof(mp3_reader_callbacks), cb_read, kind == 1 ? cb_seek : nullptr, kind == 1 ? cb_size : nullptr};
    int error = 1;
    mp3_reader* r = kind == 0 ? mp3_reader_open_memory(file.data(), file.size(), &o, &error)
                              : mp3_reader_open_callbacks(&cb, &st, &o, &error);
    if (r == nullptr) {
        if (error >= 0 || !is_code(error)) fail("open error code", error);
        return 0;
    }
    if (error != 0) fail("open succeeded with an error", error);
    mp3_reader_info info = MP3_READER_INFO_INIT;
    if (mp3_reader_get_info(r, &info) != 0) fail("get_info", 0);
    if (info.channels < 1 || info.channels > 2 || info.sample_rate <= 0) fail("info", info.channels);
    for (int i = 0; i < info.tag_count; ++i) {
        mp3_reader_tag t = MP3_READER_TAG_INIT;
        if (mp3_reader_get_tag(r, i, &t) != 0 || t.offset < 0 || t.size < 0 ||
            t.offset + t.size > int64_t(file.size())) {
            fail("tag range", i);
        }
    }

    std::vector<uint8_t> out(size_t(4096) * 2 * 8 + 64);
    for (int op = 0; op < 48; ++op) {
        const uint32_t c = next();
        const int format = int(c % 4);
        const int64_t before = mp3_reader_tell(r);
        switch ((c >> 2) % 4) {
            case 0:
            case 1: {
                const int64_t want = int64_t((c >> 4) % 4097);
                const int64_t got = mp3_reader_read(r, out.data(), want, format);
                if (got > want || (got < 0 && !is_code(got))) fail("read count", got);
                if (got >= 0 && mp3_reader_tell(r) != before + got) fail("tell after read", got);
                break;
            }
            case 2: {
                mp3_reader_frame f = MP3_READER_FRAME_INIT;
                const int64_t got = mp3_reader_read_frame(r, out.data(), format, &f);
                if (got > 1152 || (got < 0 && !is_code(got))) fail("frame count", got);
                if (got > 0 && (f.channels < 1 || f.channels > 2 || f.position != before)) fail("frame", got);
                break;
            }
            default: {
                const int64_t to = info.total_samples > 0 ? int64_t(next() % uint32_t(info.total_samples + 2000))
                                                          : int64_t(next() % 100000);
                const int rc = mp3_reader_seek(r, to);
                if (!is_code(rc)) fail("seek code", rc);
                if (rc == 0 && mp3_reader_tell(r) > to) fail("tell after seek", to);
                if (kind == 2 && rc != MP3_READER_ERR_NOT_SEEKABLE) fail("seek on a forward-only source", rc);
                break;
            }
        }
    }
    mp3_reader_stats s = MP3_READER_STATS_INIT;
    mp3_reader_get_stats(r, &s);
    if (s.frames_damaged > s.frames_decoded || s.samples_clipped < 0) fail("stats", s.frames_damaged);
    mp3_reader_close(r);
    return 0;
}
