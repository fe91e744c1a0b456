/* SPDX-License-Identifier: MIT */
/*
 * A minimal host of the ZEB_MP3 library: decodes an MPEG audio file to raw
 * 64-bit float samples, showing the whole host protocol.
 *
 *   host IN [OUT.f64] [--seek BYTE]
 *
 * With --seek, the host decodes 20 calls' worth, then jumps to input byte BYTE
 * (as a player does when the user seeks) and goes on from there.
 *
 * What a host must do:
 *   1. Offer a span of input and a span of output per mp3_decode() call.
 *   2. Keep the bytes the call did not consume (in_used tells how many it did)
 *      and offer them again at the start of the next span.
 *   3. At the end of the input, append the end-of-stream margin MP3_END_MARGIN
 *      (a valid header and four zero bytes) and call again, so that the last
 *      frame - which needs the 8 bytes after it, and, after foreign bytes or as
 *      the only frame, a header after it to confirm it - is decoded.
 *   4. Give output room for at least one whole frame (1152 x 2 x 8 bytes).
 *   5. After a seek, call mp3_flush() and offer input from the new position.
 * The library reports no channel count or sampling rate; a host that needs
 * them reads them from the frame header (see describe_first_header).
 */
#include <zeb_mp3/mp3_api.h>

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

enum {
    in_room = 16384,         /* more than the largest frame plus 8 bytes (2889) */
    out_room = 18432 * 4,    /* four frames of the largest kind */
};

/* Channel count and sampling rate from the first frame header in buf: the
 * fields a host needs to interpret the samples. */
static void describe_first_header(const unsigned char* buf, size_t n) {
    static const int rates[4][3] = {{11025, 12000, 8000}, {0, 0, 0}, {22050, 24000, 16000}, {44100, 48000, 32000}};
    size_t i;
    for (i = 0; i + 4 <= n; ++i) {
        const int version = (buf[i + 1] >> 3) & 3, layer = (buf[i + 1] >> 1) & 3, rate = (buf[i + 2] >> 2) & 3;
        if (buf[i] == 0xFF && (buf[i + 1] & 0xE0) == 0xE0 && version != 1 && layer != 0 && rate != 3 &&
            (buf[i + 2] >> 4) != 15) {
            fprintf(stderr, "first frame: Layer %d, %d Hz, %d channel(s)\n", 4 - layer, rates[version][rate],
                    (buf[i + 3] >> 6) == 3 ? 1 : 2);
            return;
        }
    }
}

int main(int argc, char** argv) {
    const char* in_path = NULL;
    const char* out_path = NULL;
    long seek_to = -1;
    int i;
    for (i = 1; i < argc; ++i) {
        if (strcmp(argv[i], "--seek") == 0 && i + 1 < argc) {
            seek_to = atol(argv[++i]);
        } else if (in_path == NULL) {
            in_path = argv[i];
        } else {
            out_path = argv[i];
        }
    }
    if (in_path == NULL) {
        fprintf(stderr, "usage: host IN [OUT.f64] [--seek BYTE]\n");
        return 2;
    }
    FILE* in = fopen(in_path, "rb");
    if (in == NULL) {
        perror(in_path);
        return 1;
    }
    FILE* out = out_path ? fopen(out_path, "wb") : NULL;
    if (out_path && out == NULL) {
        perror(out_path);
        return 1;
    }

    mp3_decoder* d = mp3_create(0); /* stream mode */
    if (d == NULL) {
        fprintf(stderr, "out of memory\n");
        return 1;
    }
    static const unsigned char margin[MP3_END_MARGIN_SIZE] = MP3_END_MARGIN;
    static unsigned char buf[in_room + MP3_END_MARGIN_SIZE];
    static double pcm[out_room / 8];
    size_t have = 0;  /* bytes in buf, unconsumed bytes first */
    int at_end = 0;   /* the end-of-stream margin has been appended */
    int calls = 0, failed = 0, described = 0;
    long long samples = 0;

    for (;;) {
        /* Top the span up with new input behind the bytes kept from last time. */
        if (!at_end && have < in_room) {
            const size_t got = fread(buf + have, 1, in_room - have, in);
            have += got;
            if (got == 0) {
                memcpy(buf + have, margin, sizeof margin); /* after the last frame */
                have += sizeof margin;
                at_end = 1;
            }
        }
        if (!described) described = 1, describe_first_header(buf, have);

        mp3_buffers io = {0};
        io.in_data = buf;
        io.in_size = (int32_t)have;
        io.out_data = pcm;
        io.out_size = (int32_t)sizeof pcm;
        const int rc = mp3_decode(d, &io);
        ++calls;
        if (rc == -1 && io.in_used == 0) {
            /* A damaged frame is consumed; -1 with nothing consumed means bad arguments. */
            fprintf(stderr, "mp3_decode rejected its arguments\n");
            break;
        }
        if (rc == -1) ++failed; /* the last frame of the call was damaged: go on */
        /* rc == 1: more input needed, nothing to do but offer more. */
        if (io.out_used > 0) {
            samples += io.out_used / 8;
            if (out) fwrite(pcm, 1, (size_t)io.out_used, out);
        }
        /* Keep what was not consumed for the next call. */
        memmove(buf, buf + io.in_used, have - (size_t)io.in_used);
        have -= (size_t)io.in_used;

        if (seek_to >= 0 && calls == 20) {
            /* A seek: the buffered bytes belong to the old position. */
            if (fseek(in, seek_to, SEEK_SET) != 0) break;
            have = 0;
            at_end = 0;
            mp3_flush(d);
            seek_to = -1;
            continue;
        }
        /* Done once everything, margin included, was offered and nothing moved. */
        if (at_end && io.in_used == 0 && io.out_used == 0) break;
    }
    mp3_destroy(d);
    fclose(in);
    if (out && fclose(out) != 0) {
        perror(out_path);
        return 1;
    }
    printf("%lld samples (all channels), %d calls, %d failed\n", samples, calls, failed);
    return samples > 0 ? 0 : 1;
}
