// SPDX-License-Identifier: MIT
#include "block_writer.h"

#include <algorithm>
#include <chrono>
#include <system_error>

namespace zeb::tools {

namespace {

// Below this much output a thread would cost more than it saves (a one-frame
// file must not pay for starting one); past it, the system's copying is worth
// moving off the caller's thread.
constexpr size_t start_after = size_t{128} << 10;
// Smaller slots would make a system call of every few KiB.
constexpr size_t min_capacity = size_t{64} << 10;
// The ring's size, in slots of what the caller asks for (at least four).
constexpr size_t ring_bytes = size_t{512} << 10;
// Blocks waiting while the thread naps before the caller wakes it.
constexpr int wake_at = 3;
// The thread's nap between looks for a block: shorter than decoding one takes
// (64 KiB of 16-bit stereo is about 0.1 ms at several thousand times real
// time), and after this many naps in a row without one it sleeps until woken.
constexpr auto nap = std::chrono::microseconds(100);
constexpr int naps_before_sleep = 50;

}  // namespace

block_writer::~block_writer() {
    if (!thread_.joinable()) {
        if (!drop_) write_gathered();
        return;
    }
    {
        std::lock_guard<std::mutex> lock(m_);
        quit_ = true;
    }
    work_.notify_one();
    thread_.join();
}

bool block_writer::write_oldest(std::unique_lock<std::mutex>& lock) {
    if (pending_ == 0 || writing_) return false;
    writing_ = true;
    const int k = head_;
    const bool write = err_ == 0 && !drop_;
    lock.unlock();
    // The slot is this thread's alone while writing_ says so.
    const int e = write ? sink_(slot(k), length_[k]) : 0;
    lock.lock();
    writing_ = false;
    if (e != 0 && err_ == 0) err_ = e;
    head_ = (head_ + 1) % slots_;
    --pending_;
    return true;
}

template <typename Pred>
void block_writer::wait_for_room(std::unique_lock<std::mutex>& lock, Pred pred) {
    while (!pred()) {
        if (write_oldest(lock)) continue;
        caller_waits_ = true;
        room_.wait(lock, [&] { return !writing_ || pred(); });
        caller_waits_ = false;
    }
}

void block_writer::write_gathered() {
    if (gathered_ == 0) return;
    const int e = err_ == 0 && !drop_ ? sink_(slot(0), gathered_) : 0;
    if (e != 0 && err_ == 0) err_ = e;
    gathered_ = 0;
}

uint8_t* block_writer::block(size_t n) {
    std::unique_lock<std::mutex> lock(m_);
    if (err_ != 0) return nullptr;
    if (gathering()) {
        // One slot, filled block after block; written when the next would not fit.
        if (gathered_ + n > capacity_) write_gathered();
        if (err_ != 0) return nullptr;
        if (n > capacity_) {
            capacity_ = std::max(n, gather_);
            slots_ = 1;
            memory_ = std::make_unique_for_overwrite<uint8_t[]>(capacity_);
        }
        return slot(0) + gathered_;
    }
    if (n > capacity_) {
        // Larger blocks than before (or the first): the slots are replaced once
        // everything in them is written.
        wait_for_room(lock, [&] { return pending_ == 0 && !writing_; });
        if (err_ != 0) return nullptr;
        const size_t c = std::max(n, min_capacity);
        const int k = static_cast<int>(std::clamp<size_t>(ring_bytes / c, 4, max_slots));
        memory_ = std::make_unique_for_overwrite<uint8_t[]>(c * static_cast<size_t>(k));
        capacity_ = c;
        slots_ = k;
        head_ = 0;
    }
    wait_for_room(lock, [&] { return pending_ < slots_ || err_ != 0; });
    if (err_ != 0) return nullptr;
    return slot((head_ + pending_) % slots_);
}

bool block_writer::put(size_t k) {
    if (k == 0) return error() == 0;
    if (gathering()) {
        // Only the caller's thread touches the writer's state.
        gathered_ += k;
        return err_ == 0;
    }
    if (!thread_.joinable()) {
        // Only the caller's thread touches the writer's state until the
        // thread starts; nothing is pending, so block() gave the head slot.
        if (err_ != 0) return false;
        if (background_allowed_ && inline_bytes_ >= start_after) {
            try {
                thread_ = std::thread([this] { run(); });
            } catch (const std::system_error&) {
                background_allowed_ = false;  // out of threads: write here instead
            }
        }
        if (!thread_.joinable()) {
            inline_bytes_ += k;
            err_ = sink_(slot(head_), k);
            return err_ == 0;
        }
    }
    std::lock_guard<std::mutex> lock(m_);
    if (err_ != 0) return false;
    length_[(head_ + pending_) % slots_] = k;
    ++pending_;
    // A napping thread finds the block itself; one that went to sleep, or
    // whose nap runs long while blocks pile up, is woken.
    if (asleep_ || (pending_ >= wake_at && !writing_ && !woken_)) {
        woken_ = true;  // once per nap
        work_.notify_one();
    }
    return true;
}

void block_writer::run() {
    std::unique_lock<std::mutex> lock(m_);
    int idle = 0;
    for (;;) {
        woken_ = false;
        if (write_oldest(lock)) {
            idle = 0;
            if (caller_waits_) room_.notify_one();
            continue;
        }
        if (quit_ && pending_ == 0) return;
        if (idle < naps_before_sleep) {
            ++idle;
            work_.wait_for(lock, nap);
            continue;
        }
        asleep_ = true;
        work_.wait(lock, [&] { return (pending_ > 0 && !writing_) || quit_; });
        asleep_ = false;
        idle = 0;
    }
}

int block_writer::drain() {
    std::unique_lock<std::mutex> lock(m_);
    write_gathered();
    wait_for_room(lock, [&] { return pending_ == 0 && !writing_; });
    return err_;
}

void block_writer::drop() {
    std::lock_guard<std::mutex> lock(m_);
    drop_ = true;
    gathered_ = 0;
}

int block_writer::error() {
    std::lock_guard<std::mutex> lock(m_);
    return err_;
}

}  // namespace zeb::tools
