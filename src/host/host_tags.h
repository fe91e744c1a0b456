// SPDX-License-Identifier: MIT
// Metadata tags around MPEG audio: ID3v2 (normally at the start, also seen
// mid-stream and appended), ID3v1 and Enhanced TAG+, APE and Lyrics3 v2 at the
// end. The host removes them before any byte reaches the decoder, so that
// sync-like bytes inside a tag cannot produce false frames.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace zeb::host {

enum class tag_kind { id3v2, id3v1, id3v1_enhanced, ape, lyrics3 };

struct tag_info {
    tag_kind kind;
    size_t offset;  // in the whole input
    size_t size;    // bytes, header and footer included
    int version;    // ID3v2: major version (2, 3, 4); ID3v1 and TAG+: 1; APE: 1000 or 2000; Lyrics3: 2
};

// Size of the ID3v2 tag that starts at p (header, body and any footer), or 0 when
// p does not start one. The result may exceed n when the tag is truncated.
size_t id3v2_size(const uint8_t* p, size_t n);

// Finds the tags that end the data [0, n): walks backwards as long as one of the
// known trailers sits at the current end. Returns them from the end inwards; the
// audio ends at the lowest offset found (n when there are none).
std::vector<tag_info> find_trailing_tags(const uint8_t* p, size_t n);

std::string tag_name(const tag_info& t);  // "ID3v2.3", "ID3v1", "APEv2", ...

}  // namespace zeb::host
