/*
 * Exercises child processes that are mostly /bin/sh scripts. RunProcess gathers the output and
 * exit of a child that ends by itself, while a Process object is waited on and signalled as its
 * child runs. The final test covers two text helpers, one splitting lines and one removing a log
 * timestamp.
 */
#include "tests/support/process.h"

#include <gtest/gtest.h>

#include <csignal>
#include <memory>
#include <system_error>
#include <thread>

#include "tests/support/temp_dir.h"

namespace vd::tests {
namespace {

ProcessOptions shell(std::string script) {
  return {.program = "/bin/sh", .args = {"-c", std::move(script)}};
}

TEST(Process, CapturesStreamsSeparatelyWithEnvironmentAndDirectory) {
  TempDir dir;
  // ${HOME-unset} prints "unset" only when HOME is absent, not when it is empty, so the second
  // line on stderr tells removal from blanking.
  ProcessOptions options = shell("pwd; echo \"$VD_X\" >&2; echo \"${HOME-unset}\" >&2; exit 3");
  options.cwd = dir.str();
  options.env = {{"VD_X", "x"}};
  options.unset_env = {"HOME"};
  Finished f = RunProcess(options);
  ASSERT_TRUE(f.exit);
  EXPECT_TRUE(f.exit->exited());
  EXPECT_EQ(f.exit->code, 3);
  // pwd must match byte for byte, which holds even under a symbolic link because TempDir resolves
  // its path.
  EXPECT_EQ(f.out, dir.str() + "\n");
  EXPECT_EQ(f.err, "x\nunset\n");
}

TEST(Process, OutputSoFarSignalAndTimeout) {
  // exec replaces the shell with sleep, so the signal below hits sleep itself and no grandchild is
  // left behind.
  Process p(shell("echo ready; exec sleep 30"));
  ASSERT_TRUE(p.WaitForStdout("ready", std::chrono::seconds(10)));
  EXPECT_EQ(p.Stdout(), "ready\n");
  EXPECT_FALSE(p.Wait(std::chrono::milliseconds(50)));  // still running
  p.Signal(SIGTERM);
  auto exit = p.Wait(std::chrono::seconds(10));
  ASSERT_TRUE(exit);
  EXPECT_EQ(exit->signal, SIGTERM);
  EXPECT_FALSE(p.WaitForStderr("never", std::chrono::milliseconds(10)));
}

TEST(Process, LargeOutputDoesNotBlockTheChild) {
  // Both amounts exceed the usual 64 KiB pipe buffer of Linux, so a parent that read nothing until
  // the exit would leave head stuck in its write.
  Finished f = RunProcess(shell("head -c 1000000 /dev/zero; head -c 300000 /dev/zero >&2"));
  ASSERT_TRUE(f.exit);
  EXPECT_EQ(f.out.size(), 1000000u);
  EXPECT_EQ(f.err.size(), 300000u);
}

// A server started with kill_with_parent dies with the thread that started it, even when
// nobody destroys its Process (a test that crashed).
TEST(Process, KillWithParentEndsTheChildWithItsStartingThread) {
  std::unique_ptr<Process> orphan;
  // The pointer lives outside the thread, so the Process destructor cannot be what ends the child;
  // after the join only the death of the thread can have done it.
  std::thread([&] {
    ProcessOptions options = shell("echo ready; exec sleep 30");
    options.kill_with_parent = true;
    orphan = std::make_unique<Process>(options);
    ASSERT_TRUE(orphan->WaitForStdout("ready", std::chrono::seconds(10)));
  }).join();
  auto exit = orphan->Wait(std::chrono::seconds(10));
  ASSERT_TRUE(exit);
  EXPECT_EQ(exit->signal, SIGKILL);
}

TEST(Process, StartFailuresThrow) {
  EXPECT_THROW(Process({.program = "/nonexistent/program"}), std::system_error);
  EXPECT_THROW(Process({.program = "/bin/true", .cwd = "/nonexistent"}), std::system_error);
}

TEST(Lines, AndTimestamps) {
  EXPECT_EQ(Lines("a\n\nb"), (std::vector<std::string>{"a", "", "b"}));
  EXPECT_EQ(Lines(""), std::vector<std::string>{});
  EXPECT_EQ(WithoutTimestamp("2025/03/01 09:05:07 [INFO] x"), "[INFO] x");
  // A date written with dashes is not taken for a timestamp, and the line comes back whole.
  EXPECT_EQ(WithoutTimestamp("2025-03-01 09:05:07 [INFO] x"), "2025-03-01 09:05:07 [INFO] x");
}

}  // namespace
}  // namespace vd::tests
