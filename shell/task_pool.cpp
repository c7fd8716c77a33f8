#include "shell/task_pool.h"

#include <exception>

#include "platform/fatal_signals.h"
#include "platform/thread_priority.h"
#include "shell/logging.h"

namespace ulvara {

TaskPool::TaskPool(size_t max_threads, ThreadPriority priority)
    : max_threads_(max_threads == 0 ? 1 : max_threads), priority_(priority) {}

TaskPool::~TaskPool() {
  std::deque<Task> unstarted;
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
    unstarted.swap(queue_);
  }
  wake_.notify_all();
  unstarted.clear();  // outside the lock: releasing a task may answer its call
  for (auto& thread : threads_) thread.join();
}

void TaskPool::submit(Task task) {
  {
    std::lock_guard lock(mutex_);
    if (idle_ == 0 && threads_.size() < max_threads_) {
      // Without any thread the task is released unrun (and its call refused) by the throw;
      // with some, they take it in turn.
      try {
        threads_.emplace_back([this] { work(); });
      } catch (const std::exception&) {
        if (threads_.empty()) throw;
      }
    }
    queue_.push_back(std::move(task));
  }
  wake_.notify_one();
}

void TaskPool::work() {
  SignalStack signal_stack;  // a folder walk that overflows this stack is still reported
  if (priority_ == ThreadPriority::background) {
    if (auto lowered = lower_current_thread_priority(); !lowered)
      log_warning("A background thread keeps its normal priority: " + lowered.error().message());
  }
  std::unique_lock lock(mutex_);
  for (;;) {
    ++idle_;
    wake_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
    --idle_;
    if (stopping_) return;
    Task task = std::move(queue_.front());
    queue_.pop_front();
    ++running_;
    lock.unlock();
    // A task answers its own failures; this only keeps a stray exception from ending the process.
    try {
      task();
    } catch (const std::exception& error) {
      log_error(std::string("A background task failed: ") + error.what());
    } catch (...) {
      log_error("A background task failed with an unknown error");
    }
    task = nullptr;
    lock.lock();
    --running_;
    if (running_ == 0 && queue_.empty()) done_.notify_all();
  }
}

bool TaskPool::wait_until_done(std::chrono::steady_clock::time_point deadline) {
  std::unique_lock lock(mutex_);
  return done_.wait_until(lock, deadline, [this] { return running_ == 0 && queue_.empty(); });
}

}  // namespace ulvara
