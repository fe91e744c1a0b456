// SPDX-License-Identifier: MIT
// The structures of the interface as they cross it: each starts with the
// caller's struct_size, and the reader reads or writes only as many bytes as
// both sides have (see mp3_reader.h).
#pragma once

#include <cstddef>
#include <cstdint>

#include "zeb_mp3/mp3_reader.h"

namespace zeb::reader {

// Of each structure: `first`, the size of its first published form (the end
// of its last field then, rounded up to that form's alignment, that of A),
// below which a caller's struct_size is refused; and `end`, the end of its
// last field now. A field added at the end goes in as `last` here (and its 0
// into the header's _INIT macro).
template <class T>
struct published;

// The size of a structure whose last field ended at `end` and whose widest
// field other than struct_size had the alignment `align`.
constexpr size_t size_then(size_t end, size_t align) {
    const size_t a = align > alignof(size_t) ? align : alignof(size_t);
    return (end + a - 1) / a * a;
}

#define ZEB_READER_PUBLISHED(T, A, first_last, last)                                              \
    template <>                                                                                   \
    struct published<T> {                                                                         \
        static constexpr size_t first = size_then(offsetof(T, first_last) + sizeof(T::first_last), \
                                                  alignof(A));                                    \
        static constexpr size_t end = offsetof(T, last) + sizeof(T::last);                        \
        static_assert(sizeof(T) - end < alignof(T), #last " is not the last field of " #T);       \
    }

// The tests build the reader once more with every structure grown by a field
// zeb_test_grown at its end (tests/abi), as a later version would be.
#if defined(ZEB_MP3_READER_TEST_GROWTH)
#define ZEB_READER_LAST(field) zeb_test_grown
#else
#define ZEB_READER_LAST(field) field
#endif

ZEB_READER_PUBLISHED(mp3_reader_callbacks, void*, size, ZEB_READER_LAST(size));
ZEB_READER_PUBLISHED(mp3_reader_options, int, reserved, ZEB_READER_LAST(reserved2));
ZEB_READER_PUBLISHED(mp3_reader_info, int64_t, info_frame, ZEB_READER_LAST(bitrate_exact));
ZEB_READER_PUBLISHED(mp3_reader_tag, int64_t, size, ZEB_READER_LAST(size));
ZEB_READER_PUBLISHED(mp3_reader_stats, int64_t, rate_change_offset, ZEB_READER_LAST(crc_mismatches));
ZEB_READER_PUBLISHED(mp3_reader_frame, int64_t, status, ZEB_READER_LAST(status));
#undef ZEB_READER_PUBLISHED
#undef ZEB_READER_LAST

// A structure the caller gives has no tail padding: a caller's own padding is
// not initialised, and a field added later must not be read from it. (An int
// option added alone leaves four bytes of padding on 64-bit targets: give
// `reserved` its meaning instead, or add a second int, itself reserved.)
static_assert(sizeof(mp3_reader_callbacks) == published<mp3_reader_callbacks>::end,
              "mp3_reader_callbacks must end without padding");
static_assert(sizeof(mp3_reader_options) == published<mp3_reader_options>::end,
              "mp3_reader_options must end without padding");

// Copies the caller's structure at src (src_size bytes by its struct_size)
// into dst (ours, dst_size bytes): what both have, the rest zero. Returns 0,
// or MP3_READER_ERR_ARGUMENT when the caller's size is below `first` or a
// byte past ours is not zero (dst is then unspecified).
int copy_in(const void* src, size_t first, void* dst, size_t dst_size);
// Copies ours (src, src_size bytes, fields up to `end`) into the caller's dst:
// at most its struct_size bytes, the bytes past `end` zero, and sets its
// struct_size to the count. Returns 0, or MP3_READER_ERR_ARGUMENT (nothing
// written) when the caller's size is below `first`.
int copy_out(const void* src, size_t src_size, size_t end, void* dst, size_t first);

// dst = *src for a structure the caller gives; a NULL src leaves dst's defaults.
template <class T>
int struct_in(const T* src, T& dst) {
    if (src == nullptr) return 0;
    const int rc = copy_in(src, published<T>::first, &dst, sizeof(T));
    dst.struct_size = sizeof(T);
#if defined(ZEB_MP3_READER_TEST_GROWTH)
    // The grown field stands for a later option whose zero is the default:
    // anything else, read from past a shorter caller's structure, is refused.
    if (dst.zeb_test_grown[0] != 0 || dst.zeb_test_grown[1] != 0) return MP3_READER_ERR_ARGUMENT;
#endif
    return rc;
}

// *dst = src for a structure the reader fills.
template <class T>
int struct_out(const T& src, T* dst) {
#if defined(ZEB_MP3_READER_TEST_GROWTH)
    // A later field's value, which a shorter caller's memory must not receive.
    T grown = src;
    grown.zeb_test_grown[0] = grown.zeb_test_grown[1] = -1;
    return copy_out(&grown, sizeof(T), published<T>::end, dst, published<T>::first);
#else
    return copy_out(&src, sizeof(T), published<T>::end, dst, published<T>::first);
#endif
}

}  // namespace zeb::reader
