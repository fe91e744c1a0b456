// SPDX-License-Identifier: MIT
/*
 * The signals that make_samples.c encodes. The gapless test computes the same
 * signals to check that decoded output lines up with them sample for sample.
 */
#ifndef ZEB_SIGNALS_H
#define ZEB_SIGNALS_H

#include <math.h>

#define ZEB_PI 3.14159265358979323846

/* Gapless test signal: a steady tone per channel plus a rising sweep, which
 * makes the cross-correlation with the decoded output peak at one lag only.
 * It starts at full level on sample 0, so that lost or extra samples at the
 * start show. n: sample, length: samples in all. */
static inline double zeb_gapless_signal(long n, int channel, double rate, long length) {
    const double t = (double)n / rate;
    const double span = (double)length / rate;
    const double f0 = 150.0, f1 = 5000.0;
    const double sweep = 2.0 * ZEB_PI * (f0 * t + (f1 - f0) * t * t / (2.0 * span));
    return 0.35 * sin(2.0 * ZEB_PI * (330.0 + 110.0 * channel) * t) + 0.3 * sin(sweep + channel);
}

/* The bundled demo: an arpeggio of plucked notes with a few harmonics, the
 * notes moving between the channels. */
static inline double zeb_demo_signal(long n, int channel, double rate) {
    static const double notes[8] = {261.63, 329.63, 392.00, 523.25, 392.00, 329.63, 293.66, 349.23};
    const double beat = 0.25; /* seconds per note */
    const double t = (double)n / rate;
    double v = 0.0;
    /* the current note and the tail of the previous one */
    for (int k = 0; k < 2; ++k) {
        const long idx = (long)(t / beat) - k;
        if (idx < 0) continue;
        const double f = notes[idx % 8] * ((idx / 8) % 2 ? 0.5 : 1.0);
        const double u = t - (double)idx * beat;
        const double env = exp(-3.5 * u) * (1.0 - exp(-400.0 * u));
        const double pan = (idx % 2) ? 0.3 : 0.7; /* share of the left channel */
        const double gain = channel == 0 ? pan : 1.0 - pan;
        for (int h = 1; h <= 4; ++h) v += gain * env * sin(2.0 * ZEB_PI * f * h * u) / (h * h);
    }
    return 0.5 * v;
}

#endif
