// SPDX-License-Identifier: MIT
// The C side of the Python binding's tests.
//   zeb_reader_dump layout
//     prints every shared structure's size and every field's offset and size,
//     which the binding's ctypes declarations must match;
//   zeb_reader_dump decode IN OUT FORMAT KEEP_ALL
//     reads IN with the reader (blocks of 4096) and writes the raw samples to
//     OUT, then prints the stream's information as key=value lines and the
//     last read's result as end=CODE.
#include <stddef.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "zeb_mp3/mp3_reader.h"

// Gives the binding's tests plain text to compare with, in one of two modes that main picks from
// the arguments. The layout mode prints structure and field sizes as this C compiler sees them,
// through the two macros. The decode mode opens a reader, drains it block by block into a raw
// sample file, then prints the stream information, the last read's result and the tags. A stream
// that cannot be opened is reported on standard output as open=CODE with exit status 0, so a test
// must read the text as well as the status.
#define FIELD(s, f) printf("field %s.%s %zu %zu\n", #s, #f, offsetof(s, f), sizeof(((s*)0)->f))
// The type name becomes text through #s, so it must be given exactly as the binding's test expects
// it. The null pointer in FIELD is not followed, since sizeof does not evaluate its operand.
#define STRUCT(s) printf("struct %s %zu\n", #s, sizeof(s))

// Each structure line comes before the lines of its fields. The fields are listed by hand, so one
// added to the header appears in the dump once it is added here too.
static void layout(void) {
    STRUCT(mp3_reader_callbacks);
    FIELD(mp3_reader_callbacks, struct_size);
    FIELD(mp3_reader_callbacks, read); FIELD(mp3_reader_callbacks, seek); FIELD(mp3_reader_callbacks, size);
    STRUCT(mp3_reader_options);
    FIELD(mp3_reader_options, struct_size);
    FIELD(mp3_reader_options, keep_all); FIELD(mp3_reader_options, scan);
    FIELD(mp3_reader_options, skip_rate_change); FIELD(mp3_reader_options, channels);
    FIELD(mp3_reader_options, single_frame); FIELD(mp3_reader_options, reserved);
    FIELD(mp3_reader_options, crc); FIELD(mp3_reader_options, reserved2);
    STRUCT(mp3_reader_info);
    FIELD(mp3_reader_info, struct_size);
    FIELD(mp3_reader_info, sample_rate); FIELD(mp3_reader_info, channels); FIELD(mp3_reader_info, total_samples);
    FIELD(mp3_reader_info, total_exact); FIELD(mp3_reader_info, version); FIELD(mp3_reader_info, layer);
    FIELD(mp3_reader_info, channel_mode); FIELD(mp3_reader_info, bitrate); FIELD(mp3_reader_info, vbr);
    FIELD(mp3_reader_info, encoder_delay); FIELD(mp3_reader_info, encoder_padding); FIELD(mp3_reader_info, gapless);
    FIELD(mp3_reader_info, emphasis); FIELD(mp3_reader_info, crc_present); FIELD(mp3_reader_info, free_format);
    FIELD(mp3_reader_info, seekable); FIELD(mp3_reader_info, tag_count); FIELD(mp3_reader_info, audio_offset);
    FIELD(mp3_reader_info, stream_size); FIELD(mp3_reader_info, frames); FIELD(mp3_reader_info, info_frame);
    FIELD(mp3_reader_info, bitrate_exact);
    STRUCT(mp3_reader_tag);
    FIELD(mp3_reader_tag, struct_size);
    FIELD(mp3_reader_tag, kind); FIELD(mp3_reader_tag, version); FIELD(mp3_reader_tag, offset);
    FIELD(mp3_reader_tag, size);
    STRUCT(mp3_reader_stats);
    FIELD(mp3_reader_stats, struct_size);
    FIELD(mp3_reader_stats, frames_decoded); FIELD(mp3_reader_stats, frames_damaged);
    FIELD(mp3_reader_stats, frames_skipped); FIELD(mp3_reader_stats, samples_clipped);
    FIELD(mp3_reader_stats, last_damage_offset); FIELD(mp3_reader_stats, last_damage_reason);
    FIELD(mp3_reader_stats, rate_change_offset); FIELD(mp3_reader_stats, crc_mismatches);
    STRUCT(mp3_reader_frame);
    FIELD(mp3_reader_frame, struct_size);
    FIELD(mp3_reader_frame, offset); FIELD(mp3_reader_frame, position); FIELD(mp3_reader_frame, frame_bytes);
    FIELD(mp3_reader_frame, version); FIELD(mp3_reader_frame, layer); FIELD(mp3_reader_frame, sample_rate);
    FIELD(mp3_reader_frame, bitrate); FIELD(mp3_reader_frame, channels); FIELD(mp3_reader_frame, channel_mode);
    FIELD(mp3_reader_frame, mode_extension); FIELD(mp3_reader_frame, crc_present); FIELD(mp3_reader_frame, padding);
    FIELD(mp3_reader_frame, emphasis); FIELD(mp3_reader_frame, copyright); FIELD(mp3_reader_frame, original);
    FIELD(mp3_reader_frame, samples_per_frame); FIELD(mp3_reader_frame, status);
}

static int decode(const char* in, const char* out_path, int format, int keep_all) {
    // The initializer has to come first; keep_all then replaces one setting and leaves the others
    // as the initializer set them.
    mp3_reader_options o = MP3_READER_OPTIONS_INIT;
    o.keep_all = keep_all;
    int error = 0;
    mp3_reader* r = mp3_reader_open_file(in, &o, &error);
    if (r == NULL) {
        printf("open=%d\n", error);
        return 0;
    }
    FILE* out = fopen(out_path, "wb");
    if (out == NULL) return 1;
    mp3_reader_info info = MP3_READER_INFO_INIT;
    // Needed before the loop, which takes the size of a written sample group from info.channels.
    mp3_reader_get_info(r, &info);
    // 4096 samples for two channels at 8 bytes are 65536 bytes, kept off the stack by static. The
    // double type also aligns the block for the smaller formats.
    static double block[4096 * 2];  // room for every format
    // FORMAT reaches the reader as the number given; whatever is neither F64 nor S16 counts as 4
    // bytes a sample.
    const size_t bytes = format == MP3_READER_F64 ? 8 : format == MP3_READER_S16 ? 2 : 4;
    int64_t n;
    // n counts samples per channel. Zero or a negative result ends the loop and stays in n, to be
    // printed as end=. One fwrite item is a sample of all channels, so a full stereo S16 block is
    // 4096 items of 4 bytes.
    while ((n = mp3_reader_read(r, block, 4096, format)) > 0)
        fwrite(block, bytes * (size_t)info.channels, (size_t)n, out);
    fclose(out);
    // Fetched again so that the printed values are those the reader holds after the last read.
    mp3_reader_get_info(r, &info);
    // The 64-bit values are cast because %lld takes long long, and int64_t is plain long on some
    // platforms.
    printf("sample_rate=%d\nchannels=%d\ntotal_samples=%lld\ntotal_exact=%d\nversion=%d\nlayer=%d\n"
           "bitrate=%d\nencoder_delay=%d\nencoder_padding=%d\ngapless=%d\ntag_count=%d\naudio_offset=%lld\n"
           "stream_size=%lld\nend=%lld\n",
           info.sample_rate, info.channels, (long long)info.total_samples, info.total_exact, info.version,
           info.layer, info.bitrate, info.encoder_delay, info.encoder_padding, info.gapless, info.tag_count,
           (long long)info.audio_offset, (long long)info.stream_size, (long long)n);
    // One line per tag in index order, as kind, version, offset and size; a stream without tags
    // prints none.
    for (int i = 0; i < info.tag_count; ++i) {
        mp3_reader_tag t = MP3_READER_TAG_INIT;
        mp3_reader_get_tag(r, i, &t);
        printf("tag=%d,%d,%lld,%lld\n", t.kind, t.version, (long long)t.offset, (long long)t.size);
    }
    mp3_reader_close(r);
    return 0;
}

int main(int argc, char** argv) {
    if (argc == 2 && strcmp(argv[1], "layout") == 0) {
        layout();
        return 0;
    }
    // The count must match exactly, so a missing or extra argument falls through to the usage
    // text. atoi turns text that is not a number into 0.
    if (argc == 6 && strcmp(argv[1], "decode") == 0)
        return decode(argv[2], argv[3], atoi(argv[4]), atoi(argv[5]));
    // Sent to stderr to keep it out of the output a test parses; status 2 tells wrong usage from
    // the 1 decode returns when OUT cannot be opened.
    fprintf(stderr, "usage: %s layout | decode IN OUT FORMAT KEEP_ALL\n", argv[0]);
    return 2;
}
