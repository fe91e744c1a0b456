// SPDX-License-Identifier: MIT
#include "cli_input.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>

#if defined(_WIN32)
#include <io.h>
// Feeds an mp3_reader from a file descriptor through callbacks, with these macros hiding the names
// that differ between Windows and POSIX. open must succeed first: it finds out whether the
// descriptor can seek and where it stands, and make_reader, the callbacks and peek all rely on
// that.
#define ZEB_READ _read
#define ZEB_CLOSE _close
#define ZEB_OPEN(p) _open((p), _O_RDONLY | _O_BINARY)
#define ZEB_LSEEK _lseeki64
#define ZEB_FSTAT _fstat64
using zeb_stat = struct _stat64;
#else
#include <unistd.h>
#define ZEB_READ ::read
#define ZEB_CLOSE ::close
#define ZEB_OPEN(p) ::open((p), O_RDONLY | O_CLOEXEC)
#define ZEB_LSEEK ::lseek
#define ZEB_FSTAT ::fstat
using zeb_stat = struct stat;
#endif

namespace zeb::tools {

// Standard input is not owned and stays open.
cli_input::~cli_input() {
    if (owned_ && fd_ >= 0) ZEB_CLOSE(fd_);
}

int cli_input::open(const std::string& path) {
    if (path == "-") {
        fd_ = 0;
        owned_ = false;
    } else {
        fd_ = ZEB_OPEN(path.c_str());
        if (fd_ < 0) {
            err_ = errno;
            return -1;
        }
        owned_ = true;
    }
    zeb_stat st{};
    // If this fails, the input counts as neither folder nor regular file and is read forward, its
    // size staying -1.
    if (ZEB_FSTAT(fd_, &st) == 0) {
        directory_ = (st.st_mode & S_IFMT) == S_IFDIR;
        regular_ = (st.st_mode & S_IFMT) == S_IFREG;
        if (regular_) size_ = static_cast<int64_t>(st.st_size);
    }
    // POSIX opens a folder for reading without complaint, so it is refused here; the destructor
    // closes the descriptor.
    if (directory_) {
        err_ = EISDIR;
        return -1;
    }
    // A regular file on standard input may start anywhere: offsets count from
    // where it stands, as the reader expects of a callback source.
    if (regular_) {
        const int64_t here = static_cast<int64_t>(ZEB_LSEEK(fd_, 0, SEEK_CUR));
        if (here < 0) {
            regular_ = false;
            size_ = -1;
        } else {
            base_ = here;
            // A 1000-byte file standing at 200 gets base 200 and size 800; one standing past its
            // end gets size 0.
            size_ = size_ >= here ? size_ - here : 0;
        }
    }
    return 0;
}

int64_t cli_input::read_cb(void* user, void* buf, int64_t n) {
    auto* self = static_cast<cli_input*>(user);
    // One read of what is there: a pipe gives its bytes as they arrive.
    const unsigned chunk = n > (1 << 30) ? (1u << 30) : static_cast<unsigned>(n);
    for (;;) {
        const auto got = ZEB_READ(self->fd_, buf, chunk);
        if (got >= 0) {
            // A result of 0 is the end of the input and adds nothing.
            if (self->counter_ != nullptr) self->counter_->fetch_add(got, std::memory_order_relaxed);
            return static_cast<int64_t>(got);
        }
        // A signal interrupted the read before any byte came, so it is tried again.
        if (errno == EINTR) continue;
        self->read_err_ = errno;
        return -1;
    }
}

int cli_input::seek_cb(void* user, int64_t offset) {
    auto* self = static_cast<cli_input*>(user);
    // The reader's offset 0 is base_ in the file.
    return ZEB_LSEEK(self->fd_, offset + self->base_, SEEK_SET) < 0 ? -1 : 0;
}

bool cli_input::peek(int64_t offset, void* buf, size_t n) const {
    if (!regular_ || fd_ < 0) return false;
#if defined(_WIN32)
    // Moves the shared position and puts it back, so no read may run meanwhile; pread below leaves
    // it alone.
    const int64_t here = ZEB_LSEEK(fd_, 0, SEEK_CUR);
    if (here < 0 || ZEB_LSEEK(fd_, base_ + offset, SEEK_SET) < 0) return false;
    const bool ok = ZEB_READ(fd_, buf, static_cast<unsigned>(n)) == static_cast<int>(n);
    ZEB_LSEEK(fd_, here, SEEK_SET);
    return ok;
#else
    return ::pread(fd_, buf, n, static_cast<off_t>(base_ + offset)) == static_cast<ssize_t>(n);
#endif
}

int64_t cli_input::size_cb(void* user) { return static_cast<cli_input*>(user)->size_; }

// The reader gets this object's address, so the object must outlive it.
mp3_reader* cli_input::make_reader(const mp3_reader_options& o, int* error) {
    mp3_reader_callbacks cb = MP3_READER_CALLBACKS_INIT;
    cb.read = read_cb;
    if (regular_) {
        cb.seek = seek_cb;
        cb.size = size_cb;
    }
    return mp3_reader_open_callbacks(&cb, this, &o, error);
}

}  // namespace zeb::tools
