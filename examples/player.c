/* SPDX-License-Identifier: MIT */
/*
 * A worked player on the reader library: opens an MPEG audio file, prints what
 * the reader knows of it, optionally seeks, and writes 16-bit PCM to a WAV file
 * (or raw PCM to standard output with "-").
 *
 *   zeb_example_player IN [OUT.wav|-] [--seek SAMPLE] [--frames]
 *
 * --frames reads frame by frame and prints each frame's header fields.
 */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <zeb_mp3/mp3_reader.h>

/* Emits the lowest byte first by shifting, so the file comes out little-endian whatever the host's
   byte order: 44100 (0xAC44) in 4 bytes is written as 44 AC 00 00. */
static void put_le(FILE* f, unsigned long v, int bytes) {
    int i;
    for (i = 0; i < bytes; ++i) fputc((int)((v >> (8 * i)) & 0xFF), f);
}

/* A canonical 44-byte WAV header for 16-bit PCM; the sizes are patched at the end. */
static void wav_header(FILE* f, int rate, int channels, unsigned long data_bytes) {
    fwrite("RIFF", 1, 4, f);
    /* The RIFF size leaves out its own 8 bytes (tag and size field): 44 - 8 = 36 bytes of header,
       plus the samples. */
    put_le(f, 36 + data_bytes, 4);
    fwrite("WAVEfmt ", 1, 8, f);
    put_le(f, 16, 4);
    /* Format tag 1 is uncompressed integer PCM. */
    put_le(f, 1, 2);
    put_le(f, (unsigned long)channels, 2);
    put_le(f, (unsigned long)rate, 4);
    /* Bytes per second, at 2 bytes a sample: 44100 Hz stereo gives 44100 * 2 * 2 = 176400. */
    put_le(f, (unsigned long)rate * (unsigned long)channels * 2, 4);
    put_le(f, (unsigned long)channels * 2, 2);
    put_le(f, 16, 2);
    fwrite("data", 1, 4, f);
    put_le(f, data_bytes, 4);
}

int main(int argc, char** argv) {
    const char* in = NULL;
    const char* out = NULL;
    long long seek_to = -1;
    int by_frames = 0, i, error = 0;
    mp3_reader* r;
    mp3_reader_info info = MP3_READER_INFO_INIT;
    mp3_reader_stats stats = MP3_READER_STATS_INIT;
    FILE* f = NULL;
    /* Room for 4096 samples in each of two channels, interleaved; the read below passes 4096, the
       count per channel, not the array's length. */
    static short pcm[4096 * 2];
    long long n, total = 0;

    for (i = 1; i < argc; ++i) {
        if (strcmp(argv[i], "--seek") == 0 && i + 1 < argc) {
            seek_to = atoll(argv[++i]);
        } else if (strcmp(argv[i], "--frames") == 0) {
            by_frames = 1;
        } else if (in == NULL) {
            in = argv[i];
        } else {
            out = argv[i];
        }
    }
    if (in == NULL) {
        fprintf(stderr, "usage: %s IN [OUT.wav|-] [--seek SAMPLE] [--frames]\n", argv[0]);
        return 2;
    }

    r = mp3_reader_open_file(in, NULL, &error);
    if (r == NULL) {
        fprintf(stderr, "%s: %s\n", in, mp3_reader_error_string(error));
        return 1;
    }
    mp3_reader_get_info(r, &info);
    fprintf(stderr, "%s: MPEG-%s Layer %d, %d Hz, %d channel(s), %d kbit/s%s, %lld samples (%s)%s\n", in,
            info.version == MP3_READER_MPEG1 ? "1" : info.version == MP3_READER_MPEG2 ? "2" : "2.5", info.layer,
            info.sample_rate, info.channels, info.bitrate, info.vbr ? " VBR" : "", (long long)info.total_samples,
            info.total_exact ? "exact" : "estimated", info.gapless ? ", gapless" : "");
    for (i = 0; i < info.tag_count; ++i) {
        mp3_reader_tag t = MP3_READER_TAG_INIT;
        mp3_reader_get_tag(r, i, &t);
        fprintf(stderr, "  tag kind %d at byte %lld, %lld bytes\n", t.kind, (long long)t.offset, (long long)t.size);
    }

    /* -1 stands for no seek, so position 0 can still be requested. A failed seek is only reported,
       and decoding goes on. */
    if (seek_to >= 0) {
        int rc = mp3_reader_seek(r, seek_to);
        if (rc != 0) fprintf(stderr, "seek: %s\n", mp3_reader_error_string(rc));
    }
    if (out != NULL) {
        f = strcmp(out, "-") == 0 ? stdout : fopen(out, "wb");
        if (f == NULL) {
            fprintf(stderr, "%s: cannot write\n", out);
            mp3_reader_close(r);
            return 1;
        }
        /* Sizes are still unknown, so zeros hold their place and the samples start at byte 44.
           Standard output gets raw samples without a header. */
        if (f != stdout) wav_header(f, info.sample_rate, info.channels, 0);
    }

    for (;;) {
        /* Starts from the stream's count; in frame mode the frame's own count replaces it, since
           that is how its samples are laid out. */
        int channels = info.channels;
        if (by_frames) {
            mp3_reader_frame fr = MP3_READER_FRAME_INIT;
            n = mp3_reader_read_frame(r, pcm, MP3_READER_S16, &fr);
            if (n > 0) {
                channels = fr.channels;
                printf("frame at byte %lld: Layer %d, %d Hz, %d kbit/s, %d channel(s), %lld samples, status %d\n",
                       (long long)fr.offset, fr.layer, fr.sample_rate, fr.bitrate, fr.channels, n, fr.status);
            }
        } else {
            n = mp3_reader_read(r, pcm, 4096, MP3_READER_S16);
        }
        /* Zero is the end and a negative n an error code; n keeps its value for the message and
           exit status after the loop. */
        if (n <= 0) break;
        /* n counts samples per channel: 1152 stereo samples are 2304 shorts. */
        if (f != NULL) fwrite(pcm, sizeof(short), (size_t)(n * channels), f);
        total += n;
    }
    if (n < 0) fprintf(stderr, "stopped: %s\n", mp3_reader_error_string((int)n));
    mp3_reader_get_stats(r, &stats);
    printf("%lld samples, %lld frames damaged, %lld samples clipped\n", total, (long long)stats.frames_damaged,
           (long long)stats.samples_clipped);
    if (f != NULL && f != stdout) {
        /* The second header has the same 44 bytes, so it overwrites the first exactly and leaves
           the samples untouched. */
        fseek(f, 0, SEEK_SET);
        wav_header(f, info.sample_rate, info.channels, (unsigned long)(total * info.channels * 2));
        fclose(f);
    }
    mp3_reader_close(r);
    /* A stop at a change of rate still counts as success; other errors return 1. */
    return n < 0 && n != MP3_READER_ERR_RATE_CHANGE ? 1 : 0;
}
