/* SPDX-License-Identifier: MIT */
/**
 * @file mp3_reader.h
 * @brief ZEB_MP3 reader: what a player needs on top of the decoder, in one handle.
 *
 * Opens a file, a memory block or a stream given by callbacks; skips tags and
 * the encoder's information frame; reports the sampling rate, the channels, the
 * duration and the tags found; reads PCM in several sample formats, gapless by
 * default; seeks to any sample exactly. Built only on the five calls of
 * mp3_api.h, in its own library (libzeb_mp3_reader, pkg-config zeb_mp3_reader,
 * CMake target zeb_mp3::reader). Include it as `<zeb_mp3/mp3_reader.h>`.
 *
 * **Memory.** A reader holds a bounded input buffer and a frame index of fixed
 * size, whatever the length of the stream (also beyond 4 GiB, also on pipes).
 * It never holds the whole input, except a memory source, which the caller owns.
 *
 * **Timeline.** Samples are counted per channel. With gapless on (the default)
 * and a LAME tag in the stream, sample 0 is the first sample the encoder was
 * given and the stream ends after its last one; otherwise the timeline is every
 * decoded sample. A frame that cannot be decoded is replaced by silence of its
 * own length, so positions and length hold.
 *
 * **Channels.** Fixed at open (mp3_reader_info.channels). A one-channel frame in
 * a two-channel timeline is copied to both channels; a two-channel frame in a
 * one-channel timeline is mixed down as (left + right) / 2.
 * mp3_reader_read_frame() gives every frame with its own channel count instead.
 *
 * **Structures that grow.** Every structure that crosses the interface starts
 * with `struct_size`, which the caller sets to `sizeof` the structure, best with
 * its `_INIT` macro:
 *
 *     mp3_reader_info info = MP3_READER_INFO_INIT;
 *
 * so that a later version can add fields at the end without breaking programs
 * built against this header. Of a structure the caller gives (options,
 * callbacks) the reader reads `struct_size` bytes: fields a shorter structure
 * lacks take their defaults (zero), and bytes past the reader's own structure
 * must be zero (#MP3_READER_ERR_ARGUMENT otherwise: the caller asks for
 * something this version cannot do). Into a structure it fills (info, tag,
 * stats, frame) it writes at most `struct_size` bytes and sets `struct_size` to
 * the bytes it filled; a caller reads a field only when `struct_size` covers
 * it. A `struct_size` below that of this header's first version is
 * #MP3_READER_ERR_ARGUMENT, and then nothing is read or written.
 *
 * **Errors** are negative #mp3_reader_error codes; no call aborts or throws.
 *
 * **Threads.** A reader is used by one thread at a time (also by the calls
 * that take it as `const`); different readers may be used on different threads
 * at once. The calls that take no reader may be called from any thread.
 *
 * **Cost.** Opening reads at most the first 60000 bytes of audio (128 frames)
 * and, on a seekable source, the end of the stream for its tags; with
 * mp3_reader_options.scan it reads the whole stream once more, walking the
 * frame headers (no decoding). Reading costs the decoding of the frames read.
 * A seek walks frame headers from the nearest frame the index knows (4096
 * entries spread over the part of the stream walked so far: every frame of
 * the first 4096, one in 64 over an hour at 44.1 kHz) and decodes the few
 * frames before the target that the decoder's state needs (more at low bit
 * rates, whose frames hold less of the bit reservoir). Without
 * `scan`, a seek past the part walked so far first walks the headers of every
 * frame up to the target, reading the bytes in between; with `scan` every
 * frame is known from the open on.
 */
#ifndef ZEB_MP3_MP3_READER_H
#define ZEB_MP3_MP3_READER_H

#include <stddef.h>
#include <stdint.h>

#include "mp3_api.h"

/**
 * @name Version
 * The release this header belongs to: the project's version, which the
 * decoder's header holds (one version for both libraries). The reader's ABI is
 * numbered apart from it: its soname libzeb_mp3_reader.so.2 and its symbol
 * version ZEB_MP3_READER_2 change only when a program built against an earlier
 * header could no longer run with it, not with each release.
 * @{
 */
/** Major version of the release. */
#define ZEB_MP3_READER_VERSION_MAJOR ZEB_MP3_VERSION_MAJOR
/** Minor version of the release. */
#define ZEB_MP3_READER_VERSION_MINOR ZEB_MP3_VERSION_MINOR
/** Patch level of the release. */
#define ZEB_MP3_READER_VERSION_PATCH ZEB_MP3_VERSION_PATCH
/** major x 10000 + minor x 100 + patch, as mp3_reader_version() returns it. */
#define ZEB_MP3_READER_VERSION \
    (ZEB_MP3_READER_VERSION_MAJOR * 10000 + ZEB_MP3_READER_VERSION_MINOR * 100 + ZEB_MP3_READER_VERSION_PATCH)
/** @} */

/**
 * Declares an exported call. ZEB_MP3_READER_STATIC: the program links a static
 * build of the reader, so the calls are neither imported nor exported.
 */
#if defined(_WIN32) && defined(ZEB_MP3_READER_STATIC)
#  define MP3_READER_API
#elif defined(_WIN32)
#  if defined(ZEB_MP3_READER_BUILDING)
#    define MP3_READER_API __declspec(dllexport)
#  else
#    define MP3_READER_API __declspec(dllimport)
#  endif
#elif defined(__GNUC__)
#  define MP3_READER_API __attribute__((visibility("default")))
#else
#  define MP3_READER_API
#endif

/** @def MP3_READER_NOEXCEPT
 * The calls throw nothing (noexcept in C++). */
#if defined(__cplusplus)
#  define MP3_READER_NOEXCEPT noexcept
extern "C" {
#else
#  define MP3_READER_NOEXCEPT
#endif

/** Opaque reader; the caller only passes the pointer back. */
typedef struct mp3_reader mp3_reader;

/** Sample formats of mp3_reader_read(), interleaved, in the machine's byte order.
 * Formats are only ever added at the end. */
enum mp3_reader_format {
    MP3_READER_F64 = 0, /**< double, the decoder's own values, full scale +-1.0, never clipped */
    MP3_READER_F32 = 1, /**< float, the same values rounded to float, never clipped */
    MP3_READER_S16 = 2, /**< int16_t: x 32768, rounded to nearest (ties to even), clipped and counted */
    MP3_READER_S32 = 3, /**< int32_t: x 2^31, rounded to nearest (ties to even), clipped and counted */
    MP3_READER_S24 = 4  /**< packed 24-bit, three bytes per sample in the machine's byte order:
                             x 2^23, rounded to nearest (ties to even), clipped and counted */
};

/** Error codes: every call that can fail returns one of these (negative) or 0. */
enum mp3_reader_error {
    MP3_READER_OK = 0,                /**< no error */
    MP3_READER_ERR_ARGUMENT = -1,     /**< a null pointer, a negative count, an unknown format, an option outside
                                           its values, or a structure refused by its struct_size or by bytes
                                           this version does not know */
    MP3_READER_ERR_MEMORY = -2,       /**< an allocation failed (also the one inside opening a file) */
    MP3_READER_ERR_OPEN = -3,         /**< the file could not be opened */
    MP3_READER_ERR_IO = -4,           /**< the source's read or seek failed (also: a read callback returned
                                           more bytes than asked for, or a negative count) */
    MP3_READER_ERR_NO_AUDIO = -5,     /**< no MPEG audio frame was found */
    MP3_READER_ERR_FREE_FORMAT = -6,  /**< free-format headers only, none followed by the next within a frame's reach */
    MP3_READER_ERR_NOT_SEEKABLE = -7, /**< mp3_reader_seek() on a source that cannot seek (a pipe, callbacks
                                           without seek); no other call returns it */
    MP3_READER_ERR_RATE_CHANGE = -8,  /**< the sampling rate changes here; the timeline ends before it */
    MP3_READER_ERR_DECODER = -9,      /**< the decoder could not be created */
    MP3_READER_ERR_FAILED = -10       /**< an earlier error left the reader unusable until a seek */
};

/**
 * Callback source. read is required; seek and size may be NULL.
 * Without seek the source is read forward only and mp3_reader_seek() returns
 * #MP3_READER_ERR_NOT_SEEKABLE. A seekable source is read from offset 0 (the
 * reader seeks there first); a forward-only one from where it stands, which
 * then counts as offset 0 for all offsets the reader reports. A forward-only
 * source (or one whose size is unknown) is read up to 16 KiB ahead of the
 * frames decoded, so that it knows its end and the tags there as a file does:
 * it gives the samples and codes that the same bytes give from a file (tags at
 * its end larger than that aside). The callbacks are called only from within
 * the reader's calls, on the thread that makes them.
 */
typedef struct mp3_reader_callbacks {
    size_t struct_size; /**< sizeof(mp3_reader_callbacks): set by #MP3_READER_CALLBACKS_INIT */
    /** Copies up to n bytes into buf; returns the count (0 at the end), or -1 on error. */
    int64_t (*read)(void* user, void* buf, int64_t n);
    /** Moves to the absolute byte offset; returns 0, or -1 when impossible. */
    int (*seek)(void* user, int64_t offset);
    /** Returns the stream's size in bytes, or -1 when unknown. */
    int64_t (*size)(void* user);
} mp3_reader_callbacks;
/** Initialiser of mp3_reader_callbacks: its size, no callbacks. */
#define MP3_READER_CALLBACKS_INIT {sizeof(mp3_reader_callbacks), 0, 0, 0}

/** Options of the open calls. All zeros (or passing NULL) gives the defaults.
 * Each option takes only the values listed for it: any other value makes the
 * open return #MP3_READER_ERR_ARGUMENT (it is never taken as another). */
typedef struct mp3_reader_options {
    size_t struct_size;   /**< sizeof(mp3_reader_options): set by #MP3_READER_OPTIONS_INIT */
    int keep_all;         /**< 0: gapless (trim delay and padding by the LAME tag); 1: every decoded sample */
    int scan;             /**< 1: walk all frames at open, for an exact length and a full index
                               (a seekable source only); 0: take the length from the information
                               frame or estimate it. Either way the same samples are read (the
                               channels come from the first frames) */
    int skip_rate_change; /**< 0: the timeline ends at a change of sampling rate (reads then
                               return #MP3_READER_ERR_RATE_CHANGE); 1: frames at another rate are left out */
    int channels;         /**< 0: from the stream; 1 or 2: forced */
    int single_frame;     /**< 1: the decoder's single-frame mode (mp3_create(1)): every frame is
                               decoded alone, so frames that use the Layer III bit reservoir
                               become damaged frames; 0: stream mode */
    int reserved;         /**< 0; nonzero is #MP3_READER_ERR_ARGUMENT (a later version may give it a
                               meaning, as it may to bytes past the structure) */
    int crc;              /**< mp3_reader_crc: what to do with frames whose CRC word does not match
                               (0: #MP3_READER_CRC_IGNORE); another value is #MP3_READER_ERR_ARGUMENT */
    int reserved2;        /**< 0, as reserved (it keeps the structure free of padding) */
} mp3_reader_options;
/** Initialiser of mp3_reader_options: its size, every option at its default. */
#define MP3_READER_OPTIONS_INIT {sizeof(mp3_reader_options), 0, 0, 0, 0, 0, 0, 0, 0}

/** mp3_reader_options.crc: the CRC-16 word that frames with error protection
 * carry, over the header's last 16 bits and the side information (Layer III)
 * or the bit allocation and scale-factor selection (Layers I and II). */
enum mp3_reader_crc {
    MP3_READER_CRC_IGNORE = 0, /**< not checked */
    MP3_READER_CRC_REPORT = 1, /**< checked and counted (mp3_reader_stats.crc_mismatches); the frame
                                    decodes anyway */
    MP3_READER_CRC_REJECT = 2  /**< checked and counted; a mismatching frame is a damaged frame
                                    (#MP3_READER_FRAME_CRC) */
};

/** @name MPEG versions in mp3_reader_info.version and mp3_reader_frame.version
 * @{ */
#define MP3_READER_MPEG1 1   /**< MPEG-1 */
#define MP3_READER_MPEG2 2   /**< MPEG-2 (low sampling rates) */
#define MP3_READER_MPEG25 25 /**< MPEG-2.5 */
/** @} */

/** What the reader knows of the stream. */
typedef struct mp3_reader_info {
    size_t struct_size;    /**< sizeof(mp3_reader_info): set by #MP3_READER_INFO_INIT */
    int sample_rate;       /**< Hz */
    int channels;          /**< channels of mp3_reader_read() output: 1 or 2 */
    int64_t total_samples; /**< per channel, in the timeline being read; -1 when unknown */
    int total_exact;       /**< 1: total_samples is what reading to the end yields; 0: an estimate.
                                Without scan, before the end is reached, an exact length is the
                                information frame's count, taken when it fits the stream's size and
                                the frames walked at open follow one another: frames that damage
                                loses beyond those make it wrong, until the end is reached (see
                                bitrate_exact) */
    int version;           /**< #MP3_READER_MPEG1, _MPEG2 or _MPEG25 (of the first audio frame) */
    int layer;             /**< 1, 2 or 3 */
    int channel_mode;      /**< of the first audio frame: 0 stereo, 1 joint stereo, 2 dual channel, 3 mono */
    int bitrate;           /**< kbit/s: the first frame's (CBR) or the average (VBR/ABR) */
    int vbr;               /**< 1 when the information frame says VBR ("Xing", "VBRI") */
    int encoder_delay;     /**< samples, from the LAME tag; -1 when unknown */
    int encoder_padding;   /**< samples, from the LAME tag; -1 when unknown */
    int gapless;           /**< 1 when the timeline is trimmed by delay and padding */
    int emphasis;          /**< 0 none, 1 50/15 us, 2 reserved, 3 CCITT J.17 */
    int crc_present;       /**< 1 when the first audio frame carries a CRC word */
    int free_format;       /**< 1 for a free-format stream: frame lengths from the distance between
                                headers, bitrate from them */
    int seekable;          /**< 1 when mp3_reader_seek() can work */
    int tag_count;         /**< tags found so far; see mp3_reader_get_tag() */
    int64_t audio_offset;  /**< byte offset of the first audio frame (the information frame excluded) */
    int64_t stream_size;   /**< bytes of the source, -1 when unknown */
    int64_t frames;        /**< audio frames (the information frame excluded) up to the end or the
                                rate change: counted when options.scan walked them, else from the
                                information frame when it fits the stream; -1 when unknown */
    int info_frame;        /**< the information frame: 0 none, 1 "Xing", 2 "Info", 3 "VBRI" */
    int bitrate_exact;     /**< 1: bitrate is the stream's own figure (one bit rate throughout, or the
                                average over the audio bytes of a counted length), the same with or
                                without scan; 0: the first frame's, an estimate. Once the reader has
                                reached the end (reading or seeking there), total_samples, frames and
                                bitrate are exact */
} mp3_reader_info;
/** Initialiser of mp3_reader_info: its size, the rest zero. */
#define MP3_READER_INFO_INIT \
    {sizeof(mp3_reader_info), 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}

/** Tag kinds of mp3_reader_tag.kind. */
enum mp3_reader_tag_kind {
    MP3_READER_TAG_ID3V2 = 1,          /**< an ID3v2 tag */
    MP3_READER_TAG_ID3V1 = 2,          /**< the 128-byte "TAG" block at the end */
    MP3_READER_TAG_ID3V1_ENHANCED = 3, /**< the 227-byte "TAG+" block before an ID3v1 tag */
    MP3_READER_TAG_APE = 4,            /**< an APE tag */
    MP3_READER_TAG_LYRICS3 = 5         /**< a Lyrics3 block */
};

/** A tag's byte range in the source, header and footer included, for a tag library. */
typedef struct mp3_reader_tag {
    size_t struct_size; /**< sizeof(mp3_reader_tag): set by #MP3_READER_TAG_INIT */
    int kind;        /**< #mp3_reader_tag_kind */
    int version;     /**< ID3v2: major version (2, 3, 4); ID3v1 and TAG+: 1; APE: 1000 or 2000; Lyrics3: 2 */
    int64_t offset;  /**< first byte */
    int64_t size;    /**< bytes; for a damaged ID3v2 tag whose size runs past the end (found within
                          64 KiB of its header; a larger tag whose end lies further is taken as
                          its size says), what is there */
} mp3_reader_tag;
/** Initialiser of mp3_reader_tag: its size, the rest zero. */
#define MP3_READER_TAG_INIT {sizeof(mp3_reader_tag), 0, 0, 0, 0}

/** Damage reasons of mp3_reader_stats.last_damage_reason and mp3_reader_frame.status. */
enum mp3_reader_damage {
    MP3_READER_FRAME_OK = 0,        /**< decoded */
    MP3_READER_FRAME_REJECTED = 1,  /**< the decoder rejected the frame (or its bit reservoir was empty) */
    MP3_READER_FRAME_TRUNCATED = 2, /**< the input ends inside the frame */
    MP3_READER_FRAME_OVERLOAD = 3,  /**< the decoded output exceeds 8 x full scale, which no encoder makes */
    MP3_READER_FRAME_CRC = 4        /**< the CRC word does not match (options.crc #MP3_READER_CRC_REJECT) */
};

/** Counts since open (seeks do not reset them). */
typedef struct mp3_reader_stats {
    size_t struct_size;          /**< sizeof(mp3_reader_stats): set by #MP3_READER_STATS_INIT */
    int64_t frames_decoded;      /**< frames handed to the decoder, pre-decoding for seeks excluded */
    int64_t frames_damaged;      /**< of those, frames replaced by silence */
    int64_t frames_skipped;      /**< frames at another sampling rate left out */
    int64_t samples_clipped;     /**< S16/S24/S32 output samples clipped to the range */
    int64_t last_damage_offset;  /**< byte offset of the last damaged frame, -1 when none */
    int last_damage_reason;      /**< #mp3_reader_damage of it */
    int64_t rate_change_offset;  /**< byte offset of the frame where the rate changes, -1 when none seen */
    int64_t crc_mismatches;      /**< frames decoded whose CRC word did not match (options.crc not
                                      #MP3_READER_CRC_IGNORE) */
} mp3_reader_stats;
/** Initialiser of mp3_reader_stats: its size, the rest zero. */
#define MP3_READER_STATS_INIT {sizeof(mp3_reader_stats), 0, 0, 0, 0, 0, 0, 0, 0}

/** One frame as mp3_reader_read_frame() gives it. */
typedef struct mp3_reader_frame {
    size_t struct_size;   /**< sizeof(mp3_reader_frame): set by #MP3_READER_FRAME_INIT */
    int64_t offset;       /**< byte offset of the frame's header in the source */
    int64_t position;     /**< timeline position of the first sample written */
    int frame_bytes;      /**< frame length, header included */
    int version;          /**< #MP3_READER_MPEG1, _MPEG2 or _MPEG25 */
    int layer;            /**< 1, 2 or 3 */
    int sample_rate;      /**< Hz */
    int bitrate;          /**< kbit/s */
    int channels;         /**< channels of the samples written: the frame's own, 1 or 2 */
    int channel_mode;     /**< 0 stereo, 1 joint stereo, 2 dual channel, 3 mono */
    int mode_extension;   /**< the header's mode extension bits (joint stereo) */
    int crc_present;      /**< 1 when the frame carries a CRC word */
    int padding;          /**< the header's padding bit */
    int emphasis;         /**< 0 none, 1 50/15 us, 2 reserved, 3 CCITT J.17 */
    int copyright;        /**< the header's copyright bit */
    int original;         /**< the header's original bit */
    int samples_per_frame; /**< 384, 576 or 1152 */
    int status;           /**< #mp3_reader_damage: 0, or why the samples are silence */
} mp3_reader_frame;
/** Initialiser of mp3_reader_frame: its size, the rest zero. */
#define MP3_READER_FRAME_INIT {sizeof(mp3_reader_frame), 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}

/**
 * Opens a file by path.
 *
 * The reader owns the file it opens and closes it in mp3_reader_close().
 * Cost: see the file's introduction (the start of the audio, the end for tags;
 * the whole file with options.scan).
 *
 * @param path     the file's name, in the system's encoding; read during the call only
 * @param options  NULL for the defaults; read during the call only
 * @param error    NULL, or receives 0 or an #mp3_reader_error
 * @return the reader (release it with mp3_reader_close()), or NULL on failure:
 *         #MP3_READER_ERR_ARGUMENT (NULL path, options refused), _OPEN (the
 *         system refused the file), _MEMORY (an allocation failed, the
 *         system's own when it says so), _IO (a read failed), _NO_AUDIO,
 *         _FREE_FORMAT, _DECODER. Never _NOT_SEEKABLE: a file that cannot
 *         seek (a named pipe) is read forward only.
 */
MP3_READER_API mp3_reader* mp3_reader_open_file(const char* path, const mp3_reader_options* options,
                                                int* error) MP3_READER_NOEXCEPT;

/**
 * Opens a block of memory.
 *
 * The caller owns the block: it must stay valid and unchanged until
 * mp3_reader_close(); the reader never copies it whole. Cost as
 * mp3_reader_open_file(), without I/O.
 *
 * @param data     the stream's first byte (may be NULL when size is 0)
 * @param size     its bytes
 * @param options  NULL for the defaults; read during the call only
 * @param error    NULL, or receives 0 or an #mp3_reader_error
 * @return as mp3_reader_open_file(), without _OPEN and _IO
 *         (#MP3_READER_ERR_ARGUMENT also for a NULL data with a nonzero size).
 */
MP3_READER_API mp3_reader* mp3_reader_open_memory(const void* data, size_t size,
                                                  const mp3_reader_options* options,
                                                  int* error) MP3_READER_NOEXCEPT;

/**
 * Opens a stream read through callbacks (see mp3_reader_callbacks).
 *
 * The structure is copied during the call; user is passed to the callbacks
 * and must stay valid until mp3_reader_close(), which does not release it.
 * Cost as mp3_reader_open_file(), through the callbacks.
 *
 * @param callbacks  the source's calls; read during the call only
 * @param user       passed to every callback
 * @param options    NULL for the defaults; read during the call only
 * @param error      NULL, or receives 0 or an #mp3_reader_error
 * @return as mp3_reader_open_file(), without _OPEN (#MP3_READER_ERR_ARGUMENT
 *         also when callbacks or its read is NULL, or its struct_size is
 *         refused; _IO when a callback failed, including a read that returned
 *         more than asked for). A source whose seek fails at open is read
 *         forward only.
 */
MP3_READER_API mp3_reader* mp3_reader_open_callbacks(const mp3_reader_callbacks* callbacks, void* user,
                                                     const mp3_reader_options* options,
                                                     int* error) MP3_READER_NOEXCEPT;

/**
 * Fills *info with what the reader knows of the stream (tag_count and
 * stream_size as they stand now). Costs no I/O.
 *
 * @param r     the reader
 * @param info  the caller's structure, its struct_size set
 * @return 0, or #MP3_READER_ERR_ARGUMENT for a NULL pointer or a struct_size
 *         below the first version's (nothing written).
 */
MP3_READER_API int mp3_reader_get_info(const mp3_reader* r, mp3_reader_info* info) MP3_READER_NOEXCEPT;

/**
 * Fills *tag with tag number index (0 .. tag_count - 1, in the order found).
 * The range never runs past the end of the stream; of a pipe whose end has not
 * been read yet, a tag too large for the reader's window keeps the size its
 * header declares until then. Costs no I/O: read the tag's bytes from the
 * source yourself.
 *
 * @param r      the reader
 * @param index  0 .. mp3_reader_info.tag_count - 1
 * @param tag    the caller's structure, its struct_size set
 * @return 0, or #MP3_READER_ERR_ARGUMENT for a NULL pointer, an index out of
 *         range or a struct_size below the first version's (nothing written).
 */
MP3_READER_API int mp3_reader_get_tag(const mp3_reader* r, int index, mp3_reader_tag* tag) MP3_READER_NOEXCEPT;

/**
 * Fills *stats with the counts since open. Costs no I/O.
 *
 * @param r      the reader
 * @param stats  the caller's structure, its struct_size set
 * @return 0, or #MP3_READER_ERR_ARGUMENT for a NULL pointer or a struct_size
 *         below the first version's (nothing written).
 */
MP3_READER_API int mp3_reader_get_stats(const mp3_reader* r, mp3_reader_stats* stats) MP3_READER_NOEXCEPT;

/**
 * Reads up to max_samples samples per channel, interleaved, in format.
 *
 * Cost: the decoding of the frames the samples come from, and the source's
 * reads; no allocation. A damaged frame gives silence of its length.
 *
 * @param r            the reader
 * @param out          the caller's memory for max_samples x channels samples of format
 * @param max_samples  samples per channel wanted (>= 0)
 * @param format       an #mp3_reader_format
 * @return the samples per channel written (fewer than max_samples only at the
 *         end or before a rate change), 0 at the end of the timeline, or a
 *         negative #mp3_reader_error, one of: _ARGUMENT (nothing happens),
 *         _RATE_CHANGE (the timeline has reached a change of sampling rate and
 *         skip_rate_change is 0; again on every later read), _IO (the source
 *         failed) or _MEMORY (samples already written in the call are returned
 *         first and the error comes with the next call), then _FAILED on
 *         every read until a seek succeeds. Never _NOT_SEEKABLE: a
 *         forward-only source is never read backwards.
 */
MP3_READER_API int64_t mp3_reader_read(mp3_reader* r, void* out, int64_t max_samples,
                                       int format) MP3_READER_NOEXCEPT;

/**
 * Reads the next frame (or what is left of it after mp3_reader_read()) with
 * its own channel count, trimmed to the timeline. Cost: one frame's decoding.
 *
 * @param r       the reader
 * @param out     the caller's memory for 1152 x 2 samples of format
 * @param format  an #mp3_reader_format
 * @param frame   NULL, or the caller's structure (its struct_size set) that
 *                receives the frame's description
 * @return the samples per channel written (> 0), 0 at the end, or a negative
 *         #mp3_reader_error as mp3_reader_read() (_ARGUMENT also for a
 *         struct_size below the first version's: nothing is read).
 */
MP3_READER_API int64_t mp3_reader_read_frame(mp3_reader* r, void* out, int format,
                                             mp3_reader_frame* frame) MP3_READER_NOEXCEPT;

/**
 * Moves to timeline sample `sample` (per channel): the samples read next are
 * bit-identical to those a reader opened anew reads from that position on. A
 * position at or past the end moves to the end.
 *
 * Limit: the decoder state that the target needs is rebuilt from at most 4096
 * frames before it, trying up to four starts when frames before the target are
 * rejected as damaged. Only a damaged or oddly spliced stream can need more
 * (for example channel 1's state from a two-channel frame before more than
 * 4096 one-channel frames or frames of another layer); there the samples of the
 * first frames after the seek can differ from a read through the whole stream.
 *
 * Cost: walking frame headers from the nearest frame the index knows, then
 * decoding the few frames before the target that the decoder's state needs
 * (tens to hundreds of microseconds on a current machine). Without options.scan
 * a target past the part of the stream walked so far first walks every frame
 * header up to it, reading the bytes in between; with scan all are known from
 * the open on.
 *
 * @param r       the reader
 * @param sample  the position, >= 0 (any value up to INT64_MAX)
 * @return 0, or #MP3_READER_ERR_ARGUMENT (NULL, sample < 0; nothing changes),
 *         _NOT_SEEKABLE (nothing changes), _IO, _MEMORY, _DECODER. After those
 *         last three the reader returns #MP3_READER_ERR_FAILED until a seek
 *         succeeds.
 */
MP3_READER_API int mp3_reader_seek(mp3_reader* r, int64_t sample) MP3_READER_NOEXCEPT;

/**
 * The timeline position of the next sample to be read.
 *
 * @param r  the reader
 * @return the position (samples per channel), or -1 for a NULL reader.
 */
MP3_READER_API int64_t mp3_reader_tell(const mp3_reader* r) MP3_READER_NOEXCEPT;

/**
 * Closes the reader and the file it opened (not a memory block, nor the
 * callbacks' user data, which stay the caller's).
 *
 * @param r  the reader, or NULL (then nothing happens)
 */
MP3_READER_API void mp3_reader_close(mp3_reader* r) MP3_READER_NOEXCEPT;

/**
 * The version of the library running, which may be newer than the
 * #ZEB_MP3_READER_VERSION of the header a program was built with.
 * Thread-safe, needs no reader.
 *
 * @return major x 10000 + minor x 100 + patch.
 */
MP3_READER_API int mp3_reader_version(void) MP3_READER_NOEXCEPT;

/**
 * The version of the library running as text. Thread-safe, needs no reader.
 *
 * @return "major.minor.patch", a static string (never freed).
 */
MP3_READER_API const char* mp3_reader_version_string(void) MP3_READER_NOEXCEPT;

/**
 * A message for an error code. Thread-safe, needs no reader.
 *
 * @param error  an #mp3_reader_error
 * @return a static string, never NULL ("unknown error" for other codes).
 */
MP3_READER_API const char* mp3_reader_error_string(int error) MP3_READER_NOEXCEPT;

#if defined(__cplusplus)
}
#endif

#endif /* ZEB_MP3_MP3_READER_H */
