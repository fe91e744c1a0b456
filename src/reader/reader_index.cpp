// SPDX-License-Identifier: MIT
#include "reader_index.h"

#include <cstdlib>

namespace zeb::reader {

// Holds walk states in rising frame order in one fixed array, which lets both lookups work by
// halving. allocate must succeed before add is called, and the lookups need at least one entry.
frame_index::~frame_index() { std::free(e_); }

bool frame_index::allocate() {
    e_ = static_cast<walk_state*>(std::malloc(capacity * sizeof(walk_state)));
    return e_ != nullptr;
}

void frame_index::add(const walk_state& s) {
    if (n_ > 0 && s.number <= e_[n_ - 1].number) return;
    // The stride is a power of two (and numbers are never negative): no division for every frame.
    if ((s.number & (stride_ - 1)) != 0) return;
    if (n_ == capacity) {
        // Entries sit at every multiple of the stride: keep the even multiples.
        size_t k = 0;
        for (size_t i = 0; i < n_; i += 2) e_[k++] = e_[i];
        n_ = k;
        stride_ *= 2;
        if ((s.number & (stride_ - 1)) != 0) return;
    }
    e_[n_++] = s;
}

const walk_state& frame_index::by_sample(int64_t sample) const {
    size_t lo = 0, hi = n_;  // the answer is in [lo, hi)
    while (hi - lo > 1) {
        const size_t mid = lo + (hi - lo) / 2;
        if (e_[mid].sample <= sample) lo = mid; else hi = mid;
    }
    return e_[lo];
}

const walk_state& frame_index::by_number(int64_t number) const {
    size_t lo = 0, hi = n_;
    while (hi - lo > 1) {
        const size_t mid = lo + (hi - lo) / 2;
        if (e_[mid].number <= number) lo = mid; else hi = mid;
    }
    return e_[lo];
}

void frame_index::correct_phase(int64_t number, int delta) {
    for (size_t i = 0; i < n_; ++i) {
        // The remainder can be negative, so 16 is added: phase 2 with delta -5 gives 13.
        if (e_[i].number > number) e_[i].phase = ((e_[i].phase + delta) % 16 + 16) % 16;
    }
}

}  // namespace zeb::reader
