/*
 * Runs anvil as a child process on a loopback port chosen beforehand and keeps it for the object's
 * lifetime. The constructor finds the program, then tries ports until the child reports that it
 * listens, and only then sets the URL. The destructor asks the child to end and leaves the rest to
 * the process object.
 */
#include "tests/support/anvil.h"

#include <signal.h>

#include <cstdlib>
#include <filesystem>
#include <stdexcept>

#include "tests/support/loopback.h"

namespace vd::tests {

std::string Anvil::Program() {
  // An empty VD_ANVIL counts as unset.
  if (const char* path = std::getenv("VD_ANVIL"); path != nullptr && *path != '\0') return path;
  return std::string(VD_SOURCE_DIR) +
         "/tests/peers/node_modules/@foundry-rs/anvil-linux-amd64/bin/anvil";
}

Anvil::Anvil(AnvilOptions options) : chain_id_(options.chain_id) {
  const std::string program = Program();
  if (!std::filesystem::exists(program)) {
    throw std::runtime_error("anvil is not installed at " + program +
                             " (run: npm ci --prefix tests/peers)");
  }
  constexpr int kAttempts = 5;
  std::string output;
  for (int attempt = 0; attempt < kAttempts; ++attempt) {
    // Nothing holds the port between this choice and anvil's own bind, so another process can take
    // it; each attempt picks anew.
    port_ = FreeLoopbackPort();
    ProcessOptions start{.program = program,
                         .args = {"--host", "127.0.0.1", "--port", std::to_string(port_),
                                  "--chain-id", std::to_string(options.chain_id)},
                         .kill_with_parent = true};
    start.args.insert(start.args.end(), options.extra_args.begin(), options.extra_args.end());
    process_ = std::make_unique<Process>(start);
    const std::string listening = "Listening on 127.0.0.1:" + std::to_string(port_);
    if (process_->WaitForStdout(listening, options.start_timeout)) {
      url_ = "http://127.0.0.1:" + std::to_string(port_);
      return;
    }
    output = Output();
    // Only a child that has exited, as on a port already taken, is worth another attempt.
    const bool ended = process_->Wait(std::chrono::seconds(2)).has_value();
    process_.reset();
    if (!ended) break;  // still running but silent: waiting longer would not help
  }
  throw std::runtime_error("anvil did not start listening; its output:\n" + output);
}

Anvil::~Anvil() {
  // process_ is set here, since a constructor that throws does not lead to this destructor.
  process_->Signal(SIGTERM);
  process_->Wait(std::chrono::seconds(5));
  // Process's destructor kills and reaps it if it is still there.
}

}  // namespace vd::tests
