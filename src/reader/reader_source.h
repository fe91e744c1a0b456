// SPDX-License-Identifier: MIT
// Where the reader's bytes come from (a memory block, a file, the caller's
// callbacks) and the bounded window through which every other stage sees them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "zeb_mp3/mp3_reader.h"

namespace zeb::reader {

struct source {
    const uint8_t* memory = nullptr;  // memory source: the caller's block, never copied
    int64_t memory_size = -1;         // >= 0 for a memory source
    std::FILE* file = nullptr;        // file source, owned
    mp3_reader_callbacks cb = MP3_READER_CALLBACKS_INIT;  // callback source
    void* user = nullptr;

    bool is_memory() const { return memory_size >= 0; }
    int64_t read(void* buf, int64_t n);  // bytes read, 0 at the end, -1 on error
    bool seek(int64_t offset);
    int64_t size();                      // -1 when unknown
    bool can_seek() const;
    void close();
};

// Opens path as a file source; false when it cannot be opened (errno says why).
bool open_file_source(const char* path, source& s);

// A window of at most `capacity` bytes over the source. Offsets are absolute.
class input {
public:
    static constexpr size_t capacity = 128 * 1024;

    input() = default;
    input(const input&) = delete;
    input& operator=(const input&) = delete;
    ~input();

    // Takes the source over (closing it on failure). Returns 0 or an error code.
    int open(source s);
    // Makes the bytes [offset, offset + n) available as far as the stream has
    // them (n <= capacity / 2). p points at offset; avail is the number of bytes
    // buffered from there on: at least n unless the stream ends first.
    // Returns 0 or an error code (I/O, or going back on a forward-only source).
    int fetch(int64_t offset, size_t n, const uint8_t*& p, size_t& avail);
    // Drops the bytes before offset from the window (nothing when it does not
    // hold offset): a forward-only source can then come back to offset as long
    // as no fetch from there reaches past offset + capacity.
    void keep_from(int64_t offset);
    // The bytes the window holds: [from, from + n) at p.
    void held(const uint8_t*& p, size_t& n, int64_t& from) const;
    // Size of the stream, -1 while unknown (a pipe's is known once its end was read).
    int64_t size() const { return size_; }
    bool seekable() const { return seekable_; }

private:
    int fill(size_t want);

    source src_;
    uint8_t* buf_ = nullptr;
    int64_t buf_off_ = 0;  // offset of buf_[0]
    size_t len_ = 0;       // bytes buffered
    int64_t src_pos_ = 0;  // offset the source's next read delivers
    int64_t size_ = -1;
    bool seekable_ = false;
    bool eof_ = false;
};

}  // namespace zeb::reader
