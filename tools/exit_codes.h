// SPDX-License-Identifier: MIT
// zebmp3's exit codes, in one place: the program, its help text and its tests
// take them from here. A batch exits with the highest code of its files.
#pragma once

namespace zeb::tools {

enum exit_code : int {
    exit_ok = 0,
    exit_internal = 1,     // out of memory, decoder could not be created
    exit_usage = 2,        // bad command line, or batch outputs that would collide
    exit_input = 3,        // input missing or unreadable
    exit_no_audio = 4,     // no MPEG audio found
    exit_damaged = 6,      // --strict: a truncated last frame or damaged frames (everything was written)
    exit_output = 7,       // output cannot be written, or exists (without -y)
    exit_rate_change = 8,  // sampling rate changed: output stops at the change
    exit_undecodable = 9,  // frames found but none could be decoded; --strict: a start past the end
};

struct exit_code_entry {
    exit_code code;
    const char* meaning;
};

inline constexpr exit_code_entry exit_codes[] = {
    {exit_ok, "success (damage is a warning unless --strict)"},
    {exit_internal, "internal error (out of memory)"},
    {exit_usage, "bad command line (also: batch outputs that are one file)"},
    {exit_input, "input missing or unreadable"},
    {exit_no_audio, "no MPEG audio"},
    {exit_damaged, "with --strict: truncated last frame or damaged frames"},
    {exit_output, "output not writable (the system's reason is given), or exists (give -y)"},
    {exit_rate_change, "sampling rate changed (output stopped there)"},
    {exit_undecodable, "nothing decodable (with --strict: also a start past the end)"},
};

}  // namespace zeb::tools
