/* SPDX-License-Identifier: MIT */
/* Allocation failures at open: the program replaces malloc (as glibc allows)
 * and makes the k-th allocation of an open fail, for every k until the open
 * succeeds. Each failure must be MP3_READER_ERR_MEMORY (the decoder's own,
 * MP3_READER_ERR_DECODER as documented), never "cannot open": the first one is
 * inside fopen. Not built under the sanitizers, which replace malloc themselves. */
#include <errno.h>
#include <stddef.h>
#include <stdio.h>
#include <string.h>

#include "zeb_mp3/mp3_reader.h"

extern void* __libc_malloc(size_t n);
extern void* __libc_calloc(size_t n, size_t size);
extern void* __libc_realloc(void* p, size_t n);
extern void __libc_free(void* p);

static long armed = 0; /* > 0: the allocation with this number fails */
static long count = 0;

static int fails(void) {
    if (armed <= 0) return 0;
    if (++count != armed) return 0;
    errno = ENOMEM;
    return 1;
}

void* malloc(size_t n) { return fails() ? NULL : __libc_malloc(n); }
void* calloc(size_t n, size_t size) { return fails() ? NULL : __libc_calloc(n, size); }
void* realloc(void* p, size_t n) { return fails() ? NULL : __libc_realloc(p, n); }
void free(void* p) { __libc_free(p); }

int main(int argc, char** argv) {
    if (argc < 2) return 2;
    int bad = 0;
    long k = 1;
    for (;; ++k) {
        int error = 1;
        count = 0;
        armed = k;
        mp3_reader* r = mp3_reader_open_file(argv[1], NULL, &error);
        armed = 0;
        if (r != NULL) {
            mp3_reader_close(r);
            break;
        }
        if (error != MP3_READER_ERR_MEMORY && !(error == MP3_READER_ERR_DECODER && k > 1)) {
            fprintf(stderr, "allocation %ld failed: %s (%d)\n", k, mp3_reader_error_string(error), error);
            bad = 1;
        }
    }
    int error = 0;
    if (mp3_reader_open_file("/nonexistent/zeb_mp3/none.mp3", NULL, &error) != NULL || error != MP3_READER_ERR_OPEN) {
        fprintf(stderr, "a missing file: %d\n", error);
        bad = 1;
    }
    printf("%ld allocations at open, each failure reported as such: %s\n", k - 1, bad ? "no" : "yes");
    return bad || k < 2;
}
