#ifndef VD_TESTS_CLUSTER_VERIFIER_H_
#define VD_TESTS_CLUSTER_VERIFIER_H_

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "pkg/database/postgresql/testing/test_server.h"
#include "tests/support/process.h"
#include "tests/support/temp_dir.h"

namespace vd::tests {

// Where a verifier's store is: a PostgreSQL server, a pooler or a cluster, in the terms of
// the service's database.postgresql section.
struct StoreAddress {
  std::string host;   // one host, or several separated by commas
  std::string ports;  // the `port` value as written: "5432" or "[5432, 5433]"
  std::string user;
  std::string password;  // passed through the environment, as an operator keeps it
  std::string database;
  std::string extra = "";  // further keys of the section, one "key: value" line each
};

// One verifier of several on one store: build/bin/relay-sim and build/bin/validator with a
// key of its own (the n-th of a fixed list), in a folder of their own.
class Verifier {
 public:
  explicit Verifier(int n);

  // Starts relay-sim with `args` (and --port 0), and the service on `store` against it.
  void Start(std::vector<std::string> relay_args, const StoreAddress& store);
  // Waits (up to `timeout`) for relay-sim to end by itself (--exit-when-done) and returns
  // its summary; empty when it did not end.
  std::string FinishRelay(std::chrono::seconds timeout);
  // Stops relay-sim (SIGTERM) and returns its summary. The service then works through the
  // blocks of its last answer, which the relay counts as awaited, and tries the relay again.
  std::string StopRelay();
  // Whether the service still runs; then stops it (SIGTERM) and expects a clean stop.
  bool StillRunning();
  void StopCleanly();

  Process& service() { return *service_; }
  const std::string& public_key() const { return public_key_; }

 private:
  std::string key_;
  std::string public_key_;
  TempDir dir_;
  std::unique_ptr<Process> relay_;
  std::unique_ptr<Process> service_;
};

// The number after "NAME: " in relay-sim's summary, or -1.
long SummaryCount(const std::string& summary, const std::string& name);

// The service's ERROR lines (without time stamps).
std::vector<std::string> ErrorLines(Process& service);

// Runs `sql`, whose one row holds one integer column, on `database` at `server`.
long CountOn(const database::postgresql::testing::TestServer& server, const std::string& database,
             const std::string& sql);
// The same for one text column.
std::string TextOn(const database::postgresql::testing::TestServer& server,
                   const std::string& database, const std::string& sql);

}  // namespace vd::tests

#endif  // VD_TESTS_CLUSTER_VERIFIER_H_
