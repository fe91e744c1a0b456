// SPDX-License-Identifier: MIT
// Blocks of output written in the background: the caller fills a block in
// place and hands it over, and a thread of the writer's own passes it to the
// system while the caller fills the next one, so that the system's copy of the
// bytes (into the page cache, a pipe, a device) overlaps the caller's work. A
// small ring of buffers, allocated once, bounds what is in flight. Short
// outputs never start the thread: the first few hundred KiB are written on the
// caller's thread, which then is also where a write error of theirs shows.
// Each hand-over that wakes the thread costs a system call or two, so blocks
// bound for a file are gathered into slots of a few hundred KiB; those for a
// pipe go on at once, so that a reader downstream hears them without delay.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

namespace zeb::tools {

class block_writer {
public:
    // Writes n bytes; returns 0, or the errno of a failed write. Called from
    // one thread at a time (the caller's or the writer's), never from two.
    using sink = std::function<int(const uint8_t* p, size_t n)>;

    // `gather`: small blocks are gathered into whole slots before they are
    // written. `background`: false keeps every write on the caller's thread.
    block_writer(sink s, bool gather, bool background)
        : sink_(std::move(s)), gather_(gather), background_allowed_(background) {}
    ~block_writer();  // drain() (unless dropped), then ends the thread
    block_writer(const block_writer&) = delete;
    block_writer& operator=(const block_writer&) = delete;

    // A buffer of at least n bytes to fill, waiting while every buffer is in
    // flight; nullptr once a write has failed (error() tells why).
    uint8_t* block(size_t n);
    // Hands over the first k bytes of the last block(); false once any write
    // has failed, so that the caller stops producing.
    bool put(size_t k);
    // Waits until every block handed over is written (or dropped); error().
    int drain();
    // Blocks not written yet are dropped instead (the output is abandoned).
    void drop();
    // The first failed write's errno, 0 while none has failed.
    int error();
    // Whether the thread runs: writes of the caller's own must then go
    // through blocks too, to stay in order.
    bool background() const { return thread_.joinable(); }

private:
    static constexpr int slots = 4;
    void run();
    void hand_over();  // the slot being filled, to the thread (m_ held)
    uint8_t* slot(int k) const { return memory_.get() + static_cast<size_t>(k) * capacity_; }

    sink sink_;
    const bool gather_;
    bool background_allowed_;  // false also once a thread could not be started
    std::unique_ptr<uint8_t[]> memory_;
    size_t capacity_ = 0;        // bytes of each slot
    size_t length_[slots] = {};  // bytes handed over in each slot
    int head_ = 0;               // the next slot to write
    int pending_ = 0;            // slots handed over, not written yet
    size_t fill_ = 0;            // bytes in the slot being filled, after the pending ones
    size_t asked_ = 0;           // what the last block() asked for
    size_t inline_bytes_ = 0;    // written on the caller's thread so far
    int err_ = 0;
    bool drop_ = false;
    bool quit_ = false;
    std::mutex m_;
    std::condition_variable work_;  // the thread waits for slots to write
    std::condition_variable room_;  // the caller waits for free slots
    std::thread thread_;
};

}  // namespace zeb::tools
