// SPDX-License-Identifier: MIT
#include "cli_options.h"

#include <algorithm>
#include <cstdio>
#include <string_view>

#include "exit_codes.h"
#include "host_wav.h"
#include "path_names.h"
#include "zeb_mp3/mp3_reader.h"

namespace zeb::tools {

// Turns the command line into a cli_options, with this table as the one list of options for both
// the parser and the help text. parse_command_line splits each argument into options and values,
// looks them up here, checks that they suit the command and has apply store them. Checks that
// involve several options wait until all arguments are read, so the order of options does not
// matter to them. Errors are printed through usage_error, and the exit code goes back through a
// pointer.
const cli_option option_table[] = {
    {'o', "output", "OUT", for_decode, "output file (one input only), - for standard output"},
    {'d', "dir", "DIR", for_decode, "outputs into folder DIR"},
    {'y', "overwrite", nullptr, for_decode, "replace existing output files (default: refuse)"},
    {'f', "format", "FMT", for_decode, "s16 (default), s24, s32, f32 or f64"},
    {'F', "container", "TYPE", for_decode, "wav or raw, whatever the output's name says"},
    {0, "raw", nullptr, for_decode, "headerless little-endian PCM (-F raw)"},
    {0, "start", "T", for_decode, "begin at T: seconds (1.5) or samples (66150s)"},
    {0, "end", "T", for_decode, "stop before T"},
    {0, "length", "T", for_decode, "stop after T (instead of --end)"},
    {0, "channels", "N", for_decode, "1 (mix down) or 2 (copy mono); default: the stream's"},
    {0, "mono", nullptr, for_decode, "the same as --channels 1"},
    {0, "no-gapless", nullptr, for_decode,
     "keep encoder delay and padding (default: trim them\nas the LAME tag says)"},
    {0, "mode", "MODE", for_decode, "stream (default) or frame: single-frame decoding"},
    {0, "rate-change", "ACT", for_decode,
     "stop (default): end the output where the sampling\nrate changes; skip: leave out frames at other rates"},
    {0, "strict", nullptr, for_decode, "damaged or truncated frames fail the file (exit 6)"},
    {0, "crc", "MODE", for_all,
     "ignore (default), report or reject: check the CRC\nwords of frames that carry them; reject makes a\nmismatching frame a damaged one (info: count them)"},
    {'j', "jobs", "N", for_decode,
     "decode N files at once (default: one per processor\nthe program may run on); one long file: decode it\non N threads"},
    {0, "progress", nullptr, for_decode, "show progress even when standard error is no terminal"},
    {'v', "verbose", nullptr, for_decode, "the stream information first, and each damaged frame"},
    {'q', "quiet", nullptr, for_all, "no progress, summary or warnings"},
    {0, "json", nullptr, for_info, "a JSON object per file (an array for several)"},
    {'h', "help", nullptr, for_all, "this text"},
    {'V', "version", nullptr, for_all, "the program's version"},
};
// Follows the table by itself, but a new row also needs a branch in apply, which accepts a name it
// does not know without doing anything.
const size_t option_count = sizeof option_table / sizeof option_table[0];

namespace {

const char usage_head[] =
    "Usage: zebmp3 decode [options] IN... [-o OUT | -d DIR]   decode to WAV (or raw PCM)\n"
    "       zebmp3 info [--json] IN...                        describe\n"
    "       zebmp3 --help | --version\n"
    "\n"
    "IN is a .mp3, .mp2 or .mp1 file, or - for standard input; after -- every\n"
    "argument is an input. OUT defaults to IN with the extension .wav (.raw with\n"
    "--raw), in DIR with -d; - (standard output) when IN is -. OUT ending in .wav\n"
    "gives WAV, in .raw or .pcm raw PCM; other extensions are refused unless -F\n"
    "(or --raw) says which to write.\n";

void add_options(std::string& t, const char* title, unsigned mask) {
    t += "\n";
    t += title;
    t += "\n";
    for (size_t i = 0; i < option_count; ++i) {
        const cli_option& s = option_table[i];
        // Compares the whole mask rather than one bit, so an option of both commands is listed
        // once, in its own section, and not under each command.
        if (s.commands != mask) continue;
        std::string left = "  ";
        // Both forms are four characters wide, which keeps the long names in one column.
        left += s.short_name ? std::string{'-', s.short_name, ','} + " " : std::string("    ");
        left += "--";
        left += s.long_name;
        if (s.value) {
            left += ' ';
            left += s.value;
        }
        // Pads to column 24 and keeps at least one space before the help. "  -o, --output OUT" has
        // 18 characters and gets 6 spaces; the --rate-change row has 23 and gets one. A longer row
        // would push its first help line out of the column.
        left.resize(std::max<size_t>(left.size() + 1, 24), ' ');
        std::string_view h = s.help;
        // A line break in the help text starts a new row, indented by 24 spaces so that it stands
        // under the first.
        for (bool first = true; !h.empty(); first = false) {
            const size_t nl = h.find('\n');
            t += first ? left : std::string(24, ' ');
            t += h.substr(0, nl);
            t += '\n';
            h = nl == std::string_view::npos ? std::string_view() : h.substr(nl + 1);
        }
    }
}

// Names must match in full: --out is not taken for --output.
const cli_option* find_long(std::string_view name) {
    for (size_t i = 0; i < option_count; ++i) {
        if (name == option_table[i].long_name) return &option_table[i];
    }
    return nullptr;
}

const cli_option* find_short(char c) {
    for (size_t i = 0; i < option_count; ++i) {
        if (option_table[i].short_name == c) return &option_table[i];
    }
    return nullptr;
}

// Gives "-o (--output)", or "--start" where there is no short form.
std::string spelled(const cli_option& s) {
    return s.short_name ? std::string{'-', s.short_name} + " (--" + s.long_name + ")" : std::string("--") + s.long_name;
}

// Applies one option; returns an error text, empty when it was taken.
std::string apply(const cli_option& s, const std::string& v, cli_options& o, parse_outcome& outcome) {
    const std::string_view n = s.long_name;
    decode_request& d = o.base;
    if (n == "output") {
        o.out = v;
        // Kept apart from the name, so that an empty name given with -o can be told from no -o at
        // all and refused later.
        o.out_set = true;
    } else if (n == "dir") {
        // An empty o.dir means that -d was not given, so an empty value cannot be stored.
        if (v.empty()) return "-d needs a folder";
        o.dir = v;
    } else if (n == "overwrite") {
        d.overwrite = true;
    } else if (n == "format") {
        if (!host::parse_sample_format(v, d.format)) return "--format takes s16, s24, s32, f32 or f64";
    } else if (n == "container") {
        if (v != "wav" && v != "raw") return "-F takes wav or raw";
        o.container = v == "raw" ? container_choice::raw : container_choice::wav;
    } else if (n == "raw") {
        // Shares its field with -F, so the later of the two wins: "-F wav --raw" writes raw PCM.
        o.container = container_choice::raw;
    } else if (n == "start" || n == "end" || n == "length") {
        // The three options differ only in where the time goes, so the reference picks the field
        // and one parse serves all.
        time_point_arg& t = n == "start" ? d.start : n == "end" ? d.end : d.length;
        if (!parse_time(v, t)) return "--" + std::string(n) + " takes seconds (1.5) or samples with the suffix s (66150s)";
    } else if (n == "channels") {
        if (v != "1" && v != "2") return "--channels takes 1 or 2";
        d.channels = v[0] - '0';
    } else if (n == "mono") {
        d.channels = 1;
    } else if (n == "no-gapless") {
        d.keep_all = true;
    } else if (n == "mode") {
        if (v != "stream" && v != "frame") return "--mode takes stream or frame";
        d.single_frame = v == "frame";
    } else if (n == "rate-change") {
        if (v != "stop" && v != "skip") return "--rate-change takes stop or skip";
        d.skip_rate_change = v == "skip";
    } else if (n == "strict") {
        d.strict = true;
    } else if (n == "crc") {
        if (v != "ignore" && v != "report" && v != "reject") return "--crc takes ignore, report or reject";
        d.crc = v == "ignore" ? MP3_READER_CRC_IGNORE : v == "report" ? MP3_READER_CRC_REPORT : MP3_READER_CRC_REJECT;
    } else if (n == "jobs") {
        // The tests run in this order so that std::stoi sees one to four digits and can neither
        // throw nor overflow: 9999 is the largest count, "10000" fails on its length and "0" on
        // its value.
        if (v.empty() || v.size() > 4 || v.find_first_not_of("0123456789") != std::string::npos || std::stoi(v) < 1) {
            return "-j takes a number of jobs (1 or more)";
        }
        o.jobs = std::stoi(v);
    } else if (n == "progress") {
        o.progress_forced = true;
    } else if (n == "verbose") {
        d.verbose = true;
    } else if (n == "quiet") {
        d.quiet = true;
    } else if (n == "json") {
        o.json = true;
    } else if (n == "help") {
        // Only sets the outcome, which ends the parser's loop after the current argument. In "-hV"
        // both are applied and the version wins.
        outcome = parse_outcome::help;
    } else if (n == "version") {
        outcome = parse_outcome::version;
    }
    return {};
}

}  // namespace

// Builds the text from the option and exit code tables, so that a new row in either shows up
// without an edit here.
std::string usage_text() {
    std::string t = usage_head;
    add_options(t, "Decode options:", for_decode);
    add_options(t, "Info options:", for_info);
    add_options(t, "Options of both:", for_all);
    t += "\nExit codes (a batch gives the highest of its files'):\n";
    for (const exit_code_entry& e : exit_codes) {
        char b[128];
        std::snprintf(b, sizeof b, "  %d  %s\n", static_cast<int>(e.code), e.meaning);
        t += b;
    }
    return t;
}

// Returns the exit code so that a caller can print and leave in one statement.
int usage_error(const std::string& text) {
    std::fprintf(stderr, "zebmp3: error: %s\nTry 'zebmp3 --help'.\n", text.c_str());
    return exit_usage;
}

// The code starts as the usage error, so that every return through fail carries it; the two ways
// out without an error set it to exit_ok. On an error, o may already hold the options that came
// before the bad one.
parse_outcome parse_command_line(const std::vector<std::string>& args, cli_options& o, int* code) {
    *code = exit_usage;
    auto fail = [&](const std::string& text) {
        usage_error(text);
        return parse_outcome::error;
    };
    const unsigned command = o.info ? for_info : for_decode;
    const char* command_name = o.info ? "info" : "decode";
    parse_outcome outcome = parse_outcome::run;
    bool options_end = false;
    // Starts after the command in args[0]. Help or version ends the loop, so "--help --bogus"
    // shows the help while "--bogus --help" is an error.
    for (size_t i = 1; i < args.size() && outcome == parse_outcome::run; ++i) {
        const std::string& a = args[i];
        // A lone "-" is standard input even after "--", and an empty argument counts as an input,
        // not as an option.
        if (options_end || a == "-" || a.empty() || a[0] != '-') {
            o.inputs.push_back(a);
            continue;
        }
        if (a == "--") {
            options_end = true;
            continue;
        }
        // Each option of the argument with its value: "--name", "--name=value",
        // "-x", "-xVALUE", or flags run together ("-yq").
        struct taken {
            const cli_option* option;
            std::string value;
        };
        std::vector<taken> found;
        // There is a second character here, since a lone "-" was taken as an input above.
        if (a[1] == '-') {
            const size_t eq = a.find('=');
            // Splits at the first '=', so a value may contain more of them. In "--output=x" it
            // stands at 8, and the 6 characters from 2 on are the name.
            const cli_option* s = find_long(std::string_view(a).substr(2, eq == std::string::npos ? std::string::npos : eq - 2));
            if (s == nullptr) return fail("unknown option '" + a.substr(0, eq) + "'");
            if (eq != std::string::npos) {
                if (s->value == nullptr) return fail("--" + std::string(s->long_name) + " takes no value");
                found.push_back({s, a.substr(eq + 1)});
            } else if (s->value != nullptr) {
                if (i + 1 >= args.size()) return fail("--" + std::string(s->long_name) + " needs a value (" + s->value + ")");
                // The next argument is the value whatever it looks like, so "--output -" means
                // standard output. Moving i on keeps it from being read again as an input.
                found.push_back({s, args[++i]});
            } else {
                found.push_back({s, {}});
            }
        } else {
            // Flags are taken letter by letter until one needs a value, which is the rest of the
            // argument or else the next one: "-yqo out.wav" sets y and q and gives out.wav to o,
            // as "-yqoout.wav" does.
            for (size_t k = 1; k < a.size(); ++k) {
                const cli_option* s = find_short(a[k]);
                if (s == nullptr) return fail("unknown option '-" + std::string(1, a[k]) + "'" + (a.size() > 2 ? " in '" + a + "'" : ""));
                if (s->value == nullptr) {
                    found.push_back({s, {}});
                    continue;
                }
                if (k + 1 < a.size()) {
                    found.push_back({s, a.substr(k + 1)});
                } else if (i + 1 < args.size()) {
                    found.push_back({s, args[++i]});
                } else {
                    return fail("-" + std::string(1, a[k]) + " needs a value (" + s->value + ")");
                }
                // The letters left over were the value and must not be read as flags.
                break;
            }
        }
        // Runs once the whole argument is understood, so "-yz" fails on z before y has any effect.
        for (const taken& t : found) {
            if ((t.option->commands & command) == 0) {
                return fail("option " + spelled(*t.option) + " is for " + (o.info ? "decode" : "info") + ", not " +
                            command_name);
            }
            const std::string err = apply(*t.option, t.value, o, outcome);
            if (!err.empty()) return fail(err);
        }
    }
    // Leaves before the checks below, so that "decode --help" needs no input.
    if (outcome != parse_outcome::run) {
        *code = exit_ok;
        return outcome;
    }
    if (o.inputs.empty()) return fail("no input file given");
    // The stream can be read through only once, so a second "-" would find nothing left.
    if (std::count(o.inputs.begin(), o.inputs.end(), std::string("-")) > 1) {
        return fail("standard input (-) can be given once");
    }
    if (!o.info) {
        // Both set where the output stops, and neither is given precedence.
        if (o.base.end.set && o.base.length.set) return fail("--end and --length exclude each other");
        if (o.out_set && o.inputs.size() > 1) return fail("-o takes one input; use -d for several");
        if (o.out_set && !o.dir.empty()) return fail("-o and -d exclude each other");
        if (o.out_set && o.out.empty()) return fail("-o needs a file name");
        // Settled after the loop so that -F counts wherever it stands: "-o x.wav -F raw" writes
        // raw PCM into x.wav.
        switch (o.container) {
            case container_choice::raw: o.base.raw = true; break;
            case container_choice::wav: o.base.raw = false; break;
            case container_choice::by_name: {
                // Only names that say what they hold: writing WAV into "x.flac"
                // would mislead every program that trusts the name.
                const std::string ext = o.out_set && o.out != "-" ? extension_of(o.out) : std::string();
                // Without -o, or with "-o -", the extension is empty and neither branch is taken,
                // so raw keeps the value it came with; run_decode then passes it to default_output
                // to name the file.
                if (ext == ".raw" || ext == ".pcm") {
                    o.base.raw = true;
                } else if (!ext.empty() && ext != ".wav" && ext != ".wave") {
                    return fail("zebmp3 does not write '" + ext + "' files: it writes WAV (.wav) and raw PCM (.raw, .pcm); " +
                                "-F wav or -F raw (--raw) writes one of them under any name");
                }
                break;
            }
        }
    }
    *code = exit_ok;
    return parse_outcome::run;
}

}  // namespace zeb::tools
