#include "platform/worker/loop_pool.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

namespace vd::worker {
namespace {

// Every iteration runs once, whatever the number of helpers and of iterations, loop after
// loop on the same pool (a helper that wakes late for one loop must not run the next one's
// iterations with the last one's work).
TEST(LoopPoolTest, EveryIterationRunsOnceInEveryLoop) {
  for (unsigned helpers : {0u, 1u, 4u}) {
    SCOPED_TRACE(helpers);
    LoopPool pool(helpers);
    for (std::size_t n : {0u, 1u, 2u, 5u, 1000u}) {
      for (int round = 0; round < 50; ++round) {
        std::vector<std::atomic<int>> runs(n);
        pool.For(n, [&](std::size_t i) { runs[i].fetch_add(1); });
        for (std::size_t i = 0; i < n; ++i)
          ASSERT_EQ(runs[i].load(), 1) << "n " << n << ", i " << i;
      }
    }
  }
}

TEST(LoopPoolTest, HelpersShareTheWork) {
  LoopPool pool(3);
  std::mutex mu;
  std::set<std::thread::id> threads;
  // Iterations that wait for each other (for a while) all end together only when four
  // threads run them at once.
  std::atomic<int> arrived{0};
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  pool.For(4, [&](std::size_t) {
    {
      std::lock_guard lock(mu);
      threads.insert(std::this_thread::get_id());
    }
    arrived.fetch_add(1);
    while (arrived.load() < 4 && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::yield();
    }
  });
  EXPECT_EQ(threads.size(), 4u);
}

}  // namespace
}  // namespace vd::worker
