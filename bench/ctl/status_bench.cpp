// How long `validatorctl status` takes on a large SQLite store: N validator blocks (and as
// many prime blocks) saved over the last 30 days, in two shapes: all but 1% anchored by one
// anchoring per 1000 blocks, and none anchored (anchoring disabled, the default). Prints the
// time to make each store, then the median and the slowest of several runs of the built
// build/bin/validatorctl, end to end (process start, configuration, store, output).
//
//   vd_ctl_status_bench [N]        (default: 1000000)
#include <fmt/format.h>
#include <sqlite3.h>

#include <algorithm>
#include <chrono>
#include <iostream>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "bench/ctl/ctl_runs.h"
#include "pkg/database/database.h"
#include "platform/timestamp/time.h"
#include "tests/support/temp_dir.h"

namespace vd::bench {
namespace {

using Clock = std::chrono::steady_clock;
constexpr int kRuns = 7;
constexpr std::int64_t kBlocksPerAnchoring = 1000;

void check(int rc, sqlite3* db, const char* what) {
  if (rc != SQLITE_OK && rc != SQLITE_DONE && rc != SQLITE_ROW) {
    throw std::runtime_error(fmt::format("{}: {}", what, sqlite3_errmsg(db)));
  }
}

// The service's schema (through the store itself), then the rows in one transaction.
void makeStore(const std::string& path, std::int64_t n, bool anchored) {
  {
    auto db = database::NewDatabase(
        Context::Background(),
        database::Settings{"sqlite", database::types::SqliteConfig{path}, std::nullopt});
    if (!db) throw std::runtime_error(db.error().message());
    (void)(*db)->Close();
  }
  sqlite3* raw = nullptr;
  check(sqlite3_open(path.c_str(), &raw), raw, "open");
  std::unique_ptr<sqlite3, decltype(&sqlite3_close)> db(raw, sqlite3_close);
  check(sqlite3_exec(db.get(), "BEGIN", nullptr, nullptr, nullptr), db.get(), "begin");
  auto prepare = [&](const char* sql) {
    sqlite3_stmt* stmt = nullptr;
    check(sqlite3_prepare_v2(db.get(), sql, -1, &stmt, nullptr), db.get(), sql);
    return std::unique_ptr<sqlite3_stmt, decltype(&sqlite3_finalize)>(stmt, sqlite3_finalize);
  };
  auto prime = prepare(
      "INSERT INTO prime_block (zr_id, block_id, fetched_at, verified, block_data) "
      "VALUES ('chain', ?1, ?2, 1, ?3)");
  auto block = prepare(
      "INSERT INTO validator_block (version, prime_chain_id, prime_block_id, prime_block_proof, "
      "timestamp, verifier_public_key, verifier_signature, saved_at, ic_trans_id) "
      "VALUES ('1', 'chain', ?1, 'proof', '0', '02ab', ?2, ?3, ?4)");
  auto anchoring = prepare(
      "INSERT INTO interchain_transaction (version, timestamp, chain_id, trans_hash, block_id, "
      "bloom_hash, saved_at) VALUES ('1', '0', '1', '0xhash', ?1, 'digest', ?2)");

  const std::int64_t now = timestamp::Time::Now().UnixNanos();
  const std::int64_t span = 30LL * 86400 * 1'000'000'000;
  const std::int64_t unanchored_from = anchored ? n - n / 100 : 0;
  const std::string data(200, 'x');
  const std::string signature(96, 's');
  for (std::int64_t i = 0; i < n; ++i) {
    const std::string id = std::to_string(i);
    const std::string saved = timestamp::Format(timestamp::Time(now - span + span / n * i, 0));
    std::int64_t ic = 0;
    if (i < unanchored_from) {
      ic = i / kBlocksPerAnchoring + 1;
      if (i % kBlocksPerAnchoring == 0) {
        // The last anchoring waits for its block, as one stopped during the wait does.
        const bool last = ic == (unanchored_from - 1) / kBlocksPerAnchoring + 1;
        sqlite3_bind_text(anchoring.get(), 1, last ? "" : "123", -1, SQLITE_TRANSIENT);
        sqlite3_bind_text(anchoring.get(), 2, saved.c_str(), -1, SQLITE_TRANSIENT);
        check(sqlite3_step(anchoring.get()), db.get(), "anchoring");
        sqlite3_reset(anchoring.get());
      }
    }
    sqlite3_bind_text(prime.get(), 1, id.c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_bind_text(prime.get(), 2, saved.c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_bind_blob(prime.get(), 3, data.data(), static_cast<int>(data.size()), SQLITE_STATIC);
    check(sqlite3_step(prime.get()), db.get(), "prime block");
    sqlite3_reset(prime.get());
    sqlite3_bind_text(block.get(), 1, id.c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_bind_text(block.get(), 2, signature.c_str(), -1, SQLITE_STATIC);
    sqlite3_bind_text(block.get(), 3, saved.c_str(), -1, SQLITE_TRANSIENT);
    if (ic > 0) {
      sqlite3_bind_int64(block.get(), 4, ic);
    } else {
      sqlite3_bind_null(block.get(), 4);
    }
    check(sqlite3_step(block.get()), db.get(), "validator block");
    sqlite3_reset(block.get());
  }
  check(sqlite3_exec(db.get(), "COMMIT", nullptr, nullptr, nullptr), db.get(), "commit");
  check(sqlite3_exec(db.get(), "PRAGMA wal_checkpoint(TRUNCATE)", nullptr, nullptr, nullptr),
        db.get(), "checkpoint");
}

double seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

void measure(const tests::TempDir& dir, std::int64_t n, bool anchored) {
  const std::string path = dir.str() + (anchored ? "/anchored.db" : "/unanchored.db");
  const auto made = Clock::now();
  makeStore(path, n, anchored);
  const std::string config = dir.Write(anchored ? "anchored.yaml" : "unanchored.yaml",
                                       fmt::format("database:\n  sqlite:\n    path: {}\n"
                                                   "interchain:\n  enabled: true\n"
                                                   "  eth:\n    enabled: true\n",
                                                   path))
                                 .string();
  std::cout << fmt::format("{} blocks, {}: store made in {:.1f} s\n", n,
                           anchored ? "99% anchored" : "none anchored",
                           seconds(Clock::now() - made));
  TimeCtl({"status", "-config", config}, kRuns, 3);
}

}  // namespace
}  // namespace vd::bench

int main(int argc, char** argv) {
  int exit = 0;
  const std::optional<std::int64_t> n =
      vd::bench::BlockCount(argc, argv, "vd_ctl_status_bench", &exit);
  if (!n) return exit;
  try {
    vd::tests::TempDir dir;
    vd::bench::measure(dir, *n, true);
    vd::bench::measure(dir, *n, false);
  } catch (const std::exception& e) {
    std::cerr << "vd_ctl_status_bench: " << e.what() << "\n";
    return 1;
  }
  return 0;
}
