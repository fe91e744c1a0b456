// SPDX-License-Identifier: MIT
// The program's output file, handled so that a failed run destroys nothing:
//   - a regular file (or a new one) is written to a temporary file in the target
//     folder and renamed into place only by commit(); a failure or discard()
//     removes the temporary file and leaves the target as it was;
//   - standard output, devices, FIFOs, sockets and pipes are written in place
//     and never removed;
//   - an output that is the input file (the same device and inode, whatever the
//     path says: "./a.mp3", a hard link, a symlink) is refused before anything
//     is opened for writing.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>

namespace zeb::tools {

class block_writer;

class output_file {
public:
    enum class status {
        ok,
        same_as_input,  // the output would overwrite the input
        directory,      // the output path is a directory
        failed,         // cannot be opened or created: error() has the errno
    };

    output_file();
    ~output_file();  // discard() unless commit() succeeded
    output_file(const output_file&) = delete;
    output_file& operator=(const output_file&) = delete;

    // Whether `path` ("-": standard output) may receive the output decoded from
    // `input` ("-": standard input). Opens nothing.
    static status check(const std::string& path, const std::string& input);

    // Checks again, then opens the output for writing.
    status open(const std::string& path, const std::string& input);

    // Whether `path` names an existing regular file (through symlinks), which
    // writing the output would replace.
    static bool replaces_file(const std::string& path);

    // What a path names, by identity rather than by spelling: an existing file
    // (through symlinks) by its volume and index; a file yet to be created by
    // the folder it would be created in (also by identity) and its name. Two
    // paths with equal keys write the same file. `known` is false when neither
    // the file nor its folder exists.
    struct key {
        bool known = false;
        uint64_t volume = 0, index = 0;
        std::string name;  // empty for an existing file
        bool operator==(const key& o) const {
            return known && o.known && volume == o.volume && index == o.index && name == o.name;
        }
    };
    // "-" is standard output (as_output) or standard input.
    static key key_of(const std::string& path, bool as_output);

    // Whether an output opened on `path` will be seekable() (a regular file,
    // new or existing, or standard output redirected to one).
    static bool patchable(const std::string& path);

    // Writes n bytes; false once any write has failed (error() tells why).
    bool write(const void* p, size_t n);

    // The bulk of an output in blocks: block(n) gives a buffer of at least n
    // bytes to fill in place, put_block(k) writes its first k bytes. Past the
    // first few hundred KiB a thread of the output's own writes the blocks
    // while the caller fills the next ones (see block_writer.h). A failed
    // write, wherever it happens, makes block() return nullptr and put_block()
    // false from then on (error() tells why), so the caller stops promptly.
    uint8_t* block(size_t n);
    bool put_block(size_t k);

    // The output is expected to take about n bytes in all (a hint). A new
    // file has its disk space allocated ahead of the blocks' writes where the
    // system allows, a step at a time (the first of n bytes when told);
    // commit() gives back what was not written.
    void reserve(uint64_t n);

    // Hands the buffered bytes to the system and waits until it has them all;
    // false once any write has failed.
    bool flush();

    // Whether bytes already written can be written again (a temporary file, or
    // standard output on a regular file not opened for appending).
    bool seekable() const { return seekable_; }
    // Writes n bytes again at `offset` from the output's start, then goes on at
    // the end. False when not seekable or on failure (then as write()).
    bool rewrite(uint64_t offset, const void* p, size_t n);

    // Finishes the output: flushes and closes it and renames a temporary file
    // into place. False on any failure, after which nothing has been replaced.
    bool commit();

    // Abandons the output: removes the temporary file, if any; in-place outputs
    // stay (with whatever was written to them). Safe to call more than once.
    void discard();

    // Makes SIGINT, SIGTERM and SIGHUP remove the temporary files in use before
    // the program ends (where the platform has them): an interrupted run
    // leaves neither a truncated output nor a stray temporary file.
    static void remove_temporaries_on_signals();

    int error() const { return err_; }
    bool is_stdout() const { return file_ == stdout; }

private:
    bool fail(int err);
    bool write_now(const void* p, size_t n);
    void end_blocks(bool write_pending);

    std::FILE* file_ = nullptr;
    std::unique_ptr<block_writer> blocks_;  // made by the first block()
    std::string target_;     // final path of a regular file; empty when written in place
    std::string temporary_;  // temporary file to rename onto target_
    std::string input_;      // checked again just before the rename
    int err_ = 0;
    int slot_ = -1;  // in the table of temporaries a signal removes
    bool seekable_ = false;
    void reserve_ahead(size_t n);  // before n more bytes of blocks are written
    // The blocks' writes, ending at page boundaries in a file (what lies past
    // the last one waits in carry_); 0 or the errno.
    int write_aligned(const uint8_t* p, size_t n);
    // Writes every block handed over and the carry; 0 or the errno.
    int drain_blocks();
    bool aligning_ = false;
    std::array<uint8_t, 4096> carry_;
    size_t carry_len_ = 0;
    int64_t carry_at_ = -1;  // the file offset of carry_'s first byte (-1: to be asked)
    bool reserving_ = false;       // blocks are allocated ahead (a new file, while the system allows)
    uint64_t expected_ = 0;        // reserve()'s hint (0: none)
    uint64_t sunk_ = 0;            // bytes of blocks written (or being written)
    uint64_t reserved_to_ = 0;     // the blocks before this offset are allocated
    // The end of the furthest allocation tried: one that failed (a nearly full
    // disk) may have allocated some of its blocks, which the end gives back too.
    uint64_t tried_to_ = 0;
    int64_t base_ = 0;  // offset of the output's first byte in the file
};

}  // namespace zeb::tools
