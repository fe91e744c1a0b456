// SPDX-License-Identifier: MIT
// Tags: those at the end are found at open from the source's tail (ID3v1,
// Enhanced TAG+, APE, Lyrics3, an appended ID3v2); ID3v2 tags at the start and
// between frames are met by the scanner and reported here.
#include <algorithm>
#include <cstring>
#include <vector>

#include "host_tags.h"
#include "reader.h"

void mp3_reader::tag(int kind, int version, int64_t offset, int64_t size) {
    // Walking the same part of the stream again meets the same tags.
    auto at = std::lower_bound(tags.begin(), tags.end(), offset,
                               [](const mp3_reader_tag& t, int64_t o) { return t.offset < o; });
    if (at != tags.end() && at->offset == offset) return;
    if (tags.size() >= tags.capacity()) return;  // bounded: a long stream may carry a tag per song
    tags.insert(at, mp3_reader_tag{sizeof(mp3_reader_tag), kind, version, offset, size});
}

namespace zeb::reader {

namespace {

int kind_of(host::tag_kind k) {
    switch (k) {
        case host::tag_kind::id3v2: return MP3_READER_TAG_ID3V2;
        case host::tag_kind::id3v1: return MP3_READER_TAG_ID3V1;
        case host::tag_kind::id3v1_enhanced: return MP3_READER_TAG_ID3V1_ENHANCED;
        case host::tag_kind::ape: return MP3_READER_TAG_APE;
        case host::tag_kind::lyrics3: return MP3_READER_TAG_LYRICS3;
    }
    return 0;
}

// The bytes that the first look of the search for trailing tags reads: an
// ID3v1 tag's 128.
constexpr size_t last_look = 128;

// Whether the data ending at end still ends in a tag trailer that reaches
// further back than the data read.
bool trailer_at(const uint8_t* p, size_t end) {
    return (end >= 32 && std::memcmp(p + end - 32, "APETAGEX", 8) == 0) ||
           (end >= 9 && std::memcmp(p + end - 9, "LYRICS200", 9) == 0) ||
           (end >= 10 && std::memcmp(p + end - 10, "3DI", 3) == 0);
}

}  // namespace

void find_end_tags(mp3_reader& r) {
    const int64_t size = r.in.size();
    if (size <= 0 || !r.in.seekable()) return;
    // Most streams end without a tag: when the last bytes hold none of the
    // trailers' ends, a longer tail cannot show one either (every first look
    // of the search is within them, and a trailer's end is what sends it
    // further back), so the longer tail is not read.
    {
        const size_t k = static_cast<size_t>(std::min<int64_t>(size, last_look));
        const uint8_t* p = nullptr;
        size_t avail = 0;
        if (r.in.fetch(size - static_cast<int64_t>(k), k, p, avail) != 0) return;
        if (avail >= k && !trailer_at(p, k) && host::find_trailing_tags(p, k).empty()) {
            r.audio_end = size;
            return;
        }
    }
    std::vector<uint8_t> tail;
    const uint8_t* base = nullptr;
    size_t n = 0;
    // A tail of 256 KiB holds nearly every trailer; a larger APE or Lyrics3
    // tag gets one more try with 4 MiB.
    for (int64_t want : {int64_t{256} << 10, int64_t{4} << 20}) {
        n = static_cast<size_t>(std::min(size, want));
        const int64_t from = size - static_cast<int64_t>(n);
        const uint8_t* p = nullptr;
        size_t avail = 0;
        if (r.in.fetch(from, 1, p, avail) != 0) return;
        if (avail >= n) {
            base = p;  // a memory source has it all
        } else {
            tail.resize(n);
            size_t got = 0;
            while (got < n) {
                if (r.in.fetch(from + static_cast<int64_t>(got), input::capacity / 2, p, avail) != 0 || avail == 0) return;
                const size_t take = std::min(avail, n - got);
                std::memcpy(tail.data() + got, p, take);
                got += take;
            }
            base = tail.data();
        }
        std::vector<host::tag_info> found = host::find_trailing_tags(base, n);
        size_t end = n;
        for (const auto& t : found) end = std::min(end, t.offset);
        if (!trailer_at(base, end) || n == static_cast<size_t>(size)) break;
    }
    r.audio_end = take_end_tags(r, base, n, size - static_cast<int64_t>(n));
}

int64_t take_end_tags(mp3_reader& r, const uint8_t* tail, size_t n, int64_t from) {
    int64_t audio_end = from + static_cast<int64_t>(n);
    for (const auto& t : host::find_trailing_tags(tail, n)) {
        const int64_t off = from + static_cast<int64_t>(t.offset);
        r.tag(kind_of(t.kind), t.version, off, static_cast<int64_t>(t.size));
        audio_end = std::min(audio_end, off);
    }
    return audio_end;
}

}  // namespace zeb::reader
