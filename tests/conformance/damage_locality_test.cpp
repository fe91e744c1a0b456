// SPDX-License-Identifier: MIT
// Damage stays local: a conformance stream with one damaged byte in a frame's
// header or side information, decoded frame by frame and compared with the
// decode of the intact stream, loses at most that frame and gets at most the
// next one wrong (it starts from the lost frame's neighbour's overlap and
// synthesis history). A damaged channel mode, which moves the main data that
// later frames point back to, may also cost those frames, and no more.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "zeb_mp3/mp3_api.h"
#include "zeb_mp3/mp3_reader.h"
#include "stream/frame_header.h"
#include "support/test_data.h"
#include "support/test_support.h"

namespace {

using bytes = std::vector<uint8_t>;

struct framed {
    bytes data;                 // the stream, 8 zero bytes appended
    std::vector<size_t> start;  // frame starts, then the end of the last frame
};

framed frame_stream(const bytes& in) {
    framed f;
    size_t at = 0;
    bool truncated = false;
    std::vector<bytes> frames = zeb_test::split_frames(in, &truncated);
    if (truncated) frames.pop_back();  // a file may end inside a frame, which is never decoded
    for (const bytes& fr : frames) {
        // split_frames skips nothing in a clean stream but leading bytes.
        while (at < in.size() && !std::equal(fr.begin(), fr.end(), in.begin() + std::ptrdiff_t(at))) ++at;
        f.start.push_back(at);
        at += fr.size();
    }
    f.start.push_back(at);
    f.data = in;
    f.data.resize(std::max(f.data.size(), at) + 8, 0);
    return f;
}

// Stream mode, one call per frame: each span is the frame plus the 8 bytes after
// it, so each call decodes exactly that frame (or fails it).
std::vector<std::vector<double>> decode_by_frame(const framed& f, const bytes& data) {
    std::vector<std::vector<double>> frames;
    mp3_decoder* d = mp3_create(0);
    std::vector<double> out(1152 * 2);
    for (size_t i = 0; i + 1 < f.start.size(); ++i) {
        mp3_buffers io{data.data() + f.start[i], static_cast<int32_t>(f.start[i + 1] - f.start[i] + 8), 0,
                       out.data(), static_cast<int32_t>(out.size() * 8), 0};
        mp3_decode(d, &io);
        EXPECT_EQ(size_t(io.in_used), f.start[i + 1] - f.start[i]) << "frame " << i;
        frames.emplace_back(out.begin(), out.begin() + io.out_used / 8);
    }
    mp3_destroy(d);
    return frames;
}

// Bit position of a Layer III side-information field from the frame start:
// big_values (field 1) or block_type (field 5, with window switching) of a
// granule and channel; window_switching_flag is returned through `switching`.
struct field_position {
    int64_t big_values = 0, block_type = 0;
    bool switching = false;
};

field_position locate(const uint8_t* frame, const zeb::frame_header& h, int gr_wanted, int ch_wanted) {
    auto bit = [&](int64_t pos) { return (frame[pos / 8] >> (7 - pos % 8)) & 1; };
    const int nch = h.channels;
    int64_t p = 32 + (h.crc_present ? 16 : 0);
    p += h.lsf ? 8 + (nch == 1 ? 1 : 2) : 9 + (nch == 1 ? 5 : 3) + 4 * nch;
    for (int gr = 0; gr < (h.lsf ? 1 : 2); ++gr) {
        for (int ch = 0; ch < nch; ++ch) {
            field_position f;
            f.big_values = p + 12;
            const int64_t ws = p + 12 + 9 + 8 + (h.lsf ? 9 : 4);
            f.switching = bit(ws) != 0;
            f.block_type = ws + 1;
            if (gr == gr_wanted && ch == ch_wanted) return f;
            p = ws + 1 + 22 + (h.lsf ? 0 : 1) + 2;
        }
    }
    return {};
}

enum class damage { big_values, block_type, channel_mode, layer2_allocation };

const char* name_of(damage k) {
    switch (k) {
        case damage::big_values: return "big_values";
        case damage::block_type: return "block_type";
        case damage::channel_mode: return "channel mode";
        default: return "Layer II allocation";
    }
}

// Damages one byte of frame k (or of the first suitable frame from k on);
// returns the frame damaged, or -1 when none from k on suits.
int damage_frame(bytes& data, const framed& f, size_t k, damage kind) {
    for (size_t i = k; i + 1 < f.start.size(); ++i) {
        uint8_t* fr = data.data() + f.start[i];
        zeb::frame_header h{};
        if (!zeb::parse_frame_header(zeb::header_word(fr), h)) continue;
        switch (kind) {
            case damage::layer2_allocation:
                // The first allocation byte all ones: the largest quantisers.
                if (fr[4 + 2 * h.crc_present] == 0xFF) continue;
                fr[4 + 2 * h.crc_present] = 0xFF;
                return int(i);
            case damage::channel_mode:
                // Two channels become one, or one becomes two.
                fr[3] = uint8_t((fr[3] & 0x3F) | (h.channels == 2 ? 0xC0 : 0x00));
                return int(i);
            case damage::big_values:
            case damage::block_type:
                for (int gr = 0; gr < (h.lsf ? 1 : 2); ++gr) {
                    for (int ch = 0; ch < h.channels; ++ch) {
                        const field_position p = locate(fr, h, gr, ch);
                        if (kind == damage::big_values) {
                            // Set the top bits of big_values held by one byte: at
                            // least two of them make it 384 or more.
                            const int o = int(p.big_values % 8);
                            if (o > 6) continue;
                            const int top = std::min(8 - o, 9);
                            fr[p.big_values / 8] |= uint8_t(((1 << top) - 1) << (8 - o - top));
                            return int(i);
                        }
                        // Window switching kept, block_type cleared: its set bits
                        // must lie in one byte.
                        if (!p.switching) continue;
                        const int64_t hi = p.block_type, lo = p.block_type + 1;
                        const bool hi_set = (fr[hi / 8] >> (7 - hi % 8)) & 1;
                        const bool lo_set = (fr[lo / 8] >> (7 - lo % 8)) & 1;
                        if (hi_set && lo_set && hi / 8 != lo / 8) continue;
                        if (hi_set) fr[hi / 8] &= uint8_t(~(1 << (7 - hi % 8)));
                        if (lo_set) fr[lo / 8] &= uint8_t(~(1 << (7 - lo % 8)));
                        return int(i);
                    }
                }
                break;
        }
    }
    return -1;
}

// Frames from k on whose main data begins at or before the end of frame k's
// main data, in the intact stream.
std::set<size_t> pointing_back_into(const framed& f, size_t k) {
    std::set<size_t> out;
    std::vector<int64_t> main_start;  // position of each frame's main data in the main-data stream
    int64_t total = 0;
    std::vector<int64_t> begin;
    for (size_t i = 0; i + 1 < f.start.size(); ++i) {
        const uint8_t* fr = f.data.data() + f.start[i];
        zeb::frame_header h{};
        zeb::parse_frame_header(zeb::header_word(fr), h);
        const int64_t head = 4 + 2 * h.crc_present;
        const int64_t side = h.lsf ? (h.channels == 1 ? 9 : 17) : (h.channels == 1 ? 17 : 32);
        const int mdb = h.lsf ? fr[head] : (fr[head] << 1) | (fr[head + 1] >> 7);
        main_start.push_back(total);
        begin.push_back(total - mdb);
        total += int64_t(f.start[i + 1] - f.start[i]) - head - side;
    }
    const int64_t end_k = k + 1 < main_start.size() ? main_start[k + 1] : total;
    for (size_t j = k + 1; j < begin.size(); ++j) {
        if (begin[j] < end_k) out.insert(j);
    }
    return out;
}

struct locality_case {
    const char* vector;
    damage kind;
};

struct tally {
    int cases = 0, lost = 0, wrong = 0, rejected = 0;
    double max_diff = 0;
};

TEST(DamageLocality, one_damaged_byte_costs_at_most_its_neighbourhood) {
    const std::string dir = zeb_test::vectors_dir();
    if (dir.empty()) ZEB_MISSING_TEST_DATA("conformance vectors not found (set ZEB_MP3_VECTORS)");
    const locality_case cases[] = {
        {"l3-compl", damage::big_values},      {"l3-he_44khz", damage::big_values},
        {"M2L3_compl24", damage::big_values},  {"l3-si_block", damage::block_type},
        {"l3-he_mode", damage::block_type},        {"l3-compl", damage::channel_mode},
        {"l3-he_mode", damage::channel_mode},  {"l3-he_free", damage::channel_mode},
        {"l2-fl10", damage::layer2_allocation}, {"l2-fl13", damage::layer2_allocation},
        {"l2-fl14", damage::layer2_allocation}, {"l2-test32", damage::layer2_allocation},
    };
    tally totals[4];
    for (const locality_case& c : cases) {
        const auto stream = zeb_test::read_file(dir + "/" + c.vector + ".bit");
        if (!stream) {
            ADD_FAILURE() << c.vector << " missing";
            continue;
        }
        const framed f = frame_stream(*stream);
        const auto intact = decode_by_frame(f, f.data);
        const size_t n = f.start.size() - 1;
        std::set<int> damaged_frames;
        // Early, middle and late frames (l3-si_block switches windows only early on).
    for (size_t at : {n / 10, n / 3, (2 * n) / 3}) {
            bytes data = f.data;
            const int k = damage_frame(data, f, at, c.kind);
            if (k < 0 || !damaged_frames.insert(k).second) continue;
            SCOPED_TRACE(std::string(c.vector) + ", " + name_of(c.kind) + " in frame " + std::to_string(k));
            const auto damaged = decode_by_frame(f, data);
            std::set<size_t> allowed = {size_t(k)};
            if (c.kind == damage::channel_mode) {
                const auto back = pointing_back_into(f, size_t(k));
                allowed.insert(back.begin(), back.end());
            }
            allowed.insert(*allowed.rbegin() + 1);
            zeb::frame_header hk{};
            zeb::parse_frame_header(zeb::header_word(f.data.data() + f.start[size_t(k)]), hk);
            if (hk.layer == 3 && hk.lsf) {
                // One granule per frame: the overlap the next frame starts from
                // spans all its 18 slots, and the synthesis carries that into the
                // first 15 slots of the frame after.
                allowed.insert(*allowed.rbegin() + 1);
            }
            tally& t = totals[int(c.kind)];
            const tally before = t;
            ++t.cases;
            if (damaged[size_t(k)].empty()) ++t.rejected;
            for (size_t i = 0; i < n; ++i) {
                const bool lost = damaged[i].empty() && !intact[i].empty();
                bool wrong = false;
                if (!lost) {
                    wrong = damaged[i].size() != intact[i].size() ||
                            std::memcmp(damaged[i].data(), intact[i].data(), damaged[i].size() * 8) != 0;
                    if (wrong) {
                        for (size_t s = 0; s < std::min(damaged[i].size(), intact[i].size()); ++s) {
                            t.max_diff = std::max(t.max_diff, std::fabs(damaged[i][s] - intact[i][s]));
                        }
                        if (damaged[i].size() != intact[i].size()) {
                            for (double v : damaged[i]) t.max_diff = std::max(t.max_diff, std::fabs(v));
                        }
                    }
                }
                if (!lost && !wrong) continue;
                t.lost += lost;
                t.wrong += wrong;
                EXPECT_TRUE(allowed.count(i)) << "frame " << i << (lost ? " lost" : " wrong");
            }
            std::printf("[ damage   ] %-13s %-20s frame %4d: lost %d, wrong %d\n", c.vector, name_of(c.kind), k,
                        t.lost - before.lost, t.wrong - before.wrong);
            if (c.kind != damage::channel_mode) {
                // Impossible side information and allocations are rejected, never
                // decoded into noise.
                EXPECT_TRUE(damaged[size_t(k)].empty()) << "damaged frame decoded";
            }
        }
    }
    std::printf("[ damage   ] kind                 cases  rejected  frames lost  frames wrong  largest difference\n");
    for (int k = 0; k < 4; ++k) {
        const tally& t = totals[k];
        std::printf("[ damage   ] %-20s %5d  %8d  %11d  %12d  %.3g\n", name_of(damage(k)), t.cases, t.rejected,
                    t.lost, t.wrong, t.max_diff);
        EXPECT_GT(t.cases, 0) << name_of(damage(k));
    }
}

}  // namespace

// Damage through the reader: seeded single-byte damages and 16-byte bursts over
// every conformance vector, each decoded frame by frame and matched with the
// intact decode by the frames' byte offsets. A frame is lost when no frame
// decodes at its offset; the loss may cover only the frames the damaged bytes
// touch, the Layer III frames whose main data reads from those, and a frame
// after them that their output carried beyond 8 x full scale. Sync is
// never lost for more than 4 frames in a row. With CRC rejection, streams with
// CRC words lose their damaged frames instead of decoding them wrong.
namespace {

struct reader_frame {
    int64_t offset = 0;
    int bytes = 0;
    int status = 0;
    std::vector<double> pcm;
};

std::vector<reader_frame> read_frames(const bytes& data, int crc) {
    std::vector<reader_frame> out;
    mp3_reader_options o = MP3_READER_OPTIONS_INIT;
    o.keep_all = 1;
    o.crc = crc;
    mp3_reader* r = mp3_reader_open_memory(data.data(), data.size(), &o, nullptr);
    if (r == nullptr) return out;
    std::vector<double> pcm(1152 * 2);
    for (;;) {
        mp3_reader_frame fr = MP3_READER_FRAME_INIT;
        const int64_t n = mp3_reader_read_frame(r, pcm.data(), MP3_READER_F64, &fr);
        if (n <= 0) break;
        out.push_back({fr.offset, fr.frame_bytes, fr.status,
                       std::vector<double>(pcm.begin(), pcm.begin() + n * fr.channels)});
    }
    mp3_reader_close(r);
    return out;
}

constexpr double wrong_above = 1e-12;

struct burst_tally {
    int cases = 0, lost = 0, wrong = 0, foreign = 0, longest_gap = 0;
    double peak = 0;
    void add(const burst_tally& t) {
        cases += t.cases;
        lost += t.lost;
        wrong += t.wrong;
        foreign += t.foreign;
        longest_gap = std::max(longest_gap, t.longest_gap);
        peak = std::max(peak, t.peak);
    }
};

// Compares a damaged decode with the intact one; damaged bytes [at, at + n).
burst_tally compare_frames(const std::vector<reader_frame>& intact, const std::vector<reader_frame>& damaged,
                           const framed& f, int64_t at, int64_t n, std::string& excess) {
    burst_tally t;
    t.cases = 1;
    std::map<int64_t, const reader_frame*> by_offset;
    for (const reader_frame& d : damaged) by_offset[d.offset] = &d;
    std::set<int64_t> intact_offsets;
    for (const reader_frame& i : intact) intact_offsets.insert(i.offset);
    // Frames the bytes touch, and those reading main data from them.
    std::set<int64_t> allowed;
    for (size_t k = 0; k + 1 < f.start.size(); ++k) {
        if (int64_t(f.start[k]) < at + n && int64_t(f.start[k + 1]) > at) {
            allowed.insert(int64_t(f.start[k]));
            zeb::frame_header h{};
            if (zeb::parse_frame_header(zeb::header_word(f.data.data() + f.start[k]), h) && h.layer == 3) {
                for (size_t j : pointing_back_into(f, k)) allowed.insert(int64_t(f.start[j]));
            }
        }
    }
    // A damaged frame's output also reaches the start of the next frame (the
    // synthesis history, and in Layer III the overlap), which can overload.
    for (size_t k = 0; k + 1 < intact.size(); ++k) {
        auto next = by_offset.find(intact[k + 1].offset);
        if (allowed.count(intact[k].offset) && next != by_offset.end() &&
            next->second->status == MP3_READER_FRAME_OVERLOAD) {
            allowed.insert(intact[k + 1].offset);
        }
    }
    int gap = 0;
    for (const reader_frame& i : intact) {
        auto it = by_offset.find(i.offset);
        gap = it == by_offset.end() ? gap + 1 : 0;
        t.longest_gap = std::max(t.longest_gap, gap);
        if (i.status != MP3_READER_FRAME_OK) continue;
        const reader_frame* d = it == by_offset.end() ? nullptr : it->second;
        if (d == nullptr || d->status != MP3_READER_FRAME_OK) {
            ++t.lost;
            if (!allowed.count(i.offset)) {
                excess += ' ';
                excess += std::to_string(i.offset);
            }
            continue;
        }
        double diff = 0;
        for (size_t s = 0; s < std::max(d->pcm.size(), i.pcm.size()); ++s) {
            const double a = s < d->pcm.size() ? d->pcm[s] : 0, b = s < i.pcm.size() ? i.pcm[s] : 0;
            diff = std::max(diff, std::fabs(a - b));
        }
        // After a lost frame the synthesis ring stands elsewhere, which moves the
        // last bits of every later sample (1e-16): not a wrong frame.
        if (diff > wrong_above) {
            ++t.wrong;
            t.peak = std::max(t.peak, diff);
        }
    }
    for (const reader_frame& d : damaged) {
        if (intact_offsets.count(d.offset) || d.status != MP3_READER_FRAME_OK) continue;
        ++t.foreign;
        for (double v : d.pcm) t.peak = std::max(t.peak, std::fabs(v));
    }
    return t;
}

TEST(DamageLocality, seeded_damage_through_the_reader) {
    const std::string dir = zeb_test::vectors_dir();
    if (dir.empty()) ZEB_MISSING_TEST_DATA("conformance vectors not found (set ZEB_MP3_VECTORS)");
    const char* const vectors[] = {"l1-fl1",   "l1-fl2",      "l1-fl4",      "l1-fl6",   "l2-fl10",
                                   "l2-fl11",  "l2-fl13",     "l2-fl14",     "l2-test32", "l3-compl",
                                   "l3-he_44khz", "l3-he_free", "l3-he_mode", "l3-si",    "l3-si_block",
                                   "l3-si_huff", "M2L3_compl24"};
    const int per_kind = std::getenv("ZEB_DAMAGE_CASES") ? std::atoi(std::getenv("ZEB_DAMAGE_CASES")) : 24;
    std::printf("[ damage   ] %-13s %-6s %-6s %5s %5s %5s %7s %4s %10s\n", "vector", "kind", "crc", "cases", "lost",
                "wrong", "foreign", "gap", "peak");
    burst_tally totals[2][2];
    for (const char* v : vectors) {
        const auto stream = zeb_test::read_file(dir + "/" + v + ".bit");
        if (!stream) {
            ADD_FAILURE() << v << " missing";
            continue;
        }
        const framed f = frame_stream(*stream);
        zeb::frame_header h0{};
        zeb::parse_frame_header(zeb::header_word(f.data.data() + f.start[0]), h0);
        const bool has_crc = h0.crc_present != 0;
        const bytes& clean = *stream;
        for (int crc = 0; crc < (has_crc ? 2 : 1); ++crc) {
            const int mode = crc ? MP3_READER_CRC_REJECT : MP3_READER_CRC_IGNORE;
            const auto intact = read_frames(clean, mode);
            for (int kind = 0; kind < 2; ++kind) {
                const int64_t n = kind == 0 ? 1 : 16;
                // The same cases on every platform: the seed from the name by FNV-1a.
                uint32_t seed = 2166136261u;
                for (const char* c = v; *c != 0; ++c) seed = (seed ^ uint8_t(*c)) * 16777619u;
                std::mt19937 rng(seed + uint32_t(kind));
                burst_tally t;
                for (int c = 0; c < per_kind; ++c) {
                    bytes data = clean;
                    const int64_t at = int64_t(rng() % uint32_t(clean.size() - uint64_t(n)));
                    for (int64_t i = 0; i < n; ++i) {
                        uint8_t& b = data[size_t(at + i)];
                        b = kind == 0 ? uint8_t(b ^ (1 + rng() % 255)) : uint8_t(rng());
                    }
                    std::string excess;
                    const burst_tally one = compare_frames(intact, read_frames(data, mode), f, at, n, excess);
                    EXPECT_TRUE(excess.empty()) << v << ": damage at " << at << " (" << n << " bytes) lost frames at"
                                                << excess;
                    EXPECT_LE(one.longest_gap, 4) << v << ": damage at " << at << " (" << n << " bytes)";
                    t.add(one);
                }
                std::printf("[ damage   ] %-13s %-6s %-6s %5d %5d %5d %7d %4d %10.3g\n", v, kind ? "burst" : "byte",
                            crc ? "reject" : "-", t.cases, t.lost, t.wrong, t.foreign, t.longest_gap, t.peak);
                totals[crc][kind].add(t);
            }
        }
    }
    for (int crc = 0; crc < 2; ++crc) {
        for (int kind = 0; kind < 2; ++kind) {
            const burst_tally& t = totals[crc][kind];
            std::printf("[ damage   ] %-13s %-6s %-6s %5d %5d %5d %7d %4d %10.3g\n", "all", kind ? "burst" : "byte",
                        crc ? "reject" : "-", t.cases, t.lost, t.wrong, t.foreign, t.longest_gap, t.peak);
        }
    }
}

}  // namespace
