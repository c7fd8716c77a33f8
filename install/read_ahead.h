// Reads a source block by block on a thread of its own, one block ahead of the caller, so that
// reading overlaps whatever the caller does with each block (hashing, writing). Two blocks: the
// caller holds one while the thread fills the other.
//
//   ReadAhead<std::string> blocks(kBlockSize, [&](char* to, size_t size) { return data.read(to, size); });
//   for (;;) {
//     std::string_view block = TRY(blocks.next());
//     if (block.empty()) break;
//     …
//   }
//
// `read` runs on the reader's thread; what it leaves behind is the caller's once next() has
// handed over the end (an empty block) or a failure.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <expected>
#include <functional>
#include <memory>
#include <mutex>
#include <string_view>
#include <thread>

namespace ulvara {

template <class Error>
class ReadAhead {
 public:
  using Read = std::function<std::expected<size_t, Error>(char* to, size_t size)>;

  ReadAhead(size_t block_size, Read read)
      : block_size_(block_size),
        read_(std::move(read)),
        slots_{Slot(block_size), Slot(block_size)},
        thread_([this] { run(); }) {}
  ~ReadAhead() {
    {
      std::lock_guard lock(mutex_);
      stop_ = true;
    }
    changed_.notify_all();
    thread_.join();
  }
  ReadAhead(const ReadAhead&) = delete;
  ReadAhead& operator=(const ReadAhead&) = delete;

  // The next block in order; an empty block at the end, or the read failure.
  std::expected<std::string_view, Error> next() {
    std::unique_lock lock(mutex_);
    if (taken_) {  // hand the previous block back to the reader
      slots_[turn_].full = false;
      turn_ ^= 1;
      changed_.notify_all();
    }
    changed_.wait(lock, [&] { return slots_[turn_].full; });
    taken_ = true;
    Slot& slot = slots_[turn_];
    if (!slot.result) return std::unexpected(slot.result.error());
    return std::string_view(slot.data.get(), *slot.result);
  }

 private:
  struct Slot {
    explicit Slot(size_t size) : data(std::make_unique<char[]>(size)) {}
    std::unique_ptr<char[]> data;
    std::expected<size_t, Error> result = 0;
    bool full = false;
  };

  void run() {
    for (int filling = 0;; filling ^= 1) {
      {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [&] { return stop_ || !slots_[filling].full; });
        if (stop_) return;
      }
      Slot& slot = slots_[filling];
      auto n = read_(slot.data.get(), block_size_);
      bool last = !n || *n == 0;
      {
        std::lock_guard lock(mutex_);
        slot.result = std::move(n);
        slot.full = true;
      }
      changed_.notify_all();
      if (last) return;
    }
  }

  size_t block_size_;
  Read read_;
  Slot slots_[2];
  int turn_ = 0;
  bool taken_ = false;
  bool stop_ = false;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::thread thread_;  // last: starts once the rest is built
};

}  // namespace ulvara
