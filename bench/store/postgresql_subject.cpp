#include "bench/store/postgresql_subject.h"

#include <fmt/format.h>

#include <stdexcept>

namespace vd::bench::store {
namespace {

using database::postgresql::testing::ScratchDatabase;

void run(const ScratchDatabase& db, const std::string& sql) {
  if (auto r = db.Run(sql); !r) throw std::runtime_error(sql + ": " + r.error().message());
}

// The rows that store_bench.h describes, made by the server in one statement. SeedTime(0)
// is 2025-03-01 13:05:09 UTC, and the blocks are one microsecond apart.
void seed(const ScratchDatabase& db, std::int64_t anchored, std::int64_t unanchored,
          std::int64_t anchored_to) {
  run(db, fmt::format(
              "INSERT INTO validator_block SELECT '1', 'chain', 'b' || k, repeat('p', 96), "
              "'1740834309', '02' || repeat('a', 64), 'MEUCIQ' || repeat('s', 90) || 'b' || k, "
              "timestamp '2025-03-01 13:05:09' + k * interval '1 microsecond', "
              "CASE WHEN k < {0} THEN {2} END FROM generate_series(0, {0} + {1} - 1) AS k",
              anchored, unanchored, anchored_to));
  // What a long-running database looks like: statistics gathered.
  run(db, "ANALYZE validator_block");
}

}  // namespace

Subject OpenPostgresqlSubject(const database::postgresql::testing::TestServer& server) {
  auto created = ScratchDatabase::Create(server);
  if (!created) throw std::runtime_error(created.error().message());
  std::shared_ptr<const ScratchDatabase> scratch = std::move(*created);
  auto db = scratch->Open();
  if (!db) throw std::runtime_error(db.error().message());
  if (auto st = (*db)->Initialize(Context::Background()); !st) {
    throw std::runtime_error(st.error().message());
  }
  // The lambdas own the scratch database, so it lives as long as the Subject.
  return Subject{
      .db = std::move(*db),
      .seed = [scratch](std::int64_t anchored, std::int64_t unanchored,
                        std::int64_t anchored_to) {
        seed(*scratch, anchored, unanchored, anchored_to);
      },
      .unanchor_all =
          [scratch] { run(*scratch, "UPDATE validator_block SET ic_trans_id = NULL"); },
  };
}

}  // namespace vd::bench::store
