// The notifier against a datagram socket of the test's own, as systemd's would receive.
#include "platform/systemd/notifier.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <thread>
#include <vector>

#include "tests/support/notify_socket.h"
#include "tests/support/scoped_env.h"

namespace vd::systemd {
namespace {

using namespace std::chrono_literals;

// Collects messages in the order received until Receive yields none, so a test can compare the
// whole list and also notice a message that should not be there.
std::vector<std::string> drain(tests::NotifySocket& socket) {
  std::vector<std::string> got;
  while (auto message = socket.Receive(50ms)) got.push_back(*message);
  return got;
}

TEST(Notifier, SendsTheStatesAndTheWatchdogOnlyWhileServing) {
  using Lines = std::vector<std::string>;
  tests::NotifySocket socket;
  tests::ScopedEnv env;
  // The variables must be in place before FromEnvironment, which reads them only once.
  env.Set("NOTIFY_SOCKET", socket.Path());
  env.Set("WATCHDOG_USEC", "400000");
  env.Set("WATCHDOG_PID", std::to_string(::getpid()));
  auto notifier = Notifier::FromEnvironment();
  ASSERT_TRUE(notifier->Enabled());
  // 400000 microseconds; a quarter of that, 100 ms, is the shortest gap between two watchdog
  // messages.
  EXPECT_EQ(notifier->WatchdogInterval(), 400ms);

  notifier->Watchdog();  // not before READY=1
  notifier->Ready();
  notifier->Watchdog();
  notifier->Watchdog();  // within a quarter of the interval of the one before
  // Just over the 100 ms gap, so the next call sends again.
  std::this_thread::sleep_for(110ms);
  notifier->Watchdog();
  notifier->Status("relay not answering\nfor 3s");
  notifier->Stopping();
  notifier->Watchdog();  // not after STOPPING=1
  // Eight calls leave five messages: the Watchdog calls before Ready, right after another one and
  // after Stopping send nothing. The line break in the status has become a blank.
  EXPECT_EQ(drain(socket), (Lines{"READY=1", "WATCHDOG=1", "WATCHDOG=1",
                                  "STATUS=relay not answering for 3s", "STOPPING=1"}));
}

TEST(Notifier, WatchdogOnlyWhenAskedForThisProcess) {
  const struct {
    const char* usec;
    const char* pid;  // nullptr: unset; "self": this process
    bool watchdog;
  } cases[] = {
      {nullptr, nullptr, false},    {"0", nullptr, false},
      {"nonsense", nullptr, false}, {"2000000", nullptr, true},
      {"2000000", "self", true},    {"2000000", "1", false},  // meant for another process
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.usec ? c.usec : "unset") + " " + (c.pid ? c.pid : "unset"));
    tests::NotifySocket socket;
    tests::ScopedEnv env;
    env.Set("NOTIFY_SOCKET", socket.Path());
    // Unset explicitly where a case has no value, since the test process may itself have been
    // started with these variables.
    c.usec ? env.Set("WATCHDOG_USEC", c.usec) : env.Unset("WATCHDOG_USEC");
    if (c.pid == nullptr) {
      env.Unset("WATCHDOG_PID");
    } else {
      env.Set("WATCHDOG_PID", std::string(c.pid) == "self" ? std::to_string(::getpid()) : c.pid);
    }
    auto notifier = Notifier::FromEnvironment();
    EXPECT_EQ(notifier->WatchdogInterval().has_value(), c.watchdog);
    notifier->Ready();
    notifier->Watchdog();
    const auto got = drain(socket);
    // READY=1 arrives in every case. Where an interval was found, WATCHDOG=1 follows at once,
    // because a notifier's first watchdog message has no earlier one to keep a gap from.
    EXPECT_EQ(got.size(), c.watchdog ? 2u : 1u);
  }
}

TEST(Notifier, SendsNothingWithoutASocket) {
  // Unset and empty must both disable sending. The cast gives the list one element type; a bare
  // nullptr beside a string literal would not compile.
  for (const char* value : {static_cast<const char*>(nullptr), ""}) {
    tests::ScopedEnv env;
    value ? env.Set("NOTIFY_SOCKET", value) : env.Unset("NOTIFY_SOCKET");
    // A valid interval is set, so its absence below comes from the missing socket alone.
    env.Set("WATCHDOG_USEC", "2000000");
    auto notifier = Notifier::FromEnvironment();
    EXPECT_FALSE(notifier->Enabled());
    EXPECT_FALSE(notifier->WatchdogInterval());
    notifier->Ready();  // and does not fail
    notifier->Watchdog();
  }
}

}  // namespace
}  // namespace vd::systemd
