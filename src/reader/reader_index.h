// SPDX-License-Identifier: MIT
// The frame index: where frames start and what a decode from the start has done
// before each of them, kept as the reader goes. Its size is fixed: when full it
// drops every other entry and doubles its stride, so memory does not grow with
// the stream.
#pragma once

#include <cstddef>
#include <cstdint>

namespace zeb::reader {

// The state before frame `number` of the decoded sequence.
struct walk_state {
    int64_t number = 0;
    int64_t offset = 0;    // byte offset of the frame's header
    int64_t sample = 0;    // decoded samples (per channel) before it
    int32_t phase = 0;     // synthesis time slots a decode from the start has run before it, mod 16
    int64_t stereo1 = -1;  // the last two-channel frame before it (-1: none)
    int64_t stereo2 = -1;  // the one before that
    // The earliest two-channel frame whose channel-1 synthesis columns a decode
    // from the start still holds before it (-1: none). A mono run moves the
    // ring without writing channel 1, so the last two two-channel frames need
    // not cover all of its positions.
    int64_t stereo_all = -1;
    // The last two-channel Layer III frame before it (-1: none): channel 1's
    // IMDCT overlap comes from the last of them that decoded, however far back
    // (one-channel frames, frames of other layers and rejected ones leave it).
    int64_t stereo_l3 = -1;
    int32_t free_slots = 0;  // free format: the slots the frame's length was learnt with
};

class frame_index {
public:
    static constexpr size_t capacity = 4096;

    frame_index() = default;
    frame_index(const frame_index&) = delete;
    frame_index& operator=(const frame_index&) = delete;
    ~frame_index();

    bool allocate();
    // Records the state before a frame reached by walking; only frames beyond the
    // last entry on the stride count.
    void add(const walk_state& s);
    // The last entry whose sample is <= sample (the first entry when none is).
    const walk_state& by_sample(int64_t sample) const;
    // The last entry whose frame number is <= number.
    const walk_state& by_number(int64_t number) const;
    // Adds delta to the phase of every entry after frame number (mod 16).
    void correct_phase(int64_t number, int delta);
    size_t size() const { return n_; }
    int64_t stride() const { return stride_; }
    const walk_state& last() const { return e_[n_ - 1]; }

private:
    walk_state* e_ = nullptr;
    size_t n_ = 0;
    int64_t stride_ = 1;
};

}  // namespace zeb::reader
