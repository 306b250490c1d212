#ifndef VD_TESTS_SUPPORT_PGBOUNCER_H_
#define VD_TESTS_SUPPORT_PGBOUNCER_H_

#include <memory>
#include <string>

#include "tests/support/process.h"
#include "tests/support/temp_dir.h"

namespace vd::tests {

struct PgbouncerOptions {
  std::string pool_mode;  // "transaction" or "session"
  std::string server_host = "127.0.0.1";
  int server_port = 0;
  std::string user;      // the one login it takes, passed on to the server
  std::string password;  // checked with SCRAM, on both sides
  // Server connections per database and user: fewer than the clients' connections, so
  // that clients share them as a pooler's clients do under load.
  int pool_size = 4;
};

// pgbouncer (Debian's package) in front of one PostgreSQL server, on 127.0.0.1 at a free
// port, in a folder of its own, as the server user (server_user.h). Every database name is
// passed on to the server. The constructor returns once it listens and throws
// std::runtime_error when it does not (the message holds its output); the destructor stops
// it. Construct it on the test's own thread (it is killed when that thread ends).
class Pgbouncer {
 public:
  // Whether Debian's pgbouncer is installed.
  static bool Installed();

  explicit Pgbouncer(const PgbouncerOptions& options);
  ~Pgbouncer();
  Pgbouncer(const Pgbouncer&) = delete;
  Pgbouncer& operator=(const Pgbouncer&) = delete;

  int port() const { return port_; }
  // What it wrote so far (its log goes to standard error).
  std::string Output() const { return process_->Stderr(); }

 private:
  TempDir dir_;
  int port_ = 0;
  std::unique_ptr<Process> process_;
};

}  // namespace vd::tests

#endif  // VD_TESTS_SUPPORT_PGBOUNCER_H_
