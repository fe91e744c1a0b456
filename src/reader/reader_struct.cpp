// SPDX-License-Identifier: MIT
#include "reader_struct.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

namespace zeb::reader {

namespace {

size_t size_of(const void* p) {
    size_t n;
    std::memcpy(&n, p, sizeof n);
    return n;
}

}  // namespace

int copy_in(const void* src, size_t first, void* dst, size_t dst_size) {
    const size_t n = size_of(src);
    if (n < first) return MP3_READER_ERR_ARGUMENT;
    // Bytes of a newer caller's structure that this version does not know
    // must be zero: they would ask for something it cannot do.
    const auto* s = static_cast<const uint8_t*>(src);
    if (n > dst_size && std::any_of(s + dst_size, s + n, [](uint8_t b) { return b != 0; })) {
        return MP3_READER_ERR_ARGUMENT;
    }
    std::memset(dst, 0, dst_size);
    std::memcpy(dst, src, std::min(n, dst_size));
    return 0;
}

int copy_out(const void* src, size_t src_size, size_t end, void* dst, size_t first) {
    const size_t n = std::min(size_of(dst), src_size);
    if (n < first) return MP3_READER_ERR_ARGUMENT;
    std::memcpy(dst, src, std::min(n, end));
    // Our tail padding may hold a newer caller's field: it reads as absent.
    if (n > end) std::memset(static_cast<uint8_t*>(dst) + end, 0, n - end);
    std::memcpy(dst, &n, sizeof n);
    return 0;
}

}  // namespace zeb::reader
