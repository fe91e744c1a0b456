// SPDX-License-Identifier: MIT
#include "progress.h"

#include <algorithm>
#include <cmath>

#if !defined(_WIN32)
#include <sys/ioctl.h>
#include <unistd.h>
#endif

namespace zeb::tools {

namespace {

// Paces and draws a one-line status and builds the texts for it. A caller asks due(), which notes
// the time of each yes, then hands a text to show(), which does no pacing of its own. On a
// terminal show() leaves behind the drawn width and a mark, which clear() needs to wipe the line
// and then resets. The text builders keep no state and format their times through clock_text().
size_t terminal_columns(std::FILE* f) {
#if !defined(_WIN32) && defined(TIOCGWINSZ)
    struct winsize ws {};
    if (ioctl(fileno(f), TIOCGWINSZ, &ws) == 0 && ws.ws_col > 0) return ws.ws_col;
#else
    (void)f;
#endif
    return 80;
}

}  // namespace

progress_line::progress_line(bool enabled, bool terminal, std::FILE* f)
    : enabled_(enabled), terminal_(terminal), f_(f), start_(clock::now()) {}

double progress_line::elapsed() const { return std::chrono::duration<double>(clock::now() - start_).count(); }

bool progress_line::due() {
    if (!enabled_) return false;
    const auto now = clock::now();
    // Short runs finish before a line would help; after that a few updates a
    // second on a terminal, one a second in a log.
    if (now - start_ < std::chrono::milliseconds(terminal_ ? 300 : 1000)) return false;
    if (now - last_ < std::chrono::milliseconds(terminal_ ? 200 : 1000)) return false;
    // Noted here, not in show(), so a yes uses up the interval even if nothing is then drawn.
    last_ = now;
    return true;
}

void progress_line::show(const std::string& text) {
    if (!enabled_) return;
    // This path leaves shown_ false, so clear() writes nothing into a log.
    if (!terminal_) {
        std::fprintf(f_, "zebmp3: %s\n", text.c_str());
        std::fflush(f_);
        return;
    }
    // One line short of the terminal's width: a wrapped line could not be
    // redrawn in place.
    const size_t cols = terminal_columns(f_);
    std::string line = text.substr(0, cols > 1 ? cols - 1 : 0);
    const size_t shown = line.size();
    // Spaces cover the tail of a longer previous line: 30 characters after 40 get 10 spaces.
    // width_ then takes the unpadded 30, as the tail is already blank.
    if (shown < width_) line.append(width_ - shown, ' ');
    width_ = shown;
    std::fprintf(f_, "\r%s", line.c_str());
    std::fflush(f_);
    shown_ = true;
}

void progress_line::clear() {
    if (!shown_) return;
#if defined(_WIN32)
    // A console may not take escape sequences: spaces over the line.
    std::fprintf(f_, "\r%*s\r", static_cast<int>(width_), "");
#else
    // Carriage return, then erase to the end of the line.
    std::fputs("\r\x1b[K", f_);
#endif
    std::fflush(f_);
    shown_ = false;
    width_ = 0;
}

std::string clock_text(double seconds) {
    // Rounding comes before the split into fields, so 59.6 gives 1:00 and not 0:60; negative times
    // become 0.
    const auto s = static_cast<int64_t>(std::max(0.0, std::floor(seconds + 0.5)));
    char b[48];
    if (s >= 3600) {
        std::snprintf(b, sizeof b, "%lld:%02lld:%02lld", static_cast<long long>(s / 3600),
                      static_cast<long long>(s / 60 % 60), static_cast<long long>(s % 60));
    } else {
        std::snprintf(b, sizeof b, "%lld:%02lld", static_cast<long long>(s / 60), static_cast<long long>(s % 60));
    }
    return b;
}

std::string file_progress_text(int64_t position, int64_t total, int rate, double elapsed, double audio_done) {
    if (rate <= 0) return {};
    const double pos = static_cast<double>(position) / rate;
    std::string t = clock_text(pos);
    if (total >= 0) t += " / " + clock_text(static_cast<double>(total) / rate);
    const double speed = elapsed > 0 ? audio_done / elapsed : 0.0;
    char b[64];
    std::snprintf(b, sizeof b, "  %.0fx real time", speed);
    t += b;
    if (total >= 0) {
        if (total > 0) {
            std::snprintf(b, sizeof b, "  %3.0f%%", std::min(100.0, 100.0 * static_cast<double>(position) / static_cast<double>(total)));
            t += b;
        }
        // Remaining samples become audio seconds, then running time: 441000 left at 44100 Hz is 10
        // s, or 2 s at 5x. A position past total gives 0:00.
        if (speed > 0) t += "  " + clock_text(std::max(0.0, static_cast<double>(total - position) / rate / speed)) + " left";
    }
    return t;
}

std::string batch_progress_text(size_t done, size_t total, double audio_seconds, double elapsed, double fraction) {
    std::string t = std::to_string(done) + "/" + std::to_string(total) + " files  " + clock_text(audio_seconds) +
                    " of audio  " + clock_text(elapsed) + " elapsed";
    // Assumes a steady pace: a quarter done in 10 s leaves 10 * 0.75 / 0.25 = 30 s. Zero must stay
    // out, being the divisor.
    if (fraction > 0 && fraction <= 1) t += "  " + clock_text(elapsed * (1 - fraction) / fraction) + " left";
    return t;
}

}  // namespace zeb::tools
