// SPDX-License-Identifier: MIT
#include "support/test_support.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <sstream>
#include <sys/stat.h>

#include "stream/frame_header.h"

namespace zeb_test {

namespace {

// An unset or empty variable selects the fallback. A variable that names a missing directory gives
// an empty result and doesn't fall back, so a mistyped path isn't hidden by the default.
std::string existing_dir(const char* env_name, const char* fallback) {
    const char* env = std::getenv(env_name);
    std::string dir = (env != nullptr && *env != '\0') ? env : fallback;
    struct stat st {};
    if (stat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return {};
    return dir;
}

}  // namespace

std::string vectors_dir() { return existing_dir("ZEB_MP3_VECTORS", ZEB_MP3_VECTORS_DEFAULT); }
std::string tables_dir() { return existing_dir("ZEB_MP3_TABLES", ZEB_MP3_TABLES_DEFAULT); }

bool test_data_required() {
    const char* env = std::getenv("ZEB_MP3_REQUIRE_TEST_DATA");
    // Only the exact text "1" counts; "true" or "01" leaves the tests skipping.
    return env != nullptr && std::strcmp(env, "1") == 0;
}

std::optional<std::vector<table_record>> table_records(const std::string& name) {
    const std::string dir = tables_dir();
    if (dir.empty()) return std::nullopt;
    std::ifstream f(dir + "/" + name);
    if (!f) return std::nullopt;
    std::vector<table_record> records;
    std::string line;
    while (std::getline(f, line)) {
        std::istringstream in(line);
        table_record fields;
        for (std::string field; in >> field;) fields.push_back(field);
        // Extraction with >> never yields an empty field, so fields[0][0] exists. A # matters only
        // at the start of the first field; later on a line it stays ordinary data.
        if (!fields.empty() && fields[0][0] != '#') records.push_back(std::move(fields));
    }
    return records;
}

// An existing but empty file gives an empty vector, which callers can tell apart from the nullopt
// of a file that can't be opened.
std::optional<std::vector<uint8_t>> read_file(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    if (!f) return std::nullopt;
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}

// A file that can't be read gives an empty vector, just like an empty file. An odd last byte is
// dropped by the division.
std::vector<int16_t> read_pcm16(const std::string& path) {
    std::vector<int16_t> pcm;
    if (auto bytes = read_file(path)) {
        pcm.resize(bytes->size() / 2);
        for (size_t i = 0; i < pcm.size(); ++i) {
            // Low byte first, whatever the host's byte order: 0x34, 0x12 gives 0x1234, and 0xFF,
            // 0xFF gives 65535, which becomes -1.
            pcm[i] = static_cast<int16_t>((*bytes)[2 * i] | ((*bytes)[2 * i + 1] << 8));
        }
    }
    return pcm;
}

namespace {

// The used count is in bytes, 8 per double; 20 bytes would add two samples and ignore the
// remaining four.
void append_output(decoded& r, const std::vector<uint8_t>& out, int32_t used) {
    const size_t n = static_cast<size_t>(used) / 8;
    if (n == 0) return;  // memcpy into an empty vector's null data() is undefined
    const size_t at = r.samples.size();
    r.samples.resize(at + n);
    std::memcpy(r.samples.data() + at, out.data(), n * 8);
}

}  // namespace

decoded decode_stream(const std::vector<uint8_t>& in, int chunk, std::mt19937* rng, int out_room) {
    decoded r;
    std::vector<uint8_t> data = in;
    data.insert(data.end(), 8, 0);
    mp3_decoder* d = mp3_create(0);
    std::vector<uint8_t> out(static_cast<size_t>(out_room));
    size_t fed = 0;        // bytes of data made available so far
    size_t consumed = 0;   // bytes of data consumed
    while (consumed < data.size()) {
        // Without a chunk size the step covers the whole input, so the first call is offered
        // everything.
        size_t step = data.size();
        if (chunk > 0) {
            step = rng ? std::uniform_int_distribution<size_t>(1, static_cast<size_t>(chunk))(*rng)
                       : static_cast<size_t>(chunk);
        }
        // The offer grows on each call until the data ends, even if nothing was consumed, so a
        // decoder waiting for more input can go on. With chunk 7 and 3 bytes consumed by the first
        // call, fed becomes 14 and the second call sees 11 bytes.
        fed = std::min(data.size(), std::max(fed, consumed) + step);
        mp3_buffers io{};
        io.in_data = data.data() + consumed;
        io.in_size = static_cast<int32_t>(fed - consumed);
        io.out_data = out.data();
        io.out_size = static_cast<int32_t>(out.size());
        const int rc = mp3_decode(d, &io);
        // A failed call is counted but doesn't end the loop; its output and consumed bytes are
        // still taken into account below.
        if (rc < 0) ++r.calls_failed;
        append_output(r, out, io.out_used);
        consumed += static_cast<size_t>(io.in_used);
        // Stop once everything is offered and a call makes no progress.
        if (fed == data.size() && io.in_used == 0 && io.out_used == 0) break;
    }
    mp3_destroy(d);
    return r;
}

// One decoder serves all frames, so state carries over from frame to frame and their order
// matters. The consumed count is not looked at: each call moves on to the next span.
decoded decode_frames(const std::vector<std::vector<uint8_t>>& frames) {
    decoded r;
    mp3_decoder* d = mp3_create(1);
    std::vector<uint8_t> out(1 << 16);
    for (const auto& f : frames) {
        // An exact-size heap copy, so that any over-read is caught by the sanitizers.
        std::vector<uint8_t> copy(f);
        mp3_buffers io{};
        io.in_data = copy.data();
        io.in_size = static_cast<int32_t>(copy.size());
        io.out_data = out.data();
        io.out_size = static_cast<int32_t>(out.size());
        const int rc = mp3_decode(d, &io);
        if (rc < 0) ++r.calls_failed;
        append_output(r, out, io.out_used);
    }
    mp3_destroy(d);
    return r;
}

// Walks from header to header, taking each length from the header or, in free format, from the
// distance learned earlier. Fewer than 4 bytes left at the end are ignored.
std::vector<std::vector<uint8_t>> split_frames(const std::vector<uint8_t>& in, bool* last_truncated) {
    std::vector<std::vector<uint8_t>> frames;
    if (last_truncated) *last_truncated = false;
    size_t pos = 0;
    int32_t free_slots = 0;  // free format: slots learned from the first two headers
    uint32_t free_key = 0;
    while (pos + 4 <= in.size()) {
        zeb::frame_header h{};
        const uint32_t word = zeb::header_word(in.data() + pos);
        if (!zeb::parse_frame_header(word, h)) {
            // No header here, so the search moves on by one byte; this is how leading bytes are
            // passed over.
            ++pos;
            continue;
        }
        size_t full = static_cast<size_t>(h.frame_length);
        if (h.bitrate_index == 0) {
            const uint32_t key = word & zeb::free_format_key_mask;
            if (free_slots == 0 || key != free_key) {
                // The distance to the next header of the same stream, else the rest.
                full = in.size() - pos;
                // Starts at the minimum frame length, so the frame's own header can't match
                // itself.
                for (size_t at = pos + static_cast<size_t>(zeb::free_format_min_length(h)); at + 4 <= in.size(); ++at) {
                    if ((zeb::header_word(in.data() + at) & zeb::free_format_key_mask) == key) {
                        full = at - pos;
                        // Padding is taken out so that the learned count fits padded and unpadded
                        // frames alike: 417 bytes with 1-byte slots and padding 1 gives 416.
                        free_slots = static_cast<int32_t>(full) / zeb::slot_bytes(h) - h.padding;
                        free_key = key;
                        break;
                    }
                }
            } else {
                zeb::set_free_format_slots(h, free_slots);
                // Must be read after the slots are set, since a free-format header alone doesn't
                // give the length.
                full = static_cast<size_t>(h.frame_length);
            }
        }
        const size_t len = std::min(in.size() - pos, full);
        // Overwritten for each frame, so the value left at the end describes the last one.
        if (last_truncated) *last_truncated = len < full;
        frames.emplace_back(in.begin() + static_cast<std::ptrdiff_t>(pos),
                            in.begin() + static_cast<std::ptrdiff_t>(pos + len));
        pos += len;
    }
    return frames;
}

int16_t to_s16(double v) {
    const double s = std::nearbyint(v * 32768.0);
    if (s > 32767.0) return 32767;
    if (s < -32768.0) return -32768;
    return static_cast<int16_t>(s);
}

comparison compare_s16(const std::vector<double>& ours, const std::vector<int16_t>& ref) {
    comparison c;
    c.compared = std::min(ours.size(), ref.size());
    double sq = 0;
    for (size_t i = 0; i < c.compared; ++i) {
        const int diff = std::abs(int{to_s16(ours[i])} - int{ref[i]});
        c.max_diff = std::max(c.max_diff, diff);
        // Multiplied as double because a difference can reach 65535, whose square overflows a
        // 32-bit int.
        sq += double(diff) * diff;
    }
    const double mse = c.compared ? sq / double(c.compared) : 0.0;
    // A zero error would divide by zero, so it gets the fixed 99, as does an empty comparison.
    // Every sample off by one gives about 90.3 dB.
    c.psnr = mse == 0.0 ? 99.0 : 10.0 * std::log10(32767.0 * 32767.0 / mse);
    return c;
}

// Writes the low bits of value, highest first, opening a zero byte at each byte boundary so that
// only ones need storing. put(5, 3) on an empty writer leaves 0xA0. At most 32 bits may be asked
// for, as a larger shift is undefined.
void bit_writer::put(uint32_t value, int bits) {
    for (int i = bits - 1; i >= 0; --i) {
        if (bits_ % 8 == 0) bytes_.push_back(0);
        if ((value >> i) & 1u) bytes_.back() |= static_cast<uint8_t>(0x80u >> (bits_ % 8));
        ++bits_;
    }
}

void bit_writer::align(int fill_bit) {
    while (bits_ % 8 != 0) put(static_cast<uint32_t>(fill_bit), 1);
}

// Aligns first, then grows to n bytes; a writer already that long keeps its length.
void bit_writer::pad_to_bytes(size_t n) {
    align();
    while (bytes_.size() < n) {
        bytes_.push_back(0);
        // Keeps the bit count at 8 times the byte count, which a later put relies on to find its
        // place.
        bits_ += 8;
    }
}

}  // namespace zeb_test
