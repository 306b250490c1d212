// relay-sim: a relay for tests and operators. See --help.
#include <fmt/format.h>
#include <pthread.h>
#include <signal.h>

#include <cstdio>
#include <cstdlib>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "tools/relay-sim/block_factory.h"
#include "tools/relay-sim/block_source.h"
#include "tools/relay-sim/checker.h"
#include "tools/relay-sim/options.h"
#include "tools/relay-sim/server.h"
#include "tools/relay-sim/tally.h"

namespace vd::relaysim {
namespace {

constexpr int kExitMismatch = 1;
constexpr int kExitUsage = 2;
constexpr auto kStopGrace = std::chrono::milliseconds(200);

int usageError(const std::string& message) {
  fmt::print(stderr, "relay-sim: {}\nTry 'relay-sim --help'.\n", message);
  return kExitUsage;
}

// Waits on this thread for SIGINT or SIGTERM (blocked in every thread), the end of the
// run, or the --exit-after limit, whichever comes first.
void waitForEnd(const sigset_t& signals, const RelayServer& server, const Options& options) {
  const auto start = std::chrono::steady_clock::now();
  const timespec tick{0, 20'000'000};
  for (;;) {
    if (sigtimedwait(&signals, nullptr, &tick) > 0) return;
    if (server.Done()) return;
    if (options.exit_after.count() > 0 &&
        std::chrono::steady_clock::now() - start >= options.exit_after)
      return;
  }
}

int run(const std::vector<std::string>& args) {
  auto options = ParseOptions(args);
  if (!options) return usageError(options.error().message());
  if (options->help) {
    std::fputs(HelpText().c_str(), stdout);
    return 0;
  }

  // Before any thread starts, so that the signals reach only sigtimedwait below.
  sigset_t signals;
  sigemptyset(&signals);
  sigaddset(&signals, SIGINT);
  sigaddset(&signals, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &signals, nullptr);

  auto factory = BlockFactory::New(options->chains);
  if (!factory) return usageError(factory.error().message());
  Tally tally;
  BlockSource source(std::move(*factory), *options, tally);
  if (options->bench) source.Pregenerate();
  Checker checker(tally, options->accept_resent, options->hand_out_again.has_value());
  RelayServer server(*options, source, checker, tally);
  auto port = server.Bind();
  if (!port) return usageError(port.error().message());
  const bool v6 = options->host.find(':') != std::string::npos;
  fmt::print("listening on {}{}{}:{}\n", v6 ? "[" : "", options->host, v6 ? "]" : "", *port);
  std::fflush(stdout);

  std::promise<void> served;
  std::thread serving([&] {
    server.Serve();
    served.set_value();
  });
  waitForEnd(signals, server, *options);
  server.Stop();
  // The server waits for its kept-alive connections to go idle, which a verifier that is
  // still running never lets happen; their threads only read sockets, so past a short
  // grace the process ends without waiting for them.
  const bool joined = served.get_future().wait_for(kStopGrace) == std::future_status::ready;
  if (joined) serving.join();
  checker.Drain();
  tally.Print(stdout, checker.Awaited(), options->bench ? server.Elapsed() : std::nullopt);
  const int status = tally.mismatches() > 0 ? kExitMismatch : 0;
  if (!joined) std::_Exit(status);
  return status;
}

}  // namespace
}  // namespace vd::relaysim

int main(int argc, char** argv) {
  return vd::relaysim::run(std::vector<std::string>(argv + 1, argv + argc));
}
