#include "cmd/validator/fault_guard.h"

#include <gtest/gtest.h>

#include <csignal>
#include <stdexcept>
#include <thread>

namespace vd::cmd {

// Outside the anonymous namespace, so that the trace can name it.
[[gnu::noinline]] void failDeepInside() { throw std::runtime_error("disk on fire"); }

namespace {

struct NotAnException {};

[[gnu::noinline]] void throwOddValue() { throw NotAnException{}; }

// A noexcept frame stops the search for a handler (as main() does when nothing catches),
// so no test framework catch sits between the throw and std::terminate().
void guarded(void (*body)()) noexcept { body(); }

class FaultGuard : public ::testing::Test {
 protected:
  void SetUp() override { GTEST_FLAG_SET(death_test_style, "threadsafe"); }
};

// Cannot work under ThreadSanitizer (label no-tsan): it gives every function a clean-up step
// on the exception's way out, so the throwing frame is unwound before std::terminate() runs
// and the trace starts inside the unwinder.
TEST_F(FaultGuard, ExceptionOnTheMainThreadGivesTwoErrorLinesAndStatusTwo) {
  EXPECT_EXIT(
      {
        ArmFaultGuard();
        guarded(failDeepInside);
      },
      ::testing::ExitedWithCode(2),
      "^[0-9/]{10} [0-9:]{8} \\[ERROR\\] PANIC: disk on fire\n"
      "[0-9/]{10} [0-9:]{8} \\[ERROR\\] Stack trace:\n#0 [^\n]*vd::cmd::failDeepInside\\(\\)");
}

TEST_F(FaultGuard, ValueOfANonStandardException) {
  EXPECT_EXIT(
      {
        ArmFaultGuard();
        guarded(throwOddValue);
      },
      ::testing::ExitedWithCode(2), "PANIC: exception of type vd::cmd::.*NotAnException\n");
}

TEST_F(FaultGuard, OtherThreadsKeepTheDefaultEnd) {
  EXPECT_EXIT(
      {
        ArmFaultGuard();
        std::thread([] { guarded(failDeepInside); }).join();
      },
      ::testing::KilledBySignal(SIGABRT), "terminate called after throwing.*disk on fire");
}

}  // namespace
}  // namespace vd::cmd
