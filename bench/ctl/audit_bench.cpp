// How long `validatorctl audit` takes on a large SQLite store: N verification blocks signed
// with a real key, saved over the last 30 days, all but 1% anchored by one anchoring per
// 1000 blocks whose digests hold. Prints the time to make the store, then the median and
// the slowest of several runs of the built build/bin/validatorctl, end to end, and the
// audit's own summary line (which must say that all holds).
//
//   vd_ctl_audit_bench [N]        (default: 1000000)
#include <fmt/format.h>
#include <sqlite3.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "bench/ctl/bench_store.h"
#include "bench/ctl/ctl_runs.h"
#include "platform/hex/hex.h"
#include "platform/timestamp/time.h"
#include "shared/crypto/crypto.h"
#include "tests/support/temp_dir.h"

namespace vd::bench {
namespace {

using Clock = std::chrono::steady_clock;
// With three runs the median is the middle one, an actual run and not an average.
constexpr int kRuns = 3;
constexpr std::int64_t kBlocksPerAnchoring = 1000;
constexpr char kKey[] = "c9afa9d845ba75166b5c215767b1d6934e50c3db36e89b127b8a622b120f6721";

// Block i follows from i and the key alone. signAll and makeStore both call this, so the signature
// made for i fits the row written for i. Block 7 is "block-000000007" with timestamp 1740834316.
// The fixed texts "1", "chain" and "proof" appear again in makeStore's INSERT and must stay the
// same there, or the stored signatures no longer hold.
models::VerificationBlock blockOf(std::int64_t i, const std::string& key_hex) {
  return {"1",     "chain", fmt::format("block-{:09}", i), "proof", std::to_string(1740834309 + i),
          key_hex, ""};
}

// Signs every block on all cores; signing is what takes long here.
std::vector<std::string> signAll(std::int64_t n, const crypto::KeyPair& keys,
                                 const std::string& key_hex) {
  // Sized in advance: each worker writes only its own elements and the vector never grows, so no
  // lock is needed.
  std::vector<std::string> signatures(n);
  // hardware_concurrency() may return 0 when the count is unknown; one worker then does it all.
  const unsigned threads = std::max(1u, std::thread::hardware_concurrency());
  std::vector<std::thread> workers;
  for (unsigned t = 0; t < threads; ++t) {
    // `t` is captured by value because the loop goes on changing it while the worker runs.
    workers.emplace_back([&, t] {
      // Worker t takes every threads-th block: of four workers, number 1 signs 1, 5, 9 and so on.
      // A worker whose t is not below n has nothing to do.
      for (std::int64_t i = t; i < n; i += threads) {
        models::VerificationBlock b = blockOf(i, key_hex);
        signatures[i] = crypto::SignDigest(keys.Private, crypto::HashVerificationBlock(b));
      }
    });
  }
  // The workers use this function's locals by reference, so they must end before it returns.
  for (std::thread& w : workers) w.join();
  return signatures;
}

// The rows, in one transaction over the service's schema.
void makeStore(const std::string& path, std::int64_t n) {
  auto keys = crypto::ParsePrivateKey(kKey, "hex");
  if (!keys) throw std::runtime_error(keys.error().message());
  const std::string key_hex = crypto::PublicKeyHex(keys->Public);
  const std::vector<std::string> signatures = signAll(n, *keys, key_hex);

  // Opened only after the signing, so no transaction is held open meanwhile. The statements are
  // declared after the store and so are finalized before its connection goes.
  BenchStore store(path);
  auto block = store.Prepare(
      "INSERT INTO validator_block (version, prime_chain_id, prime_block_id, prime_block_proof, "
      "timestamp, verifier_public_key, verifier_signature, saved_at, ic_trans_id) "
      "VALUES ('1', 'chain', ?1, 'proof', ?2, ?3, ?4, ?5, ?6)");
  // The id is given explicitly, because the block rows have already been written with that number.
  auto anchoring = store.Prepare(
      "INSERT INTO interchain_transaction (id, version, timestamp, chain_id, trans_hash, "
      "block_id, bloom_hash, saved_at) VALUES (?1, '1', '0', '1', '0xhash', '123', ?2, ?3)");

  const std::int64_t now = timestamp::Time::Now().UnixNanos();
  const std::int64_t span = 30LL * 86400 * 1'000'000'000;
  // For 1000000 blocks the first 990000 are anchored. Below 100 blocks n / 100 is 0 and all of
  // them are.
  const std::int64_t anchored = n - n / 100;
  crypto::Sha256 digest;
  for (std::int64_t i = 0; i < n; ++i) {
    const models::VerificationBlock b = blockOf(i, key_hex);
    // Dividing first keeps the product in range: for a million blocks the step is 2592000000 ns,
    // about 2.6 s, while span * i would overflow 64 bits.
    const std::string saved = timestamp::Format(timestamp::Time(now - span + span / n * i, 0));
    // Blocks 0 to 999 get anchoring 1, block 1000 starts anchoring 2; 0 marks a block without one.
    const std::int64_t ic = i < anchored ? i / kBlocksPerAnchoring + 1 : 0;
    // SQLITE_TRANSIENT makes SQLite copy texts that die with this iteration. The key and the
    // signatures outlive the loop and are bound without a copy.
    sqlite3_bind_text(block.get(), 1, b.PrimeBlockId.c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_bind_text(block.get(), 2, b.Timestamp.c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_bind_text(block.get(), 3, key_hex.c_str(), -1, SQLITE_STATIC);
    sqlite3_bind_text(block.get(), 4, signatures[i].c_str(), -1, SQLITE_STATIC);
    sqlite3_bind_text(block.get(), 5, saved.c_str(), -1, SQLITE_TRANSIENT);
    if (ic > 0) {
      sqlite3_bind_int64(block.get(), 6, ic);
    } else {
      // sqlite3_reset keeps the bindings, so without this an unanchored block would inherit the
      // last anchoring's number.
      sqlite3_bind_null(block.get(), 6);
    }
    store.Check(sqlite3_step(block.get()), "validator block");
    sqlite3_reset(block.get());
    if (ic == 0) continue;
    digest.Add(signatures[i]);
    // Closes a group at its thousandth block or at the last anchored one, so a short last group
    // gets its row too. With 1500 blocks, 1485 are anchored, in groups of 1000 and 485.
    if (i % kBlocksPerAnchoring == kBlocksPerAnchoring - 1 || i == anchored - 1) {
      // Finishes the full hasher and leaves a fresh one for the next group, so no signature counts
      // in two digests.
      const std::string hex = hex::Encode(std::exchange(digest, crypto::Sha256()).Finish());
      sqlite3_bind_int64(anchoring.get(), 1, ic);
      sqlite3_bind_text(anchoring.get(), 2, hex.c_str(), -1, SQLITE_TRANSIENT);
      sqlite3_bind_text(anchoring.get(), 3, saved.c_str(), -1, SQLITE_TRANSIENT);
      store.Check(sqlite3_step(anchoring.get()), "anchoring");
      sqlite3_reset(anchoring.get());
    }
  }
  store.Commit();
}

double seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

void measure(const tests::TempDir& dir, std::int64_t n) {
  const std::string path = dir.str() + "/validator.db";
  const auto made = Clock::now();
  makeStore(path, n);
  const std::string config =
      dir.Write("validator.yaml", fmt::format("database:\n  sqlite:\n    path: {}\n", path))
          .string();
  std::cout << fmt::format("{} blocks, 99% anchored: store made in {:.1f} s; {} cores\n", n,
                           seconds(Clock::now() - made), std::thread::hardware_concurrency());
  TimeCtl({"audit", "-config", config}, kRuns, 2);
}

}  // namespace
}  // namespace vd::bench

int main(int argc, char** argv) {
  int exit = 0;
  const std::optional<std::int64_t> n =
      vd::bench::BlockCount(argc, argv, "vd_ctl_audit_bench", &exit);
  if (!n) return exit;
  try {
    vd::tests::TempDir dir;
    vd::bench::measure(dir, *n);
    // Copied while `dir` still exists, to the path that the variable holds. The database file
    // alone is enough, since Commit has folded the log into it.
    if (const char* keep = std::getenv("VD_BENCH_KEEP"); keep != nullptr) {
      std::filesystem::copy_file(dir.str() + "/validator.db", keep,
                                 std::filesystem::copy_options::overwrite_existing);
    }
  } catch (const std::exception& e) {
    std::cerr << "vd_ctl_audit_bench: " << e.what() << "\n";
    return 1;
  }
  return 0;
}
