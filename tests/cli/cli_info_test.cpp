// SPDX-License-Identifier: MIT
// `zebmp3 info` on files whose make-up is known, as text and as JSON.
#include <gtest/gtest.h>

#include <cctype>
#include <cstdlib>
#include <memory>

#include "cli/cli_run.h"
#include "host/host_test_util.h"
#include "support/test_data.h"

namespace {

using namespace zeb_cli_test;

// Runs the command as a child process and compares what `info` prints with values known for each
// input, first as key and value text, then as JSON read back by a small recursive parser defined
// below. Inputs are sample files, vectors that may be absent, and files built in a scratch
// directory by adding tags, repeating data or flipping bits. Exit codes are checked along with the
// text, since a failing input must show in both.
TEST(CliInfo, DescribesKnownFiles) {
    struct row {
        std::string path;
        std::map<std::string, std::string> expect;
    };
    scratch_dir dir;
    // The second argument is the tag version. The 100 bytes follow a 10-byte header, hence the 110
    // bytes expected below; the ID3v1 tag then starts at 110 plus the size of the audio file.
    bytes tagged = id3v2(100, 3);
    const bytes mono = read_bytes(data_path("gapless_22k_mono.mp3"));
    append(tagged, mono);
    append(tagged, id3v1());
    write_bytes(dir.path("tagged.mp3"), tagged);
    // Each row lists only the fields it cares about; others in the output are ignored. The sample
    // counts follow from the frames: 28 x 1152 = 32256, less delay 576 and padding 1669, gives
    // 30011, and 30011 / 44100 is 0.680522 s. For the Layer II tone nothing is trimmed: 8 x 1152 =
    // 9216, which is 0.192 s at 48000 Hz.
    const row rows[] = {
        {data_path("gapless_44k_stereo.mp3"),
         {{"format", "MPEG-1 Layer III"}, {"sample rate", "44100 Hz"}, {"channel mode", "joint stereo"},
          {"bit rate", "128 kbit/s"}, {"frames", "28"}, {"samples", "30011"}, {"info frame", "Info"},
          {"encoder delay", "576"}, {"encoder padding", "1669"}, {"gapless", "yes"}, {"length", "exact"},
          {"tags", "none"}, {"crc", "absent"}, {"seconds", "0.680522"}}},
        {dir.path("tagged.mp3"),
         {{"format", "MPEG-2 Layer III"}, {"sample rate", "22050 Hz"}, {"channel mode", "mono"},
          {"channels", "1"}, {"frames", "29"}, {"samples", "15013"}, {"info frame", "Xing"},
          {"tags", "ID3v2.3 (110 bytes at 0), ID3v1 (128 bytes at " + std::to_string(110 + mono.size()) + ")"}}},
        {data_path("tone_48k.mp2"),
         {{"format", "MPEG-1 Layer II"}, {"sample rate", "48000 Hz"}, {"channel mode", "stereo"},
          {"bit rate", "192 kbit/s"}, {"frames", "8"}, {"samples", "9216"}, {"info frame", "none"},
          {"duration", "0:00.192"}, {"gapless", "no"}}},
    };
    for (const row& r : rows) {
        const program_result res = run_zebmp3({"info", r.path});
        ASSERT_EQ(res.exit_code, 0) << r.path << ": " << res.err;
        const auto fields = info_fields(res.out);
        for (const auto& [key, value] : r.expect) {
            // Looked up with find rather than at, so that a missing field is reported with the
            // file and key instead of as an exception.
            const auto it = fields.find(key);
            ASSERT_NE(it, fields.end()) << r.path << ": no '" << key << "'";
            EXPECT_EQ(it->second, value) << r.path << ": " << key;
        }
    }
    // VBR reports an average.
    const auto vbr = info_fields(run_zebmp3({"info", data_path("gapless_22k_mono.mp3")}).out);
    // rfind with position 0 can match only at the start, so this is a prefix test; the average
    // itself is left open.
    EXPECT_EQ(vbr.at("bit rate").rfind("VBR, average ", 0), 0u) << vbr.at("bit rate");
}

TEST(CliInfo, ConformanceVectorsWithCrc) {
    const std::string mode = vector_path("l3-he_mode.bit");
    const std::string crc = vector_path("l2-fl14.bit");
    if (mode.empty()) ZEB_MISSING_TEST_DATA("conformance vectors not found (set ZEB_MP3_VECTORS)");
    const auto m = info_fields(run_zebmp3({"info", mode}).out);
    EXPECT_EQ(m.at("frames"), "128");
    EXPECT_EQ(m.at("channels"), "2");  // mono and stereo frames: the largest count
    const auto c = info_fields(run_zebmp3({"info", crc}).out);
    // Without --crc the field tells only that checksums exist; the counts tested below need the
    // option.
    EXPECT_EQ(c.at("crc"), "present (not checked)");
    EXPECT_EQ(c.at("channel mode"), "dual channel");
}

// Asked to, info reads every frame and counts the CRC mismatches; decode
// reports them, or with reject replaces the frames by silence, which --strict
// fails. So does output beyond 8 x full scale.
TEST(CliInfo, CrcMismatchesAndOverloadsWhenAsked) {
    const std::string fl1 = vector_path("l1-fl1.bit"), compl_ = vector_path("l3-compl.bit");
    if (fl1.empty() || compl_.empty()) ZEB_MISSING_TEST_DATA("conformance vectors not found (set ZEB_MP3_VECTORS)");
    scratch_dir dir;
    bytes damaged = read_bytes(fl1);
    damaged[13824 + 8] ^= 0x10;  // an allocation bit of frame 24
    write_bytes(dir.path("crc.mp1"), damaged);
    EXPECT_EQ(info_fields(run_zebmp3({"info", "--crc", "report", fl1}).out).at("crc"),
              "present, 0 mismatches in 49 frames");
    EXPECT_EQ(info_fields(run_zebmp3({"info", "--crc", "report", dir.path("crc.mp1")}).out).at("crc"),
              "present, 1 mismatches in 49 frames");
    // Reporting a mismatch is not a failure, even under --strict; only the reject run below turns
    // the same damage into exit code 6.
    program_result r = run_zebmp3({"decode", "-q", "--crc", "report", "--strict", dir.path("crc.mp1"), "-o", dir.path("a.wav")});
    EXPECT_EQ(r.exit_code, 0) << r.err;
    r = run_zebmp3({"decode", "--crc", "report", dir.path("crc.mp1"), "-o", dir.path("b.wav")});
    EXPECT_NE(r.err.find("1 frames in"), std::string::npos) << r.err;
    r = run_zebmp3({"decode", "-q", "--crc", "reject", "--strict", dir.path("crc.mp1"), "-o", dir.path("c.wav")});
    EXPECT_EQ(r.exit_code, 6) << r.err;
    // An unknown word for --crc is a usage error, exit code 2, although the input itself is good.
    EXPECT_EQ(run_zebmp3({"decode", "--crc", "often", fl1, "-o", dir.path("d.wav")}).exit_code, 2);
    bytes loud = read_bytes(compl_);
    // The changed byte stands for damage that still decodes but far too loud, so --strict must
    // fail without any --crc option.
    loud[8457] ^= 0xEE;
    write_bytes(dir.path("loud.mp3"), loud);
    r = run_zebmp3({"decode", "-q", "--strict", dir.path("loud.mp3"), "-o", dir.path("e.wav")});
    EXPECT_EQ(r.exit_code, 6) << r.err;
}

// A pipe cannot be walked ahead: without an information frame the length is an
// estimate from the bytes seen, and the frames are not counted; a stream short
// enough to be read whole at open has its exact length either way.
TEST(CliInfo, FromStandardInputTheLengthIsEstimated) {
    scratch_dir dir;
    const bytes tone = read_bytes(data_path("tone_48k.mp2"));
    bytes tone17;
    for (int i = 0; i < 17; ++i) append(tone17, tone);  // 136 frames: more than the reader walks at open
    write_bytes(dir.path("long.mp2"), tone17);
    // The second argument is the file fed to the program's standard input, which "-" names as the
    // input.
    const program_result r = run_zebmp3({"info", "-"}, dir.path("long.mp2"));
    ASSERT_EQ(r.exit_code, 0) << r.err;
    const auto f = info_fields(r.out);
    EXPECT_EQ(f.at("sample rate"), "48000 Hz");
    EXPECT_EQ(f.at("duration"), "unknown");  // nor the size known
    EXPECT_EQ(f.at("length"), "estimated");
    EXPECT_EQ(f.at("frames"), "unknown");
    // The same 8 frames unrepeated: short enough that length and count are exact even from a pipe.
    const auto s = info_fields(run_zebmp3({"info", "-"}, data_path("tone_48k.mp2")).out);
    EXPECT_EQ(s.at("duration"), "0:00.192");
    EXPECT_EQ(s.at("length"), "exact");
    EXPECT_EQ(s.at("frames"), "8");
}

// A small JSON reader, enough to check the program's output for what it is.
struct json {
    enum kind_t { null, boolean, number, string, array, object } kind = null;
    bool b = false;
    double n = 0;
    std::string s;
    std::vector<json> items;
    std::map<std::string, json> fields;
    // Throws when the key is absent, so a field missing from the output fails the test rather than
    // reading as a default.
    const json& operator[](const std::string& k) const { return fields.at(k); }
};

// Recursive descent over t, which is held by reference and must outlive the parser. The cursor i
// moves forward only, and ok, once false, stays false, so callers may check it once at the end.
struct json_parser {
    const std::string& t;
    size_t i = 0;
    bool ok = true;
    void ws() {
        while (i < t.size() && std::isspace(static_cast<unsigned char>(t[i]))) ++i;
    }
    // Skips white space, then consumes c only if it comes next; on a mismatch the cursor stays
    // there for the caller to try something else.
    bool eat(char c) {
        ws();
        if (i < t.size() && t[i] == c) return ++i, true;
        return false;
    }
    std::string str() {
        std::string o;
        if (!eat('"')) return ok = false, o;
        while (i < t.size() && t[i] != '"') {
            if (t[i] == '\\' && i + 1 < t.size()) {
                ++i;
                if (t[i] == 'u') {
                    o += static_cast<char>(std::strtol(t.substr(i + 1, 4).c_str(), nullptr, 16));
                    i += 4;
                } else {
                    // An escaped quote or backslash stands for itself, so \" neither ends the
                    // string nor keeps its backslash.
                    o += t[i] == 'n' ? '\n' : t[i];
                }
            } else {
                o += t[i];
            }
            ++i;
        }
        // Reaching the end of the text means the closing quote never came. The increment that
        // follows may put the cursor past the end, which is why the other methods compare with <
        // or >= before they read.
        ok = ok && i < t.size();
        ++i;
        return o;
    }
    json value() {
        json v;
        ws();
        if (i >= t.size()) return ok = false, v;
        if (t[i] == '{') {
            ++i;
            v.kind = json::object;
            // Empty objects are taken here because the loop expects at least one member; that also
            // makes a trailing comma an error, as str() then finds no quote.
            if (eat('}')) return v;
            do {
                const std::string k = str();
                if (!eat(':')) ok = false;
                // A repeated key overwrites the earlier value.
                v.fields[k] = value();
            } while (ok && eat(','));
            if (!eat('}')) ok = false;
        } else if (t[i] == '[') {
            ++i;
            v.kind = json::array;
            if (eat(']')) return v;
            // Testing ok before the comma stops the loop at the first bad element. In "[1,]" the
            // second value() meets the bracket, reads no number and clears ok.
            do v.items.push_back(value());
            while (ok && eat(','));
            if (!eat(']')) ok = false;
        } else if (t[i] == '"') {
            v.kind = json::string;
            v.s = str();
        } else if (t.compare(i, 4, "true") == 0 || t.compare(i, 5, "false") == 0) {
            v.kind = json::boolean;
            v.b = t[i] == 't';
            i += v.b ? 4 : 5;
        } else if (t.compare(i, 4, "null") == 0) {
            // The kind needs no setting, as null is its default.
            i += 4;
        } else {
            char* end = nullptr;
            v.kind = json::number;
            // strtod stops at the first character that is not part of the number, so "44100,"
            // leaves the comma for the caller. If it consumes nothing, the text was no value at
            // all.
            v.n = std::strtod(t.c_str() + i, &end);
            if (end == t.c_str() + i) ok = false;
            i = static_cast<size_t>(end - t.c_str());
        }
        return v;
    }
};

// Succeeds only if one value fills the whole text: "{} x" parses the object but fails because the
// cursor is not at the end. The flag is overwritten on every call, so it can be reused.
json parse_json(const std::string& text, bool& ok) {
    json_parser p{text};
    json v = p.value();
    p.ws();
    ok = p.ok && p.i == text.size();
    return v;
}

TEST(CliInfo, JsonHasEveryFieldOfTheStreamInformation) {
    scratch_dir dir;
    bytes tagged = id3v2(100, 3);
    append(tagged, read_bytes(data_path("gapless_44k_stereo.mp3")));
    append(tagged, id3v1());
    // The quotes in the file name force the program to escape them; the name must come back
    // unchanged through the parser.
    write_bytes(dir.path("tagged \"one\".mp3"), tagged);
    const program_result r = run_zebmp3({"info", "--json", dir.path("tagged \"one\".mp3")});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    bool ok = false;
    const json j = parse_json(r.out, ok);
    ASSERT_TRUE(ok) << r.out;
    ASSERT_EQ(j.kind, json::object);
    EXPECT_EQ(j["file"].s, dir.path("tagged \"one\".mp3"));
    EXPECT_EQ(j["version"].s, "MPEG-1");
    EXPECT_EQ(j["layer"].n, 3);
    EXPECT_EQ(j["sample_rate"].n, 44100);
    EXPECT_EQ(j["channels"].n, 2);
    EXPECT_EQ(j["channel_mode"].s, "joint stereo");
    EXPECT_EQ(j["bitrate"].n, 128);
    EXPECT_FALSE(j["vbr"].b);
    EXPECT_FALSE(j["free_format"].b);
    EXPECT_EQ(j["frames"].n, 28);
    EXPECT_EQ(j["total_samples"].n, 30011);
    EXPECT_TRUE(j["total_exact"].b);
    EXPECT_NEAR(j["duration_seconds"].n, 30011.0 / 44100, 1e-6);
    EXPECT_EQ(j["encoder_delay"].n, 576);
    EXPECT_EQ(j["encoder_padding"].n, 1669);
    EXPECT_TRUE(j["gapless"].b);
    EXPECT_EQ(j["emphasis"].s, "none");
    EXPECT_FALSE(j["crc_present"].b);
    EXPECT_TRUE(j["seekable"].b);
    EXPECT_EQ(j["info_frame"].s, "Info");
    // Offsets count from the start of the file, tag included, so the audio lies beyond the 110
    // bytes of the ID3v2 tag.
    EXPECT_GT(j["audio_offset"].n, 110);
    EXPECT_EQ(j["stream_size"].n, static_cast<double>(tagged.size()));
    const json& tags = j["tags"];
    ASSERT_EQ(tags.items.size(), 2u);
    EXPECT_EQ(tags.items[0]["kind"].s, "ID3v2");
    EXPECT_EQ(tags.items[0]["version"].n, 3);
    EXPECT_EQ(tags.items[0]["offset"].n, 0);
    EXPECT_EQ(tags.items[0]["size"].n, 110);
    EXPECT_EQ(tags.items[1]["kind"].s, "ID3v1");
    // An ID3v1 tag is always the last 128 bytes, so its offset follows from the file size.
    EXPECT_EQ(tags.items[1]["offset"].n, static_cast<double>(tagged.size() - 128));
    EXPECT_EQ(tags.items[1]["size"].n, 128);

    // Several files: an array, one entry per file, failures included; the exit
    // code is the highest.
    write_bytes(dir.path("text.mp3"), bytes(3000, 'x'));
    const program_result m = run_zebmp3({"info", "--json", data_path("tone_48k.mp2"), dir.path("text.mp3"), "-"},
                                        data_path("gapless_22k_mono.mp3"));
    // The three inputs give 0, 4 and 0; the later success must not hide the failure.
    EXPECT_EQ(m.exit_code, 4);
    const json a = parse_json(m.out, ok);
    ASSERT_TRUE(ok) << m.out;
    ASSERT_EQ(a.kind, json::array);
    ASSERT_EQ(a.items.size(), 3u);
    EXPECT_EQ(a.items[0]["sample_rate"].n, 48000);
    EXPECT_EQ(a.items[1]["exit_code"].n, 4);
    EXPECT_FALSE(a.items[1]["error"].s.empty());
    EXPECT_EQ(a.items[2]["sample_rate"].n, 22050);
    EXPECT_FALSE(a.items[2]["seekable"].b);  // a pipe
    EXPECT_TRUE(a.items[2]["total_exact"].b);               // from the information frame
    EXPECT_EQ(a.items[2]["total_samples"].n, 15013);
}

}  // namespace
