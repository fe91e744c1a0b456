// SPDX-License-Identifier: MIT
#include "decode_job.h"

#include <algorithm>
#include <bit>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "cli_input.h"
#include "display_text.h"
#include "exit_codes.h"
#include "host_header.h"
#include "info_cmd.h"
#include "zeb_mp3/mp3_reader.h"
#include "output_file.h"
#include "path_names.h"
#include "progress.h"
#include "segment_decode.h"
#include "terminal_io.h"

namespace zeb::tools {

// Seconds are rounded to the nearest sample and not cut off: 1.5 s at 44100 Hz is sample 66150. A
// position given in samples is returned as it stands, whatever the rate.
int64_t time_point_arg::at(int rate) const {
    if (in_samples) return samples;
    return static_cast<int64_t>(std::llround(seconds * rate));
}

// Takes either a sample count with a trailing "s" ("44100s") or plain decimal seconds ("1.5"). t
// is reset first and t.set becomes true on success alone, so after a failure the caller sees an
// unset time.
bool parse_time(const std::string& text, time_point_arg& t) {
    t = time_point_arg{};
    if (text.empty()) return false;
    char* end = nullptr;
    if (text.back() == 's') {
        // The digits are checked by hand because strtoll would also take a sign or leading blanks.
        // Eighteen digits at most keep the value within int64_t, so no overflow check is needed
        // afterwards.
        const std::string digits = text.substr(0, text.size() - 1);
        if (digits.empty() || digits.find_first_not_of("0123456789") != std::string::npos || digits.size() > 18) {
            return false;
        }
        t.samples = std::strtoll(digits.c_str(), &end, 10);
        t.in_samples = true;
    } else {
        // This test keeps out what strtod would otherwise accept, such as signs, exponents, hex,
        // "inf" and "nan". A second point passes it, but strtod then stops early ("1.2.3" ends
        // after "1.2") and the check of end refuses the text.
        if (text.find_first_not_of("0123456789.") != std::string::npos) return false;
        t.seconds = std::strtod(text.c_str(), &end);
        // Beyond a few centuries of audio is a typing error, not a position.
        if (end != text.c_str() + text.size() || !(t.seconds >= 0) || t.seconds > 1e10) return false;
    }
    t.set = true;
    return true;
}

// Minutes are not folded into hours, and the seconds are padded to two digits before the point:
// 3000000 samples at 44100 Hz give "1:08.027". A rate of zero or less gives zero time, which
// avoids the division.
std::string duration_text(int64_t samples, int rate) {
    if (rate <= 0) return "0:00.000";
    const double secs = static_cast<double>(samples) / rate;
    const int64_t minutes = static_cast<int64_t>(secs / 60);
    char buf[64];
    std::snprintf(buf, sizeof buf, "%lld:%06.3f", static_cast<long long>(minutes), secs - 60.0 * static_cast<double>(minutes));
    return buf;
}

namespace {

// Lets unique_ptr close the reader on whichever return job::run() leaves by.
struct reader_closer {
    void operator()(mp3_reader* r) const { mp3_reader_close(r); }
};

// The reader's format for each of the program's, and its bytes per sample.
int reader_format(host::sample_format f) {
    switch (f) {
        case host::sample_format::s16: return MP3_READER_S16;
        case host::sample_format::s24: return MP3_READER_S24;
        case host::sample_format::s32: return MP3_READER_S32;
        case host::sample_format::f32: return MP3_READER_F32;
        case host::sample_format::f64: return MP3_READER_F64;
    }
    return MP3_READER_S16;
}

// WAV and raw output are little-endian; the reader writes the machine's order.
void to_little_endian(uint8_t* p, size_t bytes, int width) {
    // The choice is made at compile time, so on a little-endian machine the samples pass through
    // untouched. Elsewhere the bytes of each sample are reversed in place, and a rest shorter than
    // one sample is left alone.
    if constexpr (std::endian::native == std::endian::little) {
        (void)p, (void)bytes, (void)width;
    } else {
        for (size_t i = 0; i + static_cast<size_t>(width) <= bytes; i += static_cast<size_t>(width)) {
            std::reverse(p + i, p + i + width);
        }
    }
}

std::string quoted(const std::string& s) {
    std::string q(1, '\'');
    q += s;
    q += '\'';
    return q;
}

// Every reason other than truncation is told as a rejection.
const char* damage_name(int reason) {
    return reason == MP3_READER_FRAME_TRUNCATED ? "truncated" : "rejected by the decoder";
}

// Up to max samples in the output's format, little-endian, into out (room for
// them); the serial and the segmented decode both read through it, so both
// give the same bytes. The reader converts (and counts clipped samples in its
// stats).
int64_t read_into(mp3_reader* r, int channels, host::sample_format format, int64_t max, uint8_t* out) {
    // n counts samples per channel, so the bytes are n * channels * width: 256 stereo samples of
    // s16 fill 1024 bytes. Zero (the end) and negative error codes are handed on to the caller
    // unchanged.
    const int64_t n = mp3_reader_read(r, out, max, reader_format(format));
    const int width = host::bytes_per_sample(format);
    if (n > 0) to_little_endian(out, static_cast<size_t>(n * channels * width), width);
    return n;
}
// The same appended to bytes.
int64_t read_block(mp3_reader* r, int channels, host::sample_format format, int64_t max, std::vector<uint8_t>& bytes) {
    const int width = host::bytes_per_sample(format);
    const size_t at = bytes.size();
    // The vector grows by the largest possible read and is then cut back to what came. On the end
    // or an error it returns to its old size, so no unfilled bytes reach the output.
    bytes.resize(at + static_cast<size_t>(max * channels * width));
    const int64_t n = read_into(r, channels, format, max, bytes.data() + at);
    bytes.resize(at + (n > 0 ? static_cast<size_t>(n * channels * width) : 0));
    return n;
}

// One decode from checks to report, meant for a single run() since the result and the message log
// build up in it. Control goes through refusals, opening the input and reader, moving to the
// start, writing a provisional WAV header, decoding in segments or serially, checking the outcome,
// correcting the header, committing the output and at last the warnings. Exits go through
// finish(), which clears the progress line and sets the exit code. The request is held by
// reference and must outlive the job.
class job {
public:
    explicit job(const decode_request& rq) : rq_(rq), bar_(rq.progress, rq.progress_terminal) {}
    decode_result run();

private:
    // With immediate set, the progress line is cleared first so that the message does not land in
    // the middle of it. Otherwise the text gathers in the result's log for the caller.
    void say(const std::string& line) {
        if (rq_.immediate) {
            bar_.clear();
            std::fputs(line.c_str(), stderr);
        } else {
            res_.log += line;
        }
    }
    // Unlike warnings and notes, errors are told even when quiet is set.
    void error(const std::string& t) { say("zebmp3: error: " + t + "\n"); }
    void warning(const std::string& t) {
        if (!rq_.quiet) say("zebmp3: warning: " + t + "\n");
    }
    void note(const std::string& t) {
        if (!rq_.quiet) say("zebmp3: " + t + "\n");
    }
    decode_result finish(int code) {
        bar_.clear();
        res_.code = code;
        return res_;
    }
    // For names in messages; opening and comparing files use the raw paths from the request.
    std::string shown(const std::string& path) const { return rq_.escape_names ? escaped_for_terminal(path) : path; }
    int reader_failure(int e, const cli_input& in);
    std::string rate_change_text(const mp3_reader_stats& st, const cli_input& in, int rate);
    void report_damage(const mp3_reader_stats& before, const mp3_reader_stats& now, int64_t position, int rate);

    const decode_request& rq_;
    decode_result res_;
    progress_line bar_;
    std::string name_;
};

// Turns a reader error into a message and the program's exit code. It needs name_, so run() sets
// that before any reader exists. For read errors the system's reason comes from the input, with
// EIO standing in when none was recorded.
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

// The new rate is not taken from the stats: the four header bytes at the change's offset are read
// again from the input and parsed. If they can't be had or don't parse, the message just leaves
// out the new rate.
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

// The counters are running totals, so the difference between two snapshots tells what one read
// met. The offset and reason describe the last damaged frame alone, which is why several frames in
// one read share a line. The position is where that read began.
void job::report_damage(const mp3_reader_stats& before, const mp3_reader_stats& now, int64_t position, int rate) {
    const int64_t n = now.frames_damaged - before.frames_damaged;
    if (n <= 0) return;
    const std::string where = "at byte " + std::to_string(now.last_damage_offset) + " (" + damage_name(now.last_damage_reason) +
                              "), near " + duration_text(position, rate) + ": silence of its length";
    note(n == 1 ? "damaged frame " + where : std::to_string(n) + " damaged frames, the last " + where);
}

decode_result job::run() {
    const auto t0 = std::chrono::steady_clock::now();
    name_ = rq_.in == "-" ? std::string("standard input") : quoted(shown(rq_.in));
    const std::string& out_name = rq_.out;
    const std::string out_label = out_name == "-" ? std::string("standard output") : quoted(shown(out_name));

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
    // Checked before the input is opened, so an existing file is refused without any decoding
    // work.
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
    // Set before the reader is made, so that what it reads while opening or scanning is counted
    // too.
    if (rq_.meter != nullptr) input.count_into(&rq_.meter->input_bytes);
    mp3_reader_options o = MP3_READER_OPTIONS_INIT;
    // A header that cannot be patched later needs the length now: walk the
    // frames first where the input can seek and the WAV goes to a pipe.
    o.scan = !rq_.raw && !output_file::patchable(out_name);
    o.keep_all = rq_.keep_all;
    o.single_frame = rq_.single_frame;
    o.skip_rate_change = rq_.skip_rate_change;
    o.crc = rq_.crc;
    o.channels = rq_.channels;
    int e = 0;
    // Declared after input and so destroyed before it, which closes the reader while its input
    // still exists.
    std::unique_ptr<mp3_reader, reader_closer> r(input.make_reader(o, &e));
    if (!r) return finish(reader_failure(e, input));
    mp3_reader_info info = MP3_READER_INFO_INIT;
    mp3_reader_get_info(r.get(), &info);
    const int channels = info.channels;
    const int rate = info.sample_rate;
    res_.sample_rate = rate;
    if (rq_.meter != nullptr) rq_.meter->sample_rate.store(rate, std::memory_order_relaxed);
    if (rq_.verbose && !rq_.quiet) say(info_text(r.get(), rq_.in == "-" ? std::string("standard input") : shown(rq_.in)));

    // The cut, in samples of the timeline.
    const int64_t start = rq_.start.set ? rq_.start.at(rate) : 0;
    // An explicit end wins over a length, and a length counts from the start; -1 means no end. At
    // 44100 Hz a start of 10 s and a length of 5 s give start 441000, end 661500 and a limit of
    // 220500 samples.
    const int64_t end = rq_.end.set ? rq_.end.at(rate) : rq_.length.set ? start + rq_.length.at(rate) : -1;
    // An end equal to the start is allowed: the limit is then 0 and the output holds no samples.
    if (end >= 0 && end < start) {
        error("the end (" + std::to_string(end) + "s) lies before the start (" + std::to_string(start) + "s)");
        return finish(exit_usage);
    }
    // Remembered for later: an empty output is an error for a whole file, but can be right for a
    // cut.
    const bool cut = start > 0 || end >= 0;
    const int64_t limit = end >= 0 ? end - start : INT64_MAX;
    const int width = host::bytes_per_sample(rq_.format);
    // Verbose reads are short, so that each damaged frame is told apart.
    const int64_t chunk = rq_.verbose ? 256 : 16384;
    if (start > 0) {
        int rc = 0;
        if (info.seekable) {
            rc = mp3_reader_seek(r.get(), start);
        } else {
            // Forward only: decode and drop what comes before the start.
            std::vector<uint8_t> buf(static_cast<size_t>(chunk * channels * 8));
            // The last read is shortened to stop exactly at start. The buffer's factor of 8 is the
            // width of the F64 samples asked for.
            for (int64_t done = 0; done < start;) {
                const int64_t n = mp3_reader_read(r.get(), buf.data(), std::min<int64_t>(chunk, start - done), MP3_READER_F64);
                if (n <= 0) {
                    // Running out of input or meeting a rate change before the start is no failure
                    // here: rc becomes 0 and the run goes on to the main decode and the checks
                    // after it.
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

    // Opened after the reader exists and the start has been reached, so an unusable input ends the
    // run before this point.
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
    // A file's header is rewritten at the end with the sizes; room for the
    // RF64 form is kept (a JUNK chunk) unless the output surely stays below 4 GiB.
    bool reserve = false;
    if (!rq_.raw) {
        if (out.seekable()) {
            layout.frames = static_cast<uint64_t>(std::max<int64_t>(0, expect));
            // The margin is a factor of two, as the stated length may fall short. 600 million
            // stereo s16 samples are 2.4 GB and would fit, but doubled they don't, so room is
            // reserved.
            const host::wav_layout twice{rq_.format, channels, rate, 2 * layout.frames};
            // From a pipe the length is at best a guess from the first frames.
            reserve = expect < 0 || (!exact && info.stream_size < 0) || !host::wav_fits(twice);
        } else if (exact) {
            // Known in advance: an RF64 header from the start if it must be one.
            layout.frames = static_cast<uint64_t>(std::max<int64_t>(0, expect));
        } else {
            // Unknown on a pipe: the plain header with the "up to the end"
            // sizes, which readers of streamed WAV take at any length; an RF64
            // header would need sizes that are not known yet.
            layout.frames = host::wav_unknown_frames;
            header_unknown = true;
        }
        const std::vector<uint8_t> header = host::wav_header(layout, reserve);
        out.write(header.data(), header.size());
    }
    // Skipped when the length is unknown or nothing is expected; the figure covers the sample data
    // without the header.
    if (expect > 0) out.reserve(static_cast<uint64_t>(expect) * static_cast<uint64_t>(channels * width));

    mp3_reader_stats st = MP3_READER_STATS_INIT;
    int64_t written = 0;
    int64_t read_rc = 0;
    const auto loop_start = std::chrono::steady_clock::now();
    // done counts from the start of the cut, so start is added to show the place in the stream,
    // while the speed compares decoded audio with the time since the loop began. The meter is
    // updated on each call, the bar just when it is due.
    auto progress = [&](int64_t done) {
        if (rq_.meter != nullptr) rq_.meter->samples.store(done, std::memory_order_relaxed);
        if (!bar_.due()) return;
        const double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - loop_start).count();
        bar_.show(file_progress_text(start + done, expect >= 0 ? start + expect : -1, rate, took,
                                     static_cast<double>(done) / rate));
    };
    segment_plan plan{rq_.in, o, start, limit, expect, rq_.segments, 0};
    plan.options.scan = 0;  // each thread's reader finds the frames it needs
    bool segmented = false;
    // Segments need an input that can be opened by name and sought in. Verbose runs stay serial
    // because damage is reported read by read in the loop below.
    if (rq_.in != "-" && info.seekable && !rq_.verbose && worth_segmenting(plan, rate)) {
        const segment_outcome so = decode_segments(
            plan,
            [&](mp3_reader* rd, int64_t max, std::vector<uint8_t>& b) {
                return read_block(rd, channels, rq_.format, max, b);
            },
            [&](const uint8_t* p, size_t n) { return out.write(p, n); }, progress);
        written = so.written, read_rc = so.read_rc, st = so.stats;
        // If the segmented decode did not start, the serial loop takes over with r, which was not
        // handed to it and still stands at the start.
        segmented = so.started;
    }
    if (!segmented) {
        // The reader fills the output's own blocks in place, which are written
        // (past the first few) while the next ones are decoded.
        const size_t block_bytes = static_cast<size_t>(chunk * channels * width);
        // The last read is trimmed to the limit: a limit of 20000 is read as 16384 and then at
        // most 3616 samples.
        while (written < limit) {
            uint8_t* to = out.block(block_bytes);
            // A missing block or a failed put_block just leaves the loop; the write error is told
            // after the flush below.
            if (to == nullptr) break;
            mp3_reader_stats before = MP3_READER_STATS_INIT;
            if (rq_.verbose) mp3_reader_get_stats(r.get(), &before);
            const int64_t n = read_into(r.get(), channels, rq_.format, std::min<int64_t>(chunk, limit - written), to);
            if (rq_.verbose) {
                mp3_reader_get_stats(r.get(), &st);
                report_damage(before, st, start + written, rate);
            }
            if (n <= 0) {
                // Zero is the end of the stream and a negative value an error; either is kept and
                // judged after the flush.
                read_rc = n;
                break;
            }
            if (!out.put_block(static_cast<size_t>(n * channels * width))) break;
            // Counted after the block was accepted, so written holds no samples from a failed put.
            written += n;
            progress(written);
        }
        // Outside verbose mode this is the one place where the serial path fetches its statistics,
        // and the checks below rest on them.
        mp3_reader_get_stats(r.get(), &st);
    }
    bar_.clear();
    res_.samples = written;
    // Buffered bytes may fail only now (a full device, a closed pipe): a failed
    // write is the one error to report, whatever else the stream did.
    if (!out.flush()) {
        out.discard();
        error("cannot write " + out_label + ": " + std::strerror(out.error()));
        return finish(exit_output);
    }

    // A rate change is left out here because the audio before it is kept: the output is finished
    // and committed, and the error follows at the very end.
    if (read_rc < 0 && read_rc != MP3_READER_ERR_RATE_CHANGE) {
        out.discard();
        return finish(reader_failure(static_cast<int>(read_rc), input));
    }
    // With every frame damaged the output would be nothing but silence, so it is discarded. The
    // first test keeps a stream with no decoded frames from matching as 0 == 0.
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
    // The limit test spares a cut that asked for no samples. Without --strict this is a warning,
    // and a valid empty output is still written.
    if (written == 0 && start > 0 && limit > 0 && read_rc == 0) {
        const std::string t = "the start (" + duration_text(start, rate) + ") lies at or past the end of " + name_ +
                              (info.total_exact && info.total_samples >= 0 ? " (" + duration_text(info.total_samples, rate) + ")" : "") +
                              ": nothing to decode";
        if (rq_.strict) {
            out.discard();
            error(t);
            return finish(exit_undecodable);
        }
        warning(t + "; the output is empty");
    }
    if (!rq_.raw) {
        layout.frames = static_cast<uint64_t>(written);
        // RIFF chunks are padded to an even length. Five mono s24 samples take 15 bytes, so one
        // zero byte follows; it is not counted in layout.frames.
        if ((host::wav_data_bytes(layout) & 1) != 0) {
            const uint8_t pad = 0;
            out.write(&pad, 1);
        }
        // If the count came out as expected and no room was reserved, the first header is already
        // right and stays.
        if (written != expect || header_unknown || reserve) {
            if (out.seekable()) {
                // Without reserved room there is no place for the RF64 form, and the samples
                // already follow the header directly.
                if (!reserve && !host::wav_fits(layout)) {
                    layout.frames = host::wav_unknown_frames;
                    warning("output exceeds the WAV size limit (it was expected far shorter); its size fields are set to the maximum");
                }
                // reserve must be the same as for the first header, as it decides whether the JUNK
                // room is there and so where the samples begin.
                const std::vector<uint8_t> header = host::wav_header(layout, reserve);
                out.rewrite(0, header.data(), header.size());
            } else if (!header_unknown) {
                // What went down a pipe can't be changed, so the mismatch can just be told. A
                // header that left the length open made no promise and needs no warning.
                warning("the stream gave " + std::to_string(written) + " samples, not the " + std::to_string(expect) +
                        " it states; the WAV header's sizes on " + out_label + " are off");
            }
        }
    }
    // The earlier failures discard the output; from here on it stays, even when the exit code is
    // not exit_ok.
    if (!out.commit()) {
        const int err = out.error();
        error("cannot write " + out_label + ": " + std::strerror(err != 0 ? err : EIO));
        return finish(exit_output);
    }
    // Taken after the commit, so it spans the whole run including checks, opening and writing.
    // Runs that end earlier don't set it.
    res_.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();

    if (!rq_.quiet) {
        const double secs = rate > 0 ? static_cast<double>(written) / rate : 0.0;
        char speed[48];
        // Audio time over elapsed time: 300 s of audio in 2 s reads "150x realtime".
        std::snprintf(speed, sizeof speed, "%.0fx realtime", res_.seconds > 0 ? secs / res_.seconds : 0.0);
        note((rq_.in == "-" ? std::string("standard input") : shown(rq_.in)) + ": " + std::to_string(st.frames_decoded) +
             " frames, " + duration_text(written, rate) + ", " + std::to_string(rate) + " Hz, " +
             std::to_string(channels) + (channels == 1 ? " channel, " : " channels, ") + speed + " -> " +
             (out_name == "-" ? std::string("standard output") : shown(out_name)));
    }
    if (st.samples_clipped) {
        warning(std::to_string(st.samples_clipped) + " samples clipped to the " + host::sample_format_name(rq_.format) + " range");
    }
    const bool truncated = st.last_damage_reason == MP3_READER_FRAME_TRUNCATED && st.frames_damaged > 0;
    // A truncated last frame gets its own message and is taken out of the count. Three damaged
    // frames with the last one truncated give "2 damaged frames" and the truncation line.
    const int64_t rejected = st.frames_damaged - (truncated ? 1 : 0);
    // Damage is a warning, or with --strict an error and the exit code.
    auto damage = [&](const std::string& t) { rq_.strict ? error(t) : warning(t); };
    if (rejected > 0) damage(std::to_string(rejected) + " damaged frames in " + name_ + " replaced by silence");
    if (truncated) {
        damage("the last frame of " + name_ + " is truncated; the output holds everything before it, then silence " +
               "for that frame's length");
    }
    // Mismatches are told when the request asked for them to be reported.
    if (st.crc_mismatches && rq_.crc == MP3_READER_CRC_REPORT) {
        warning(std::to_string(st.crc_mismatches) + " frames in " + name_ + " with a CRC mismatch (decoded anyway)");
    }
    if (st.frames_skipped) warning(std::to_string(st.frames_skipped) + " frames at other sampling rates left out");
    if (read_rc == MP3_READER_ERR_RATE_CHANGE) {
        error(rate_change_text(st, input, rate));
        // Comes before the damage check, so with both in a strict run the exit code is that of the
        // rate change.
        return finish(exit_rate_change);
    }
    if (rq_.strict && st.frames_damaged > 0) return finish(exit_damaged);
    return finish(exit_ok);
}

}  // namespace

// Input from standard input goes to standard output. Otherwise the extension is replaced, and with
// dir set the input's own directory is dropped: "music/song.mp3" with dir "out" gives
// "out/song.wav".
std::string default_output(const std::string& in, bool raw, const std::string& dir) {
    if (in == "-") return "-";
    const size_t base = base_name_at(in);
    const size_t dot = in.find_last_of('.');
    // A dot counts as an extension if it lies inside the base name and not at its first character.
    // "a.b/song" becomes "a.b/song.wav", and a file named ".mp3" becomes ".mp3.wav".
    const std::string stem = dot != std::string::npos && dot > base ? in.substr(0, dot) : in;
    const std::string name = (dir.empty() ? stem : stem.substr(base)) + (raw ? ".raw" : ".wav");
    if (dir.empty()) return name;
    // Avoids a doubled slash when dir already ends in one.
    return dir.back() == '/' ? dir + name : dir + "/" + name;
}

bool raw_by_name(const std::string& path) {
    const std::string e = extension_of(path);
    return e == ".raw" || e == ".pcm";
}

// A fresh job for each call keeps the log, counts and progress line of one file apart from the
// next.
decode_result decode_file(const decode_request& rq) { return job(rq).run(); }

}  // namespace zeb::tools
