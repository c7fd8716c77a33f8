// A few worker threads for commands that run off the window's thread. Threads start when a
// task finds none idle, up to the pool's size; extra tasks wait in order. A pool of one
// thread runs its tasks one at a time in the order they were submitted. A background pool's
// threads run below the window's thread.
//
//   TaskPool pool(4);
//   pool.submit([answer = std::move(answer)]() mutable { answer(run()); });
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace ulvara {

enum class ThreadPriority { normal, background };

class TaskPool {
 public:
  using Task = std::move_only_function<void()>;

  explicit TaskPool(size_t max_threads, ThreadPriority priority = ThreadPriority::normal);
  // Tasks that have not started are destroyed unrun (so whatever they own is released);
  // running ones are waited for.
  ~TaskPool();
  TaskPool(const TaskPool&) = delete;
  TaskPool& operator=(const TaskPool&) = delete;

  void submit(Task task);

  // Waits until every submitted task has run, or the deadline passes; true when none is left.
  bool wait_until_done(std::chrono::steady_clock::time_point deadline);

 private:
  void work();

  const size_t max_threads_;
  const ThreadPriority priority_;
  std::mutex mutex_;
  std::condition_variable wake_;
  std::condition_variable done_;
  std::deque<Task> queue_;
  std::vector<std::thread> threads_;
  size_t idle_ = 0;
  size_t running_ = 0;
  bool stopping_ = false;
};

}  // namespace ulvara
