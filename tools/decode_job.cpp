// SPDX-License-Identifier: MIT
#include "decode_job.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "cli_input.h"
#include "exit_codes.h"
#include "host_header.h"
#include "zeb_mp3/mp3_reader.h"
#include "output_file.h"
#include "segment_decode.h"
#include "terminal_io.h"

namespace zeb::tools {

int64_t time_point_arg::at(int rate) const {
    if (in_samples) return samples;
    return static_cast<int64_t>(std::llround(seconds * rate));
}

bool parse_time(const std::string& text, time_point_arg& t) {
    t = time_point_arg{};
    if (text.empty()) return false;
    char* end = nullptr;
    if (text.back() == 's') {
        const std::string digits = text.substr(0, text.size() - 1);
        if (digits.empty() || digits.find_first_not_of("0123456789") != std::string::npos || digits.size() > 18) {
            return false;
        }
        t.samples = std::strtoll(digits.c_str(), &end, 10);
        t.in_samples = true;
    } else {
        if (text.find_first_not_of("0123456789.") != std::string::npos) return false;
        t.seconds = std::strtod(text.c_str(), &end);
        // Beyond a few centuries of audio is a typing error, not a position.
        if (end != text.c_str() + text.size() || !(t.seconds >= 0) || t.seconds > 1e10) return false;
    }
    t.set = true;
    return true;
}

std::string duration_text(int64_t samples, int rate) {
    if (rate <= 0) return "0:00.000";
    const double secs = static_cast<double>(samples) / rate;
    const int64_t minutes = static_cast<int64_t>(secs / 60);
    char buf[64];
    std::snprintf(buf, sizeof buf, "%lld:%06.3f", static_cast<long long>(minutes), secs - 60.0 * static_cast<double>(minutes));
    return buf;
}

namespace {

std::string lower(std::string s) {
    for (char& c : s) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    return s;
}

size_t base_name_at(const std::string& path) {
    const size_t slash = path.find_last_of("/\\");
    return slash == std::string::npos ? 0 : slash + 1;
}

std::string extension(const std::string& path) {
    const size_t base = base_name_at(path);
    const size_t dot = path.find_last_of('.');
    return dot != std::string::npos && dot > base ? lower(path.substr(dot)) : std::string();
}

class progress_bar {
public:
    explicit progress_bar(bool enabled) : enabled_(enabled), start_(clock::now()) {}
    void update(int64_t done, int64_t total) {
        if (!enabled_ || total <= 0) return;
        const auto now = clock::now();
        // Short inputs finish before a bar would be useful.
        if (now - start_ < std::chrono::milliseconds(300) || now - last_ < std::chrono::milliseconds(100)) return;
        last_ = now;
        const double f = std::min(1.0, static_cast<double>(done) / static_cast<double>(total));
        const int width = 40;
        const int fill = static_cast<int>(f * width);
        std::fprintf(stderr, "\r[%.*s%*s] %3d%%", fill, "########################################", width - fill, "",
                     static_cast<int>(100.0 * f));
        shown_ = true;
    }
    void clear() {
        if (shown_) std::fprintf(stderr, "\r%*s\r", 48, "");
        shown_ = false;
    }

private:
    using clock = std::chrono::steady_clock;
    bool enabled_;
    bool shown_ = false;
    clock::time_point start_;
    clock::time_point last_{};
};

struct reader_closer {
    void operator()(mp3_reader* r) const { mp3_reader_close(r); }
};

// A block of samples in the output's format; the serial and the segmented
// decode both read through it, so both give the same bytes.
int64_t read_block(mp3_reader* r, int channels, host::sample_format format, int64_t max, std::vector<uint8_t>& bytes,
                   uint64_t& clipped) {
    thread_local std::vector<double> pcm;
    pcm.resize(static_cast<size_t>(max * channels));
    const int64_t n = mp3_reader_read(r, pcm.data(), max, MP3_READER_F64);
    if (n > 0) host::convert_samples(pcm.data(), static_cast<size_t>(n * channels), format, bytes, clipped);
    return n;
}

class job {
public:
    explicit job(const decode_request& rq) : rq_(rq) {}
    decode_result run();

private:
    void error(const std::string& t) { res_.log += "zebmp3: error: " + t + "\n"; }
    void warning(const std::string& t) {
        if (!rq_.quiet) res_.log += "zebmp3: warning: " + t + "\n";
    }
    decode_result finish(int code) {
        res_.code = code;
        return res_;
    }
    int reader_failure(int e, const cli_input& in);
    std::string rate_change_text(const mp3_reader_stats& st, const cli_input& in, int rate);

    const decode_request& rq_;
    decode_result res_;
    std::string name_;
};

int job::reader_failure(int e, const cli_input& in) {
    switch (e) {
        case MP3_READER_ERR_NO_AUDIO:
        case MP3_READER_ERR_FREE_FORMAT:
            error("no MPEG audio found in " + name_);
            return exit_no_audio;
        case MP3_READER_ERR_IO:
        case MP3_READER_ERR_OPEN:
            error("cannot read " + name_ + ": " + std::strerror(in.read_error() != 0 ? in.read_error() : EIO));
            return exit_input;
        case MP3_READER_ERR_MEMORY:
            error("out of memory");
            return exit_internal;
        default:
            error(std::string("cannot decode ") + name_ + ": " + mp3_reader_error_string(e));
            return exit_internal;
    }
}

std::string job::rate_change_text(const mp3_reader_stats& st, const cli_input& in, int rate) {
    std::string to;
    uint8_t b[4];
    host::mpeg_header h{};
    if (st.rate_change_offset >= 0 && in.peek(st.rate_change_offset, b, 4) &&
        host::parse_header(b, h) != host::header_status::invalid) {
        to = " to " + std::to_string(h.sample_rate) + " Hz";
    }
    return "the sampling rate changes from " + std::to_string(rate) + " Hz" + to + " at byte " +
           std::to_string(st.rate_change_offset) + "; output stops there (--rate-change skip leaves such frames out)";
}

decode_result job::run() {
    const auto t0 = std::chrono::steady_clock::now();
    name_ = rq_.in == "-" ? std::string("standard input") : "'" + rq_.in + "'";
    const std::string& out_name = rq_.out;
    const std::string out_label = out_name == "-" ? std::string("standard output") : "'" + out_name + "'";

    // Refusals come before anything is read or opened for writing.
    switch (output_file::check(out_name, rq_.in)) {
        case output_file::status::same_as_input:
            error("the output " + out_label + " is the input file; give another with -o");
            return finish(exit_output);
        case output_file::status::directory:
            error("cannot write " + out_label + ": it is a directory");
            return finish(exit_output);
        default:
            break;
    }
    if (!rq_.overwrite && output_file::replaces_file(out_name)) {
        error(out_label + " exists; -y (--overwrite) replaces it");
        return finish(exit_output);
    }
    if (out_name == "-" && isatty(fileno(stdout))) {
        error("refusing to write audio to a terminal; redirect it or give a file with -o");
        return finish(exit_usage);
    }

    cli_input input;
    if (input.open(rq_.in) != 0) {
        if (input.directory()) {
            error("cannot read " + name_ + ": it is a directory");
        } else {
            error("cannot open " + name_ + ": " + std::strerror(input.sys_error()));
        }
        return finish(exit_input);
    }
    mp3_reader_options o = MP3_READER_OPTIONS_INIT;
    // A header that cannot be patched later needs the length now: walk the
    // frames first where the input can seek and the WAV goes to a pipe.
    o.scan = !rq_.raw && !output_file::patchable(out_name);
    o.keep_all = rq_.keep_all;
    o.single_frame = rq_.single_frame;
    o.skip_rate_change = rq_.skip_rate_change;
    int e = 0;
    std::unique_ptr<mp3_reader, reader_closer> r(input.make_reader(o, &e));
    if (!r) return finish(reader_failure(e, input));
    mp3_reader_info info = MP3_READER_INFO_INIT;
    mp3_reader_get_info(r.get(), &info);
    const int channels = info.channels;
    const int rate = info.sample_rate;
    res_.sample_rate = rate;

    // The cut, in samples of the timeline.
    const int64_t start = rq_.start.set ? rq_.start.at(rate) : 0;
    const int64_t end = rq_.end.set ? rq_.end.at(rate) : rq_.length.set ? start + rq_.length.at(rate) : -1;
    if (end >= 0 && end < start) {
        error("the end (" + std::to_string(end) + "s) lies before the start (" + std::to_string(start) + "s)");
        return finish(exit_usage);
    }
    const bool cut = start > 0 || end >= 0;
    const int64_t limit = end >= 0 ? end - start : INT64_MAX;
    std::vector<double> pcm(static_cast<size_t>(4096 * channels));
    if (start > 0) {
        int rc = 0;
        if (info.seekable) {
            rc = mp3_reader_seek(r.get(), start);
        } else {
            // Forward only: decode and drop what comes before the start.
            for (int64_t done = 0; done < start;) {
                const int64_t n = mp3_reader_read(r.get(), pcm.data(), std::min<int64_t>(4096, start - done), MP3_READER_F64);
                if (n <= 0) {
                    rc = n == MP3_READER_ERR_RATE_CHANGE ? 0 : static_cast<int>(n);
                    break;
                }
                done += n;
            }
        }
        if (rc < 0) return finish(reader_failure(rc, input));
    }

    // What the header can say: exact when the stream states its length.
    int64_t expect = info.total_samples >= 0 ? std::max<int64_t>(0, info.total_samples - start) : -1;
    if (end >= 0 && (expect < 0 || end - start < expect)) expect = end - start;
    const bool exact = info.total_exact != 0 && info.total_samples >= 0;

    output_file out;
    switch (out.open(out_name, rq_.in)) {
        case output_file::status::ok:
            break;
        case output_file::status::failed:
            error("cannot write " + out_label + ": " + std::strerror(out.error()));
            return finish(exit_output);
        default:
            error("cannot write " + out_label);
            return finish(exit_output);
    }
    host::wav_layout layout{rq_.format, channels, rate, 0};
    bool header_unknown = false;
    if (!rq_.raw) {
        if (exact || out.seekable()) {
            layout.frames = static_cast<uint64_t>(std::max<int64_t>(0, expect));
        } else {
            layout.frames = host::wav_unknown_frames;
            header_unknown = true;
        }
        const std::vector<uint8_t> header = host::wav_header(layout);
        out.write(header.data(), header.size());
    }

    progress_bar bar(rq_.progress);
    uint64_t clipped = 0;
    int64_t written = 0;
    int64_t read_rc = 0;
    mp3_reader_stats st = MP3_READER_STATS_INIT;
    segment_plan plan{rq_.in, o, start, limit, expect, rq_.segments, 0};
    plan.options.scan = 0;  // each thread's reader finds the frames it needs
    if (rq_.in != "-" && info.seekable && worth_segmenting(plan, rate)) {
        const segment_outcome so = decode_segments(
            plan,
            [&](mp3_reader* rd, int64_t max, std::vector<uint8_t>& b, uint64_t& c) {
                return read_block(rd, channels, rq_.format, max, b, c);
            },
            [&](const uint8_t* p, size_t n) { return out.write(p, n); },
            [&](int64_t done) { bar.update(done, expect); });
        written = so.written, read_rc = so.read_rc, clipped = so.clipped, st = so.stats;
    } else {
        std::vector<uint8_t> bytes;
        while (written < limit) {
            bytes.clear();
            const int64_t n = read_block(r.get(), channels, rq_.format, std::min<int64_t>(4096, limit - written), bytes,
                                         clipped);
            if (n <= 0) {
                read_rc = n;
                break;
            }
            if (!out.write(bytes.data(), bytes.size())) break;
            written += n;
            bar.update(written, expect);
        }
        mp3_reader_get_stats(r.get(), &st);
    }
    bar.clear();
    res_.samples = written;

    if (read_rc < 0 && read_rc != MP3_READER_ERR_RATE_CHANGE) {
        out.discard();
        return finish(reader_failure(static_cast<int>(read_rc), input));
    }
    if (st.frames_decoded > 0 && st.frames_damaged == st.frames_decoded) {
        out.discard();
        error("none of the " + std::to_string(st.frames_decoded) + " frames in " + name_ + " could be decoded");
        return finish(exit_undecodable);
    }
    if (written == 0 && !cut && read_rc == 0) {
        out.discard();
        error(name_ + " holds no audio samples" + (info.gapless ? " after gapless trimming (try --no-gapless)" : ""));
        return finish(exit_no_audio);
    }
    if (!rq_.raw) {
        layout.frames = static_cast<uint64_t>(written);
        if ((host::wav_data_bytes(layout) & 1) != 0) {
            const uint8_t pad = 0;
            out.write(&pad, 1);
        }
        if (!host::wav_fits(layout)) warning("output exceeds the WAV size limit; its size fields are set to the maximum");
        if (written != expect || header_unknown) {
            if (out.seekable()) {
                const std::vector<uint8_t> header = host::wav_header(layout);
                out.rewrite(0, header.data(), header.size());
            } else if (!header_unknown) {
                warning("the stream gave " + std::to_string(written) + " samples, not the " + std::to_string(expect) +
                        " it states; the WAV header's sizes on " + out_label + " are off");
            }
        }
    }
    if (!out.commit()) {
        const int err = out.error();
        error("cannot write " + out_label + ": " + std::strerror(err != 0 ? err : EIO));
        return finish(exit_output);
    }
    res_.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();

    if (!rq_.quiet) {
        const double secs = rate > 0 ? static_cast<double>(written) / rate : 0.0;
        char speed[48];
        std::snprintf(speed, sizeof speed, "%.0fx realtime", res_.seconds > 0 ? secs / res_.seconds : 0.0);
        res_.log += "zebmp3: " + (rq_.in == "-" ? std::string("standard input") : rq_.in) + ": " +
                    std::to_string(st.frames_decoded) + " frames, " + duration_text(written, rate) + ", " +
                    std::to_string(rate) + " Hz, " + std::to_string(channels) +
                    (channels == 1 ? " channel, " : " channels, ") + speed + " -> " +
                    (out_name == "-" ? std::string("standard output") : out_name) + "\n";
    }
    if (clipped) warning(std::to_string(clipped) + " samples clipped to the " + host::sample_format_name(rq_.format) + " range");
    const bool truncated = st.last_damage_reason == MP3_READER_FRAME_TRUNCATED && st.frames_damaged > 0;
    const int64_t rejected = st.frames_damaged - (truncated ? 1 : 0);
    // Damage is a warning, or with --strict an error and the exit code.
    auto damage = [&](const std::string& t) { rq_.strict ? error(t) : warning(t); };
    if (rejected > 0) damage(std::to_string(rejected) + " damaged frames in " + name_ + " replaced by silence");
    if (truncated) damage("the last frame of " + name_ + " is truncated; everything before it was written");
    if (st.frames_skipped) warning(std::to_string(st.frames_skipped) + " frames at other sampling rates left out");
    if (read_rc == MP3_READER_ERR_RATE_CHANGE) {
        error(rate_change_text(st, input, rate));
        return finish(exit_rate_change);
    }
    if (rq_.strict && st.frames_damaged > 0) return finish(exit_damaged);
    return finish(exit_ok);
}

}  // namespace

std::string default_output(const std::string& in, bool raw, const std::string& dir) {
    if (in == "-") return "-";
    const size_t base = base_name_at(in);
    const size_t dot = in.find_last_of('.');
    const std::string stem = dot != std::string::npos && dot > base ? in.substr(0, dot) : in;
    const std::string name = (dir.empty() ? stem : stem.substr(base)) + (raw ? ".raw" : ".wav");
    if (dir.empty()) return name;
    return dir.back() == '/' ? dir + name : dir + "/" + name;
}

bool raw_by_name(const std::string& path) {
    const std::string e = extension(path);
    return e == ".raw" || e == ".pcm";
}

decode_result decode_file(const decode_request& rq) { return job(rq).run(); }

}  // namespace zeb::tools
