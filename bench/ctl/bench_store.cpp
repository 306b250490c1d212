/*
 * Prepares an SQLite file for bulk loading: the database layer creates the schema and closes, then
 * a plain connection opens a transaction that lasts until Commit. Callers step their own
 * statements and pass the result codes to Check. Statements must be finalized before the store
 * goes.
 */
#include "bench/ctl/bench_store.h"

#include <fmt/format.h>

#include <optional>
#include <stdexcept>

#include "pkg/database/database.h"

namespace vd::bench {
namespace {

void check(int rc, sqlite3* db, const char* what) {
  if (rc != SQLITE_OK && rc != SQLITE_DONE && rc != SQLITE_ROW) {
    throw std::runtime_error(fmt::format("{}: {}", what, sqlite3_errmsg(db)));
  }
}

// `path`, once the store itself has made its schema there.
const std::string& withSchema(const std::string& path) {
  auto db = database::NewDatabase(
      Context::Background(),
      database::Settings{"sqlite", database::types::SqliteConfig{path}, std::nullopt});
  if (!db) throw std::runtime_error(db.error().message());
  (void)(*db)->Close();
  return path;
}

}  // namespace

// withSchema runs before file_ opens, so the tables exist when statements are prepared.
BenchStore::BenchStore(const std::string& path) : file_(withSchema(path)) { file_.Exec("BEGIN"); }

BenchStore::Statement BenchStore::Prepare(const char* sql) {
  sqlite3_stmt* stmt = nullptr;
  Check(sqlite3_prepare_v2(file_.get(), sql, -1, &stmt, nullptr), sql);
  return Statement(stmt, sqlite3_finalize);
}

void BenchStore::Check(int rc, const char* what) { check(rc, file_.get(), what); }

void BenchStore::Commit() {
  file_.Exec("COMMIT");
  // A checkpoint cannot run inside the write transaction, hence after COMMIT.
  file_.Exec("PRAGMA wal_checkpoint(TRUNCATE)");
}

}  // namespace vd::bench
