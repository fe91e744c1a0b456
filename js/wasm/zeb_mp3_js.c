/* SPDX-License-Identifier: MIT */
/*
 * The reader's C interface as the JavaScript package calls it: only 32-bit
 * integers and doubles cross (no BigInt, no structure layouts in JavaScript).
 * The structures are filled here, with the header's _INIT macros, and copied
 * out as doubles in the order of the field lists below; JavaScript takes the
 * field names from zjs_fields() at load time. A field added to the end of a
 * structure stops this file from compiling until it is listed (the checks
 * after each list), so the binding cannot fall silently behind the header.
 * 64-bit counts become doubles: exact below 2^53 (samples, bytes and frames
 * of any stream that fits in memory).
 */
#include <stdalign.h>
#include <stdbool.h>
#include <stddef.h>
#include <stdint.h>
#include <stdlib.h>

#include "zeb_mp3/mp3_reader.h"

#if defined(__wasm_simd128__)
#include <wasm_simd128.h>
#endif

#define ZJS_EXPORT(name) __attribute__((export_name(#name))) name

#define ZJS_INFO_FIELDS(X)                                                                          \
    X(sample_rate) X(channels) X(total_samples) X(total_exact) X(version) X(layer) X(channel_mode) \
    X(bitrate) X(vbr) X(encoder_delay) X(encoder_padding) X(gapless) X(emphasis) X(crc_present)   \
    X(free_format) X(seekable) X(tag_count) X(audio_offset) X(stream_size) X(frames) X(info_frame)        \
    X(bitrate_exact)
#define ZJS_INFO_LAST bitrate_exact
#define ZJS_TAG_FIELDS(X) X(kind) X(version) X(offset) X(size)
#define ZJS_TAG_LAST size
#define ZJS_STATS_FIELDS(X)                                                                            \
    X(frames_decoded) X(frames_damaged) X(frames_skipped) X(samples_clipped) X(last_damage_offset) \
        X(last_damage_reason) X(rate_change_offset) X(crc_mismatches)
#define ZJS_STATS_LAST crc_mismatches

/* Each list names every field after struct_size: as many as the structure's
 * _INIT macro has values after the size, and the last ends the structure (up
 * to its tail padding). */
#define ZJS_NAME(f) #f ","
#define ZJS_COUNT(f) +1
#define ZJS_ROUND_UP(n, a) (((n) + (a) - 1) / (a) * (a))
#define ZJS_ENDS(type, last) \
    (ZJS_ROUND_UP(offsetof(type, last) + sizeof(((type*)0)->last), alignof(type)) == sizeof(type))
_Static_assert(ZJS_ENDS(mp3_reader_info, ZJS_INFO_LAST) &&
                   sizeof((double[])MP3_READER_INFO_INIT) / sizeof(double) == 1 + (0 ZJS_INFO_FIELDS(ZJS_COUNT)),
               "mp3_reader_info grew: list its new fields");
_Static_assert(ZJS_ENDS(mp3_reader_tag, ZJS_TAG_LAST) &&
                   sizeof((double[])MP3_READER_TAG_INIT) / sizeof(double) == 1 + (0 ZJS_TAG_FIELDS(ZJS_COUNT)),
               "mp3_reader_tag grew: list its new fields");
_Static_assert(ZJS_ENDS(mp3_reader_stats, ZJS_STATS_LAST) &&
                   sizeof((double[])MP3_READER_STATS_INIT) / sizeof(double) == 1 + (0 ZJS_STATS_FIELDS(ZJS_COUNT)),
               "mp3_reader_stats grew: list its new fields");
#define ZJS_COPY(f) out[i++] = (double)s.f;

/* "info:a,b,...;tag:...;stats:..." */
const char* ZJS_EXPORT(zjs_fields)(void) {
    return "info:" ZJS_INFO_FIELDS(ZJS_NAME) ";tag:" ZJS_TAG_FIELDS(ZJS_NAME) ";stats:" ZJS_STATS_FIELDS(
        ZJS_NAME);
}

void* ZJS_EXPORT(zjs_malloc)(int32_t n) { return n > 0 ? malloc((size_t)n) : NULL; }
void ZJS_EXPORT(zjs_free)(void* p) { free(p); }

/* Option flags: 1 keep_all, 2 scan, 4 skip_rate_change, 8 single_frame, bits
 * 4 and 5 the crc mode (mp3_reader_crc); channels (0, 1, 2) apart. */
static mp3_reader_options zjs_options(int32_t flags, int32_t channels) {
    mp3_reader_options o = MP3_READER_OPTIONS_INIT;
    o.keep_all = (flags & 1) != 0;
    o.scan = (flags & 2) != 0;
    o.skip_rate_change = (flags & 4) != 0;
    o.single_frame = (flags & 8) != 0;
    o.crc = (flags >> 4) & 3;
    o.channels = channels;
    return o;
}

mp3_reader* ZJS_EXPORT(zjs_open_memory)(const void* data, int32_t size, int32_t flags, int32_t channels,
                                        int32_t* error) {
    const mp3_reader_options o = zjs_options(flags, channels);
    if (size < 0) {
        *error = MP3_READER_ERR_ARGUMENT;
        return NULL;
    }
    return mp3_reader_open_memory(data, (size_t)size, &o, error);
}

/* A forward-only source whose bytes JavaScript hands over on request
 * (StreamDecoder): returns the count copied to buf, 0 at the end, -1 when it
 * has none yet. */
__attribute__((import_module("zeb_mp3_js"), import_name("source_read"))) int32_t zjs_source_read(int32_t id,
                                                                                                void* buf,
                                                                                                int32_t n);

static int64_t zjs_callback_read(void* user, void* buf, int64_t n) {
    const int32_t want = n > (1 << 30) ? (1 << 30) : (int32_t)n;
    return zjs_source_read((int32_t)(intptr_t)user, buf, want);
}

mp3_reader* ZJS_EXPORT(zjs_open_stream)(int32_t id, int32_t flags, int32_t channels, int32_t* error) {
    const mp3_reader_options o = zjs_options(flags, channels);
    mp3_reader_callbacks cb = MP3_READER_CALLBACKS_INIT;
    cb.read = zjs_callback_read;
    return mp3_reader_open_callbacks(&cb, (void*)(intptr_t)id, &o, error);
}

int32_t ZJS_EXPORT(zjs_info)(const mp3_reader* r, double* out) {
    mp3_reader_info s = MP3_READER_INFO_INIT;
    const int rc = mp3_reader_get_info(r, &s);
    if (rc != 0) return rc;
    int i = 0;
    ZJS_INFO_FIELDS(ZJS_COPY)
    return i;
}

int32_t ZJS_EXPORT(zjs_tag)(const mp3_reader* r, int32_t index, double* out) {
    mp3_reader_tag s = MP3_READER_TAG_INIT;
    const int rc = mp3_reader_get_tag(r, index, &s);
    if (rc != 0) return rc;
    int i = 0;
    ZJS_TAG_FIELDS(ZJS_COPY)
    return i;
}

int32_t ZJS_EXPORT(zjs_stats)(const mp3_reader* r, double* out) {
    mp3_reader_stats s = MP3_READER_STATS_INIT;
    const int rc = mp3_reader_get_stats(r, &s);
    if (rc != 0) return rc;
    int i = 0;
    ZJS_STATS_FIELDS(ZJS_COPY)
    return i;
}

/* Damaged frames met by the last zjs_read_planar(): the frame's number (from
 * the first audio frame), its byte offset (-1 when another damaged frame
 * followed in the same step, which hides it) and the reason. */
#define ZJS_DAMAGE_MAX 256
static double zjs_damage[ZJS_DAMAGE_MAX][3];
static int32_t zjs_damage_seen;
/* An error met by the last zjs_read_planar() after it had written samples: the
 * caller keeps it with that reader and reports it after those samples. */
static int32_t zjs_deferred;

/* Notes the frames damaged since the count was `before`; returns the count now. */
static int64_t zjs_note_damage(const mp3_reader* r, int64_t before) {
    mp3_reader_stats s = MP3_READER_STATS_INIT;
    if (mp3_reader_get_stats(r, &s) != 0) return before;
    for (int64_t k = s.frames_damaged - before; k > 0 && zjs_damage_seen < ZJS_DAMAGE_MAX; --k) {
        double* e = zjs_damage[zjs_damage_seen++];
        e[0] = (double)(s.frames_decoded - k);
        e[1] = k == 1 ? (double)s.last_damage_offset : -1.0;
        e[2] = k == 1 ? (double)s.last_damage_reason : (double)MP3_READER_FRAME_REJECTED;
    }
    return s.frames_damaged;
}

static int64_t zjs_damaged_count(const mp3_reader* r) {
    mp3_reader_stats s = MP3_READER_STATS_INIT;
    return mp3_reader_get_stats(r, &s) == 0 ? s.frames_damaged : 0;
}

/* A step's interleaved doubles written to their channels' places: channel c's
 * samples at out + c x stride (two channels), or rounded to float (one or
 * two; the reader's own f32 is the same rounding of the same doubles). */
static void zjs_put_f64(const double* in, int64_t count, double* out, int64_t stride) {
    double* right = out + stride;
    int64_t i = 0;
#if defined(__wasm_simd128__)
    for (; i + 2 <= count; i += 2) {
        const v128_t a = wasm_v128_load(in + 2 * i);
        const v128_t b = wasm_v128_load(in + 2 * i + 2);
        wasm_v128_store(out + i, wasm_i64x2_shuffle(a, b, 0, 2));
        wasm_v128_store(right + i, wasm_i64x2_shuffle(a, b, 1, 3));
    }
#endif
    for (; i < count; ++i) {
        out[i] = in[2 * i];
        right[i] = in[2 * i + 1];
    }
}

static void zjs_put_f32(const double* in, int32_t channels, int64_t count, float* out, int64_t stride) {
    int64_t i = 0;
    if (channels == 1) {
#if defined(__wasm_simd128__)
        for (; i + 4 <= count; i += 4) {
            const v128_t a = wasm_f32x4_demote_f64x2_zero(wasm_v128_load(in + i));
            const v128_t b = wasm_f32x4_demote_f64x2_zero(wasm_v128_load(in + i + 2));
            wasm_v128_store(out + i, wasm_i32x4_shuffle(a, b, 0, 1, 4, 5));
        }
#endif
        for (; i < count; ++i) out[i] = (float)in[i];
        return;
    }
    float* right = out + stride;
#if defined(__wasm_simd128__)
    for (; i + 4 <= count; i += 4) {
        /* l0 r0 0 0, l1 r1 0 0, ... */
        const v128_t a = wasm_f32x4_demote_f64x2_zero(wasm_v128_load(in + 2 * i));
        const v128_t b = wasm_f32x4_demote_f64x2_zero(wasm_v128_load(in + 2 * i + 2));
        const v128_t c = wasm_f32x4_demote_f64x2_zero(wasm_v128_load(in + 2 * i + 4));
        const v128_t d = wasm_f32x4_demote_f64x2_zero(wasm_v128_load(in + 2 * i + 6));
        const v128_t ab = wasm_i32x4_shuffle(a, b, 0, 1, 4, 5); /* l0 r0 l1 r1 */
        const v128_t cd = wasm_i32x4_shuffle(c, d, 0, 1, 4, 5); /* l2 r2 l3 r3 */
        wasm_v128_store(out + i, wasm_i32x4_shuffle(ab, cd, 0, 2, 4, 6));
        wasm_v128_store(right + i, wasm_i32x4_shuffle(ab, cd, 1, 3, 5, 7));
    }
#endif
    for (; i < count; ++i) {
        out[i] = (float)in[2 * i];
        right[i] = (float)in[2 * i + 1];
    }
}

/* Reads up to n samples per channel in steps of `step` samples (about a frame,
 * so that each damaged frame is seen by its own number) into planar, channel
 * by channel: channel c's at planar + c x n samples, as doubles (f64) or
 * floats (f32). Each step is decoded as doubles into scratch (step x channels
 * of them, interleaved) and spread to the channels at once, while it is in
 * the cache; one channel of doubles goes straight to its place. Returns the
 * samples per channel, 0 at the end, or a negative error code (one met after
 * samples: zjs_deferred_error()). */
int32_t ZJS_EXPORT(zjs_read_planar)(mp3_reader* r, void* scratch, void* planar, int32_t n, int32_t format,
                                    int32_t channels, int32_t step) {
    zjs_damage_seen = 0;
    zjs_deferred = 0;
    if (n < 0 || step <= 0 || (channels != 1 && channels != 2) ||
        (format != MP3_READER_F64 && format != MP3_READER_F32))
        return MP3_READER_ERR_ARGUMENT;
    double* const in = scratch;
    /* One channel of doubles needs no spreading: read straight to its place. */
    const bool direct = channels == 1 && format == MP3_READER_F64;
    int64_t got = 0;
    int64_t damaged = zjs_damaged_count(r);
    while (got < n) {
        const int64_t want = n - got < step ? n - got : step;
        const int64_t rc = mp3_reader_read(r, direct ? (double*)planar + got : in, want, MP3_READER_F64);
        damaged = zjs_note_damage(r, damaged);
        if (rc < 0) {
            if (got == 0) return (int32_t)rc;
            zjs_deferred = (int32_t)rc;
            break;
        }
        if (format == MP3_READER_F32) {
            zjs_put_f32(in, channels, rc, (float*)planar + got, n);
        } else if (!direct) {
            zjs_put_f64(in, rc, (double*)planar + got, n);
        }
        got += rc;
        if (rc < want) break; /* the end */
    }
    return (int32_t)got;
}

int32_t ZJS_EXPORT(zjs_deferred_error)(void) { return zjs_deferred; }
int32_t ZJS_EXPORT(zjs_damage_count)(void) { return zjs_damage_seen; }
/* Entry i of the last read's damaged frames: frame, offset, reason (NULL out of range). */
const double* ZJS_EXPORT(zjs_damage_entry)(int32_t i) {
    return i >= 0 && i < zjs_damage_seen ? zjs_damage[i] : NULL;
}

void ZJS_EXPORT(zjs_close)(mp3_reader* r) {
    mp3_reader_close(r);
}

int32_t ZJS_EXPORT(zjs_seek)(mp3_reader* r, double sample) {
    if (!(sample >= 0) || sample > 9007199254740992.0) return MP3_READER_ERR_ARGUMENT;
    return mp3_reader_seek(r, (int64_t)sample);
}

double ZJS_EXPORT(zjs_tell)(const mp3_reader* r) { return (double)mp3_reader_tell(r); }
const char* ZJS_EXPORT(zjs_error_string)(int32_t error) { return mp3_reader_error_string(error); }
const char* ZJS_EXPORT(zjs_version_string)(void) { return mp3_reader_version_string(); }

/* The kernel tier this module's decoders use. */
const char* ZJS_EXPORT(zjs_tier)(void) {
#if defined(__wasm_simd128__)
    return "wasm128";
#else
    return "generic";
#endif
}
