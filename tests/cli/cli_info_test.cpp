// `zebmp3 info` on files whose make-up is known.
#include <gtest/gtest.h>

#include "cli/cli_run.h"
#include "cli/host_test_util.h"

namespace {

using namespace zeb_cli_test;

TEST(CliInfo, DescribesKnownFiles) {
    struct row {
        std::string path;
        std::map<std::string, std::string> expect;
    };
    scratch_dir dir;
    bytes tagged = id3v2(100, 3);
    append(tagged, read_bytes(data_path("gapless_22k_mono.mp3")));
    append(tagged, id3v1());
    write_bytes(dir.path("tagged.mp3"), tagged);
    const row rows[] = {
        {data_path("gapless_44k_stereo.mp3"),
         {{"format", "MPEG-1 Layer III"}, {"sample rate", "44100 Hz"}, {"channel mode", "joint stereo"},
          {"bit rate", "128 kbit/s CBR"}, {"frames", "28"}, {"samples", "30011"}, {"info frame", "Info"},
          {"encoder", "LAME3.100"}, {"encoder delay", "576"}, {"encoder padding", "1669"},
          {"lame tag crc", "ok"}, {"tags", "none"}, {"crc", "absent"}}},
        {dir.path("tagged.mp3"),
         {{"format", "MPEG-2 Layer III"}, {"sample rate", "22050 Hz"}, {"channel mode", "mono"},
          {"frames", "29"}, {"samples", "15013"}, {"info frame", "Xing"},
          {"tags", "ID3v2.3 (110 bytes), ID3v1 (128 bytes)"}}},
        {data_path("tone_48k.mp2"),
         {{"format", "MPEG-1 Layer II"}, {"sample rate", "48000 Hz"}, {"channel mode", "stereo"},
          {"bit rate", "192 kbit/s CBR"}, {"frames", "8"}, {"samples", "9216"}, {"info frame", "none"},
          {"duration", "0:00.192"}}},
    };
    for (const row& r : rows) {
        const program_result res = run_zebmp3({"info", r.path});
        ASSERT_EQ(res.exit_code, 0) << r.path << ": " << res.err;
        const auto fields = info_fields(res.out);
        for (const auto& [key, value] : r.expect) {
            const auto it = fields.find(key);
            ASSERT_NE(it, fields.end()) << r.path << ": no '" << key << "'";
            EXPECT_EQ(it->second, value) << r.path << ": " << key;
        }
    }
    // VBR reports an average.
    const auto vbr = info_fields(run_zebmp3({"info", data_path("gapless_22k_mono.mp3")}).out);
    EXPECT_EQ(vbr.at("bit rate").rfind("VBR, average ", 0), 0u) << vbr.at("bit rate");
}

TEST(CliInfo, ConformanceVectorsWithChangingModesAndCrc) {
    const std::string mode = vector_path("l3-he_mode.bit");
    const std::string crc = vector_path("l2-fl14.bit");
    if (mode.empty()) GTEST_SKIP() << "conformance vectors not found";
    const auto m = info_fields(run_zebmp3({"info", mode}).out);
    EXPECT_EQ(m.at("frames"), "128");
    EXPECT_NE(m.at("channel mode").find("mono"), std::string::npos);
    EXPECT_NE(m.at("channel mode").find("joint stereo"), std::string::npos);
    const auto c = info_fields(run_zebmp3({"info", crc}).out);
    EXPECT_EQ(c.at("crc"), "present (not checked)");
    EXPECT_EQ(c.at("channel mode"), "dual channel");
}

TEST(CliInfo, FromStandardInput) {
    const program_result r = run_zebmp3({"info", "-"}, data_path("tone_48k.mp2"));
    ASSERT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(info_fields(r.out).at("frames"), "8");
}

}  // namespace
