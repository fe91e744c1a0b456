// SPDX-License-Identifier: MIT
#include "info_cmd.h"

#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

#include "cli_input.h"
#include "decode_job.h"
#include "display_text.h"
#include "exit_codes.h"
#include "zeb_mp3/mp3_reader.h"

namespace zeb::tools {

namespace {

// Whatever is neither of the two named constants is shown as MPEG-2.5; layer_name likewise falls
// back to III.
const char* version_name(int v) { return v == MP3_READER_MPEG1 ? "MPEG-1" : v == MP3_READER_MPEG2 ? "MPEG-2" : "MPEG-2.5"; }
const char* layer_name(int l) { return l == 1 ? "I" : l == 2 ? "II" : "III"; }
const char* mode_name(int m) {
    static const char* const names[] = {"stereo", "joint stereo", "dual channel", "mono"};
    // The mask keeps the index inside the four names whatever the value; emphasis_name does the
    // same.
    return names[m & 3];
}
const char* emphasis_name(int e) {
    static const char* const names[] = {"none", "50/15 us", "reserved", "CCITT J.17"};
    return names[e & 3];
}
// Null for any other kind, so callers must test the result before making a string of it: the lines
// then say "none" and the JSON has null.
const char* info_frame_name(int k) { return k == 1 ? "Xing" : k == 2 ? "Info" : k == 3 ? "VBRI" : nullptr; }
const char* tag_kind_name(int k) {
    switch (k) {
        case MP3_READER_TAG_ID3V2: return "ID3v2";
        case MP3_READER_TAG_ID3V1: return "ID3v1";
        case MP3_READER_TAG_ID3V1_ENHANCED: return "TAG+";
        case MP3_READER_TAG_APE: return "APE";
        case MP3_READER_TAG_LYRICS3: return "Lyrics3";
        default: return "unknown";
    }
}

// Six decimals, as in "1.500000" for 66150 samples at 44100 Hz. A rate of zero or less gives
// "0.000000" instead of a division by zero.
std::string seconds_text(int64_t samples, int rate) {
    char b[48];
    std::snprintf(b, sizeof b, "%.6f", rate > 0 ? static_cast<double>(samples) / rate : 0.0);
    return b;
}

// Lets a unique_ptr own the reader, so that each early return in describe_file closes it.
struct reader_closer {
    void operator()(mp3_reader* r) const { mp3_reader_close(r); }
};

}  // namespace

// Works from the reader's own getters, so it needs nothing but an open reader. It doesn't read
// frames itself: with crc_checked, the caller must have done that first, or the counts cover only
// what was read so far. The label is put in as given, so any escaping is the caller's work.
std::string info_text(const mp3_reader* r, const std::string& file_label, bool crc_checked) {
    mp3_reader_info i = MP3_READER_INFO_INIT;
    mp3_reader_get_info(r, &i);
    const mp3_reader_tag tag_init = MP3_READER_TAG_INIT;
    std::vector<mp3_reader_tag> tags(static_cast<size_t>(i.tag_count), tag_init);
    for (int k = 0; k < i.tag_count; ++k) mp3_reader_get_tag(r, k, &tags[static_cast<size_t>(k)]);
    const char* info_frame = info_frame_name(i.info_frame);
    std::string t;
    auto line = [&](const char* key, const std::string& value) { t += std::string(key) + ": " + value + "\n"; };
    line("file", file_label);
    line("format", std::string(version_name(i.version)) + " Layer " + layer_name(i.layer));
    line("sample rate", std::to_string(i.sample_rate) + " Hz");
    line("channels", std::to_string(i.channels));
    line("channel mode", mode_name(i.channel_mode));
    // Free format is tested before VBR, so a stream with both flags set is shown as free format.
    if (i.free_format) {
        line("bit rate", std::to_string(i.bitrate) + " kbit/s free format");
    } else if (i.vbr) {
        line("bit rate", "VBR, average " + std::to_string(i.bitrate) + " kbit/s");
    } else {
        line("bit rate", std::to_string(i.bitrate) + " kbit/s");
    }
    line("frames", i.frames >= 0 ? std::to_string(i.frames) : "unknown");
    // A negative total means the length is unknown: "seconds" and "samples" are then left out,
    // while "duration" and "length" still appear.
    if (i.total_samples >= 0) {
        line("duration", duration_text(i.total_samples, i.sample_rate));
        line("seconds", seconds_text(i.total_samples, i.sample_rate));
        line("samples", std::to_string(i.total_samples));
    } else {
        line("duration", "unknown");
    }
    line("length", i.total_exact ? "exact" : "estimated");
    line("info frame", info_frame ? info_frame : "none");
    // Negative means not known, and the line is left out; zero is a real value and is shown. The
    // JSON keeps the field and gives null.
    if (i.encoder_delay >= 0) line("encoder delay", std::to_string(i.encoder_delay));
    if (i.encoder_padding >= 0) line("encoder padding", std::to_string(i.encoder_padding));
    line("gapless", i.gapless ? "yes" : "no");
    std::string tag_text;
    for (const mp3_reader_tag& g : tags) {
        std::string kind = tag_kind_name(g.kind);
        // Only ID3v2 shows its version here, for example "ID3v2.3 (2048 bytes at 0)"; the JSON
        // gives the version for each kind.
        if (g.kind == MP3_READER_TAG_ID3V2) {
            kind += '.';
            kind += std::to_string(g.version);
        }
        if (!tag_text.empty()) tag_text += ", ";
        tag_text += kind;
        tag_text += " (" + std::to_string(g.size) + " bytes at " + std::to_string(g.offset) + ")";
    }
    line("tags", tag_text.empty() ? "none" : tag_text);
    std::string crc = i.crc_present ? "present (not checked)" : "absent";
    if (crc_checked) {
        mp3_reader_stats st = MP3_READER_STATS_INIT;
        mp3_reader_get_stats(r, &st);
        // crc_present speaks for the first frame while the counts cover the frames decoded, so
        // "absent in the first frame" can stand next to a count of mismatches.
        crc = (i.crc_present ? "present, " : "absent in the first frame, ") + std::to_string(st.crc_mismatches) +
              " mismatches in " + std::to_string(st.frames_decoded) + " frames";
    }
    line("crc", crc);
    line("emphasis", emphasis_name(i.emphasis));
    return t;
}

// Opens the input, makes a reader on it, reads it through when CRCs are to be checked, then builds
// either the JSON object or the lines. Each failure goes through fail(), which sets the code and
// the message together; code stays 0 otherwise.
info_result describe_file(const std::string& in, bool json, bool escape_text, bool escape_log, int crc) {
    info_result res;
    const std::string shown_log = escape_log ? escaped_for_terminal(in) : in;
    const std::string name = in == "-" ? std::string("standard input") : "'" + shown_log + "'";
    // The message always goes to the log. With JSON the text holds an error object too, so a
    // consumer gets one object per input either way; without it the text stays empty. "file" has
    // the name unescaped by the terminal rules, but "error" quotes the message, so a name escaped
    // for the log has its backslashes doubled there.
    auto fail = [&](int code, const std::string& text) {
        res.code = code;
        res.log += "zebmp3: error: " + text + "\n";
        if (json) {
            res.text = "{\"file\": " + json_string(in) + ", \"error\": " + json_string(text) +
                       ", \"exit_code\": " + std::to_string(code) + "}";
        }
        return res;
    };
    // Declared before the reader, so it is destroyed after it: the reader closes while its input
    // still exists.
    cli_input input;
    if (input.open(in) != 0) {
        return fail(exit_input, input.directory() ? "cannot read " + name + ": it is a directory"
                                                  : "cannot open " + name + ": " + std::strerror(input.sys_error()));
    }
    mp3_reader_options o = MP3_READER_OPTIONS_INIT;
    o.scan = 1;  // exact length and frame count where the input can seek
    o.crc = crc;
    int e = 0;
    std::unique_ptr<mp3_reader, reader_closer> r(input.make_reader(o, &e));
    if (!r) {
        // Two reader errors share the "no audio" exit code; an I/O error counts as bad input, and
        // what is left, such as lack of memory, as internal.
        if (e == MP3_READER_ERR_NO_AUDIO || e == MP3_READER_ERR_FREE_FORMAT) return fail(exit_no_audio, "no MPEG audio found in " + name);
        if (e == MP3_READER_ERR_IO) return fail(exit_input, "cannot read " + name);
        return fail(exit_internal, std::string("cannot describe ") + name + ": " + mp3_reader_error_string(e));
    }
    const bool crc_checked = crc != MP3_READER_CRC_IGNORE;
    if (crc_checked) {
        // Every frame read, as decoding does, for the count of mismatches.
        std::vector<float> pcm(1 << 16);
        int64_t got = 0;
        // The count passed is samples per channel: 65536 floats halved is 32768, which leaves room
        // for two channels. The samples are overwritten by each call, as only the reader's
        // statistics matter.
        while ((got = mp3_reader_read(r.get(), pcm.data(), static_cast<int64_t>(pcm.size() / 2), MP3_READER_F32)) > 0) {
        }
        // A change of sampling rate ends the reading but is no failure here: the description still
        // follows, with the mismatches counted up to that point. Other negative results are
        // reported as an unreadable input.
        if (got < 0 && got != MP3_READER_ERR_RATE_CHANGE) return fail(exit_input, "cannot read " + name);
    }
    // Used by the JSON branch; info_text fetches its own copy from the reader.
    mp3_reader_info i = MP3_READER_INFO_INIT;
    mp3_reader_get_info(r.get(), &i);
    const mp3_reader_tag tag_init = MP3_READER_TAG_INIT;
    std::vector<mp3_reader_tag> tags(static_cast<size_t>(i.tag_count), tag_init);
    for (int k = 0; k < i.tag_count; ++k) mp3_reader_get_tag(r.get(), k, &tags[static_cast<size_t>(k)]);
    const char* info_frame = info_frame_name(i.info_frame);

    if (json) {
        std::string j = "{";
        // The value is inserted as it stands, so it must already be valid JSON: a string goes
        // through json_string, a number through num, a flag through flag. The size test works
        // because j starts as the single character "{", so the first field gets no comma.
        auto field = [&](const char* key, const std::string& value) {
            if (j.size() > 1) j += ", ";
            j += '"';
            j += key;
            j += "\": ";
            j += value;
        };
        auto num = [](int64_t v) { return std::to_string(v); };
        auto flag = [](int v) { return std::string(v ? "true" : "false"); };
        field("file", json_string(in));
        field("version", json_string(version_name(i.version)));
        field("layer", num(i.layer));
        field("sample_rate", num(i.sample_rate));
        field("channels", num(i.channels));
        field("channel_mode", json_string(mode_name(i.channel_mode)));
        field("bitrate", num(i.bitrate));
        field("vbr", flag(i.vbr));
        field("free_format", flag(i.free_format));
        field("frames", i.frames >= 0 ? num(i.frames) : "null");
        field("total_samples", i.total_samples >= 0 ? num(i.total_samples) : "null");
        field("total_exact", flag(i.total_exact));
        field("duration_seconds", i.total_samples >= 0 ? seconds_text(i.total_samples, i.sample_rate) : "null");
        field("encoder_delay", i.encoder_delay >= 0 ? num(i.encoder_delay) : "null");
        field("encoder_padding", i.encoder_padding >= 0 ? num(i.encoder_padding) : "null");
        field("gapless", flag(i.gapless));
        field("emphasis", json_string(emphasis_name(i.emphasis)));
        field("crc_present", flag(i.crc_present));
        // The field is left out when CRCs weren't checked, so that it can't be taken for a count
        // of zero.
        if (crc_checked) {
            mp3_reader_stats st = MP3_READER_STATS_INIT;
            mp3_reader_get_stats(r.get(), &st);
            field("crc_mismatches", num(st.crc_mismatches));
        }
        field("seekable", flag(i.seekable));
        field("info_frame", info_frame ? json_string(info_frame) : "null");
        field("audio_offset", num(i.audio_offset));
        field("stream_size", i.stream_size >= 0 ? num(i.stream_size) : "null");
        std::string t = "[";
        for (const mp3_reader_tag& g : tags) {
            if (t.size() > 1) t += ", ";
            t += "{\"kind\": " + json_string(tag_kind_name(g.kind)) + ", \"version\": " + num(g.version) +
                 ", \"offset\": " + num(g.offset) + ", \"size\": " + num(g.size) + "}";
        }
        field("tags", t + "]");
        res.text = j + "}";
        return res;
    }

    // The label has no quotes, unlike the name in messages, and follows escape_text instead of
    // escape_log, since the two outputs may go to different places.
    res.text = info_text(r.get(), in == "-" ? std::string("standard input") : escape_text ? escaped_for_terminal(in) : in,
                         crc_checked);
    return res;
}

}  // namespace zeb::tools
