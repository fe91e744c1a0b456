// SPDX-License-Identifier: MIT
// Opens the program's input as a reader over a file descriptor: regular files
// can seek, pipes, FIFOs and standard input are read forward as the bytes
// arrive, so that output starts before the input ends.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>

#include "zeb_mp3/mp3_reader.h"

namespace zeb::tools {

class cli_input {
public:
    cli_input() = default;
    ~cli_input();
    cli_input(const cli_input&) = delete;
    cli_input& operator=(const cli_input&) = delete;

    // Opens path ("-": standard input). Returns 0, or -1 when the file cannot
    // be opened (sys_error() has the errno; directory() tells a folder).
    int open(const std::string& path);
    // Makes the reader over the opened input; NULL with *error set on failure.
    mp3_reader* make_reader(const mp3_reader_options& o, int* error);

    // Reads n bytes at offset of a regular file without moving the reader's
    // position; false on a pipe or when they are not all there.
    bool peek(int64_t offset, void* buf, size_t n) const;

    // Adds the bytes read from now on to *counter (for a progress line).
    void count_into(std::atomic<int64_t>* counter) { counter_ = counter; }

    int sys_error() const { return err_; }
    bool directory() const { return directory_; }
    int read_error() const { return read_err_; }  // errno of the last failed read

private:
    static int64_t read_cb(void* user, void* buf, int64_t n);
    static int seek_cb(void* user, int64_t offset);
    static int64_t size_cb(void* user);

    int fd_ = -1;
    bool owned_ = false;
    bool regular_ = false;
    bool directory_ = false;
    int64_t size_ = -1;
    int64_t base_ = 0;  // where a regular file stood when opened
    int err_ = 0;
    int read_err_ = 0;
    std::atomic<int64_t>* counter_ = nullptr;
};

}  // namespace zeb::tools
