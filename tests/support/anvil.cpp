#include "tests/support/anvil.h"

#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <stdexcept>

namespace vd::tests {
namespace {

// A port that was free a moment ago. Another process may take it before anvil does; the
// constructor then tries again with another.
int freeLoopbackPort() {
  const int fd = socket(AF_INET, SOCK_STREAM, 0);
  if (fd < 0) throw std::runtime_error("anvil: no socket for a free port");
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t size = sizeof address;
  int port = 0;
  if (bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
      getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size) == 0) {
    port = ntohs(address.sin_port);
  }
  close(fd);
  if (port == 0) throw std::runtime_error("anvil: no free loopback port");
  return port;
}

}  // namespace

std::string Anvil::Program() {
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
    port_ = freeLoopbackPort();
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
    const bool ended = process_->Wait(std::chrono::seconds(2)).has_value();
    process_.reset();
    if (!ended) break;  // still running but silent: waiting longer would not help
  }
  throw std::runtime_error("anvil did not start listening; its output:\n" + output);
}

Anvil::~Anvil() {
  process_->Signal(SIGTERM);
  process_->Wait(std::chrono::seconds(5));
  // Process's destructor kills and reaps it if it is still there.
}

}  // namespace vd::tests
