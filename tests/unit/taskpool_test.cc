// The helper threads that take tasks in the order they are handed in.
#include "platform/taskpool.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <stdexcept>
#include <thread>
#include <vector>

namespace dorantek {
namespace {

// Each task waits for the one before it and then appends its number: with any
// number of threads, and with none, the numbers come in order, a task's failure
// reaches its own future only, and the pool runs every task before it goes.
TEST(TaskPool, TasksThatWaitForEarlierOnesRunInOrderAndFailAlone) {
  for (const unsigned threads : {0u, 1u, 3u}) {
    SCOPED_TRACE(threads);
    std::vector<int> order;
    std::vector<std::shared_future<void>> done;
    std::future<int> failing;
    std::atomic<int> ranAfterEnd{0};
    {
      TaskPool pool(threads);
      for (int i = 0; i < 50; ++i) {
        std::shared_future<void> previous = done.empty() ? std::shared_future<void>() : done.back();
        done.push_back(pool.add([&order, previous, i] {
                             if (previous.valid()) previous.wait();
                             // Slow enough that later tasks start before it ends.
                             std::this_thread::sleep_for(std::chrono::microseconds(200));
                             order.push_back(i);
                           })
                           .share());
        if (i == 10) failing = pool.add([]() -> int { throw std::runtime_error("no memory"); });
      }
      for (int i = 0; i < 20; ++i) pool.add([&ranAfterEnd] { ++ranAfterEnd; });
    }
    std::vector<int> expected;
    for (int i = 0; i < 50; ++i) expected.push_back(i);
    EXPECT_EQ(order, expected);
    EXPECT_THROW(failing.get(), std::runtime_error);
    EXPECT_EQ(ranAfterEnd.load(), 20);
  }
}

}  // namespace
}  // namespace dorantek
