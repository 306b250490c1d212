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
#include <stdexcept>
#include <string>
#include <vector>

#include "bench/ctl/bench_store.h"
#include "bench/ctl/ctl_runs.h"
#include "platform/timestamp/time.h"
#include "tests/support/temp_dir.h"

namespace vd::bench {
namespace {

using Clock = std::chrono::steady_clock;
constexpr int kRuns = 7;
constexpr std::int64_t kBlocksPerAnchoring = 1000;

// The rows, in one transaction over the service's schema.
void makeStore(const std::string& path, std::int64_t n, bool anchored) {
  BenchStore store(path);
  auto prime = store.Prepare(
      "INSERT INTO prime_block (zr_id, block_id, fetched_at, verified, block_data) "
      "VALUES ('chain', ?1, ?2, 1, ?3)");
  auto block = store.Prepare(
      "INSERT INTO validator_block (version, prime_chain_id, prime_block_id, prime_block_proof, "
      "timestamp, verifier_public_key, verifier_signature, saved_at, ic_trans_id) "
      "VALUES ('1', 'chain', ?1, 'proof', '0', '02ab', ?2, ?3, ?4)");
  auto anchoring = store.Prepare(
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
        store.Check(sqlite3_step(anchoring.get()), "anchoring");
        sqlite3_reset(anchoring.get());
      }
    }
    sqlite3_bind_text(prime.get(), 1, id.c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_bind_text(prime.get(), 2, saved.c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_bind_blob(prime.get(), 3, data.data(), static_cast<int>(data.size()), SQLITE_STATIC);
    store.Check(sqlite3_step(prime.get()), "prime block");
    sqlite3_reset(prime.get());
    sqlite3_bind_text(block.get(), 1, id.c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_bind_text(block.get(), 2, signature.c_str(), -1, SQLITE_STATIC);
    sqlite3_bind_text(block.get(), 3, saved.c_str(), -1, SQLITE_TRANSIENT);
    if (ic > 0) {
      sqlite3_bind_int64(block.get(), 4, ic);
    } else {
      sqlite3_bind_null(block.get(), 4);
    }
    store.Check(sqlite3_step(block.get()), "validator block");
    sqlite3_reset(block.get());
  }
  store.Commit();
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
