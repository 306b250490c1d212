/*
 * Writes a login file and a configuration into a temporary folder, starts pgbouncer on them and
 * waits until its port takes connections. The port can be lost to another process before pgbouncer
 * binds it, so a failed start is repeated with a new port, up to five times.
 */
#include "tests/support/pgbouncer.h"

#include <fmt/format.h>
#include <signal.h>

#include <filesystem>
#include <stdexcept>

#include "tests/support/loopback.h"
#include "tests/support/server_user.h"

namespace vd::tests {
namespace {

constexpr const char* kProgram = "/usr/sbin/pgbouncer";

}  // namespace

bool Pgbouncer::Installed() { return std::filesystem::exists(kProgram); }

Pgbouncer::Pgbouncer(const PgbouncerOptions& options) {
  if (!Installed()) throw std::runtime_error("pgbouncer is not installed (Debian's pgbouncer)");
  dir_.Write("userlist.txt", fmt::format("\"{}\" \"{}\"\n", options.user, options.password));
  std::string output;
  for (int attempt = 0; attempt < 5; ++attempt) {
    port_ = FreeLoopbackPort();
    // Written again on each attempt, since it holds the port.
    const auto config = dir_.Write(
        "pgbouncer.ini",
        fmt::format("[databases]\n* = host={} port={}\n[pgbouncer]\nlisten_addr = 127.0.0.1\n"
                    "listen_port = {}\nunix_socket_dir =\nauth_type = scram-sha-256\n"
                    "auth_file = {}/userlist.txt\npool_mode = {}\ndefault_pool_size = {}\n"
                    "max_client_conn = 500\n",
                    options.server_host, options.server_port, port_, dir_.str(), options.pool_mode,
                    options.pool_size));
    GiveToServerUser(dir_.path());
    process_ = std::make_unique<Process>(AsServerUser(kProgram, {config.string()}));
    if (WaitForListener(port_, std::chrono::seconds(10))) return;
    process_->Signal(SIGTERM);
    process_->Wait(std::chrono::seconds(5));
    // Read after Wait(), so that the last words of a stopped process are included, and before
    // reset() discards them.
    output = process_->Stderr();
    process_.reset();
  }
  throw std::runtime_error("pgbouncer did not start listening; its output:\n" + output);
}

Pgbouncer::~Pgbouncer() {
  // `process_` is set whenever this runs: the constructor returns only with a listening process.
  // One that ignores SIGTERM is killed when `process_` is destroyed.
  process_->Signal(SIGTERM);
  process_->Wait(std::chrono::seconds(5));
}

}  // namespace vd::tests
