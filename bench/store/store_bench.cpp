/*
 * Measures a store through the Database interface: single saves, a paged walk over unanchored
 * blocks and an update by time range. RegisterStoreBenchmarks hands the back end's factory to each
 * benchmark, which opens a fresh Subject, seeds it if the case needs rows, times the store calls
 * and closes the store. The seeding cases first save an interchain transaction, to have an id that
 * anchored rows can refer to. A failed store call becomes a std::runtime_error.
 */
#include "bench/store/store_bench.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <stdexcept>
#include <vector>

namespace vd::bench::store {
namespace {

using database::types::Database;
using database::types::InterchainTransaction;
using database::types::PrimeBlock;
using database::types::ValidatorBlock;

// The PostgreSQL seed writes this same instant as a literal, so the two must change together.
constexpr std::int64_t kBaseUnixNanos = 1740834309LL * 1'000'000'000;
constexpr std::int64_t kPage = 1000;
constexpr std::int64_t kUnanchored = 100'000;

void check(const Status& st) {
  if (!st) throw std::runtime_error(st.error().message());
}

// Realistic sizes: a Base64 DER signature, a compressed key in hex, a JSON block.
ValidatorBlock validatorBlock(std::int64_t n) {
  const std::string id = std::to_string(n);
  return ValidatorBlock{"1",
                        "4sGjMW1sUnHzSxGspuhpqLDx6wiyjNtZAMRzt5wvxA3d",
                        "block-" + id,
                        std::string(96, 'p'),
                        "1740834309",
                        "02" + std::string(64, 'a'),
                        "MEUCIQ" + std::string(90, 's') + id,
                        timestamp::Time::Now(),
                        0};
}

PrimeBlock primeBlock(std::int64_t n) {
  return PrimeBlock{"4sGjMW1sUnHzSxGspuhpqLDx6wiyjNtZAMRzt5wvxA3d", "block-" + std::to_string(n),
                    timestamp::Time::Now(), true, std::string(600, 'j')};
}

// Times each save on its own (not the building of its record) and reports the median and
// 99th percentile beside the mean.
template <typename Make, typename Save>
void perOperation(benchmark::State& state, Make make, Save save) {
  std::vector<double> micros;
  // Numbering restarts at 0 each time the library calls the benchmark; the ids don't clash,
  // because each call has opened a new store.
  std::int64_t n = 0;
  for (auto _ : state) {
    const auto record = make(n++);
    const auto started = std::chrono::steady_clock::now();
    save(record);
    micros.push_back(
        std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - started)
            .count());
  }
  std::sort(micros.begin(), micros.end());
  // Integer division picks the samples: with 200 of them, p50 is element 100 and p99 element 198,
  // counted from 0.
  state.counters["p50_us"] = micros[micros.size() / 2];
  state.counters["p99_us"] = micros[micros.size() * 99 / 100];
}

void savePrimeBlock(benchmark::State& state, const SubjectFactory& open) {
  Subject s = open();
  const Context ctx = Context::Background();
  perOperation(state, primeBlock,
               [&](const PrimeBlock& record) { check(s.db->SavePrimeBlock(ctx, record)); });
  check(s.db->Close());
}

void saveValidatorBlock(benchmark::State& state, const SubjectFactory& open) {
  Subject s = open();
  const Context ctx = Context::Background();
  perOperation(state, validatorBlock,
               [&](const ValidatorBlock& record) { check(s.db->SaveValidatorBlock(ctx, record)); });
  check(s.db->Close());
}

std::int64_t saveTransaction(Database& db) {
  InterchainTransaction tx{0,        "1", "1740834309",         "1",
                           "0xhash", "1", std::string(64, 'a'), SeedTime(0)};
  check(db.SaveInterchainTransaction(Context::Background(), tx));
  return tx.Id;
}

// One walk of the anchoring task over every unanchored block, a page at a time.
void pagedWalk(benchmark::State& state, const SubjectFactory& open) {
  const std::int64_t anchored = state.range(0);
  Subject s = open();
  s.seed(anchored, kUnanchored, saveTransaction(*s.db));
  const Context ctx = Context::Background();
  for (auto _ : state) {
    std::int64_t seen = 0;
    for (std::int64_t offset = 0;; offset += kPage) {
      auto page = s.db->GetValidatorBlocksWithoutInterchainIdPaged(ctx, kPage, offset);
      if (!page) throw std::runtime_error(page.error().message());
      seen += static_cast<std::int64_t>(page->size());
      // A short page ends the walk. 100,000 blocks fill exactly 100 pages, so a 101st query, at
      // offset 100,000, has to come back empty to stop it, and its time counts too.
      if (static_cast<std::int64_t>(page->size()) < kPage) break;
    }
    if (seen != kUnanchored) throw std::runtime_error("the walk missed blocks");
  }
  state.SetItemsProcessed(state.iterations() * kUnanchored);
  check(s.db->Close());
}

void anchorTimeRange(benchmark::State& state, const SubjectFactory& open) {
  Subject s = open();
  s.seed(0, kUnanchored, saveTransaction(*s.db));
  // The seeded rows refer to no transaction, as `anchored` is 0; this second one is what the
  // update writes into them.
  const std::int64_t tx = saveTransaction(*s.db);
  const Context ctx = Context::Background();
  for (auto _ : state) {
    // Each update must find the blocks unanchored, as the first did; the reset runs with the timer
    // paused so that it adds nothing to the result.
    state.PauseTiming();
    s.unanchor_all();
    state.ResumeTiming();
    // The last seeded block is saved at SeedTime(99,999), 99.999 ms after the first, so the two
    // bounds are the times of the first and last block.
    auto marked = s.db->UpdateValidatorBlocksInterchainIdByTimeRange(ctx, SeedTime(0),
                                                                     SeedTime(kUnanchored - 1), tx);
    if (!marked) throw std::runtime_error(marked.error().message());
  }
  state.SetItemsProcessed(state.iterations() * kUnanchored);
  check(s.db->Close());
}

}  // namespace

// The base is in nanoseconds and k counts microseconds, hence the factor: SeedTime(2) is 2,000 ns
// past the base.
timestamp::Time SeedTime(std::int64_t k) { return timestamp::Time(kBaseUnixNanos + k * 1000, 0); }

void RegisterStoreBenchmarks(const std::string& backend, SubjectFactory open) {
  const std::string prefix = backend + "/";
  benchmark::RegisterBenchmark((prefix + "SavePrimeBlock").c_str(), savePrimeBlock, open)
      ->Unit(benchmark::kMicrosecond);
  benchmark::RegisterBenchmark((prefix + "SaveValidatorBlock").c_str(), saveValidatorBlock, open)
      ->Unit(benchmark::kMicrosecond);
  // Both cases walk the same 100,000 unanchored blocks, behind no anchored ones or a million, to
  // show what the anchored rows cost. The fixed iteration count keeps the library from calling the
  // function again with larger counts, which would seed a new database each time.
  benchmark::RegisterBenchmark(
      (prefix + "GetValidatorBlocksWithoutInterchainIdPaged/walk100k").c_str(), pagedWalk, open)
      ->ArgName("anchored")
      ->Arg(0)
      ->Arg(1'000'000)
      ->Iterations(5)
      ->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark(
      (prefix + "UpdateValidatorBlocksInterchainIdByTimeRange/100k").c_str(), anchorTimeRange, open)
      ->Iterations(5)
      ->Unit(benchmark::kMillisecond);
}

}  // namespace vd::bench::store
