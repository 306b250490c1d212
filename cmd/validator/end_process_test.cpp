#include "cmd/validator/end_process.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>

namespace vd::cmd {
namespace {

// Stands for the static destructors, which exit() runs through the same list.
void markExitHandlers() { [[maybe_unused]] ssize_t n = ::write(2, "exit handlers ran\n", 18); }

class EndProcessTest : public ::testing::Test {
 protected:
  void SetUp() override { GTEST_FLAG_SET(death_test_style, "threadsafe"); }
};

TEST_F(EndProcessTest, CleanRunExitsWithZeroAndRunsTheExitHandlers) {
  EXPECT_EXIT(
      {
        std::atexit(markExitHandlers);
        EndProcess({});
      },
      ::testing::ExitedWithCode(0), "^exit handlers ran\n$");
}

// Threads may still run after a failed stop, so nothing may be torn down under them.
TEST_F(EndProcessTest, FailureWritesOneLineAndExitsWithOneWithoutExitHandlers) {
  EXPECT_EXIT(
      {
        std::atexit(markExitHandlers);
        EndProcess(Fail("stop app", DeadlineExceeded()));
      },
      ::testing::ExitedWithCode(1),
      "^[0-9/]{10} [0-9:]{8} \\[ERROR\\] Error: stop app: context deadline exceeded\n$");
}

}  // namespace
}  // namespace vd::cmd
