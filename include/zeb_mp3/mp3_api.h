/* SPDX-License-Identifier: MIT */
/**
 * @file mp3_api.h
 * @brief ZEB_MP3: MPEG audio decoder (MPEG-1, MPEG-2 LSF, MPEG-2.5; Layers I,
 * II, III) producing 64-bit IEEE floating-point PCM at full scale +-1.0.
 *
 * Include it as `<zeb_mp3/mp3_api.h>`; link libzeb_mp3 (pkg-config zeb_mp3,
 * CMake target zeb_mp3::zeb_mp3).
 *
 * The host owns every buffer. It creates one decoder per stream, offers spans of
 * compressed bytes and of output memory through mp3_decode(), and is told in bytes
 * how much input was consumed and how much output was written.
 *
 * Host protocol in short:
 *
 *   - Bytes that a call did not consume must be offered again, at the start of the
 *     next call's input span, followed by new bytes.
 *   - A frame is decoded only when the whole frame is in the span. In stream mode
 *     the 8 bytes after it must be there too, so after the last frame of a stream
 *     the host appends the end-of-stream margin MP3_END_MARGIN (8 bytes: a valid
 *     frame header and four zero bytes) and calls once more. Being a header, the
 *     margin also confirms a last frame that follows foreign bytes, or a stream
 *     of one frame; zeros alone would not, and such a frame would be lost.
 *     A tag directly after a frame (ID3v1 "TAG", APEv2 "APETAGEX", Lyrics3
 *     "LYRICS", ID3v2 "ID3") confirms it too, so a one-frame file with its tags
 *     keeps its frame.
 *     A span must therefore hold a whole frame plus 8 bytes - up to 2889 bytes for
 *     the largest frame a header can describe - or the call returns 1 without
 *     consuming the frame.
 *   - Once a stream has been found, a header of another kind (version, layer,
 *     sampling rate, free format or not) met after skipped bytes is taken only
 *     when two more headers of its kind follow at their frame distances and the
 *     stream in hand does not go on within its frame: after damage, byte
 *     patterns inside the frames are not followed as a stream. In a span of
 *     5770 bytes or more the call asks for more input (returns 1) until the span
 *     from such a header holds 5770 bytes or the stream's end; in shorter spans
 *     the headers the span holds decide.
 *   - The output area must have room for a whole frame: samples per frame x
 *     channels x 8 bytes (at most 1152 x 2 x 8 = 18432 bytes). With less room the
 *     call stops before that frame and it is decoded by a later call.
 *   - After a seek, call mp3_flush() and offer input from the new position.
 *
 * Output: doubles in the machine's byte order, channels interleaved (left, right).
 * The output area need not be 8-byte aligned. CRC words are skipped, not verified.
 *
 * Free format (bit-rate index 0): in stream mode a frame's length is the distance
 * to the next header of the same stream, learned once and kept until a byte has to
 * be skipped or mp3_flush() is called; frames longer than the layer's top bit rate
 * allows (at most 2881 bytes) are not accepted, so the span rule above holds. In
 * single-frame mode the span is the frame, as for every frame.
 *
 * A frame that no encoder can write (side information or allocation that is
 * impossible, or that needs more bits than the frame holds) is consumed and
 * yields no output: mp3_decode() returns -1 when it was the only frame tried.
 *
 * Threads: a decoder is used by one thread at a time. Different decoders may be
 * used on different threads at once. The first mp3_create() builds process-wide
 * tables; it is safe to call from several threads at once.
 *
 * Cost: mp3_decode() costs the decoding of the frames it decodes and the
 * search for headers over foreign bytes; it allocates nothing and copies no
 * input. The only allocation is the decoder itself, in mp3_create().
 */
#ifndef ZEB_MP3_MP3_API_H
#define ZEB_MP3_MP3_API_H

#include <stdint.h>

/** @name Version of the release (both libraries share it)
 * @{ */
#define ZEB_MP3_VERSION_MAJOR 1 /**< major version */
#define ZEB_MP3_VERSION_MINOR 0 /**< minor version */
#define ZEB_MP3_VERSION_PATCH 0 /**< patch level */
/** @} */

/**
 * The end-of-stream margin, appended after the last frame of a stream in stream
 * mode: an MPEG-1 Layer III header (128 kbit/s, 44.1 kHz) followed by four zero
 * bytes. It is never decoded itself, and it tells Layer III that no further
 * frame points back into the last one. Use:
 *
 *     static const unsigned char margin[MP3_END_MARGIN_SIZE] = MP3_END_MARGIN;
 */
#define MP3_END_MARGIN_SIZE 8
/** The margin's bytes, as an initialiser (see #MP3_END_MARGIN_SIZE). */
#define MP3_END_MARGIN {0xFF, 0xFB, 0x90, 0x00, 0x00, 0x00, 0x00, 0x00}

/** Declares an exported call. ZEB_MP3_STATIC: the host links the static
 * library (set by its pkg-config file and CMake package), so the calls are
 * neither imported nor exported. */
#if defined(_WIN32) && defined(ZEB_MP3_STATIC)
#  define MP3_API
#elif defined(_WIN32)
#  if defined(ZEB_MP3_BUILDING)
#    define MP3_API __declspec(dllexport)
#  else
#    define MP3_API __declspec(dllimport)
#  endif
#elif defined(__GNUC__)
#  define MP3_API __attribute__((visibility("default")))
#else
#  define MP3_API
#endif

/** @def MP3_NOEXCEPT
 * The calls throw nothing (noexcept in C++). */
#if defined(__cplusplus)
#  define MP3_NOEXCEPT noexcept
extern "C" {
#else
#  define MP3_NOEXCEPT
#endif

/** Opaque decoder instance; the host only passes the pointer back. */
typedef struct mp3_decoder mp3_decoder;

/** Descriptor of one mp3_decode() call. All counts are bytes. The host owns
 * both spans; the decoder keeps no pointer into them after the call. */
typedef struct mp3_buffers {
    const void* in_data; /**< host: first byte of the compressed input span */
    int32_t in_size;     /**< host: bytes available at in_data */
    int32_t in_used;     /**< library: input bytes consumed by this call */
    void* out_data;      /**< host: output area for 64-bit float samples */
    int32_t out_size;    /**< host: size of the output area in bytes */
    int32_t out_used;    /**< library: output bytes written (a multiple of 8) */
} mp3_buffers;

/**
 * Creates a decoder. mode 0: stream mode - the input is a byte stream of frames,
 * possibly with foreign bytes between them, which the decoder searches for frame
 * headers. Any nonzero mode: single-frame mode - every mp3_decode() call carries
 * exactly one frame at the start of its span. The frame is what its header says:
 * bytes after it are consumed with it but are no part of it (they never reach
 * the Layer III bit reservoir). A span that does not start with a valid header,
 * or is shorter than the frame its header describes, is rejected: -1, consumed.
 * Returns NULL when memory is exhausted. Release with mp3_destroy(): the
 * caller owns the decoder. Cost: one allocation, and on the first call in the
 * process the tables (well under a millisecond).
 */
MP3_API mp3_decoder* mp3_create(int mode) MP3_NOEXCEPT;

/** Frees a decoder. Accepts NULL. */
MP3_API void mp3_destroy(mp3_decoder* d) MP3_NOEXCEPT;

/**
 * Decodes as many whole frames as the input span and the output area allow.
 * in_used and out_used are set on every call that passes the argument checks.
 * Returns:
 *
 *    0  output was produced (out_used > 0), or nothing was to be done;
 *    1  no output: more input is needed (fewer than 8 bytes, or, in stream
 *       mode, the next frame and the 8 bytes after it are not yet all in the
 *       span);
 *   -1  d, io, in_data or out_data is NULL, or in_size, out_size is negative,
 *       or out_size is 0 (io is then left untouched); or the last frame tried
 *       was damaged or could not be decoded and no output was produced; or, in
 *       single-frame mode, the span held no whole frame (it is consumed).
 * A frame that fails to decode is still consumed.
 */
MP3_API int mp3_decode(mp3_decoder* d, mp3_buffers* io) MP3_NOEXCEPT;

/**
 * Prepares the decoder for input that does not continue the previous input (after
 * a seek): it searches for a header from the next call's first byte and empties
 * the Layer III bit reservoir, so the first Layer III frames after a flush may
 * fail until the reservoir has refilled. Filter histories are kept. Accepts NULL.
 */
MP3_API void mp3_flush(mp3_decoder* d) MP3_NOEXCEPT;

/** Returns 64: the number of bits of one output sample. Needs no decoder;
 * thread-safe. */
MP3_API int mp3_get_outbits(void) MP3_NOEXCEPT;

#if defined(__cplusplus)
}
#endif

#endif /* ZEB_MP3_MP3_API_H */
