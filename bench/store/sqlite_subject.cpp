/*
 * Supplies the SQLite side of the store benchmarks: a store on a database file of its own, with
 * callbacks that fill and reset its validator blocks by direct SQL. The store is initialised
 * before the callbacks are handed out, because they need the table to exist. They reach the file
 * by its path, through their own connection, not through the store's interface.
 */
#include "bench/store/sqlite_subject.h"

#include <sqlite3.h>
#include <stdlib.h>

#include <filesystem>
#include <stdexcept>

#include "pkg/database/sqlite/sqlite_db.h"
#include "tests/support/sqlite_file.h"

namespace vd::bench::store {
namespace {

void seed(const std::string& path, std::int64_t anchored, std::int64_t unanchored,
          std::int64_t anchored_to) {
  tests::SqliteFile bulk(path);
  // One transaction spans the whole loop; otherwise SQLite would commit each row by itself.
  bulk.Exec("BEGIN");
  sqlite3_stmt* stmt = nullptr;
  sqlite3_prepare_v2(bulk.get(),
                     "INSERT INTO validator_block VALUES ('1', 'chain', ?, ?, '1740834309', "
                     "?, ?, ?, ?)",
                     -1, &stmt, nullptr);
  const std::string proof(96, 'p');
  const std::string key = "02" + std::string(64, 'a');
  for (std::int64_t k = 0; k < anchored + unanchored; ++k) {
    const std::string id = "b" + std::to_string(k);
    const std::string signature = "MEUCIQ" + std::string(90, 's') + id;
    const std::string saved_at = timestamp::Format(SeedTime(k));
    // SQLITE_STATIC makes SQLite keep the pointer instead of copying the text, so these strings
    // must outlive the step below; the next pass binds its own.
    sqlite3_bind_text(stmt, 1, id.c_str(), -1, SQLITE_STATIC);
    sqlite3_bind_text(stmt, 2, proof.c_str(), -1, SQLITE_STATIC);
    sqlite3_bind_text(stmt, 3, key.c_str(), -1, SQLITE_STATIC);
    sqlite3_bind_text(stmt, 4, signature.c_str(), -1, SQLITE_STATIC);
    sqlite3_bind_text(stmt, 5, saved_at.c_str(), -1, SQLITE_STATIC);
    if (k < anchored) {
      sqlite3_bind_int64(stmt, 6, anchored_to);
    } else {
      // sqlite3_reset() keeps the bindings, so without this the first unanchored row would inherit
      // `anchored_to` from the last anchored one.
      sqlite3_bind_null(stmt, 6);
    }
    if (sqlite3_step(stmt) != SQLITE_DONE) throw std::runtime_error(sqlite3_errmsg(bulk.get()));
    sqlite3_reset(stmt);
  }
  sqlite3_finalize(stmt);
  bulk.Exec("COMMIT");
  // What a long-running file looks like: statistics gathered, the WAL folded back in.
  bulk.Exec("ANALYZE; PRAGMA wal_checkpoint(TRUNCATE);");
}

}  // namespace

Subject OpenSqliteSubject(const std::string& dir) {
  static int serial = 0;
  // The counter gives each call a new file: bench-0.db, then bench-1.db.
  const std::string path = dir + "/bench-" + std::to_string(serial++) + ".db";
  auto db = database::sqlite::SQLiteDB::New(path);
  if (!db) throw std::runtime_error(db.error().message());
  if (auto st = (*db)->Initialize(Context::Background()); !st) {
    throw std::runtime_error(st.error().message());
  }
  return Subject{
      .db = std::move(*db),
      .seed = [path](std::int64_t anchored, std::int64_t unanchored,
                     std::int64_t anchored_to) { seed(path, anchored, unanchored, anchored_to); },
      .unanchor_all =
          [path] {
            tests::SqliteFile bulk(path);
            bulk.Exec("UPDATE validator_block SET ic_trans_id = NULL");
          },
  };
}

}  // namespace vd::bench::store
