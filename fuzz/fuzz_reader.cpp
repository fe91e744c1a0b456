// SPDX-License-Identifier: MIT
// The reader on hostile input. First a stream read forward only (a pipe, in
// reads of random sizes) against the same bytes from a seekable source: every
// read and frame read gives the same code, samples and frame, as the reader
// promises (a pipe never needs to seek). Then the bytes (an exact-size copy, so
// any over-read shows) through a memory, a seekable callback or a forward-only
// callback source, driven by reads, frame reads and seeks in random formats and
// sizes drawn from the input's last bytes; checks what every call promises:
// counts within the request, positions that add up, codes that are codes; and
// a seek then a read against a read up to the same position (the seek counting
// no frame but its target's).
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "zeb_mp3/mp3_reader.h"

namespace {

// The abort is what libFuzzer reports as a crash; v is whatever the failed check was about: a
// code, a count, an index or a position.
[[noreturn]] void fail(const char* what, long long v) {
    std::fprintf(stderr, "reader invariant broken: %s (%lld)\n", what, v);
    std::abort();
}

struct cb_state {
    const std::vector<uint8_t>* data;
    int64_t pos;
    uint64_t chunks = 0;  // nonzero: reads return 1 .. 4096 bytes, drawn from this
};
int64_t cb_read(void* u, void* buf, int64_t n) {
    auto* s = static_cast<cb_state*>(u);
    int64_t take = std::min<int64_t>(n, int64_t(s->data->size()) - s->pos);
    if (s->chunks != 0) {
        s->chunks = s->chunks * 6364136223846793005ull + 1442695040888963407ull;
        take = std::min<int64_t>(take, int64_t(1 + (s->chunks >> 33) % 4096));
    }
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

size_t sample_size(int format) { return format == MP3_READER_F64 ? 8 : format == MP3_READER_S16 ? 2 : 4; }

// The same bytes read forward only and from a seekable source (memory, or
// seekable callbacks): the same results call by call.
void pipe_against_file(const std::vector<uint8_t>& file, mp3_reader_options o, uint32_t how, uint64_t& seed) {
    auto next = [&seed]() {
        seed = seed * 6364136223846793005ull + 1442695040888963407ull;
        return uint32_t(seed >> 33);
    };
    o.scan = 0;  // a pipe cannot walk every frame first
    cb_state fs{&file, 0};
    const mp3_reader_callbacks seekable{sizeof(mp3_reader_callbacks), cb_read, cb_seek, cb_size};
    cb_state ps{&file, 0, (how >> 7) & 1 ? seed | 1 : 0};
    const mp3_reader_callbacks forward{sizeof(mp3_reader_callbacks), cb_read, nullptr, nullptr};
    int fe = 1, pe = 1;
    mp3_reader* f = (how >> 8) & 1 ? mp3_reader_open_callbacks(&seekable, &fs, &o, &fe)
                                   : mp3_reader_open_memory(file.data(), file.size(), &o, &fe);
    mp3_reader* p = mp3_reader_open_callbacks(&forward, &ps, &o, &pe);
    if (fe != pe || (f == nullptr) != (p == nullptr)) fail("pipe and file open differently", pe * 100 + fe);
    if (f == nullptr) return;
    mp3_reader_info fi = MP3_READER_INFO_INIT, pi = MP3_READER_INFO_INIT;
    mp3_reader_get_info(f, &fi);
    mp3_reader_get_info(p, &pi);
    if (fi.channels != pi.channels || fi.sample_rate != pi.sample_rate || fi.gapless != pi.gapless)
        fail("pipe and file see other streams", pi.channels);
    const size_t room = size_t(4096) * 2 * 8;
    std::vector<uint8_t> fo(room), po(room);
    for (int op = 0; op < 64; ++op) {
        const uint32_t c = next();
        const int format = int(c % 4);
        int64_t fg = 0, pg = 0;
        size_t bytes = 0;
        if ((c >> 2) % 3 != 0) {
            const int64_t want = int64_t((c >> 4) % 4097);
            fg = mp3_reader_read(f, fo.data(), want, format);
            pg = mp3_reader_read(p, po.data(), want, format);
            if (fg > 0) bytes = size_t(fg) * size_t(fi.channels) * sample_size(format);
        } else {
            mp3_reader_frame ff = MP3_READER_FRAME_INIT, pf = MP3_READER_FRAME_INIT;
            fg = mp3_reader_read_frame(f, fo.data(), format, &ff);
            pg = mp3_reader_read_frame(p, po.data(), format, &pf);
            if (std::memcmp(&ff, &pf, sizeof ff) != 0) fail("pipe and file frames differ", op);
            if (fg > 0) bytes = size_t(fg) * size_t(ff.channels) * sample_size(format);
        }
        if (fg != pg) fail("pipe and file read differently", pg * 100000 + fg);
        if (std::memcmp(fo.data(), po.data(), bytes) != 0) fail("pipe and file samples differ", op);
        if (mp3_reader_tell(f) != mp3_reader_tell(p)) fail("pipe and file positions differ", op);
    }
    mp3_reader_stats fs_ = MP3_READER_STATS_INIT, ps_ = MP3_READER_STATS_INIT;
    mp3_reader_get_stats(f, &fs_);
    mp3_reader_get_stats(p, &ps_);
    if (fs_.frames_decoded != ps_.frames_decoded || fs_.frames_damaged != ps_.frames_damaged ||
        fs_.samples_clipped != ps_.samples_clipped) {
        fail("pipe and file count differently", ps_.frames_decoded);
    }
    if (mp3_reader_seek(p, 0) != MP3_READER_ERR_NOT_SEEKABLE) fail("seek on a forward-only source", 0);
    mp3_reader_close(f);
    mp3_reader_close(p);
}

// A seek then a read gives the bits that a reader opened anew gives when it
// reads up to the same position and on.
void seek_against_read(const std::vector<uint8_t>& file, const mp3_reader_options& o, uint32_t c) {
    int e = 0;
    mp3_reader* s = mp3_reader_open_memory(file.data(), file.size(), &o, &e);
    mp3_reader* w = mp3_reader_open_memory(file.data(), file.size(), &o, &e);
    if (s == nullptr || w == nullptr) {
        mp3_reader_close(s);
        mp3_reader_close(w);
        return;
    }
    mp3_reader_info info = MP3_READER_INFO_INIT;
    mp3_reader_get_info(s, &info);
    const int64_t span = info.total_samples > 0 ? info.total_samples : 100000;
    const int64_t to = int64_t(c % uint32_t(std::min<int64_t>(span, 1 << 30)));
    std::vector<double> a(size_t(2304) * 2), b(size_t(2304) * 2);
    int64_t skipped = 0;
    while (skipped < to) {
        const int64_t got = mp3_reader_read(w, b.data(), std::min<int64_t>(2304, to - skipped), MP3_READER_F64);
        if (got <= 0) break;
        skipped += got;
    }
    if (skipped == to && mp3_reader_seek(s, to) == 0) {
        mp3_reader_stats ss = MP3_READER_STATS_INIT;
        mp3_reader_get_stats(s, &ss);
        if (ss.frames_decoded > 1) fail("a seek counts more than its target's frame", ss.frames_decoded);
        const int64_t ga = mp3_reader_read(s, a.data(), 2304, MP3_READER_F64);
        const int64_t gb = mp3_reader_read(w, b.data(), 2304, MP3_READER_F64);
        if (ga != gb) fail("a seek then a read gives another count than reading there", to);
        if (ga > 0 && std::memcmp(a.data(), b.data(), size_t(ga) * size_t(info.channels) * 8) != 0) {
            fail("a seek then a read gives other samples than reading there", to);
        }
    }
    mp3_reader_close(s);
    mp3_reader_close(w);
}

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
    o.single_frame = (how >> 9) & 1;
    // The CRC option too: rejected frames are damage the seeks must follow.
    o.crc = int((how >> 7) % 3);
    pipe_against_file(file, o, how, seed);
    seek_against_read(file, o, next());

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
