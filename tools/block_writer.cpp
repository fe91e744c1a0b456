// SPDX-License-Identifier: MIT
#include "block_writer.h"

#include <algorithm>
#include <system_error>

namespace zeb::tools {

namespace {

// Below this much output a thread would cost more than it saves (a one-frame
// file must not pay for starting one); past it, the system's copying is worth
// moving off the caller's thread.
constexpr size_t start_after = size_t{128} << 10;
// Slots of a gathering writer: a wake-up of the thread per 512 KiB.
constexpr size_t gather_capacity = size_t{512} << 10;
// Smaller slots would make a system call of every few KiB.
constexpr size_t min_capacity = size_t{64} << 10;

}  // namespace

block_writer::~block_writer() {
    if (!thread_.joinable()) return;
    {
        std::lock_guard<std::mutex> lock(m_);
        if (fill_ > 0) hand_over();
        quit_ = true;
    }
    work_.notify_one();
    thread_.join();
}

void block_writer::hand_over() {
    length_[(head_ + pending_) % slots] = fill_;
    fill_ = 0;
    ++pending_;
    work_.notify_one();
}

uint8_t* block_writer::block(size_t n) {
    std::unique_lock<std::mutex> lock(m_);
    if (err_ != 0) return nullptr;
    asked_ = n;
    if (n > capacity_) {
        // Larger blocks than before (or the first): the slots are replaced once
        // the thread has written everything in them.
        if (fill_ > 0) hand_over();
        room_.wait(lock, [&] { return pending_ == 0; });
        if (err_ != 0) return nullptr;
        const size_t c = std::max(n, gather_ ? gather_capacity : min_capacity);
        memory_ = std::make_unique_for_overwrite<uint8_t[]>(c * slots);
        capacity_ = c;
    }
    if (fill_ > 0 && capacity_ - fill_ < n) hand_over();
    room_.wait(lock, [&] { return pending_ < slots || err_ != 0; });
    if (err_ != 0) return nullptr;
    return slot((head_ + pending_) % slots) + fill_;
}

bool block_writer::put(size_t k) {
    if (k == 0) return error() == 0;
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
    fill_ += k;
    if (!gather_ || capacity_ - fill_ < asked_) hand_over();
    return true;
}

void block_writer::run() {
    std::unique_lock<std::mutex> lock(m_);
    for (;;) {
        work_.wait(lock, [&] { return pending_ > 0 || quit_; });
        if (pending_ == 0) return;
        const int k = head_;
        const bool write = err_ == 0 && !drop_;
        lock.unlock();
        // The slot is the thread's alone until it is counted as written.
        const int e = write ? sink_(slot(k), length_[k]) : 0;
        lock.lock();
        if (e != 0 && err_ == 0) err_ = e;
        head_ = (head_ + 1) % slots;
        --pending_;
        room_.notify_one();
    }
}

int block_writer::drain() {
    std::unique_lock<std::mutex> lock(m_);
    if (fill_ > 0 && pending_ == 0 && err_ == 0 && !drop_) {
        // The thread is idle: the last bytes are written here, where they are
        // still in the cache, without waking it.
        const size_t n = fill_;
        fill_ = 0;
        lock.unlock();
        const int e = sink_(slot(head_), n);
        lock.lock();
        if (e != 0 && err_ == 0) err_ = e;
    }
    if (fill_ > 0) hand_over();
    room_.wait(lock, [&] { return pending_ == 0; });
    return err_;
}

void block_writer::drop() {
    std::lock_guard<std::mutex> lock(m_);
    drop_ = true;
}

int block_writer::error() {
    std::lock_guard<std::mutex> lock(m_);
    return err_;
}

}  // namespace zeb::tools
