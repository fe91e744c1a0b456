// SPDX-License-Identifier: MIT
// zebmp3's command line: the table of options (the help text is made from it,
// and the tests hold the manual and the shell completion to it) and the parser.
#pragma once

#include <string>
#include <vector>

#include "decode_job.h"

namespace zeb::tools {

enum command_mask : unsigned { for_decode = 1, for_info = 2, for_all = 3 };

struct cli_option {
    char short_name;         // 0: none
    const char* long_name;   // without the leading "--"
    const char* value;       // the value's placeholder, nullptr for a flag
    unsigned commands;       // command_mask
    const char* help;        // one or more lines, '\n' between them
};
extern const cli_option option_table[];
extern const size_t option_count;

enum class container_choice { by_name, wav, raw };

struct cli_options {
    bool info = false;
    bool json = false;
    bool progress_forced = false;
    std::vector<std::string> inputs;
    std::string out, dir;
    bool out_set = false;
    int jobs = 0;  // 0: the default (one per processor the program may run on)
    container_choice container = container_choice::by_name;
    decode_request base;
};

enum class parse_outcome { run, help, version, error };

// Parses args (args[0] is the command word). On error the message has been
// printed and *code holds the exit code.
parse_outcome parse_command_line(const std::vector<std::string>& args, cli_options& o, int* code);

// The text of --help.
std::string usage_text();

// Prints "zebmp3: error: TEXT" and the hint to --help; returns the usage exit code.
int usage_error(const std::string& text);

}  // namespace zeb::tools
