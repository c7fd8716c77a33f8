// The moments in which a recorded game's folder is not where installed_games.json says: the
// renames around a list save of a move, a restore or an install, and the recovery pass. Each
// runs as a FolderSwap. A list read that finds a game missing while one runs, or after one
// began since the read did, waits for it to end and reads again: it answers the state before
// the operation or the one after it, never a game missing in between. A read that finds every
// game in place waits for nothing, and no swap holds a copy.
//
//   FolderSwap swap = begin_folder_swap();
//   … the renames and the list's save …
//   swap.end();                             // or when it goes
//
//   SwapWatch watch = watch_folder_swaps();
//   … load the list, look for the games' files …
//   if (something_missing && watch.wait_if_swapped()) … read again
#pragma once

#include <cstdint>

namespace ulvara {

class FolderSwap {
 public:
  FolderSwap(FolderSwap&& other) noexcept;
  FolderSwap& operator=(FolderSwap&&) = delete;
  ~FolderSwap() { end(); }
  void end();

 private:
  friend FolderSwap begin_folder_swap();
  explicit FolderSwap(uint64_t id) : id_(id) {}
  uint64_t id_;  // 0 once ended
};

FolderSwap begin_folder_swap();

class SwapWatch {
 public:
  // When a swap ran during the watch, waits until every swap begun so far has ended and
  // answers true: what was read may be a state in between. Else answers false at once.
  bool wait_if_swapped() const;

 private:
  friend SwapWatch watch_folder_swaps();
  SwapWatch(uint64_t begun, bool running) : begun_(begun), running_(running) {}
  uint64_t begun_;
  bool running_;
};

SwapWatch watch_folder_swaps();

}  // namespace ulvara
