/*
 * Compares the latency of a single validator block upsert in SQLite under three pairs of journal
 * mode and synchronous level. Each benchmark creates its own database file in the given directory,
 * prepares the statement once and steps it once per iteration. The library reports the mean over
 * whole iterations, while samples taken around the SQLite calls give the p50 and p99 counters.
 */
#include "bench/store/journal_modes.h"

#include <benchmark/benchmark.h>
#include <sqlite3.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <stdexcept>
#include <vector>

#include "pkg/database/sqlite/schema.h"
#include "platform/timestamp/time.h"
#include "tests/support/sqlite_file.h"

namespace vd::bench::store {
namespace {

namespace schema = database::sqlite::schema;

// The validator's own write, one autocommit upsert, on a fresh file in each setting.
void upsert(benchmark::State& state, const std::string& dir, const std::string& journal,
            const std::string& synchronous) {
  const std::string path = dir + "/journal-" + journal + "-" + synchronous + ".db";
  // The library may call this function several times while it looks for an iteration count, so a
  // file from the last call can exist. Its -wal and -shm companions have to go with it.
  for (const char* suffix : {"", "-wal", "-shm"}) unlink((path + suffix).c_str());
  tests::SqliteFile file(path, tests::SqliteFile::Mode::kCreate);
  sqlite3* db = file.get();
  // The synchronous level belongs to the connection and is not kept in the file, so it is set on
  // the one that does the writes.
  file.Exec("PRAGMA journal_mode = " + journal + "; PRAGMA synchronous = " + synchronous + ";");
  file.Exec(schema::kCreateInterchainTransaction);
  file.Exec(schema::kCreateValidatorBlock);
  sqlite3_stmt* stmt = nullptr;
  sqlite3_prepare_v2(db, schema::kSaveValidatorBlock, -1, &stmt, nullptr);

  const std::string proof(96, 'p');
  const std::string key = "02" + std::string(64, 'a');
  std::vector<double> micros;
  std::int64_t n = 0;
  for (auto _ : state) {
    const std::string id = "b" + std::to_string(n++);
    const std::string signature = "MEUCIQ" + std::string(90, 's') + id;
    const std::string saved_at = timestamp::Format(timestamp::Time::Now());
    // The strings are built before the clock starts; the sample covers binding, stepping and
    // resetting.
    const auto started = std::chrono::steady_clock::now();
    // SQLITE_STATIC makes SQLite keep the pointers without copying, so these strings must stay
    // alive and unchanged until the step is done.
    const std::string* texts[] = {&id, &proof, &key, &signature, &saved_at};
    sqlite3_bind_text(stmt, 1, "1", -1, SQLITE_STATIC);
    sqlite3_bind_text(stmt, 2, "chain", -1, SQLITE_STATIC);
    sqlite3_bind_text(stmt, 3, texts[0]->c_str(), -1, SQLITE_STATIC);
    sqlite3_bind_text(stmt, 4, texts[1]->c_str(), -1, SQLITE_STATIC);
    sqlite3_bind_text(stmt, 5, "1740834309", -1, SQLITE_STATIC);
    sqlite3_bind_text(stmt, 6, texts[2]->c_str(), -1, SQLITE_STATIC);
    sqlite3_bind_text(stmt, 7, texts[3]->c_str(), -1, SQLITE_STATIC);
    sqlite3_bind_text(stmt, 8, texts[4]->c_str(), -1, SQLITE_STATIC);
    sqlite3_bind_null(stmt, 9);
    // With no transaction open, the step also commits, which is where the settings differ.
    if (sqlite3_step(stmt) != SQLITE_DONE) throw std::runtime_error(sqlite3_errmsg(db));
    // A statement that has been stepped must be reset before it accepts new bindings.
    sqlite3_reset(stmt);
    micros.push_back(
        std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - started)
            .count());
  }
  sqlite3_finalize(stmt);
  std::sort(micros.begin(), micros.end());
  // Of 1000 sorted samples, p50 is at index 500 and p99 at index 990.
  state.counters["p50_us"] = micros[micros.size() / 2];
  state.counters["p99_us"] = micros[micros.size() * 99 / 100];
}

}  // namespace

void RegisterJournalModeBenchmarks(const std::string& dir) {
  const std::pair<const char*, const char*> settings[] = {
      {"DELETE", "FULL"}, {"WAL", "FULL"}, {"WAL", "NORMAL"}};
  for (const auto& [journal, synchronous] : settings) {
    const std::string name = std::string("sqlite-journal/") + journal + "/" + synchronous;
    benchmark::RegisterBenchmark(name.c_str(), upsert, dir, std::string(journal),
                                 std::string(synchronous))
        ->Unit(benchmark::kMicrosecond);
  }
}

}  // namespace vd::bench::store
