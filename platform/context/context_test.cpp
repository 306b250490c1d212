#include "platform/context/context.h"

#include <gtest/gtest.h>

#include <thread>

namespace vd {
namespace {

using namespace std::chrono_literals;

TEST(ContextTest, BackgroundNeverEnds) {
  Context bg = Context::Background();
  bg.Cancel();
  EXPECT_FALSE(bg.Done());
  EXPECT_FALSE(bg.Err().has_value());
  EXPECT_FALSE(bg.WaitFor(5ms));
}

TEST(ContextTest, CancelReachesCopiesAndChildrenButNotParents) {
  Context parent = Context::WithCancel(Context::Background());
  Context child = Context::WithCancel(parent);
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
  std::thread canceller([ctx] {
    std::this_thread::sleep_for(10ms);
    ctx.Cancel();
  });
  EXPECT_TRUE(ctx.WaitFor(10s));
  canceller.join();
}

}  // namespace
}  // namespace vd
