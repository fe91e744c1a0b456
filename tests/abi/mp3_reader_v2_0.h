/* SPDX-License-Identifier: MIT */
/*
 * The reader's header as ABI 2.0 (release 1.0.0) published it, its comments
 * left out: what a program built then was compiled against. Never edit it;
 * tests compile old callers against it to check that the library still
 * honours their structures' sizes.
 */
#ifndef ZEB_MP3_MP3_READER_H
#define ZEB_MP3_MP3_READER_H

#include <stddef.h>
#include <stdint.h>

#if defined(__cplusplus)
extern "C" {
#endif

/* Declares a C interface to an opaque reader handle: one of three open calls yields the handle,
   the information, read, seek and tell calls take it, and close ends its use. Callers hold it only
   by pointer, so its layout is no part of the ABI. The layouts that do matter are those of the
   structures passed by pointer, which each begin with struct_size. The INIT macros fill that
   member with sizeof as compiled in the caller, so an old program carries its own size into the
   call. */
typedef struct mp3_reader mp3_reader;

enum mp3_reader_format {
    MP3_READER_F64 = 0,
    MP3_READER_F32 = 1,
    MP3_READER_S16 = 2,
    MP3_READER_S32 = 3
};

/* The open functions return a pointer, so a code can only reach the caller through their int*
   error argument. Failures are all negative, which keeps them apart from zero and from positive
   counts. */
enum mp3_reader_error {
    MP3_READER_OK = 0,
    MP3_READER_ERR_ARGUMENT = -1,
    MP3_READER_ERR_MEMORY = -2,
    MP3_READER_ERR_OPEN = -3,
    MP3_READER_ERR_IO = -4,
    MP3_READER_ERR_NO_AUDIO = -5,
    MP3_READER_ERR_FREE_FORMAT = -6,
    MP3_READER_ERR_NOT_SEEKABLE = -7,
    MP3_READER_ERR_RATE_CHANGE = -8,
    MP3_READER_ERR_DECODER = -9,
    MP3_READER_ERR_FAILED = -10
};

typedef struct mp3_reader_callbacks {
    size_t struct_size;
    int64_t (*read)(void* user, void* buf, int64_t n);
    int (*seek)(void* user, int64_t offset);
    int64_t (*size)(void* user);
} mp3_reader_callbacks;
/* Positional, like the other INIT lists: the zeros follow member order, and here they become null
   function pointers in both C and C++. A brace list works in a declaration, not in a later
   assignment. */
#define MP3_READER_CALLBACKS_INIT {sizeof(mp3_reader_callbacks), 0, 0, 0}

typedef struct mp3_reader_options {
    size_t struct_size;
    int keep_all;
    int scan;
    int skip_rate_change;
    int channels;
    int single_frame;
    int reserved;
} mp3_reader_options;
#define MP3_READER_OPTIONS_INIT {sizeof(mp3_reader_options), 0, 0, 0, 0, 0, 0}

#define MP3_READER_MPEG1 1
#define MP3_READER_MPEG2 2
#define MP3_READER_MPEG25 25

/* With 8-byte size_t and int64_t alignment the members end at byte 108 and the size rounds up to
   112. An int appended after info_frame would fit in that padding and leave sizeof unchanged, so
   the size alone would not reveal it. */
typedef struct mp3_reader_info {
    size_t struct_size;
    int sample_rate;
    int channels;
    int64_t total_samples;
    int total_exact;
    int version;
    int layer;
    int channel_mode;
    int bitrate;
    int vbr;
    int encoder_delay;
    int encoder_padding;
    int gapless;
    int emphasis;
    int crc_present;
    int free_format;
    int seekable;
    int tag_count;
    int64_t audio_offset;
    int64_t stream_size;
    int64_t frames;
    int info_frame;
} mp3_reader_info;
#define MP3_READER_INFO_INIT \
    {sizeof(mp3_reader_info), 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}

/* Kinds start at 1, so the 0 left by MP3_READER_TAG_INIT matches none of them. */
enum mp3_reader_tag_kind {
    MP3_READER_TAG_ID3V2 = 1,
    MP3_READER_TAG_ID3V1 = 2,
    MP3_READER_TAG_ID3V1_ENHANCED = 3,
    MP3_READER_TAG_APE = 4,
    MP3_READER_TAG_LYRICS3 = 5
};

typedef struct mp3_reader_tag {
    size_t struct_size;
    int kind;
    int version;
    int64_t offset;
    int64_t size;
} mp3_reader_tag;
#define MP3_READER_TAG_INIT {sizeof(mp3_reader_tag), 0, 0, 0, 0}

enum mp3_reader_damage {
    MP3_READER_FRAME_OK = 0,
    MP3_READER_FRAME_REJECTED = 1,
    MP3_READER_FRAME_TRUNCATED = 2
};

typedef struct mp3_reader_stats {
    size_t struct_size;
    int64_t frames_decoded;
    int64_t frames_damaged;
    int64_t frames_skipped;
    int64_t samples_clipped;
    int64_t last_damage_offset;
    /* On common 64-bit ABIs this int ends at byte 52 and four padding bytes follow, putting
       rate_change_offset at 56 and the size at 64. */
    int last_damage_reason;
    int64_t rate_change_offset;
} mp3_reader_stats;
#define MP3_READER_STATS_INIT {sizeof(mp3_reader_stats), 0, 0, 0, 0, 0, 0, 0}

typedef struct mp3_reader_frame {
    size_t struct_size;
    int64_t offset;
    int64_t position;
    int frame_bytes;
    int version;
    int layer;
    int sample_rate;
    int bitrate;
    int channels;
    int channel_mode;
    int mode_extension;
    int crc_present;
    int padding;
    int emphasis;
    int copyright;
    int original;
    int samples_per_frame;
    int status;
} mp3_reader_frame;
#define MP3_READER_FRAME_INIT {sizeof(mp3_reader_frame), 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}

mp3_reader* mp3_reader_open_file(const char* path, const mp3_reader_options* options,
                                                int* error);

mp3_reader* mp3_reader_open_memory(const void* data, size_t size,
                                                  const mp3_reader_options* options,
                                                  int* error);

mp3_reader* mp3_reader_open_callbacks(const mp3_reader_callbacks* callbacks, void* user,
                                                     const mp3_reader_options* options,
                                                     int* error);

int mp3_reader_get_info(const mp3_reader* r, mp3_reader_info* info);

int mp3_reader_get_tag(const mp3_reader* r, int index, mp3_reader_tag* tag);

int mp3_reader_get_stats(const mp3_reader* r, mp3_reader_stats* stats);

/* Since out is untyped, the compiler cannot check the buffer's element type against format. */
int64_t mp3_reader_read(mp3_reader* r, void* out, int64_t max_samples,
                                       int format);

int64_t mp3_reader_read_frame(mp3_reader* r, void* out, int format,
                                             mp3_reader_frame* frame);

int mp3_reader_seek(mp3_reader* r, int64_t sample);

int64_t mp3_reader_tell(const mp3_reader* r);

void mp3_reader_close(mp3_reader* r);

int mp3_reader_version(void);

const char* mp3_reader_version_string(void);

const char* mp3_reader_error_string(int error);

#if defined(__cplusplus)
}
#endif

#endif
