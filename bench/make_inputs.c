/* SPDX-License-Identifier: MIT */
/*
 * Makes the benchmark's input files with Debian's encoder libraries (LAME and
 * TwoLAME; only their encoding calls are used). The files are not committed:
 * bench/make_inputs.sh writes them into a directory of the caller's choice.
 *
 * The signal is meant to load the decoder the way music does: plucked notes
 * with harmonics over a bed of tilted noise, so that the Huffman coder spends
 * bits across the whole band rather than on a few tones.
 */
#include <lame/lame.h>
#include <math.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <twolame.h>

#include "zeb_signals.h"

static unsigned long long rng_state = 0x9E3779B97F4A7C15ull;

static double next_noise(void) {
    rng_state ^= rng_state << 13;
    rng_state ^= rng_state >> 7;
    rng_state ^= rng_state << 17;
    return (double)(rng_state >> 11) / 9007199254740992.0 * 2.0 - 1.0;
}

static float* make_signal(long length, int rate) {
    float* pcm = malloc(sizeof(float) * (size_t)length * 2);
    double lp[2] = {0, 0};
    for (long n = 0; n < length; ++n) {
        for (int c = 0; c < 2; ++c) {
            /* one-pole low-pass: more noise energy low, some up to the top */
            lp[c] = 0.92 * lp[c] + 0.08 * next_noise();
            const double noise = 0.5 * lp[c] + 0.03 * next_noise();
            pcm[n * 2 + c] = (float)(0.8 * zeb_demo_signal(n, c, rate) + noise);
        }
    }
    return pcm;
}

static void write_file(const char* dir, const char* name, const unsigned char* data, size_t n) {
    char path[4096];
    snprintf(path, sizeof path, "%s/%s", dir, name);
    FILE* f = fopen(path, "wb");
    if (f == NULL || fwrite(data, 1, n, f) != n || fclose(f) != 0) {
        fprintf(stderr, "cannot write %s\n", path);
        exit(1);
    }
    printf("%s: %zu bytes\n", path, n);
}

// channels 1: the signal's first channel, coded as mono.
static void encode_mp3(const char* dir, const char* name, int rate, int kbps, int channels, double seconds) {
    const long length = (long)(seconds * rate);
    float* pcm = make_signal(length, rate);
    lame_global_flags* g = lame_init();
    lame_set_in_samplerate(g, rate);
    lame_set_out_samplerate(g, rate);
    lame_set_num_channels(g, channels);
    lame_set_mode(g, channels == 2 ? JOINT_STEREO : MONO);
    lame_set_quality(g, 2);
    lame_set_bWriteVbrTag(g, 0);
    lame_set_VBR(g, vbr_off);
    lame_set_brate(g, kbps);
    if (lame_init_params(g) < 0) exit(1);
    const size_t cap = (size_t)length * 2 + 16384;
    unsigned char* out = malloc(cap);
    if (channels == 1) {
        for (long i = 0; i < length; ++i) pcm[i] = pcm[2 * i];
    }
    int n = lame_encode_buffer_interleaved_ieee_float(g, pcm, (int)length, out, (int)cap);
    if (n < 0) exit(1);
    const int m = lame_encode_flush(g, out + n, (int)(cap - (size_t)n));
    if (m < 0) exit(1);
    write_file(dir, name, out, (size_t)(n + m));
    lame_close(g);
    free(out), free(pcm);
}

static void encode_mp2(const char* dir, const char* name, int rate, int kbps, double seconds) {
    const long length = (long)(seconds * rate);
    float* pcm = make_signal(length, rate);
    twolame_options* o = twolame_init();
    twolame_set_num_channels(o, 2);
    twolame_set_in_samplerate(o, rate);
    twolame_set_out_samplerate(o, rate);
    twolame_set_bitrate(o, kbps);
    twolame_set_mode(o, TWOLAME_JOINT_STEREO);
    if (twolame_init_params(o) != 0) exit(1);
    const size_t cap = (size_t)length * 4 + 16384;
    unsigned char* out = malloc(cap);
    int n = twolame_encode_buffer_float32_interleaved(o, pcm, (int)length, out, (int)cap);
    if (n < 0) exit(1);
    const int m = twolame_encode_flush(o, out + n, (int)(cap - (size_t)n));
    if (m < 0) exit(1);
    write_file(dir, name, out, (size_t)(n + m));
    twolame_close(&o);
    free(out), free(pcm);
}

int main(int argc, char** argv) {
    const char* dir = argc > 1 ? argv[1] : ".";
    const double seconds = 30.0;
    encode_mp3(dir, "l3_128k_js_44k.mp3", 44100, 128, 2, seconds);
    encode_mp3(dir, "l3_320k_js_44k.mp3", 44100, 320, 2, seconds);
    encode_mp3(dir, "l3_64k_js_22k.mp3", 22050, 64, 2, seconds);
    encode_mp3(dir, "l3_64k_mono_44k.mp3", 44100, 64, 1, seconds);
    encode_mp2(dir, "l2_192k_js_44k.mp2", 44100, 192, seconds);
    return 0;
}
