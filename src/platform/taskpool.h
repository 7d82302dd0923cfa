// A few long-lived helper threads that take tasks in the order they are handed
// in, for work handed off by the hundred over a run: starting a thread for each
// task costs more than many of the tasks themselves. The host keeps one pool for
// the whole run (Platform::helpers), and every user hands its work to it: the
// outputs (deflating the archives, the health audit's directory reads) and the
// file system (releasing replaced and scratch files).
//
// The one rule that keeps a shared pool from locking up: a task may wait only
// for a task handed in before it, never for one handed in after it (nor hand
// one in and wait for it). The tasks are taken in order, so every task handed
// in before a running task has been taken by a thread already and ends without
// the running one; a task waiting for a later one could hold the last free
// thread that later task needs. Threads outside the pool may wait for any task.
#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <thread>
#include <type_traits>
#include <utility>
#include <vector>

namespace dorantek {

class TaskPool {
 public:
  // Starts up to `threads` threads; with none (none asked for, or none could be
  // started), each task runs when it is handed in.
  explicit TaskPool(unsigned threads);
  // Runs every task handed in and not yet run, then stops the threads.
  ~TaskPool();
  TaskPool(const TaskPool&) = delete;
  TaskPool& operator=(const TaskPool&) = delete;

  // The threads that run the tasks; 0 when each runs as it is handed in.
  unsigned threads() const { return static_cast<unsigned>(threads_.size()); }

  // Hands in `task`; its result (or what it threw) comes through the future. The
  // tasks are taken in order: a task may wait for one handed in before it (see
  // above). Any thread may hand tasks in, a task of this pool too.
  template <typename Task>
  std::future<std::invoke_result_t<Task&>> add(Task task) {
    using Result = std::invoke_result_t<Task&>;
    auto packaged = std::make_shared<std::packaged_task<Result()>>(std::move(task));
    std::future<Result> result = packaged->get_future();
    post([packaged] { (*packaged)(); });
    return result;
  }

 private:
  void post(std::function<void()> task);
  void serve();

  std::vector<std::thread> threads_;
  std::mutex mutex_;
  std::condition_variable ready_;
  std::deque<std::function<void()>> tasks_;  // guarded by mutex_
  bool stopping_ = false;                    // guarded by mutex_
};

// Hands `task` to `pool`, or runs it at once, on this thread, when there is no
// pool; its result (or what it threw) comes through the future either way.
template <typename Task>
std::future<std::invoke_result_t<Task&>> runOn(TaskPool* pool, Task task) {
  if (pool != nullptr) return pool->add(std::move(task));
  std::packaged_task<std::invoke_result_t<Task&>()> packaged(std::move(task));
  std::future<std::invoke_result_t<Task&>> result = packaged.get_future();
  packaged();
  return result;
}

}  // namespace dorantek
