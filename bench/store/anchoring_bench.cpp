/*
 * Measures a store back end under the work of an anchoring: hashing the unanchored validator
 * blocks, paging through them, stamping them with a transaction id, and saving new blocks while
 * that goes on. Each benchmark opens its own Subject from the factory, seeds as many blocks as its
 * argument says before the timed loop, and closes the database after it. The digest, the walk and
 * the stamping throw when their count differs from the seeded one, so a figure stands for the full
 * amount of work. RegisterAnchoringBenchmarks ties them to one back end and has to run before the
 * library starts its benchmarks.
 */
#include "bench/store/anchoring_bench.h"

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <stdexcept>
#include <thread>
#include <vector>

#include "pkg/interchain/scheduler.h"

namespace vd::bench::store {
namespace {

using database::types::InterchainTransaction;
using database::types::ValidatorBlock;

// Used by the scheduler and by the offset walk alike, so that the two are compared on equal pages.
constexpr std::int64_t kPageSize = 1000;  // the default bloomPageSize

// A scheduler over `db` with no chain configured: only its store work is measured.
std::unique_ptr<interchain::Scheduler> schedulerOver(
    std::shared_ptr<database::types::Database> db) {
  config::Interchain cfg;
  cfg.Enabled = true;
  cfg.BloomPageSize = kPageSize;
  auto registry = chains::NewRegistry(cfg);
  if (!registry) throw std::runtime_error(registry.error().message());
  return std::make_unique<interchain::Scheduler>(cfg, *registry, std::move(db),
                                                 interchain::Timing{});
}

// Its log line would land between the figures: stdout goes to /dev/null while `f` runs.
template <typename F>
auto quietly(F&& f) {
  // Flushed first, or text already buffered for the real stdout would end up in /dev/null.
  std::fflush(stdout);
  const int saved = dup(1);
  FILE* null = std::fopen("/dev/null", "w");
  // Swaps descriptor 1 itself, which catches output however it is written, but for the whole
  // process: other threads lose their stdout meanwhile too.
  dup2(fileno(null), 1);
  // `f` has to return a value, as a void result could not be stored here.
  auto result = f();
  // Pushes out what `f` left in the buffer while descriptor 1 still points to /dev/null; after the
  // dup2 below it would appear among the figures.
  std::fflush(stdout);
  dup2(saved, 1);
  close(saved);
  std::fclose(null);
  return result;
}

// Takes the database out of the Subject and leaves `s.db` null, so later calls and the final Close
// must go through the returned pointer.
std::shared_ptr<database::types::Database> shared(Subject& s) { return std::move(s.db); }

// CreateSha256Hash over `n` unanchored blocks, with the keyset walk of the service.
void digest(benchmark::State& state, const SubjectFactory& open) {
  const std::int64_t n = state.range(0);
  Subject s = open();
  s.seed(0, n, 0);
  auto db = shared(s);
  // The scheduler gets a copy of the pointer; `db` stays valid for the Close at the end.
  auto scheduler = schedulerOver(db);
  for (auto _ : state) {
    auto got = quietly([&] { return scheduler->CreateSha256Hash(Context::Background()); });
    if (!got || got->count != n) throw std::runtime_error("the digest missed blocks");
  }
  state.SetItemsProcessed(state.iterations() * n);
  (void)db->Close();
}

// The same blocks walked with the offset paging, for comparison.
void offsetWalk(benchmark::State& state, const SubjectFactory& open) {
  const std::int64_t n = state.range(0);
  Subject s = open();
  s.seed(0, n, 0);
  for (auto _ : state) {
    std::int64_t seen = 0;
    for (std::int64_t offset = 0;; offset += kPageSize) {
      auto page = s.db->GetValidatorBlocksWithoutInterchainIdPaged(Context::Background(), kPageSize,
                                                                   offset);
      if (!page) throw std::runtime_error(page.error().message());
      seen += static_cast<std::int64_t>(page->size());
      // A short page ends the walk: 2,500 blocks come as 1000, 1000 and 500. When n is a multiple
      // of the page size, one more, empty page is read: 100,000 blocks take 101 queries.
      if (static_cast<std::int64_t>(page->size()) < kPageSize) break;
    }
    if (seen != n) throw std::runtime_error("the walk missed blocks");
  }
  state.SetItemsProcessed(state.iterations() * n);
  (void)s.db->Close();
}

std::int64_t saveRecord(database::types::Database& db) {
  InterchainTransaction tx{0,        "1", "1740834309",         "1",
                           "0xhash", "",  std::string(64, 'a'), SeedTime(0)};
  auto st = db.SaveInterchainTransaction(Context::Background(), tx);
  if (!st) throw std::runtime_error(st.error().message());
  // The id goes in as 0 and is read back from `tx` after the save, so callers rely on the store
  // having filled it in.
  return tx.Id;
}

// The stamping of `n` blocks in chunks.
void stamp(benchmark::State& state, const SubjectFactory& open) {
  const std::int64_t n = state.range(0);
  Subject s = open();
  s.seed(0, n, 0);
  // Saved before the loop, so the timing covers the stamping alone.
  const std::int64_t id = saveRecord(*s.db);
  for (auto _ : state) {
    // Both ends of the range count: SeedTime(0) to SeedTime(n - 1) has to mark exactly n blocks.
    auto marked = s.db->UpdateValidatorBlocksInterchainIdByTimeRange(
        Context::Background(), SeedTime(0), SeedTime(n - 1), id);
    if (!marked || *marked != n) throw std::runtime_error("the stamping missed blocks");
  }
  state.SetItemsProcessed(state.iterations() * n);
  (void)s.db->Close();
}

// The validator loop's saves (a prime block and its validator block, then a pause of 1 ms,
// as a busy loop does) while an anchoring run digests and stamps `n` blocks beside them.
// Reports the save latency (p50, p99, max, in ms), the saves made and the saves that failed.
void savesBesideAnAnchoring(benchmark::State& state, const SubjectFactory& open) {
  const std::int64_t n = state.range(0);
  Subject s = open();
  s.seed(0, n, 0);
  auto db = shared(s);
  auto scheduler = schedulerOver(db);
  for (auto _ : state) {
    // Shared by both threads while they run, hence atomic. `millis` and `failed` can be plain
    // because only the saver touches them until it is joined.
    std::atomic<bool> done{false};
    std::vector<double> millis;
    std::int64_t failed = 0;
    std::thread saver([&] {
      for (std::int64_t k = 0; !done.load(); ++k) {
        // A new id for each pair, so that the saves do not land on one and the same block.
        const std::string id = "live-" + std::to_string(k);
        ValidatorBlock block{"1",
                             "chain",
                             id,
                             std::string(96, 'p'),
                             "1740834309",
                             "02" + std::string(64, 'b'),
                             "MEUCIQ" + std::string(90, 's') + id,
                             timestamp::Time::Now(),
                             0};
        database::types::PrimeBlock prime{"chain", id, timestamp::Time::Now(), true,
                                          std::string(600, 'j')};
        // One sample spans both saves but not the pause. The counter `saves` therefore counts
        // pairs, while `failed` counts single calls, up to two for each pair.
        const auto started = std::chrono::steady_clock::now();
        if (!db->SavePrimeBlock(Context::Background(), prime)) ++failed;
        if (!db->SaveValidatorBlock(Context::Background(), block)) ++failed;
        millis.push_back(
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - started)
                .count());
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
      }
    });
    const auto began = std::chrono::steady_clock::now();
    auto got = quietly([&] { return scheduler->CreateSha256Hash(Context::Background()); });
    if (!got) throw std::runtime_error(got.error().message());
    const std::int64_t id = saveRecord(*db);
    // The bounds come from the digest, not from SeedTime, and the result is reported rather than
    // compared with n, because the saver adds blocks of its own during the run.
    auto marked = db->UpdateValidatorBlocksInterchainIdByTimeRange(Context::Background(),
                                                                   got->first, got->last, id);
    if (!marked) throw std::runtime_error(marked.error().message());
    // Read before the saver is told to stop, so it covers the digest, the record and the stamping,
    // all under load.
    state.counters["anchoring_s"] =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();
    // Has to precede the join, which would otherwise wait forever.
    done = true;
    saver.join();
    std::sort(millis.begin(), millis.end());
    state.counters["saves"] = static_cast<double>(millis.size());
    state.counters["failed"] = static_cast<double>(failed);
    // Percentiles are positions in the sorted samples: of 250, p50 is at index 125 and p99 at
    // index 247.
    state.counters["p50_ms"] = millis[millis.size() / 2];
    state.counters["p99_ms"] = millis[millis.size() * 99 / 100];
    state.counters["max_ms"] = millis.back();
    state.counters["stamped"] = static_cast<double>(*marked);
  }
  (void)db->Close();
}

}  // namespace

// Names come out as "<backend>/Anchoring/Digest/blocks:100000". Iterations(1) replaces the
// library's own choice of a repeat count: the blocks are seeded only once per call, and a single
// pass finds them unstamped.
void RegisterAnchoringBenchmarks(const std::string& backend, SubjectFactory open) {
  const std::string prefix = backend + "/Anchoring/";
  benchmark::RegisterBenchmark((prefix + "Digest").c_str(), digest, open)
      ->ArgName("blocks")
      ->Arg(100'000)
      ->Arg(1'000'000)
      ->Iterations(1)
      ->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark((prefix + "OffsetWalk").c_str(), offsetWalk, open)
      ->ArgName("blocks")
      ->Arg(100'000)
      ->Iterations(1)
      ->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark((prefix + "Stamp").c_str(), stamp, open)
      ->ArgName("blocks")
      ->Arg(1'000'000)
      ->Iterations(1)
      ->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark((prefix + "SavesBesideAnAnchoring").c_str(), savesBesideAnAnchoring,
                               open)
      ->ArgName("blocks")
      ->Arg(1'000'000)
      ->Iterations(1)
      ->Unit(benchmark::kMillisecond);
}

}  // namespace vd::bench::store
