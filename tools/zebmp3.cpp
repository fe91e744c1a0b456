// SPDX-License-Identifier: MIT
// zebmp3: decodes MPEG audio files to WAV, and describes them. A thin layer over
// the host module (src/host), which does the work through the public API.
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <new>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <filesystem>

#if defined(_WIN32)
#include <fcntl.h>
#include <io.h>
#define isatty _isatty
#define fileno _fileno
#else
#include <unistd.h>
#endif

#include "host_decode.h"
#include "host_wav.h"
#include "mp3_api.h"
#include "output_file.h"

namespace {

using namespace zeb::host;

// Exit codes; docs/zebmp3.md lists them for users.
enum exit_code : int {
    exit_ok = 0,
    exit_internal = 1,      // out of memory, decoder could not be created
    exit_usage = 2,         // bad command line
    exit_input = 3,         // input missing or unreadable
    exit_no_audio = 4,      // no MPEG audio found
    exit_truncated = 6,     // last frame truncated: everything before it was written
    exit_output = 7,        // output cannot be written
    exit_rate_change = 8,   // sampling rate changed: output stops at the change
    exit_undecodable = 9,   // frames found but none could be decoded
};

const char* program = "zebmp3";
bool quiet = false;

void message(const char* kind, const std::string& text) {
    std::fprintf(stderr, "%s: %s%s\n", program, kind, text.c_str());
}
void error(const std::string& text) { message("error: ", text); }
void warning(const std::string& text) {
    if (!quiet) message("warning: ", text);
}

const char usage_text[] =
    "Usage: zebmp3 decode IN [-o OUT] [options]   decode IN to WAV (or raw PCM)\n"
    "       zebmp3 info IN                        describe IN\n"
    "       zebmp3 --help | --version\n"
    "\n"
    "IN is a .mp3, .mp2 or .mp1 file, or - for standard input. OUT defaults to IN\n"
    "with the extension .wav (.raw with --raw), or - (standard output) when IN is -.\n"
    "\n"
    "Decode options:\n"
    "  -o, --output OUT      output file, - for standard output\n"
    "  -f, --format FMT      s16 (default), s24, s32, f32 or f64\n"
    "      --raw             headerless little-endian PCM instead of WAV\n"
    "      --no-gapless      keep encoder delay and padding (default: trim them\n"
    "                        as the LAME tag says)\n"
    "      --mode MODE       stream (default) or frame: single-frame decoding,\n"
    "                        the program splitting the frames\n"
    "      --rate-change ACT stop (default): end the output where the sampling\n"
    "                        rate changes; skip: leave out frames at other rates\n"
    "  -q, --quiet           no progress, summary or warnings\n"
    "\n"
    "Exit codes: 0 ok, 1 internal error, 2 usage, 3 input unreadable, 4 no MPEG\n"
    "audio, 6 truncated last frame, 7 output not\n"
    "writable, 8 sampling rate changed (output stopped), 9 nothing decodable.\n";

int usage_error(const std::string& text) {
    error(text);
    std::fprintf(stderr, "Try 'zebmp3 --help'.\n");
    return exit_usage;
}

// ---- input

bool read_all(FILE* f, std::vector<uint8_t>& data) {
    uint8_t buf[1 << 16];
    for (;;) {
        const size_t got = std::fread(buf, 1, sizeof buf, f);
        data.insert(data.end(), buf, buf + got);
        if (got < sizeof buf) return !std::ferror(f);
    }
}

int read_input(const std::string& path, std::vector<uint8_t>& data) {
    if (path == "-") {
        if (!read_all(stdin, data)) {
            error(std::string("cannot read standard input: ") + std::strerror(errno));
            return exit_input;
        }
        return exit_ok;
    }
    std::error_code ec;
    if (std::filesystem::is_directory(path, ec)) {
        error("cannot read '" + path + "': it is a directory");
        return exit_input;
    }
    FILE* f = std::fopen(path.c_str(), "rb");
    if (f == nullptr) {
        error("cannot open '" + path + "': " + std::strerror(errno));
        return exit_input;
    }
    const bool ok = read_all(f, data);
    const int err = errno;
    std::fclose(f);
    if (!ok) {
        error("cannot read '" + path + "': " + std::strerror(err));
        return exit_input;
    }
    return exit_ok;
}

// No frames: says why and returns the exit code.
int explain_no_audio(const std::string& name, const stream_scan& s) {
    if (s.info) {
        error("'" + name + "' holds an information frame but no audio frames");
        return exit_no_audio;
    }
    error("no MPEG audio found in '" + name + "'");
    return exit_no_audio;
}

std::string duration_text(int64_t samples, int rate) {
    if (rate <= 0) return "0:00.000";
    const double secs = static_cast<double>(samples) / rate;
    const int64_t minutes = static_cast<int64_t>(secs / 60);
    char buf[64];
    std::snprintf(buf, sizeof buf, "%lld:%06.3f", static_cast<long long>(minutes), secs - 60.0 * minutes);
    return buf;
}

// ---- info

int run_info(const std::string& in) {
    std::vector<uint8_t> data;
    if (const int rc = read_input(in, data)) return rc;
    const stream_scan s = scan_stream(data.data(), data.size());
    const std::string name = in == "-" ? "standard input" : in;
    if (s.frames.empty()) return explain_no_audio(name, s);

    const decode_plan gapless = plan_decode(s, decode_options{});
    const mpeg_header& h = s.frames[0].header;
    const size_t n = s.rate_change ? *s.rate_change : s.frames.size();
    bool cbr = true;
    bool crc = false;
    uint64_t bytes = 0;
    int64_t samples = 0;
    std::vector<channel_mode> modes;
    for (size_t i = 0; i < n; ++i) {
        const mpeg_header& f = s.frames[i].header;
        cbr = cbr && f.bitrate_index == h.bitrate_index;
        crc = crc || f.crc_present;
        bytes += static_cast<uint64_t>(f.frame_length);
        samples += f.samples_per_frame;
        bool seen = false;
        for (auto m : modes) seen = seen || m == f.mode;
        if (!seen) modes.push_back(f.mode);
    }
    auto line = [](const char* key, const std::string& value) {
        std::printf("%s: %s\n", key, value.c_str());
    };
    line("file", name);
    line("format", std::string(version_name(h.version)) + " Layer " + std::string(h.layer == 1 ? "I" : h.layer == 2 ? "II" : "III"));
    line("sample rate", std::to_string(h.sample_rate) + " Hz");
    std::string mode_text;
    for (size_t i = 0; i < modes.size(); ++i) mode_text += (i ? ", " : "") + std::string(channel_mode_name(modes[i]));
    if (s.channels_vary) mode_text += " (channel count varies; output has " + std::to_string(s.max_channels) + ")";
    line("channel mode", mode_text);
    const double secs = static_cast<double>(samples) / h.sample_rate;
    if (cbr && h.bitrate_index == 0) {
        // Free format: the bit rate the frames' length gives.
        char buf[64];
        std::snprintf(buf, sizeof buf, "%.1f kbit/s free format", secs > 0 ? bytes * 8 / secs / 1000 : 0.0);
        line("bit rate", buf);
    } else if (cbr) {
        line("bit rate", std::to_string(h.bitrate) + " kbit/s CBR");
    } else {
        char buf[64];
        std::snprintf(buf, sizeof buf, "VBR, average %.1f kbit/s", secs > 0 ? bytes * 8 / secs / 1000 : 0.0);
        line("bit rate", buf);
    }
    line("frames", std::to_string(n));
    line("duration", duration_text(gapless.samples, h.sample_rate));
    line("samples", std::to_string(gapless.samples));
    std::string tags;
    for (const tag_info& t : s.tags) {
        tags += (tags.empty() ? "" : ", ") + tag_name(t) + " (" + std::to_string(t.size) + " bytes)";
    }
    line("tags", tags.empty() ? "none" : tags);
    line("info frame", !s.info ? "none" : s.info->kind == info_kind::xing ? "Xing" : s.info->kind == info_kind::info ? "Info" : "VBRI");
    if (s.info && s.info->lame) {
        const lame_tag& l = *s.info->lame;
        line("encoder", l.encoder.empty() ? "unknown" : l.encoder);
        line("encoder delay", std::to_string(l.encoder_delay));
        line("encoder padding", std::to_string(l.padding));
        line("lame tag crc", l.crc_ok ? "ok" : "mismatch");
    }
    line("crc", crc ? "present (not checked)" : "absent");
    static const char* const emphasis[] = {"none", "50/15 us", "reserved", "CCITT J.17"};
    line("emphasis", emphasis[h.emphasis & 3]);
    if (s.foreign_bytes) line("foreign bytes", std::to_string(s.foreign_bytes));
    if (s.truncated_bytes) line("truncated last frame", std::to_string(s.truncated_bytes) + " bytes");
    if (s.rate_change) {
        line("rate change", "at frame " + std::to_string(*s.rate_change) + " to " +
                                std::to_string(s.frames[*s.rate_change].header.sample_rate) + " Hz");
    }
    return exit_ok;
}

// ---- decode

class progress_bar {
public:
    explicit progress_bar(bool enabled) : enabled_(enabled), start_(clock::now()) {}
    void update(size_t done, size_t total) {
        if (!enabled_ || total == 0) return;
        const auto now = clock::now();
        // Short inputs finish before a bar would be useful.
        if (now - start_ < std::chrono::milliseconds(300) || now - last_ < std::chrono::milliseconds(100)) return;
        last_ = now;
        const int width = 40;
        const int fill = static_cast<int>(static_cast<double>(done) / static_cast<double>(total) * width);
        std::fprintf(stderr, "\r[%.*s%*s] %3d%%", fill, "########################################",
                     width - fill, "", static_cast<int>(100.0 * static_cast<double>(done) / static_cast<double>(total)));
        shown_ = true;
    }
    void clear() {
        if (shown_) std::fprintf(stderr, "\r%*s\r", 48, "");
        shown_ = false;
    }
    double seconds() const { return std::chrono::duration<double>(clock::now() - start_).count(); }

private:
    using clock = std::chrono::steady_clock;
    bool enabled_;
    bool shown_ = false;
    clock::time_point start_;
    clock::time_point last_{};
};

struct decode_args {
    std::string in;
    std::optional<std::string> out;
    sample_format format = sample_format::s16;
    bool raw = false;
    decode_options opts;
};

std::string default_output(const std::string& in, bool raw) {
    if (in == "-") return "-";
    const size_t slash = in.find_last_of('/');
    const size_t dot = in.find_last_of('.');
    const std::string stem = (dot != std::string::npos && (slash == std::string::npos || dot > slash)) ? in.substr(0, dot) : in;
    return stem + (raw ? ".raw" : ".wav");
}

// Refuses outputs that would destroy something, before anything is read or
// opened for writing. Returns exit_ok or the exit code after a message.
int check_output(const std::string& out_name, const std::string& in) {
    using zeb::tools::output_file;
    switch (output_file::check(out_name, in)) {
        case output_file::status::same_as_input:
            error("the output '" + out_name + "' is the input file; give another with -o");
            return exit_output;
        case output_file::status::directory:
            error("cannot write '" + out_name + "': it is a directory");
            return exit_output;
        default:
            return exit_ok;
    }
}

int run_decode(const decode_args& a) {
    using zeb::tools::output_file;
    const std::string out_name = a.out ? *a.out : default_output(a.in, a.raw);
    if (const int rc = check_output(out_name, a.in)) return rc;
    if (out_name == "-" && isatty(fileno(stdout))) {
        error("refusing to write audio to a terminal; redirect it or give a file with -o");
        return exit_usage;
    }

    std::vector<uint8_t> data;
    if (const int rc = read_input(a.in, data)) return rc;
    const std::string name = a.in == "-" ? "standard input" : a.in;
    const stream_scan s = scan_stream(data.data(), data.size());
    if (s.frames.empty()) return explain_no_audio(name, s);
    const decode_plan plan = plan_decode(s, a.opts);
    if (plan.samples == 0) {
        error("'" + name + "' holds no audio samples after gapless trimming (try --no-gapless)");
        return exit_no_audio;
    }

    const std::string out_label = out_name == "-" ? "standard output" : "'" + out_name + "'";
    output_file out;
    switch (out.open(out_name, a.in)) {
        case output_file::status::ok:
            break;
        case output_file::status::failed:
            error("cannot write " + out_label + ": " + std::strerror(out.error()));
            return exit_output;
        default:
            return check_output(out_name, a.in);
    }
    const wav_layout layout{a.format, plan.channels, plan.sample_rate, static_cast<uint64_t>(plan.samples)};
    if (!a.raw) {
        if (!wav_fits(layout)) warning("output exceeds the WAV size limit; its size fields are set to the maximum");
        const std::vector<uint8_t> header = wav_header(layout);
        out.write(header.data(), header.size());
    }

    progress_bar bar(!quiet && isatty(fileno(stderr)) != 0);
    uint64_t clipped = 0;
    std::vector<uint8_t> bytes;
    const pcm_sink sink = [&](const double* pcm, size_t n) {
        bytes.clear();
        convert_samples(pcm, n * static_cast<size_t>(plan.channels), a.format, bytes, clipped);
        return out.write(bytes.data(), bytes.size());
    };
    decode_stats stats;
    const decode_status st = decode(data.data(), plan, a.opts, sink, stats,
                                    [&](size_t done, size_t total) { bar.update(done, total); });
    bar.clear();
    if (st == decode_status::no_decoder) {
        out.discard();
        error("cannot create a decoder (out of memory)");
        return exit_internal;
    }
    if (!a.raw && (wav_data_bytes(layout) & 1)) {
        const uint8_t pad = 0;
        out.write(&pad, 1);
    }
    if (st != decode_status::sink_failed && stats.frames_failed == stats.frames) {
        out.discard();
        error("none of the " + std::to_string(stats.frames) + " frames in '" + name + "' could be decoded" +
              (a.opts.mode == decode_mode::frame ? " (single-frame mode cannot decode frames that use the bit reservoir)" : ""));
        return exit_undecodable;
    }
    if (st == decode_status::sink_failed || !out.commit()) {
        const int err = out.error();
        out.discard();
        error("cannot write " + out_label + ": " + std::strerror(err != 0 ? err : EIO));
        return exit_output;
    }

    if (!quiet) {
        const double secs = static_cast<double>(stats.samples) / plan.sample_rate;
        const double took = bar.seconds();
        char speed[32];
        std::snprintf(speed, sizeof speed, "%.0fx realtime", took > 0 ? secs / took : 0.0);
        message("", std::to_string(stats.frames) + " frames (" + std::to_string(stats.frames_failed) + " failed), " +
                        duration_text(stats.samples, plan.sample_rate) + ", " + std::to_string(plan.sample_rate) + " Hz, " +
                        std::to_string(plan.channels) + (plan.channels == 1 ? " channel, " : " channels, ") + speed +
                        " -> " + (out_name == "-" ? std::string("standard output") : out_name));
    }
    if (clipped) warning(std::to_string(clipped) + " samples clipped to the " + sample_format_name(a.format) + " range");
    if (stats.frames_failed) warning(std::to_string(stats.frames_failed) + " damaged frames replaced by silence");
    if (s.extra_info_frames) warning(std::to_string(s.extra_info_frames) + " further information frames skipped");
    if (plan.stops_at_rate_change) {
        error("the sampling rate changes from " + std::to_string(plan.sample_rate) + " Hz to " +
              std::to_string(s.frames[*s.rate_change].header.sample_rate) + " Hz at frame " +
              std::to_string(*s.rate_change) + "; output stops there (--rate-change skip leaves such frames out)");
        return exit_rate_change;
    }
    if (plan.frames_dropped) warning(std::to_string(plan.frames_dropped) + " frames at other sampling rates left out");
    if (s.truncated_bytes) {
        error("the last frame of '" + name + "' is truncated (" + std::to_string(s.truncated_bytes) +
              " bytes); everything before it was written");
        return exit_truncated;
    }
    return exit_ok;
}

}  // namespace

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
    std::vector<std::string_view> args(argv + 1, argv + argc);
    if (args.empty()) return usage_error("no command given");
    for (std::string_view a : args) {
        if (a == "-h" || a == "--help" || a == "help") {
            std::fputs(usage_text, stdout);
            return exit_ok;
        }
        if (a == "-V" || a == "--version") {
            std::printf("zebmp3 %d.%d.%d (ZEB_MP3 library)\n", ZEB_MP3_VERSION_MAJOR, ZEB_MP3_VERSION_MINOR,
                        ZEB_MP3_VERSION_PATCH);
            return exit_ok;
        }
    }
    const std::string_view command = args[0];
    if (command != "decode" && command != "info") return usage_error("unknown command '" + std::string(command) + "'");

    decode_args d;
    std::vector<std::string> inputs;
    for (size_t i = 1; i < args.size(); ++i) {
        const std::string_view a = args[i];
        auto value = [&](std::string_view& v) {
            if (i + 1 >= args.size()) return false;
            v = args[++i];
            return true;
        };
        std::string_view v;
        if (a == "-o" || a == "--output") {
            if (!value(v)) return usage_error("-o needs a file name");
            d.out = std::string(v);
        } else if (a == "-f" || a == "--format") {
            if (!value(v) || !parse_sample_format(v, d.format)) {
                return usage_error("--format takes s16, s24, s32, f32 or f64");
            }
        } else if (a == "--raw") {
            d.raw = true;
        } else if (a == "--no-gapless") {
            d.opts.gapless = false;
        } else if (a == "--mode") {
            if (!value(v) || (v != "stream" && v != "frame")) return usage_error("--mode takes stream or frame");
            d.opts.mode = v == "frame" ? decode_mode::frame : decode_mode::stream;
        } else if (a == "--rate-change") {
            if (!value(v) || (v != "stop" && v != "skip")) return usage_error("--rate-change takes stop or skip");
            d.opts.skip_other_rates = v == "skip";
        } else if (a == "-q" || a == "--quiet") {
            quiet = true;
        } else if (a.size() > 1 && a[0] == '-') {
            return usage_error("unknown option '" + std::string(a) + "'");
        } else {
            inputs.emplace_back(a);
        }
    }
    if (inputs.size() != 1) return usage_error(inputs.empty() ? "no input file given" : "more than one input file given");
    d.in = inputs[0];
    // Running out of memory (large inputs are held whole) is reported, and the
    // output's destructor has removed any temporary file by the time we get here.
    try {
        return command == "info" ? run_info(d.in) : run_decode(d);
    } catch (const std::bad_alloc&) {
        error("out of memory");
    } catch (const std::exception& e) {
        error(std::string("internal error: ") + e.what());
    }
    return exit_internal;
}
