// SPDX-License-Identifier: MIT
// zebmp3: decodes MPEG audio files to WAV, and describes them (see cli.h).
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#if defined(_WIN32)
#include <fcntl.h>
#include <io.h>
#endif

#include "cli.h"
#include "output_file.h"

int main(int argc, char** argv) {
#if defined(SIGPIPE)
    // A closed pipe on the output is a write error to report, not a signal.
    std::signal(SIGPIPE, SIG_IGN);
#endif
#if defined(_WIN32)
    // Audio is binary: no newline translation on the standard streams.
    _setmode(_fileno(stdin), _O_BINARY);
    _setmode(_fileno(stdout), _O_BINARY);
#endif
    zeb::tools::output_file::remove_temporaries_on_signals();
    // With memory this short even an exception could not be thrown (the runtime
    // aborts): say so instead. Decoding needs more than this probe anyway.
    void* probe = std::malloc(size_t{1} << 20);
    if (probe == nullptr) {
        std::fputs("zebmp3: error: out of memory\n", stderr);
        return 1;
    }
    std::free(probe);
    try {
        return zeb::tools::run_cli(std::vector<std::string>(argv + 1, argv + argc));
    } catch (...) {
        std::fputs("zebmp3: error: out of memory\n", stderr);
        return 1;
    }
}
