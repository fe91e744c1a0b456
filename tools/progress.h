// SPDX-License-Identifier: MIT
// The progress line on standard error: redrawn in place a few times a second
// on a terminal, and cleared at the end; forced (--progress) onto something
// else, a line of its own once a second, for logs.
#pragma once

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <string>

namespace zeb::tools {

class progress_line {
public:
    // Shows nothing unless enabled; `terminal` chooses in-place redraws.
    progress_line(bool enabled, bool terminal, std::FILE* f = stderr);
    ~progress_line() { clear(); }
    progress_line(const progress_line&) = delete;
    progress_line& operator=(const progress_line&) = delete;

    bool enabled() const { return enabled_; }
    // Whether an update now would be drawn (time since start and last draw).
    bool due();
    // Draws text (call after due() said yes).
    void show(const std::string& text);
    // Removes the line from a terminal, so that messages or the shell's prompt
    // start on a clean line.
    void clear();
    double elapsed() const;

private:
    using clock = std::chrono::steady_clock;
    bool enabled_;
    bool terminal_;
    std::FILE* f_;
    bool shown_ = false;
    size_t width_ = 0;
    clock::time_point start_;
    clock::time_point last_{};
};

// "1:02.3 / 4:05.0  217x real time  0:01 left"; total < 0 when unknown.
std::string file_progress_text(int64_t position, int64_t total, int rate, double elapsed, double audio_done);
// "3/10 files  12:30 of audio  0:04 elapsed  0:09 left"; fraction < 0 when unknown.
std::string batch_progress_text(size_t done, size_t total, double audio_seconds, double elapsed, double fraction);

// "m:ss" (or "h:mm:ss") of a number of seconds.
std::string clock_text(double seconds);

}  // namespace zeb::tools
