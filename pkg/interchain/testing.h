#ifndef VD_PKG_INTERCHAIN_TESTING_H_
#define VD_PKG_INTERCHAIN_TESTING_H_

// Helpers of the anchoring service's tests: a real SQLite store in a folder of its own, the
// log lines that a piece of work writes, and the settings of a test.

#include <gtest/gtest.h>

#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "pkg/config/config.h"
#include "pkg/database/sqlite/sqlite_db.h"
#include "pkg/database/types/testing/assert_ok.h"
#include "pkg/interchain/scheduler.h"
#include "tests/support/btc_node.h"
#include "tests/support/temp_dir.h"

namespace vd::interchain::testing {

using Lines = std::vector<std::string>;

// The lines that `f` logs, without their time stamps, standard output and error apart.
struct Logged {
  Lines out, err;
};
template <typename F>
Logged CaptureLog(F&& f) {
  auto strip = [](const std::string& text) {
    Lines lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line.substr(20));
    return lines;
  };
  ::testing::internal::CaptureStdout();
  ::testing::internal::CaptureStderr();
  f();
  Logged logged;
  logged.out = strip(::testing::internal::GetCapturedStdout());
  logged.err = strip(::testing::internal::GetCapturedStderr());
  return logged;
}

// A verification block as the validator loop saves it, keyed by `n`.
inline database::types::ValidatorBlock Block(int n, const timestamp::Time& saved_at) {
  const std::string id = std::to_string(n);
  return database::types::ValidatorBlock{
      .Version = "1",
      .PrimeChainId = "chain",
      .PrimeBlockId = "block-" + id,
      .PrimeBlockProof = "proof-" + id,
      .Timestamp = "1740834309",
      .VerifierPublicKey = "02ab",
      .VerifierSignature = "MEUCIQ" + id + "signature/" + id + "==",
      .SavedAt = saved_at,
  };
}

// Interchain settings with anchoring enabled, every chain off, and a page size of 1000.
inline config::Interchain Settings() {
  config::Interchain cfg;
  cfg.Enabled = true;
  cfg.InterchainInterval = std::chrono::minutes(10);
  cfg.BloomPageSize = 1000;
  return cfg;
}

// Bitcoin settings, enabled, for `node` with the time limit `timeout` of each exchange.
inline config::BTCConfig BitcoinOf(const tests::FakeBitcoinNode& node,
                                   std::chrono::nanoseconds timeout) {
  config::BTCConfig btc;
  btc.Enabled = true;
  btc.RpcUrl = node.URL();
  btc.Username = node.user();
  btc.Password = node.password();
  btc.Timeout = timeout;
  return btc;
}

// A SQLite store in a new folder.
class SqliteStore {
 public:
  SqliteStore() {
    auto db = database::sqlite::SQLiteDB::New(path());
    if (db && (*db)->Initialize(Context::Background())) db_ = std::move(*db);
  }
  std::string path() const { return dir_.str() + "/validator.db"; }
  const std::shared_ptr<database::types::Database>& db() const { return db_; }

 private:
  tests::TempDir dir_;
  std::shared_ptr<database::types::Database> db_;
};

}  // namespace vd::interchain::testing

#endif  // VD_PKG_INTERCHAIN_TESTING_H_
