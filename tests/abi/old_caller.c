/* SPDX-License-Identifier: MIT */
/*
 * A caller built against the reader's header as ABI 2.0 published it, run
 * against the library as it is now (and against a build of it whose
 * structures have grown by a test-only field). Every structure sits at the
 * start of a buffer whose bytes past it are guard bytes: the library must not
 * write them (structures it fills) nor take them for fields (structures the
 * caller gives: the grown build refuses a nonzero grown field, so a read past
 * the caller's size would fail the open). The fields it lacks take their
 * defaults. Usage: old_caller SAMPLE.mp3 (44.1 kHz stereo).
 */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "mp3_reader_v2_0.h"

#define GUARD 0xA5
#define ROOM 512

static int failures = 0;

#define CHECK(cond)                                              \
    do {                                                         \
        if (!(cond)) {                                           \
            fprintf(stderr, "%s:%d: %s\n", __FILE__, __LINE__, #cond); \
            ++failures;                                          \
        }                                                        \
    } while (0)

/* A buffer holding a structure of `size` bytes followed by guard bytes. */
typedef union guarded {
    unsigned char bytes[ROOM];
    long double align_;
} guarded;

static void* place(guarded* g, const void* content, size_t size) {
    memset(g->bytes, GUARD, sizeof g->bytes);
    memcpy(g->bytes, content, size);
    return g->bytes;
}

static int guard_intact(const guarded* g, size_t size) {
    size_t i;
    for (i = size; i < sizeof g->bytes; ++i)
        if (g->bytes[i] != GUARD) return 0;
    return 1;
}

typedef struct memory {
    const unsigned char* data;
    int64_t size, pos;
} memory;

static int64_t m_read(void* user, void* buf, int64_t n) {
    memory* m = (memory*)user;
    if (n > m->size - m->pos) n = m->size - m->pos;
    memcpy(buf, m->data + m->pos, (size_t)n);
    m->pos += n;
    return n;
}
static int m_seek(void* user, int64_t offset) {
    memory* m = (memory*)user;
    if (offset < 0 || offset > m->size) return -1;
    m->pos = offset;
    return 0;
}
static int64_t m_size(void* user) { return ((memory*)user)->size; }

int main(int argc, char** argv) {
    FILE* f;
    unsigned char* data;
    long n;
    int error = 1;
    guarded g, h;
    mp3_reader* r;
    memory m;
    double pcm[1152 * 2];
    mp3_reader_options o = MP3_READER_OPTIONS_INIT;
    mp3_reader_callbacks cb = MP3_READER_CALLBACKS_INIT;
    mp3_reader_info info = MP3_READER_INFO_INIT;
    mp3_reader_tag tag = MP3_READER_TAG_INIT;
    mp3_reader_stats stats = MP3_READER_STATS_INIT;
    mp3_reader_frame frame = MP3_READER_FRAME_INIT;
    mp3_reader_info* pi;

    if (argc != 2 || (f = fopen(argv[1], "rb")) == NULL) return 2;
    fseek(f, 0, SEEK_END);
    n = ftell(f);
    fseek(f, 0, SEEK_SET);
    data = (unsigned char*)malloc((size_t)n + 128);
    if (data == NULL || fread(data, 1, (size_t)n, f) != (size_t)n) return 2;
    fclose(f);
    /* An ID3v1 tag at the end, for mp3_reader_get_tag(). */
    memset(data + n, 0, 128);
    memcpy(data + n, "TAG", 3);
    n += 128;

    /* Options: keep_all given, every later field left to its default. */
    o.keep_all = 1;
    r = mp3_reader_open_memory(data, (size_t)n, (const mp3_reader_options*)place(&g, &o, sizeof o), &error);
    CHECK(r != NULL && error == 0);
    CHECK(guard_intact(&g, sizeof o));
    if (r == NULL) return 1;

    /* Info: filled up to the caller's size, reported as such. */
    pi = (mp3_reader_info*)place(&h, &info, sizeof info);
    CHECK(mp3_reader_get_info(r, pi) == 0);
    CHECK(pi->struct_size == sizeof info);
    CHECK(pi->sample_rate == 44100 && pi->channels == 2 && pi->tag_count == 1);
    CHECK(pi->gapless == 0); /* keep_all reached the library */
    CHECK(guard_intact(&h, sizeof info));

    /* A size below the first published one: refused, nothing written. */
    info.struct_size = sizeof info - 1;
    pi = (mp3_reader_info*)place(&h, &info, sizeof info);
    CHECK(mp3_reader_get_info(r, pi) == MP3_READER_ERR_ARGUMENT);
    CHECK(pi->struct_size == sizeof info - 1 && guard_intact(&h, sizeof info));
    CHECK(pi->sample_rate == 0);

    {
        mp3_reader_tag* pt = (mp3_reader_tag*)place(&h, &tag, sizeof tag);
        CHECK(mp3_reader_get_tag(r, 0, pt) == 0);
        CHECK(pt->struct_size == sizeof tag && pt->kind == MP3_READER_TAG_ID3V1 && pt->size == 128);
        CHECK(guard_intact(&h, sizeof tag));
    }
    {
        mp3_reader_frame* pf = (mp3_reader_frame*)place(&h, &frame, sizeof frame);
        CHECK(mp3_reader_read_frame(r, pcm, MP3_READER_F64, pf) > 0);
        CHECK(pf->struct_size == sizeof frame && pf->sample_rate == 44100 && pf->layer == 3);
        CHECK(guard_intact(&h, sizeof frame));
    }
    {
        mp3_reader_stats* ps = (mp3_reader_stats*)place(&h, &stats, sizeof stats);
        CHECK(mp3_reader_get_stats(r, ps) == 0);
        CHECK(ps->struct_size == sizeof stats && ps->frames_decoded >= 1 && ps->last_damage_offset == -1);
        CHECK(guard_intact(&h, sizeof stats));
    }
    mp3_reader_close(r);

    /* Callbacks and NULL options. */
    m.data = data;
    m.size = n;
    m.pos = 0;
    cb.read = m_read;
    cb.seek = m_seek;
    cb.size = m_size;
    r = mp3_reader_open_callbacks((const mp3_reader_callbacks*)place(&g, &cb, sizeof cb), &m, NULL, &error);
    CHECK(r != NULL && error == 0);
    CHECK(guard_intact(&g, sizeof cb));
    if (r != NULL) {
        pi = (mp3_reader_info*)place(&h, &info, sizeof info);
        pi->struct_size = sizeof info;
        CHECK(mp3_reader_get_info(r, pi) == 0 && pi->seekable == 1 && pi->gapless == 1);
        CHECK(mp3_reader_read(r, pcm, 1152, MP3_READER_F64) == 1152);
        mp3_reader_close(r);
    }
    free(data);
    printf("%s: %d failure(s); the library is version %s\n", failures ? "FAILED" : "passed", failures,
           mp3_reader_version_string());
    return failures != 0;
}
