// SPDX-License-Identifier: MIT
// A whole file decoded by the reader into one array, as a C program would:
// open, read into an array of the stream's length, close. The Python
// package's decode() does the same work; bench/python_bench.py loads this
// module into its own process and alternates the two, round by round, so that
// both run on the same processor under the same load.
#define _POSIX_C_SOURCE 199309L  // clock_gettime
#include <stdio.h>
#include <time.h>

#include "zeb_mp3/mp3_reader.h"

static double now(void) {
    struct timespec t;
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);  // processor time: the machine may be shared
    return (double)t.tv_sec + (double)t.tv_nsec * 1e-9;
}

// Decodes the file once into out (room for cap samples per channel), as a C
// program that sizes its array by the stream's length would: open, read,
// close. Returns the processor seconds taken; *samples receives the samples
// per channel (-1 when the file cannot be read). The caller allocates out, so
// that both sides of the comparison write into memory of the same kind.
double zeb_bench_reader_file(const char* path, double* out, int64_t cap, int64_t* samples);
double zeb_bench_reader_file(const char* path, double* out, int64_t cap, int64_t* samples) {
    const double start = now();
    int error = 0;
    *samples = -1;
    mp3_reader* r = mp3_reader_open_file(path, NULL, &error);
    if (r != NULL) {
        mp3_reader_info info = MP3_READER_INFO_INIT;
        mp3_reader_get_info(r, &info);
        int64_t got = 0, n;
        // To the end, as a reader of a stream whose length may be an estimate must go.
        while ((n = mp3_reader_read(r, out + got * info.channels, cap - got, MP3_READER_F64)) > 0) got += n;
        *samples = got;
        mp3_reader_close(r);
    }
    return now() - start;
}
