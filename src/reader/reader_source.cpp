// SPDX-License-Identifier: MIT
#include "reader_source.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <new>

namespace zeb::reader {

namespace {

#if defined(_WIN32)
int seek64(std::FILE* f, int64_t off, int whence) { return _fseeki64(f, off, whence); }
int64_t tell64(std::FILE* f) { return _ftelli64(f); }
#else
int seek64(std::FILE* f, int64_t off, int whence) { return fseeko(f, static_cast<off_t>(off), whence); }
int64_t tell64(std::FILE* f) { return static_cast<int64_t>(ftello(f)); }
#endif

}  // namespace

bool open_file_source(const char* path, source& s) {
    // fopen sets errno on failure, so clearing it first keeps a value left by an earlier call from
    // being taken for the reason of this one.
    errno = 0;
    std::FILE* f = std::fopen(path, "rb");
    if (f == nullptr) return false;
    // The window does the buffering; a second buffer would only copy twice.
    std::setvbuf(f, nullptr, _IONBF, 0);
    s = source{};
    s.file = f;
    return true;
}

int64_t source::read(void* buf, int64_t n) {
    if (file != nullptr) {
        const size_t got = std::fread(buf, 1, static_cast<size_t>(n), file);
        // A read that fails after delivering some bytes still returns those bytes; -1 is kept for
        // a call that got none.
        if (got == 0 && std::ferror(file)) return -1;
        return static_cast<int64_t>(got);
    }
    if (cb.read == nullptr) return -1;
    const int64_t got = cb.read(user, buf, n);
    return got > n ? -1 : got;  // more than asked for would overrun the buffer
}

bool source::seek(int64_t offset) {
    if (file != nullptr) return seek64(file, offset, SEEK_SET) == 0;
    return cb.seek != nullptr && cb.seek(user, offset) == 0;
}

int64_t source::size() {
    if (is_memory()) return memory_size;
    if (file != nullptr) {
        // Measured by going to the end and back, so on success the next read continues where it
        // would have.
        const int64_t here = tell64(file);
        if (here < 0 || seek64(file, 0, SEEK_END) != 0) return -1;
        const int64_t end = tell64(file);
        if (seek64(file, here, SEEK_SET) != 0) return -1;
        return end;
    }
    return cb.size != nullptr ? cb.size(user) : -1;
}

bool source::can_seek() const {
    if (is_memory()) return true;
    // A move by zero bytes tests for seeking without changing the read position.
    if (file != nullptr) return seek64(file, 0, SEEK_CUR) == 0 && tell64(file) >= 0;
    return cb.seek != nullptr;
}

void source::close() {
    if (file != nullptr) std::fclose(file);
    file = nullptr;
}

input::~input() {
    // For a memory source buf_ stays null, which free accepts, and the caller's block is left
    // alone.
    std::free(buf_);
    src_.close();
}

int input::open(source s) {
    // Stored before anything can fail, so that the destructor closes the file even when open
    // returns an error.
    src_ = s;
    if (src_.is_memory()) {
        size_ = src_.memory_size;
        seekable_ = true;
        return 0;
    }
    buf_ = static_cast<uint8_t*>(std::malloc(capacity));
    if (buf_ == nullptr) return MP3_READER_ERR_MEMORY;
    seekable_ = src_.can_seek();
    if (seekable_) {
        // Offsets count from the start of the source.
        if (!src_.seek(0)) seekable_ = false;
    }
    if (seekable_) size_ = src_.size();
    // A size callback may return any negative number; the rest of the class knows only -1 as
    // unknown.
    if (size_ < -1) size_ = -1;
    return 0;
}

// want counts from buf_[0], not from the offset being fetched. Each read asks for all the free
// room, so more than want may arrive, and short reads are repeated until want is met. Throughout,
// buf_off_ + len_ equals src_pos_, so new bytes join the old ones without a gap.
int input::fill(size_t want) {
    while (len_ < want && !eof_ && len_ < capacity) {
        const int64_t got = src_.read(buf_ + len_, static_cast<int64_t>(capacity - len_));
        if (got < 0) return MP3_READER_ERR_IO;
        if (got == 0) {
            eof_ = true;
            // The end of a pipe (or of a file that shrank) is its size from now on.
            if (size_ < 0 || size_ > src_pos_) size_ = src_pos_;
            break;
        }
        len_ += static_cast<size_t>(got);
        src_pos_ += got;
    }
    return 0;
}

void input::keep_from(int64_t offset) {
    // An offset exactly at the window's end passes this test and leaves an empty window there,
    // ready for the next read.
    if (src_.is_memory() || offset <= buf_off_ || offset > buf_off_ + static_cast<int64_t>(len_)) return;
    const size_t rel = static_cast<size_t>(offset - buf_off_);
    std::memmove(buf_, buf_ + rel, len_ - rel);
    len_ -= rel;
    buf_off_ = offset;
}

void input::held(const uint8_t*& p, size_t& n, int64_t& from) const {
    if (src_.is_memory()) {
        p = src_.memory;
        n = static_cast<size_t>(src_.memory_size);
        from = 0;
        return;
    }
    p = buf_;
    n = len_;
    from = buf_off_;
}

int input::fetch(int64_t offset, size_t n, const uint8_t*& p, size_t& avail) {
    if (offset < 0) return MP3_READER_ERR_ARGUMENT;
    if (src_.is_memory()) {
        const int64_t at = std::min(offset, src_.memory_size);
        p = src_.memory + at;
        avail = static_cast<size_t>(src_.memory_size - at);
        return 0;
    }
    // With n at most half the capacity, rel + n always fits once offset has been moved to the
    // front.
    n = std::min(n, capacity / 2);
    const int64_t end = buf_off_ + static_cast<int64_t>(len_);
    if (offset < buf_off_ || offset > end + static_cast<int64_t>(capacity)) {
        if (seekable_) {
            // At or past a known end there is nothing to read, so the window keeps its bytes and
            // the source is not moved.
            if (size_ >= 0 && offset >= size_) {
                p = buf_;
                avail = 0;
                return 0;
            }
            if (!src_.seek(offset)) return MP3_READER_ERR_IO;
            buf_off_ = offset;
            src_pos_ = offset;
            len_ = 0;
            eof_ = false;
        } else if (offset < buf_off_) {
            return MP3_READER_ERR_NOT_SEEKABLE;
        }
    }
    // Forward-only and ahead of the window: read and drop what lies between.
    while (buf_off_ + static_cast<int64_t>(len_) < offset) {
        buf_off_ += static_cast<int64_t>(len_);
        len_ = 0;
        if (eof_) break;
        const int64_t gap = offset - buf_off_;
        const int64_t got = src_.read(buf_, std::min<int64_t>(gap, capacity));
        if (got < 0) return MP3_READER_ERR_IO;
        if (got == 0) {
            eof_ = true;
            if (size_ < 0 || size_ > src_pos_) size_ = src_pos_;
            break;
        }
        len_ = static_cast<size_t>(got);
        src_pos_ += got;
    }
    if (offset > buf_off_ + static_cast<int64_t>(len_)) {  // past the end
        p = buf_;
        avail = 0;
        return 0;
    }
    size_t rel = static_cast<size_t>(offset - buf_off_);
    // Bytes are moved only when the request would not fit behind them: rel 100000 and n 40000
    // exceed the capacity of 131072. Otherwise the bytes before offset stay, and a small step back
    // needs no seek.
    if (len_ - rel < n && rel + n > capacity) {
        // Keep the bytes from offset on, at the front.
        std::memmove(buf_, buf_ + rel, len_ - rel);
        len_ -= rel;
        buf_off_ = offset;
        rel = 0;
    }
    if (len_ - rel < n) {
        if (int rc = fill(rel + n)) return rc;
    }
    p = buf_ + rel;
    avail = len_ - rel;
    return 0;
}

}  // namespace zeb::reader
