// SPDX-License-Identifier: MIT
// A stream read forward only (a pipe) gives what the same bytes give from a
// file: the same open result, the same samples and the same code at the end,
// whatever tags, damaged tags or random bytes it holds. A forward-only source
// never needs to seek.
#include <gtest/gtest.h>

#include <dirent.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "reader_test_util.h"

namespace {

using bytes = std::vector<uint8_t>;
using reader_test::source_kind;

struct outcome {
    int open_error = 0;
    std::vector<double> samples;
    int64_t last = 0;  // what the read that ended returned: 0 or an error
};

outcome decode(source_kind kind, const bytes& data) {
    outcome o;
    auto r = reader_test::open_as(kind, data);
    o.open_error = r.error;
    if (r.reader == nullptr) return o;
    mp3_reader_info info = MP3_READER_INFO_INIT;
    mp3_reader_get_info(r.reader, &info);
    std::vector<double> buf(4096 * 2);
    for (;;) {
        const int64_t got = mp3_reader_read(r.reader, buf.data(), 4096, MP3_READER_F64);
        if (got <= 0) {
            o.last = got;
            break;
        }
        o.samples.insert(o.samples.end(), buf.begin(), buf.begin() + got * info.channels);
    }
    mp3_reader_close(r.reader);
    return o;
}

bytes syncsafe(uint32_t n) {
    return {uint8_t((n >> 21) & 0x7F), uint8_t((n >> 14) & 0x7F), uint8_t((n >> 7) & 0x7F), uint8_t(n & 0x7F)};
}

// An ID3v2 header: version, flags, and the size its body claims.
bytes id3_header(uint8_t version, uint8_t flags, uint32_t body) {
    bytes h = {'I', 'D', '3', version, 0, flags};
    const bytes s = syncsafe(body);
    h.insert(h.end(), s.begin(), s.end());
    return h;
}

bytes insert(bytes b, size_t at, const bytes& what) {
    b.insert(b.begin() + std::ptrdiff_t(std::min(at, b.size())), what.begin(), what.end());
    return b;
}

bytes append(bytes b, const bytes& what) { return insert(std::move(b), b.size(), what); }

bytes repeated(const bytes& one, int times) {
    bytes b;
    for (int i = 0; i < times; ++i) b.insert(b.end(), one.begin(), one.end());
    return b;
}

// Where the frame after the first audio frame starts (demo.mp3 opens with an
// information frame): the first sync word from `from` on.
size_t sync_after(const bytes& b, size_t from) {
    for (size_t i = from; i + 1 < b.size(); ++i) {
        if (b[i] == 0xFF && (b[i + 1] & 0xE0) == 0xE0) return i;
    }
    return b.size();
}

bytes random_bytes(size_t n, uint32_t seed) {
    std::mt19937 rng(seed);
    bytes b(n);
    for (auto& x : b) x = uint8_t(rng());
    return b;
}

struct input_case {
    std::string name;
    bytes data;
};

std::vector<input_case> cases() {
    std::vector<input_case> t;
    const bytes demo = reader_test::project_file("samples/demo.mp3");
    const bytes tone = reader_test::project_file("tests/cli/data/tone_48k.mp2");
    const bytes gapless = reader_test::project_file("tests/cli/data/gapless_44k_stereo.mp3");
    for (const char* f : {"samples/demo.mp3", "tests/cli/data/tone_48k.mp2", "tests/cli/data/gapless_44k_stereo.mp3",
                          "tests/cli/data/free_44k_stereo.mp3", "tests/cli/data/mpeg25_8k_mono.mp3"}) {
        t.push_back({f, reader_test::project_file(f)});
    }
    const bytes long_tone = repeated(tone, 60);  // 276 KB, far more than the reader's window
    const size_t second = sync_after(demo, 420);

    // ID3v2 headers inside the audio, damaged every way.
    const bytes bad_version = id3_header(0xE2, 0, 121u << 20);
    t.push_back({"invalid version, size past the end, after the first frame", insert(demo, second, bad_version)});
    t.push_back({"the same in a short stream", insert(bytes(demo.begin(), demo.begin() + 5113), second, bad_version)});
    t.push_back({"the same in a long stream", insert(long_tone, 4608 * 3, bad_version)});
    t.push_back({"size past the end by a little",
                 insert(long_tone, long_tone.size() - 2000, id3_header(3, 0, 2100))});
    t.push_back({"size past the end, larger than the window",
                 insert(long_tone, long_tone.size() - 50000, id3_header(4, 0, 100000))});
    t.push_back({"size past the end, the end further than the window",
                 insert(long_tone, long_tone.size() - 150000, id3_header(4, 0, 200000))});
    t.push_back({"size past the end at the start", insert(gapless, 0, id3_header(3, 0, 1u << 27))});
    t.push_back({"header cut at the end", append(tone, {'I', 'D', '3', 3, 0})});
    t.push_back({"header whole, body cut at the end", append(tone, id3_header(4, 0, 500))});
    {
        // A whole tag whose body looks like audio, then one with a footer.
        bytes body = id3_header(3, 0, 3000);
        const bytes junk = bytes(tone.begin(), tone.begin() + 3000);
        body.insert(body.end(), junk.begin(), junk.end());
        t.push_back({"a whole tag of frame-like bytes", insert(long_tone, 4608 * 7, body)});
        // Tags larger than the reader's window, whole: cover art at the start,
        // and between two joined files.
        bytes art = id3_header(3, 0, 300000);
        const bytes image = random_bytes(300000, 9);
        art.insert(art.end(), image.begin(), image.end());
        t.push_back({"a large tag at the start", insert(long_tone, 0, art)});
        t.push_back({"a large tag between joined files", insert(long_tone, 4608 * 30, art)});
        bytes footer = id3_header(4, 0x10, 20);
        footer.resize(footer.size() + 20, 0);
        const bytes f = {'3', 'D', 'I', 4, 0, 0x10, 0, 0, 0, 20};
        footer.insert(footer.end(), f.begin(), f.end());
        t.push_back({"a tag with a footer", insert(tone, 4608, footer)});
    }

    // Tags at the end, and a frame of another rate hidden inside one.
    bytes id3v1 = {'T', 'A', 'G'};
    id3v1.resize(128, 0);
    t.push_back({"ID3v1", append(tone, id3v1)});
    {
        bytes plus = {'T', 'A', 'G', '+'};
        plus.resize(227, ' ');
        t.push_back({"TAG+ and ID3v1", append(append(tone, plus), id3v1)});
        // APEv2 with header and footer: items of 100 bytes.
        auto ape_block = [](bool header, uint32_t size) {
            bytes b = {'A', 'P', 'E', 'T', 'A', 'G', 'E', 'X'};
            const uint32_t words[] = {2000, size, 1, header ? 0xA0000000u : 0x80000000u};
            for (uint32_t w : words) {
                for (int i = 0; i < 4; ++i) b.push_back(uint8_t(w >> (8 * i)));
            }
            b.resize(32, 0);
            return b;
        };
        bytes ape = ape_block(true, 132);
        ape.resize(ape.size() + 100, 0xFF);  // item bytes like sync words
        const bytes foot = ape_block(false, 132);
        ape.insert(ape.end(), foot.begin(), foot.end());
        t.push_back({"APEv2 and ID3v1", append(append(tone, ape), id3v1)});
        t.push_back({"an APE footer claiming the whole stream", append(tone, ape_block(false, 1u << 30))});
        const std::string lyrics = "LYRICSBEGININD0000211" "000021" "LYRICS200";
        t.push_back({"Lyrics3v2 and ID3v1", append(append(tone, bytes(lyrics.begin(), lyrics.end())), id3v1)});
        bytes appended = id3_header(4, 0x10, 30);
        appended.resize(appended.size() + 30, 0);
        const bytes f = {'3', 'D', 'I', 4, 0, 0x10, 0, 0, 0, 30};
        appended.insert(appended.end(), f.begin(), f.end());
        t.push_back({"an appended ID3v2", append(tone, appended)});
    }
    {
        // A 72-byte MPEG 2.5 Layer III frame at 8 kHz inside the ID3v1 tag,
        // followed by zeros: part of the tag, not audio.
        bytes tag = {'T', 'A', 'G', 0xFF, 0xE3, 0x18, 0xC0};
        tag.resize(128, 0);
        t.push_back({"a frame inside ID3v1", append(tone, tag)});
    }

    // Random bytes, alone and with ID3v2 headers strewn in.
    t.push_back({"random 64 KiB", random_bytes(65536, 1)});
    t.push_back({"random 1 MiB", random_bytes(1 << 20, 2)});
    {
        bytes r = random_bytes(600000, 3);
        std::mt19937 rng(4);
        for (size_t at = 5000; at + 10 < r.size(); at += 20000) {
            const bytes h = id3_header(uint8_t(rng() % 6), uint8_t(rng() & 0x10), rng() % (1u << 28));
            std::copy(h.begin(), h.end(), r.begin() + std::ptrdiff_t(at));
        }
        t.push_back({"random with ID3v2 headers", r});
        bytes s = long_tone;
        for (size_t at = 3000; at + 10 < s.size(); at += 25000) {
            const bytes h = id3_header(uint8_t(rng() % 6), uint8_t(rng() & 0x10), rng() % (1u << 20));
            std::copy(h.begin(), h.end(), s.begin() + std::ptrdiff_t(at));
        }
        t.push_back({"audio with ID3v2 headers written over it", s});
    }

    // The conformance vectors.
    const std::string dir = reader_test::vectors_dir();
    if (DIR* d = dir.empty() ? nullptr : opendir(dir.c_str())) {
        std::vector<std::string> names;
        while (dirent* e = readdir(d)) {
            const std::string n = e->d_name;
            if (n.size() > 4 && n.compare(n.size() - 4, 4, ".bit") == 0) names.push_back(n);
        }
        closedir(d);
        std::sort(names.begin(), names.end());
        for (const auto& n : names) t.push_back({n, reader_test::read_file(dir + "/" + n).value_or(bytes{})});
    }
    return t;
}

TEST(ReaderPipe, SameAsFromAFile) {
    if (reader_test::vectors_dir().empty()) {
        if (reader_test::require_data()) FAIL() << "the conformance vectors are missing";
        std::printf("the conformance vectors are missing (../shared/vectors): their rows are left out\n");
    }
    for (const input_case& c : cases()) {
        SCOPED_TRACE(c.name);
        const outcome file = decode(source_kind::file, c.data);
        const outcome pipe = decode(source_kind::callbacks_forward, c.data);
        EXPECT_EQ(pipe.open_error, file.open_error) << mp3_reader_error_string(pipe.open_error);
        EXPECT_EQ(pipe.last, file.last) << mp3_reader_error_string(int(pipe.last));
        EXPECT_NE(pipe.last, MP3_READER_ERR_NOT_SEEKABLE);
        EXPECT_EQ(pipe.samples.size(), file.samples.size());
        // (memcmp takes no null pointer, which empty vectors may give.)
        EXPECT_TRUE(pipe.samples.size() == file.samples.size() &&
                    (file.samples.empty() ||
                     std::memcmp(pipe.samples.data(), file.samples.data(), file.samples.size() * sizeof(double)) == 0));
    }
}

}  // namespace
