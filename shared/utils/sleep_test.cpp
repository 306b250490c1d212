/*
 * Checks both ends of the sleep against the real clock: the time running out, and a cancel or
 * deadline cutting it short. The hour-long waits would stall the test if the context did not end
 * them.
 */
#include "shared/utils/sleep.h"

#include <gtest/gtest.h>

#include <thread>

namespace vd::utils {
namespace {

using namespace std::chrono_literals;

TEST(SleepContextTest, FullWaitReturnsNoError) {
  auto start = std::chrono::steady_clock::now();
  EXPECT_TRUE(SleepContext(Context::Background(), 20ms));
  EXPECT_GE(std::chrono::steady_clock::now() - start, 20ms);
}

TEST(SleepContextTest, EndedContextWinsWithItsError) {
  Context canceled = Context::WithCancel(Context::Background());
  std::thread t([canceled] {
    std::this_thread::sleep_for(10ms);
    canceled.Cancel();
  });
  Status s = SleepContext(canceled, 1h);
  // Joined before the first ASSERT, which may return: destroying a joinable thread terminates the
  // program.
  t.join();
  ASSERT_FALSE(s);
  EXPECT_TRUE(s.error().Is(ErrorKind::kCanceled));

  Status timed_out = SleepContext(Context::WithTimeout(Context::Background(), 10ms), 1h);
  ASSERT_FALSE(timed_out);
  EXPECT_EQ(timed_out.error().message(), "context deadline exceeded");
}

TEST(SleepContextTest, LongestDurationsWaitForTheContext) {
  // Added to the current time, such durations can overflow a 64-bit nanosecond count. The last is
  // the maximum cut to whole seconds, 9223372036 s.
  for (const std::chrono::nanoseconds d :
       {std::chrono::nanoseconds::max(), std::chrono::nanoseconds::max() - 1s,
        std::chrono::nanoseconds(2562047h + 47min + 16s)}) {
    SCOPED_TRACE(d.count());
    Status s = SleepContext(Context::WithTimeout(Context::Background(), 20ms), d);
    ASSERT_FALSE(s);  // the wait did not end on its own
    EXPECT_TRUE(s.error().Is(ErrorKind::kDeadlineExceeded));
  }
}

}  // namespace
}  // namespace vd::utils
