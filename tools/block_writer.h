// SPDX-License-Identifier: MIT
// Blocks of output written in the background: the caller fills a block in
// place and hands it over, and a thread of the writer's own passes it to the
// system while the caller fills the next one, so that the system's copy of the
// bytes (into the page cache, a pipe, a device) overlaps the caller's work. A
// small ring of buffers, allocated once, bounds what is in flight. Short
// outputs never start the thread: the first 128 KiB are written on the
// caller's thread, which then is also where a write error of theirs shows.
//
// Waking a sleeping thread costs the waker a system call (and, on a virtual
// machine, far more), as does every fresh page of a larger ring: so the ring
// stays a few blocks long (512 KiB, four to eight blocks), and the caller does
// not wake the thread for each block. The thread naps briefly between blocks
// and looks for the next one itself; the caller wakes it only when blocks pile
// up (its naps ran long), and it sleeps until woken only after it has found
// nothing for a while (a slow input). When the caller would wait for the
// thread (the ring full, or at the end), it writes the oldest block itself if
// the thread is not writing it.
//
// Where the thread is not wanted (the output's owner decides: a file, a
// device, or a program that may run on one processor only), every block is
// written on the caller's thread; blocks for a file are then gathered into
// writes of a few hundred KiB, as a system call costs about as much as
// copying tens of KiB.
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

    // `background`: false keeps every write on the caller's thread. `gather`:
    // blocks written on the caller's thread go out together, up to that many
    // bytes a write (0: each as it is handed over, as a pipe wants them).
    block_writer(sink s, bool background, size_t gather = 0)
        : sink_(std::move(s)), background_allowed_(background), gather_(gather) {}
    ~block_writer();  // writes what is handed over (unless dropped), then ends the thread
    block_writer(const block_writer&) = delete;
    block_writer& operator=(const block_writer&) = delete;

    // A buffer of at least n bytes to fill; nullptr once a write has failed
    // (error() tells why).
    uint8_t* block(size_t n);
    // Hands over the first k bytes of the last block(); false once any write
    // has failed, so that the caller stops producing (a gathered block's
    // failure shows at the next block() or drain()).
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
    static constexpr int max_slots = 8;
    void run();
    // Writes the oldest block handed over on this thread (m_ held as `lock`);
    // false when there is none or the other thread is writing it.
    bool write_oldest(std::unique_lock<std::mutex>& lock);
    // Waits on room_ until pred holds, writing the oldest block here whenever
    // the thread is not writing it.
    template <typename Pred>
    void wait_for_room(std::unique_lock<std::mutex>& lock, Pred pred);
    uint8_t* slot(int k) const { return memory_.get() + static_cast<size_t>(k) * capacity_; }
    bool gathering() const { return gather_ > 0 && !background_allowed_; }
    // Writes the gathered bytes (m_ held, or only the caller's thread running).
    void write_gathered();

    sink sink_;
    bool background_allowed_;  // false also once a thread could not be started
    size_t gather_;            // see the constructor
    size_t gathered_ = 0;      // bytes handed over at the start of slot 0, not written yet (gathering)
    std::unique_ptr<uint8_t[]> memory_;
    size_t capacity_ = 0;            // bytes of each slot
    int slots_ = 0;                  // slots in the ring
    size_t length_[max_slots] = {};  // bytes handed over in each slot
    int head_ = 0;               // the oldest slot handed over
    int pending_ = 0;            // slots handed over, not written yet
    bool writing_ = false;       // the head slot is being written (by either thread)
    size_t inline_bytes_ = 0;    // written on the caller's thread before the thread started
    int err_ = 0;
    bool drop_ = false;
    bool quit_ = false;
    bool asleep_ = false;        // the thread waits to be woken
    bool woken_ = false;         // the caller has woken the napping thread, which has not looked yet
    bool caller_waits_ = false;  // the caller waits on room_
    std::mutex m_;
    std::condition_variable work_;  // the thread waits for slots to write
    std::condition_variable room_;  // the caller waits for a slot written
    std::thread thread_;
};

}  // namespace zeb::tools
