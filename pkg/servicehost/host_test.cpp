#include "pkg/servicehost/host.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <future>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "pkg/config/config.h"
#include "platform/worker/worker.h"
#include "tests/support/notify_socket.h"

namespace vd::servicehost {
namespace {

using namespace std::chrono_literals;
using Lines = std::vector<std::string>;

const config::Config kConfig;

Lines stripStamps(const std::string& text) {
  Lines lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line.substr(20));
  return lines;
}

struct RunResult {
  Status status;
  Lines out, err;
};

// Runs the host until `ctx` ends (the tests cancel it instead of sending a signal, which the
// black-box tests of the binary do).
RunResult runHost(Host& host, app::App& app, const Context& ctx) {
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  RunResult r{host.Run(ctx, app), {}, {}};
  r.out = stripStamps(testing::internal::GetCapturedStdout());
  r.err = stripStamps(testing::internal::GetCapturedStderr());
  return r;
}

Status untilCancelled(const Context& ctx) {
  ctx.WaitUntil(Context::Clock::now() + 1h);
  return Fail(*ctx.Err());
}

class HostTest : public ::testing::Test {
 protected:
  void TearDown() override { unsetenv("NOTIFY_SOCKET"); }
};

TEST_F(HostTest, ContextEndStopsTheAppCleanly) {
  tests::NotifySocket manager;
  for (const std::string& socket : {std::string(), manager.Path()}) {
    SCOPED_TRACE(socket);
    setenv("NOTIFY_SOCKET", socket.c_str(), 1);
    auto app = app::App::New(&kConfig, untilCancelled, nullptr, nullptr);
    ASSERT_TRUE(app);
    const Context ctx = Context::WithTimeout(Context::Background(), 100ms);
    auto r = runHost(*Host::New(15s), **app, ctx);
    ASSERT_TRUE(r.status) << r.status.error().message();
    Lines expected = {"[INFO] Starting validator service...",
                      "[INFO] Interchain service not enabled",
                      "[INFO] Validator service started successfully",
                      "[INFO] systemd notify: READY=1",
                      "[INFO] Context cancelled",
                      "[INFO] Shutdown requested...",
                      "[INFO] systemd notify: STOPPING=1",
                      "[INFO] Stopping validator service...",
                      "[INFO] All application tasks stopped cleanly",
                      "[INFO] Validator service stopped successfully"};
    if (socket.empty()) {
      std::erase_if(expected, [](const std::string& l) { return l.find("systemd") != l.npos; });
    }
    EXPECT_EQ(r.out, expected);
    EXPECT_EQ(r.err, Lines{});
    Lines sent;
    while (auto message = manager.Receive(socket.empty() ? 50ms : 500ms)) sent.push_back(*message);
    EXPECT_EQ(sent, socket.empty() ? Lines{} : (Lines{"READY=1", "STOPPING=1"}));
  }
}

// The deadline path as the process shows it: the application's WARNING, the host's ERROR,
// and the error that the entry point writes as "Error: %v".
TEST_F(HostTest, StopPastTheDeadlineGivesTheThreeErrorLines) {
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  auto app = app::App::New(
      &kConfig,
      [released](const Context&) -> Status {
        released.wait();  // ignores cancellation on purpose
        return {};
      },
      nullptr, nullptr);
  ASSERT_TRUE(app);
  const Context ctx = Context::WithCancel(Context::Background());
  ctx.Cancel();
  auto r = runHost(*Host::New(200ms), **app, ctx);
  ASSERT_FALSE(r.status);
  EXPECT_TRUE(r.status.error().Is(ErrorKind::kDeadlineExceeded));
  EXPECT_EQ(fmt::format("Error: {}", r.status.error()),
            "Error: stop app: context deadline exceeded");
  EXPECT_EQ(r.err, (Lines{"[WARNING] Shutdown timeout exceeded, forcing exit",
                          "[ERROR] Error during shutdown: context deadline exceeded"}));
  release.set_value();
}

// A shell starts a background job with SIGINT ignored; once the host waits, a stop signal
// ends the wait however the process was started.
TEST_F(HostTest, StopSignalsIgnoredAtStartStillEndTheWait) {
  const struct {
    int signo;
    const char* line;
  } cases[] = {{SIGINT, "[INFO] Received signal: interrupt"},
               {SIGTERM, "[INFO] Received signal: terminated"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    ::signal(c.signo, SIG_IGN);
    auto app = app::App::New(&kConfig, untilCancelled, nullptr, nullptr);
    ASSERT_TRUE(app);
    std::thread sender = worker::StartWorker([&] {
      std::this_thread::sleep_for(300ms);  // Run has long reached its wait
      kill(getpid(), c.signo);
    });
    // Ends the wait in case the signal is lost, so that the test fails instead of hanging.
    const Context ctx = Context::WithTimeout(Context::Background(), 3s);
    auto r = runHost(*Host::New(15s), **app, ctx);
    sender.join();
    ::signal(c.signo, SIG_DFL);
    ASSERT_TRUE(r.status) << r.status.error().message();
    EXPECT_EQ(std::count(r.out.begin(), r.out.end(), c.line), 1) << ::testing::PrintToString(r.out);
  }
}

// Signals reach the host's thread only, and those that come while the application stops are
// left pending: the process neither ends early nor stops twice.
TEST_F(HostTest, SignalsDuringASlowStopChangeNothing) {
  auto app = app::App::New(
      &kConfig,
      [](const Context& ctx) -> Status {
        ctx.WaitUntil(Context::Clock::now() + 1h);
        std::this_thread::sleep_for(500ms);  // a slow stop
        return Fail(*ctx.Err());
      },
      nullptr, nullptr);
  ASSERT_TRUE(app);
  // Sent from a worker (stop signals blocked), as any signal from outside would come.
  std::thread sender = worker::StartWorker([] {
    std::this_thread::sleep_for(300ms);  // Run has long reached its wait
    kill(getpid(), SIGTERM);
    std::this_thread::sleep_for(200ms);
    kill(getpid(), SIGINT);
    kill(getpid(), SIGTERM);
  });
  auto r = runHost(*Host::New(15s), **app, Context::Background());
  sender.join();
  ASSERT_TRUE(r.status) << r.status.error().message();
  EXPECT_EQ(std::count(r.out.begin(), r.out.end(), "[INFO] Received signal: terminated"), 1);
  EXPECT_EQ(r.out.back(), "[INFO] Validator service stopped successfully");
  EXPECT_EQ(r.err, Lines{});

  // The signals left pending would end the wait of a later test in this process.
  sigset_t stop_signals;
  sigemptyset(&stop_signals);
  sigaddset(&stop_signals, SIGTERM);
  sigaddset(&stop_signals, SIGINT);
  const timespec now{0, 0};
  while (sigtimedwait(&stop_signals, nullptr, &now) > 0) {
  }
}

}  // namespace
}  // namespace vd::servicehost
