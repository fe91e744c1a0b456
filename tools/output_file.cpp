// SPDX-License-Identifier: MIT
#include "output_file.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#if defined(_WIN32)
#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>
#include <windows.h>
#else
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>
#endif

#include "block_writer.h"
#include "processors.h"
#include "path_names.h"

namespace zeb::tools {

namespace {

// What a path names, by identity rather than by spelling.
struct file_identity {
    // Stays false when the lookup fails. The other fields mean something only when this is true.
    bool exists = false;
    bool directory = false;
    // Decides how open() writes: an existing target without this flag is written in place.
    bool regular = false;  // a regular file: replaced through a temporary file
    uint64_t volume = 0;
    uint64_t index = 0;
};

bool same_file(const file_identity& a, const file_identity& b) {
    return a.exists && b.exists && a.volume == b.volume && a.index == b.index;
}

// Examples: "out.wav" gives ".", "/out.wav" gives "/" and "a/out.wav" gives "a". The root case
// keeps its slash, since an empty folder name would mean something else.
std::string folder_of(const std::string& path) {
    const size_t slash = path.find_last_of("/\\");
    if (slash == std::string::npos) return ".";
    return slash == 0 ? path.substr(0, 1) : path.substr(0, slash);
}

std::string base_name_of(const std::string& path) { return path.substr(base_name_at(path)); }

// The page cache's page on common systems.
constexpr uint64_t page_bytes = 4096;

#if defined(_WIN32)

// Names differ only in case on the same folder: the same file.
std::string name_key(std::string n) {
    for (char& c : n) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    return n;
}

// Turns an open handle into an identity without closing it. A null or invalid handle gives the
// default value, which reads as not existing.
file_identity identify_handle(HANDLE h) {
    file_identity id;
    if (h == INVALID_HANDLE_VALUE || h == nullptr) return id;
    // Set before the type is known, so that a console or pipe counts as existing and open() writes
    // it in place.
    id.exists = true;
    BY_HANDLE_FILE_INFORMATION info;
    if (GetFileType(h) == FILE_TYPE_DISK && GetFileInformationByHandle(h, &info)) {
        id.directory = (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
        id.regular = !id.directory;
        id.volume = info.dwVolumeSerialNumber;
        // The index arrives as two 32-bit halves. The high one is widened before the shift: high 1
        // and low 2 give 4294967298.
        id.index = (uint64_t{info.nFileIndexHigh} << 32) | info.nFileIndexLow;
    } else {
        // Consoles, NUL and pipes have no file identity: never the same file.
        id.index = reinterpret_cast<uintptr_t>(h);
        // A disk file's serial number has 32 bits, so this 64-bit value cannot match one.
        id.volume = ~uint64_t{0};
    }
    return id;
}

file_identity identify(const std::string& path, DWORD std_handle) {
    if (path == "-") return identify_handle(GetStdHandle(std_handle));
    // Access 0 asks for attributes only, and full sharing avoids conflicts with other openers.
    // Without the backup flag a directory could not be opened, and check() could not recognise it.
    HANDLE h = CreateFileA(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                           OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (h == INVALID_HANDLE_VALUE) return {};
    const file_identity id = identify_handle(h);
    CloseHandle(h);
    return id;
}

file_identity identify_input(const std::string& path) { return identify(path, STD_INPUT_HANDLE); }
file_identity identify_output(const std::string& path) { return identify(path, STD_OUTPUT_HANDLE); }

std::string resolve(const std::string& path) { return path; }

// Tries names next to the target, such as out.wav.zebmp3-1234-0. Exclusive creation fails on a
// name already taken instead of opening that file. Only that failure moves on to the next number;
// other errors return -1 with errno set for open().
int create_temporary(const std::string& target, std::string& temporary) {
    static unsigned counter = 0;
    for (int attempt = 0; attempt < 100; ++attempt) {
        temporary = target + ".zebmp3-" + std::to_string(GetCurrentProcessId()) + "-" + std::to_string(counter++);
        const int fd = _open(temporary.c_str(), _O_CREAT | _O_EXCL | _O_WRONLY | _O_BINARY, _S_IREAD | _S_IWRITE);
        if (fd >= 0 || errno != EEXIST) return fd;
    }
    return -1;
}

// Neither creates nor truncates: the path must already exist.
int open_in_place(const std::string& path) { return _open(path.c_str(), _O_WRONLY | _O_BINARY); }

bool replace(const std::string& temporary, const std::string& target) {
    if (MoveFileExA(temporary.c_str(), target.c_str(), MOVEFILE_REPLACE_EXISTING)) return true;
    // MoveFileExA reports through GetLastError, but commit() reads errno.
    errno = EACCES;
    return false;
}

std::FILE* stream_of(int fd) { return _fdopen(fd, "wb"); }
int seek_file(std::FILE* f, int64_t off, int whence) { return _fseeki64(f, off, whence); }
int64_t tell_file(std::FILE* f) { return _ftelli64(f); }
bool appends(std::FILE*) { return false; }
bool is_device(std::FILE* f) { return GetFileType(reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(f)))) == FILE_TYPE_CHAR; }
int write_fd(int fd, const uint8_t* p, size_t n) {
    const int k = static_cast<int>(n < (1u << 30) ? n : (1u << 30));
    return _write(fd, p, static_cast<unsigned>(k));
}
void close_fd(int fd) { _close(fd); }
int remove_file(const std::string& path) { return _unlink(path.c_str()); }
int remove_path(const char* path) { return _unlink(path); }
bool reserve_blocks(std::FILE*, uint64_t, uint64_t) { return false; }
void release_unused_blocks(std::FILE*, uint64_t) {}
int64_t position_of(int fd) { return _lseeki64(fd, 0, SEEK_CUR); }
// a then b, whole; 0 or the errno.
int write_both(int fd, const uint8_t* a, size_t na, const uint8_t* b, size_t nb) {
    for (int part = 0; part < 2; ++part) {
        const uint8_t* p = part == 0 ? a : b;
        size_t n = part == 0 ? na : nb;
        while (n > 0) {
            const int w = write_fd(fd, p, n);
            if (w <= 0) return w < 0 ? errno : EIO;
            p += w;
            n -= static_cast<size_t>(w);
        }
    }
    return 0;
}

#else

std::string name_key(const std::string& n) { return n; }

file_identity identify_stat(int rc, const struct stat& st) {
    file_identity id;
    if (rc != 0) return id;
    id.exists = true;
    id.directory = S_ISDIR(st.st_mode);
    id.regular = S_ISREG(st.st_mode);
    id.volume = static_cast<uint64_t>(st.st_dev);
    id.index = static_cast<uint64_t>(st.st_ino);
    return id;
}

// Follows symlinks: a link to the input is the input.
file_identity identify(const std::string& path, int std_fd) {
    struct stat st {};
    // Standard output has no path to look up, so its descriptor is examined. A redirected file is
    // then recognised by device and inode like a named one.
    const int rc = path == "-" ? fstat(std_fd, &st) : stat(path.c_str(), &st);
    return identify_stat(rc, st);
}

file_identity identify_input(const std::string& path) { return identify(path, STDIN_FILENO); }
file_identity identify_output(const std::string& path) { return identify(path, STDOUT_FILENO); }

// An existing file is replaced where it really is, so that a symlink to it stays
// a symlink (and /dev/stdout redirected to a file replaces that file).
std::string resolve(const std::string& path) {
    // With a null buffer realpath allocates the result, which must be freed here. When it fails,
    // the path is used as given.
    char* real = realpath(path.c_str(), nullptr);
    if (real == nullptr) return path;
    std::string r(real);
    std::free(real);
    return r;
}

int create_temporary(const std::string& target, std::string& temporary) {
    // The temporary shares the target's folder because rename cannot move a file between file
    // systems.
    temporary = folder_of(target) + "/.zebmp3-XXXXXX";
    // mkstemp replaces the X characters in the string itself, so temporary then holds the name to
    // rename or remove.
    const int fd = mkstemp(temporary.data());
    if (fd < 0) return -1;
    // mkstemp makes the file private; give it the mode the replaced file had, or
    // what a newly created file would get.
    struct stat st {};
    mode_t mode;
    if (stat(target.c_str(), &st) == 0 && S_ISREG(st.st_mode)) {
        // Keeps the permission, setuid, setgid and sticky bits and drops the file type.
        mode = st.st_mode & 07777;
    } else {
        // The mask can be read only by setting it, so it is put back at once. A mask of 022 gives
        // mode 0644.
        const mode_t mask = umask(0);
        umask(mask);
        mode = 0666 & ~mask;
    }
    (void)fchmod(fd, mode);
    return fd;
}

int open_in_place(const std::string& path) { return ::open(path.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC); }

bool replace(const std::string& temporary, const std::string& target) {
    return std::rename(temporary.c_str(), target.c_str()) == 0;
}

std::FILE* stream_of(int fd) { return fdopen(fd, "wb"); }
int seek_file(std::FILE* f, int64_t off, int whence) { return fseeko(f, static_cast<off_t>(off), whence); }
int64_t tell_file(std::FILE* f) { return static_cast<int64_t>(ftello(f)); }
bool appends(std::FILE* f) {
    const int flags = fcntl(fileno(f), F_GETFL);
    return flags < 0 || (flags & O_APPEND) != 0;
}
bool is_device(std::FILE* f) {
    struct stat st {};
    return fstat(fileno(f), &st) == 0 && (S_ISCHR(st.st_mode) || S_ISBLK(st.st_mode));
}
ssize_t write_fd(int fd, const uint8_t* p, size_t n) { return ::write(fd, p, n); }
void close_fd(int fd) { ::close(fd); }
int remove_file(const std::string& path) { return ::unlink(path.c_str()); }
int remove_path(const char* path) { return ::unlink(path); }  // async-signal-safe
#if defined(__linux__)
// The file's blocks [at, at + n) allocated ahead, its size left as it is:
// writes into them skip the file system's reservation of every page as it is
// written (a fifth to a third of a write's cost on ext4).
bool reserve_blocks(std::FILE* f, uint64_t at, uint64_t n) {
    return at + n <= static_cast<uint64_t>(INT64_MAX) &&
           fallocate(fileno(f), FALLOC_FL_KEEP_SIZE, static_cast<off_t>(at), static_cast<off_t>(n)) == 0;
}
// Blocks that may be allocated before `reserved_to` and past the end (a
// shorter output than expected) are freed by cutting the file at its own size.
void release_unused_blocks(std::FILE* f, uint64_t reserved_to) {
    struct stat st {};
    if (fstat(fileno(f), &st) != 0) return;
    const uint64_t end = static_cast<uint64_t>(st.st_size);
    if (reserved_to > (end + page_bytes - 1) / page_bytes * page_bytes) (void)ftruncate(fileno(f), st.st_size);
}
#else
bool reserve_blocks(std::FILE*, uint64_t, uint64_t) { return false; }
void release_unused_blocks(std::FILE*, uint64_t) {}
#endif
int64_t position_of(int fd) { return static_cast<int64_t>(::lseek(fd, 0, SEEK_CUR)); }
// a then b, whole, in one system call where the system takes them; 0 or the errno.
int write_both(int fd, const uint8_t* a, size_t na, const uint8_t* b, size_t nb) {
    iovec v[2] = {{const_cast<uint8_t*>(a), na}, {const_cast<uint8_t*>(b), nb}};
    int k = 0;
    while (k < 2) {
        if (v[k].iov_len == 0) {
            ++k;
            continue;
        }
        const ssize_t w = ::writev(fd, v + k, 2 - k);
        if (w < 0 && errno == EINTR) continue;
        if (w <= 0) return w < 0 ? errno : EIO;
        for (size_t left = static_cast<size_t>(w); left > 0 && k < 2;) {
            const size_t take = std::min(left, v[k].iov_len);
            v[k].iov_base = static_cast<uint8_t*>(v[k].iov_base) + take;
            v[k].iov_len -= take;
            left -= take;
            if (v[k].iov_len == 0) ++k;
        }
    }
    return 0;
}

#endif

// Temporary files in use, for a signal handler to remove: fixed storage, so
// that the handler only reads it (state 2: the path is complete).
constexpr int max_registered = 256;
constexpr size_t max_registered_path = 4096;
struct registered_temporary {
    std::atomic<int> state{0};  // 0 free, 1 being filled, 2 registered
    char path[max_registered_path] = {};
};
// Constant-initialised, so that nothing touches its pages at start (a
// megabyte, 256 page faults).
constinit registered_temporary registry[max_registered];

// Returns the slot to pass to unregister_temporary(), or -1 when the path is too long or the table
// is full. The exchange from 0 to 1 claims a slot, so two callers cannot get the same one.
int register_temporary(const std::string& path) {
    if (path.size() >= max_registered_path) return -1;
    for (int i = 0; i < max_registered; ++i) {
        int expected = 0;
        if (registry[i].state.compare_exchange_strong(expected, 1)) {
            std::memcpy(registry[i].path, path.c_str(), path.size() + 1);
            // Stored only after the copy: the handler skips state 1 and so does not read a
            // half-written path.
            registry[i].state.store(2);
            return i;
        }
    }
    return -1;  // not removed on a signal, still on every other way out
}

// Accepts -1, so discard() can call it without checking.
void unregister_temporary(int slot) {
    if (slot >= 0) registry[slot].state.store(0);
}

extern "C" void remove_temporaries_and_end(int sig) {
    for (registered_temporary& r : registry) {
        if (r.state.load() == 2) remove_path(r.path);
    }
    // With the default action restored, raising the signal again ends the process as that signal
    // normally would.
    std::signal(sig, SIG_DFL);
    std::raise(sig);
}

// Blocks a file gets in one write where they are written on the caller's thread.
constexpr size_t gather_bytes = size_t{256} << 10;

// A block straight to the descriptor, behind whatever the stream holds: a
// block is never split to top up the stream's buffer (a copy and a system
// call more each time). 0 or the errno.
int write_blocks(std::FILE* f, const uint8_t* p, size_t n) {
    if (std::fflush(f) != 0) return errno != 0 ? errno : EIO;
    const int fd = fileno(f);
    while (n > 0) {
        const auto w = write_fd(fd, p, n);
        if (w < 0 && errno == EINTR) continue;
        if (w <= 0) return w < 0 ? errno : EIO;
        p += w;
        n -= static_cast<size_t>(w);
    }
    return 0;
}

}  // namespace

void output_file::remove_temporaries_on_signals() {
    for (int sig : {SIGINT, SIGTERM}) std::signal(sig, remove_temporaries_and_end);
#if defined(SIGHUP)
    std::signal(SIGHUP, remove_temporaries_and_end);
#endif
}

output_file::output_file() = default;
output_file::~output_file() { discard(); }

output_file::status output_file::check(const std::string& path, const std::string& input) {
    const file_identity out = identify_output(path);
    // An output that does not exist yet cannot be the input, so the input is not looked up.
    if (!out.exists) return status::ok;
    if (out.directory) return status::directory;
    const file_identity in = identify_input(input);
    // Only a regular file can be destroyed by writing it as output; a terminal
    // or /dev/null as both input and output is harmless.
    if (in.regular && same_file(in, out)) return status::same_as_input;
    return status::ok;
}

output_file::status output_file::open(const std::string& path, const std::string& input) {
    // Must come before err_ is cleared, because abandoning an earlier output sets err_ to
    // ECANCELED.
    discard();
    err_ = 0;
    const status st = check(path, input);
    if (st != status::ok) return st;
    input_ = input;
    seekable_ = false;
    base_ = 0;
    if (path == "-") {
        file_ = stdout;
        // Sizes can be patched only in a regular file that writes land where asked.
        if (identify_output(path).regular && !appends(stdout)) {
            // Redirected output may start partway into a file. With base_ 100, rewrite() at offset
            // 4 seeks to 104.
            base_ = tell_file(stdout);
            seekable_ = base_ >= 0;
        }
        return status::ok;
    }
    const file_identity out = identify_output(path);
    if (out.exists && !out.regular) {
        // Devices, FIFOs and sockets are written where they are and never removed.
        const int fd = open_in_place(path);
        if (fd < 0) {
            fail(errno);
            return status::failed;
        }
        file_ = stream_of(fd);
        if (file_ == nullptr) {
            // Saved first, since closing the descriptor may change errno.
            const int e = errno;
            close_fd(fd);
            fail(e);
            return status::failed;
        }
        return status::ok;
    }
    target_ = out.exists ? resolve(path) : path;
    const int fd = create_temporary(target_, temporary_);
    if (fd < 0) {
        const int e = errno;
        // No temporary was created, but the name may be filled in. Left there, discard() would try
        // to remove a file that is not ours.
        temporary_.clear();
        target_.clear();
        fail(e);
        return status::failed;
    }
    slot_ = register_temporary(temporary_);
    file_ = stream_of(fd);
    if (file_ == nullptr) {
        const int e = errno;
        close_fd(fd);
        // Recorded before discard(), which would otherwise store ECANCELED as the cause.
        fail(e);
        discard();
        return status::failed;
    }
    seekable_ = true;
    return status::ok;
}

bool output_file::replaces_file(const std::string& path) {
    return path != "-" && identify_output(path).regular;
}

output_file::key output_file::key_of(const std::string& path, bool as_output) {
    key k;
    const file_identity id = as_output ? identify_output(path) : identify_input(path);
    if (id.exists) {
        k.known = true;
        k.volume = id.volume;
        k.index = id.index;
        return k;
    }
    if (path == "-") return k;
    const file_identity folder = identify_output(folder_of(path));
    if (!folder.exists) return k;
    k.known = true;
    k.volume = folder.volume;
    k.index = folder.index;
    k.name = name_key(base_name_of(path));
    return k;
}

// Predicts what open() will decide. Append mode matters only for standard output, as named regular
// files go through a fresh temporary.
bool output_file::patchable(const std::string& path) {
    const file_identity id = identify_output(path);
    if (path == "-") return id.regular && !appends(stdout);
    return !id.exists || id.regular;
}

bool output_file::rewrite(uint64_t offset, const void* p, size_t n) {
    if (err_ != 0 || file_ == nullptr || !seekable_) return false;
    if (!flush()) return false;
    if (seek_file(file_, base_ + static_cast<int64_t>(offset), SEEK_SET) != 0) return fail(errno);
    if (std::fwrite(p, 1, n, file_) != n) return fail(errno);
    if (std::fflush(file_) != 0 || seek_file(file_, 0, SEEK_END) != 0) return fail(errno);
    return true;
}

// Keeps the first error, as later ones are often consequences. A zero errno becomes EIO, because
// err_ == 0 means no failure. Returns false so that callers can return it directly.
bool output_file::fail(int err) {
    if (err_ == 0) err_ = err != 0 ? err : EIO;
    return false;
}

bool output_file::write_now(const void* p, size_t n) {
    if (std::fwrite(p, 1, n, file_) != n) return fail(errno);
    return true;
}

bool output_file::write(const void* p, size_t n) {
    if (err_ != 0 || file_ == nullptr) return false;
    if (!blocks_) return write_now(p, n);
    if (!blocks_->background()) {
        // Behind the blocks gathered so far.
        if (const int e = drain_blocks()) return fail(e);
        return write_now(p, n);
    }
    // Behind the blocks in flight, in order.
    const auto* b = static_cast<const uint8_t*>(p);
    while (n > 0) {
        const size_t k = std::min<size_t>(n, size_t{1} << 16);
        uint8_t* to = block(k);
        if (to == nullptr) return false;
        std::memcpy(to, b, k);
        if (!put_block(k)) return false;
        b += k, n -= k;
    }
    return true;
}

uint8_t* output_file::block(size_t n) {
    if (err_ != 0 || file_ == nullptr) return nullptr;
    if (!blocks_) {
        // A file's blocks are written on this thread, gathered: with the
        // writes page-aligned and the blocks allocated ahead, the system's
        // copy costs less than handing the blocks to a thread on another
        // processor (its wake-ups, the ring's fresh pages, the bytes moving
        // between caches). A pipe's reader runs alongside: there a thread
        // keeps the decoding from waiting for it, where there is another
        // processor. Writing to a device (/dev/null, /dev/full) costs nothing
        // worth a thread, or fails at once.
        // A new file's blocks are allocated ahead of the writes.
        reserving_ = !temporary_.empty();
        aligning_ = seekable_;
        blocks_ = std::make_unique<block_writer>(
            [this](const uint8_t* p, size_t k) {
                reserve_ahead(k);
                return write_aligned(p, k);
            },
                                                 !seekable_ && !is_device(file_) && available_processors() > 1,
                                                 seekable_ ? gather_bytes : 0);
    }
    uint8_t* b = blocks_->block(n);
    if (b == nullptr) fail(blocks_->error());
    return b;
}

bool output_file::put_block(size_t k) {
    if (err_ != 0 || !blocks_) return false;
    return blocks_->put(k) || fail(blocks_->error());
}

bool output_file::flush() {
    if (err_ != 0 || file_ == nullptr) return err_ == 0;
    if (blocks_) {
        if (const int e = drain_blocks()) return fail(e);
    }
    if (std::fflush(file_) != 0) return fail(errno);
    return true;
}

void output_file::end_blocks(bool write_pending) {
    if (!blocks_) return;
    if (!write_pending) {
        blocks_->drop();
        carry_len_ = 0;
    }
    if (const int e = drain_blocks()) fail(e);
    blocks_.reset();  // the thread ends before the stream closes
}

void output_file::reserve(uint64_t n) { expected_ = n; }

int output_file::write_aligned(const uint8_t* p, size_t n) {
    if (!aligning_) return write_blocks(file_, p, n);
    // Whatever the stream holds goes first (it is empty but for a header).
    if (std::fflush(file_) != 0) return errno != 0 ? errno : EIO;
    const int fd = fileno(file_);
    if (carry_at_ < 0) {
        carry_at_ = position_of(fd);
        if (carry_at_ < 0) {
            aligning_ = false;
            return write_blocks(file_, p, n);
        }
    }
    // Up to the last page boundary now, the rest with the next write: a write
    // that starts inside a page costs the file system half as much again
    // (the WAV header's 44 bytes would put every one there).
    const uint64_t at = static_cast<uint64_t>(carry_at_);
    const uint64_t cut = (at + carry_len_ + n) & ~uint64_t{page_bytes - 1};
    if (cut <= at) {
        std::memcpy(carry_.data() + carry_len_, p, n);
        carry_len_ += n;
        return 0;
    }
    const size_t head = static_cast<size_t>(cut - at) - carry_len_;
    if (const int e = write_both(fd, carry_.data(), carry_len_, p, head)) return e;
    carry_len_ = n - head;
    std::memcpy(carry_.data(), p + head, carry_len_);
    carry_at_ = static_cast<int64_t>(cut);
    return 0;
}

int output_file::drain_blocks() {
    int e = blocks_ ? blocks_->drain() : 0;
    if (e == 0 && carry_len_ > 0) e = write_both(fileno(file_), carry_.data(), carry_len_, nullptr, 0);
    carry_len_ = 0;
    carry_at_ = -1;  // plain writes may follow
    return e;
}

void output_file::reserve_ahead(size_t n) {
    // Freeing blocks allocated past the end costs the final cut ten times
    // what the cut costs otherwise (55 against 5 us): the expected length is
    // allocated up to a little before its end, what follows is written as
    // without. Past it (the length was a guess, or unknown) a step at a time,
    // never far past what is written (a stream's claim may be false), growing
    // with what was written.
    constexpr uint64_t min_step = uint64_t{1} << 20, max_step = uint64_t{16} << 20;
    sunk_ += n;
    if (!reserving_ || sunk_ + page_bytes <= reserved_to_) return;
    if (reserved_to_ == 0 && expected_ > 0) {
        const uint64_t first = std::min(expected_ - expected_ / 64, max_step) & ~(page_bytes - 1);
        if (sunk_ + page_bytes <= first) {
            tried_to_ = std::max(tried_to_, first);  // a failed allocation may have allocated some
            reserving_ = reserve_blocks(file_, 0, first);
            if (reserving_) reserved_to_ = first;
            return;
        }
    }
    if (reserved_to_ < expected_ && sunk_ <= expected_) return;  // the expected end, written as without
    while (reserving_ && sunk_ + page_bytes > reserved_to_) {
        const uint64_t step = std::clamp(reserved_to_ / 2, min_step, max_step);
        tried_to_ = std::max(tried_to_, reserved_to_ + step);
        reserving_ = reserve_blocks(file_, reserved_to_, step);
        if (reserving_) reserved_to_ += step;
    }
}


bool output_file::commit() {
    if (file_ == nullptr) return err_ == 0 && temporary_.empty();
    end_blocks(true);
    if (std::fflush(file_) != 0) fail(errno);
    if (tried_to_ > 0 && err_ == 0) release_unused_blocks(file_, tried_to_);
    if (file_ != stdout && std::fclose(file_) != 0) fail(errno);
    file_ = nullptr;
    if (err_ == 0 && !temporary_.empty()) {
        // The input may have been moved onto the target meanwhile.
        if (check(target_, input_) == status::same_as_input) {
            fail(EEXIST);
        } else if (!replace(temporary_, target_)) {
            fail(errno);
        } else {
            temporary_.clear();
            unregister_temporary(slot_);
            slot_ = -1;
        }
    }
    if (err_ != 0) {
        discard();
        return false;
    }
    return true;
}

void output_file::discard() {
    // A later commit() must not report success for an abandoned output.
    if ((file_ != nullptr || !temporary_.empty()) && err_ == 0) err_ = ECANCELED;
    // What an output written in place was handed stays in it, as a stream's
    // buffer is flushed when it closes; a temporary file's is of no use.
    end_blocks(temporary_.empty());
    if (file_ != nullptr) {
        if (file_ == stdout) {
            std::fflush(file_);
        } else {
            std::fclose(file_);
        }
        file_ = nullptr;
    }
    if (!temporary_.empty()) {
        remove_file(temporary_);
        temporary_.clear();
    }
    unregister_temporary(slot_);
    slot_ = -1;
    target_.clear();
    reserving_ = aligning_ = false;
    expected_ = sunk_ = reserved_to_ = tried_to_ = 0;
    carry_len_ = 0;
    carry_at_ = -1;
}

}  // namespace zeb::tools
