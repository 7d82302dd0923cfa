// A few long-lived helper threads that take tasks in the order they are handed
// in, for outputs that hand work off by the hundred over a run: starting a thread
// for each task costs more than many of the tasks themselves.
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
  // tasks are taken in order: a task may wait for one handed in before it.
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

}  // namespace dorantek
