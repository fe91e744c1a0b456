// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include "host/host_test_util.h"
#include "host_tags.h"

namespace {

using namespace zeb::host;
using namespace zeb_cli_test;

// Checks that tags around the audio are measured to the byte, at the front by id3v2_size and at
// the end by find_trailing_tags. Synthetic tags are built, damaged in one place where a refusal is
// wanted, and measured again. A size of 0 or an empty list means that no tag was accepted.
TEST(HostTags, Id3v2Size) {
    EXPECT_EQ(id3v2_size(id3v2(300).data(), 310), 310u);
    EXPECT_EQ(id3v2_size(id3v2(300, 4, true).data(), 320), 320u);  // footer counted
    bytes big = id3v2(0);
    // Each size byte carries 7 bits, so a 1 in the first one is worth 2^21. The declared size
    // comes back although only 10 bytes exist; a caller must compare it with its data.
    big[6] = 0x01, big[7] = 0x00, big[8] = 0x00, big[9] = 0x00;  // 2^21 bytes, beyond the data
    EXPECT_EQ(id3v2_size(big.data(), big.size()), 10u + (1u << 21));
    bytes bad = id3v2(10);
    bad[8] = 0x80;  // not syncsafe
    EXPECT_EQ(id3v2_size(bad.data(), bad.size()), 0u);
    bad = id3v2(10);
    bad[3] = 0xFF;
    EXPECT_EQ(id3v2_size(bad.data(), bad.size()), 0u);
    EXPECT_EQ(id3v2_size(id3v2(10).data(), 9), 0u);  // too short to hold a header
}

TEST(HostTags, TrailingTagCombinations) {
    struct row {
        const char* what;
        std::vector<bytes> tail;           // appended after the audio, in order
        std::vector<tag_kind> found;       // from the end inwards
    };
    bytes enhanced(227, 0);
    enhanced[0] = 'T', enhanced[1] = 'A', enhanced[2] = 'G', enhanced[3] = '+';
    std::string lyrics = "LYRICSBEGININDxx000LYR00005hello";
    // Six digits and the terminator fill the buffer; only the digits are copied. The size counts
    // the 32 bytes from LYRICSBEGIN on, giving "000032", but neither itself nor the closing
    // LYRICS200.
    char size[7];
    std::snprintf(size, sizeof size, "%06zu", lyrics.size());
    bytes lyr(lyrics.begin(), lyrics.end());
    lyr.insert(lyr.end(), size, size + 6);
    for (char c : std::string("LYRICS200")) lyr.push_back(uint8_t(c));
    const row rows[] = {
        {"none", {}, {}},
        {"ID3v1", {id3v1()}, {tag_kind::id3v1}},
        {"TAG+ and ID3v1", {enhanced, id3v1()}, {tag_kind::id3v1, tag_kind::id3v1_enhanced}},
        {"APEv2", {ape(100, true)}, {tag_kind::ape}},
        {"APEv1 then ID3v1", {ape(57, false), id3v1()}, {tag_kind::id3v1, tag_kind::ape}},
        {"Lyrics3 then ID3v1", {lyr, id3v1()}, {tag_kind::id3v1, tag_kind::lyrics3}},
        {"appended ID3v2", {id3v2(40, 4, true)}, {tag_kind::id3v2}},
    };
    const bytes audio = frames(0xFFFB9064, 3);
    for (const row& r : rows) {
        bytes data = audio;
        size_t tail = 0;
        for (const bytes& t : r.tail) {
            append(data, t);
            tail += t.size();
        }
        const auto tags = find_trailing_tags(data.data(), data.size());
        ASSERT_EQ(tags.size(), r.found.size()) << r.what;
        // Walks inwards: each tag must end where the previous one began. With TAG+ and ID3v1 after
        // 1251 audio bytes, end goes 1606, 1478, 1251.
        size_t end = data.size();
        for (size_t i = 0; i < tags.size(); ++i) {
            EXPECT_EQ(tags[i].kind, r.found[i]) << r.what;
            EXPECT_EQ(tags[i].offset + tags[i].size, end) << r.what;
            end = tags[i].offset;
        }
        EXPECT_EQ(end, audio.size()) << r.what << ": audio must end where the tags start";
    }
}

TEST(HostTags, ApeSizeBeyondDataIsNotATag) {
    bytes data = frames(0xFFFB9064, 1);
    bytes t = ape(10, false);
    // The footer is the last 32 bytes, with its little-endian size at offset 12. The claim becomes
    // 65535 against 459 bytes of data.
    t[t.size() - 32 + 12] = 0xFF, t[t.size() - 32 + 13] = 0xFF;  // claims 65 kB
    append(data, t);
    EXPECT_TRUE(find_trailing_tags(data.data(), data.size()).empty());
}

}  // namespace
