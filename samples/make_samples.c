/* SPDX-License-Identifier: MIT */
/*
 * Makes the bundled sample (samples/) and the program's test inputs
 * (tests/cli/data/) with Debian's encoder libraries. Only their encoding calls
 * are used. Run samples/make_samples.sh; the outputs are committed, so neither
 * the build nor the tests need an encoder.
 */
#include <lame/lame.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <twolame.h>

#include "zeb_signals.h"

enum signal_kind { demo, gapless };

static double* make_signal(enum signal_kind kind, long length, int channels, int rate) {
    double* pcm = malloc(sizeof(double) * (size_t)length * (size_t)channels);
    for (long n = 0; n < length; ++n) {
        for (int c = 0; c < channels; ++c) {
            pcm[n * channels + c] = kind == demo ? zeb_demo_signal(n, c, rate)
                                                 : zeb_gapless_signal(n, c, rate, length);
        }
    }
    return pcm;
}

static void write_file(const char* path, const unsigned char* data, size_t n) {
    FILE* f = fopen(path, "wb");
    if (f == NULL || fwrite(data, 1, n, f) != n || fclose(f) != 0) {
        fprintf(stderr, "cannot write %s\n", path);
        exit(1);
    }
    printf("%s: %zu bytes\n", path, n);
}

struct mp3_job {
    const char* path;
    enum signal_kind kind;
    long length;
    int channels, rate;
    int kbps;        /* CBR bit rate, or 0 for VBR */
    int vbr_quality; /* 0 (best) .. 9 */
    int no_reservoir;
    int free_format; /* kbps is then any rate, written with bit-rate index 0 */
};

static void encode_mp3(const struct mp3_job* j) {
    double* pcm = make_signal(j->kind, j->length, j->channels, j->rate);
    double* left = malloc(sizeof(double) * (size_t)j->length);
    double* right = malloc(sizeof(double) * (size_t)j->length);
    for (long n = 0; n < j->length; ++n) {
        left[n] = pcm[n * j->channels];
        right[n] = pcm[n * j->channels + (j->channels - 1)];
    }
    lame_global_flags* g = lame_init();
    lame_set_in_samplerate(g, j->rate);
    lame_set_out_samplerate(g, j->rate);
    lame_set_num_channels(g, j->channels);
    lame_set_mode(g, j->channels == 1 ? MONO : JOINT_STEREO);
    lame_set_quality(g, 2);
    lame_set_bWriteVbrTag(g, 1);
    lame_set_disable_reservoir(g, j->no_reservoir);
    lame_set_free_format(g, j->free_format);
    if (j->kbps) {
        lame_set_VBR(g, vbr_off);
        lame_set_brate(g, j->kbps);
    } else {
        lame_set_VBR(g, vbr_default);
        lame_set_VBR_quality(g, (float)j->vbr_quality);
    }
    if (lame_init_params(g) < 0) {
        fprintf(stderr, "lame_init_params failed for %s\n", j->path);
        exit(1);
    }
    const size_t cap = (size_t)j->length * 2 + 16384;
    unsigned char* out = malloc(cap);
    int n = lame_encode_buffer_ieee_double(g, left, right, (int)j->length, out, (int)cap);
    if (n < 0) exit(1);
    const int m = lame_encode_flush(g, out + n, (int)(cap - (size_t)n));
    if (m < 0) exit(1);
    /* The encoder left room for the information frame at the start; fill it. */
    unsigned char tag[4096];
    const size_t tag_size = lame_get_lametag_frame(g, tag, sizeof tag);
    if (tag_size == 0 || tag_size > (size_t)(n + m)) exit(1);
    memcpy(out, tag, tag_size);
    write_file(j->path, out, (size_t)(n + m));
    printf("  %ld samples, %d Hz, %d channels; encoder delay %d, padding %d, frames %d\n", j->length, j->rate,
           j->channels, lame_get_encoder_delay(g), lame_get_encoder_padding(g), lame_get_frameNum(g));
    lame_close(g);
    free(out), free(left), free(right), free(pcm);
}

static void encode_mp2(const char* path, long length, int channels, int rate, int kbps, int free_format) {
    double* pcm = make_signal(gapless, length, channels, rate);
    float* f = malloc(sizeof(float) * (size_t)length * (size_t)channels);
    for (long i = 0; i < length * channels; ++i) f[i] = (float)pcm[i];
    twolame_options* o = twolame_init();
    twolame_set_num_channels(o, channels);
    twolame_set_in_samplerate(o, rate);
    twolame_set_out_samplerate(o, rate);
    twolame_set_bitrate(o, kbps);
    twolame_set_freeformat(o, free_format);
    twolame_set_mode(o, channels == 1 ? TWOLAME_MONO : TWOLAME_STEREO);
    if (twolame_init_params(o) != 0) exit(1);
    const size_t cap = (size_t)length * 4 + 16384;
    unsigned char* out = malloc(cap);
    int n = twolame_encode_buffer_float32_interleaved(o, f, (int)length, out, (int)cap);
    if (n < 0) exit(1);
    const int m = twolame_encode_flush(o, out + n, (int)(cap - (size_t)n));
    if (m < 0) exit(1);
    write_file(path, out, (size_t)(n + m));
    twolame_close(&o);
    free(out), free(f), free(pcm);
}

int main(int argc, char** argv) {
    const char* root = argc > 1 ? argv[1] : ".";
    char path[4096];
#define AT(rel) (snprintf(path, sizeof path, "%s/%s", root, rel), path)
    const struct mp3_job demo_job = {AT("samples/demo.mp3"), demo, 44100 * 4, 2, 44100, 0, 4, 0, 0};
    encode_mp3(&demo_job);
    /* Gapless round trip: CBR MPEG-1 stereo and VBR MPEG-2 mono. */
    const struct mp3_job g44 = {AT("tests/cli/data/gapless_44k_stereo.mp3"), gapless, 30011, 2, 44100, 128, 0, 0, 0};
    encode_mp3(&g44);
    const struct mp3_job g22 = {AT("tests/cli/data/gapless_22k_mono.mp3"), gapless, 15013, 1, 22050, 0, 5, 0, 0};
    encode_mp3(&g22);
    /* Without the bit reservoir: stream and single-frame decoding must agree. */
    const struct mp3_job nr = {AT("tests/cli/data/noreservoir_44k_mono.mp3"), gapless, 12000, 1, 44100, 96, 0, 1, 0};
    encode_mp3(&nr);
    /* MPEG-2.5 (the 8, 11.025 and 12 kHz rates): gapless round trips at 576 samples per frame. */
    const struct mp3_job m8 = {AT("tests/cli/data/mpeg25_8k_mono.mp3"), gapless, 8000, 1, 8000, 32, 0, 0, 0};
    encode_mp3(&m8);
    const struct mp3_job m11 = {AT("tests/cli/data/mpeg25_11k_stereo.mp3"), gapless, 11025, 2, 11025, 0, 4, 0, 0};
    encode_mp3(&m11);
    /* Layer II at another rate, for the rate-change case. */
    encode_mp2(AT("tests/cli/data/tone_48k.mp2"), 9000, 2, 48000, 192, 0);
    /* Free format (bit-rate index 0) at rates no header lists: Layer III with its
     * LAME tag, Layer II at 32 kHz (allocation table 1) and 48 kHz (table 0). */
    const struct mp3_job ff = {AT("tests/cli/data/free_44k_stereo.mp3"), gapless, 20011, 2, 44100, 100, 0, 0, 1};
    encode_mp3(&ff);
    encode_mp2(AT("tests/cli/data/free_32k_mono.mp2"), 9600, 1, 32000, 72, 1);
    encode_mp2(AT("tests/cli/data/free_48k_stereo.mp2"), 14400, 2, 48000, 150, 1);
    return 0;
}
