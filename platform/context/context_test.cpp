/*
 * Exercises cancellation and deadlines across parents, children, copies and threads. Waits that
 * should be cut short are given 10 seconds or far longer, so returning true shows that the context
 * ended and not that the wait ran out.
 */
#include "platform/context/context.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace vd {
namespace {

using namespace std::chrono_literals;

TEST(ContextTest, BackgroundNeverEnds) {
  Context bg = Context::Background();
  bg.Cancel();
  EXPECT_FALSE(bg.Done());
  EXPECT_FALSE(bg.Err().has_value());
  // False means the 5 ms ran out with the context still running.
  EXPECT_FALSE(bg.WaitFor(5ms));
}

TEST(ContextTest, CancelReachesCopiesAndChildrenButNotParents) {
  Context parent = Context::WithCancel(Context::Background());
  Context child = Context::WithCancel(parent);
  // The hour cannot pass during the test, so the grandchild's "context canceled" must have come
  // down through `child`.
  Context grandchild = Context::WithTimeout(child, 1h);
  Context copy = child;

  copy.Cancel();
  EXPECT_FALSE(parent.Done());
  ASSERT_TRUE(child.Err().has_value());
  EXPECT_TRUE(child.Err()->Is(ErrorKind::kCanceled));
  EXPECT_EQ(grandchild.Err()->message(), "context canceled");
}

TEST(ContextTest, ChildOfAnEndedParentStartsEnded) {
  Context parent = Context::WithCancel(Context::Background());
  parent.Cancel();
  // This child is made after the cancel has walked the tree, so it ends only because makeChild
  // hands it the parent's stored error.
  EXPECT_TRUE(Context::WithCancel(parent).Done());
}

TEST(ContextTest, DeadlineEndsTheContextAndItsChildren) {
  Context ctx = Context::WithTimeout(Context::Background(), 20ms);
  Context child = Context::WithCancel(ctx);
  EXPECT_FALSE(ctx.Done());
  EXPECT_TRUE(child.WaitFor(10s));  // woken by the parent's deadline, not the 10 s
  ASSERT_TRUE(ctx.Err().has_value());
  EXPECT_TRUE(ctx.Err()->Is(ErrorKind::kDeadlineExceeded));
  EXPECT_EQ(child.Err()->message(), "context deadline exceeded");
}

TEST(ContextTest, CancelWakesAWaiterInAnotherThread) {
  Context ctx = Context::WithCancel(Context::Background());
  // The lambda holds a copy of the handle, and cancelling the copy wakes the waiter because both
  // share one state.
  std::thread canceller([ctx] {
    std::this_thread::sleep_for(10ms);
    ctx.Cancel();
  });
  EXPECT_TRUE(ctx.WaitFor(10s));
  // A std::thread destroyed while still joinable terminates the program.
  canceller.join();
}

// The longest durations a caller can pass (a configured interval reaches the full range of
// nanoseconds): the sum with now must not wrap into the past.
constexpr Context::Clock::duration kLongestDurations[] = {
    Context::Clock::duration::max(),
    Context::Clock::duration::max() - 1s,
    2562047h + 47min + 16s,
};

TEST(ContextTest, LongestWaitsAndTimeoutsNeverEndOnTheirOwn) {
  for (const auto d : kLongestDurations) {
    SCOPED_TRACE(d.count());
    // With a nanosecond clock the third duration lies about 0.85 s below the maximum and the
    // second 1 s below, so each sum overflows once the clock reads more than a second.
    EXPECT_EQ(Context::After(d), Context::Clock::time_point::max());

    Context timeout = Context::WithTimeout(Context::Background(), d);
    EXPECT_FALSE(timeout.Done());
    EXPECT_FALSE(timeout.Deadline().has_value());

    Context ctx = Context::WithCancel(Context::Background());
    std::atomic<bool> cancelled = false;
    std::thread canceller([ctx, &cancelled] {
      std::this_thread::sleep_for(20ms);
      // Set before Cancel(), so a wait that returned early by itself would find it still false.
      cancelled = true;
      ctx.Cancel();
    });
    EXPECT_TRUE(ctx.WaitFor(d));  // only the cancellation ends it
    EXPECT_TRUE(cancelled);
    canceller.join();
  }
  // The opposite extreme puts the deadline far in the past, so the context is done from the start.
  EXPECT_TRUE(Context::WithTimeout(Context::Background(), Context::Clock::duration::min()).Done());
}

}  // namespace
}  // namespace vd
