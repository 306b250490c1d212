#ifndef VD_BENCH_STORE_STORE_BENCH_H_
#define VD_BENCH_STORE_STORE_BENCH_H_

// The store benchmarks, written against the Database interface so that every back end
// runs the same bodies. A back end supplies a Subject: an open store plus its own bulk
// ways to fill and reset it, since filling a million rows one statement at a time would
// measure the filling, not the store.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "pkg/database/types/types.h"

namespace vd::bench::store {

struct Subject {
  // Open, initialised, over an empty database; closed and dropped after the benchmark.
  std::unique_ptr<database::types::Database> db;
  // Adds `anchored` validator blocks, all referring to the interchain transaction
  // `anchored_to`, and then `unanchored` ones without a reference. Block k (0-based, the
  // anchored ones first) has the prime block id "b<k>" and is saved at SeedTime(k).
  std::function<void(std::int64_t anchored, std::int64_t unanchored, std::int64_t anchored_to)>
      seed;
  // Clears the anchoring reference of every validator block.
  std::function<void()> unanchor_all;
};

// Opens a new Subject; called once per benchmark run.
using SubjectFactory = std::function<Subject()>;

// Seeded blocks are one microsecond apart, in UTC, so every back end keeps them apart.
timestamp::Time SeedTime(std::int64_t k);

// Registers every store benchmark for one back end, named "<backend>/<benchmark>".
void RegisterStoreBenchmarks(const std::string& backend, SubjectFactory open);

}  // namespace vd::bench::store

#endif  // VD_BENCH_STORE_STORE_BENCH_H_
