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

sqlite3* openWithSchema(const std::string& path) {
  {
    auto db = database::NewDatabase(
        Context::Background(),
        database::Settings{"sqlite", database::types::SqliteConfig{path}, std::nullopt});
    if (!db) throw std::runtime_error(db.error().message());
    (void)(*db)->Close();
  }
  sqlite3* raw = nullptr;
  const int rc = sqlite3_open(path.c_str(), &raw);
  if (rc != SQLITE_OK) {
    std::unique_ptr<sqlite3, decltype(&sqlite3_close)> closed(raw, sqlite3_close);
    check(rc, raw, "open");
  }
  return raw;
}

}  // namespace

BenchStore::BenchStore(const std::string& path) : db_(openWithSchema(path), sqlite3_close) {
  Check(sqlite3_exec(db_.get(), "BEGIN", nullptr, nullptr, nullptr), "begin");
}

BenchStore::Statement BenchStore::Prepare(const char* sql) {
  sqlite3_stmt* stmt = nullptr;
  Check(sqlite3_prepare_v2(db_.get(), sql, -1, &stmt, nullptr), sql);
  return Statement(stmt, sqlite3_finalize);
}

void BenchStore::Check(int rc, const char* what) { check(rc, db_.get(), what); }

void BenchStore::Commit() {
  Check(sqlite3_exec(db_.get(), "COMMIT", nullptr, nullptr, nullptr), "commit");
  Check(sqlite3_exec(db_.get(), "PRAGMA wal_checkpoint(TRUNCATE)", nullptr, nullptr, nullptr),
        "checkpoint");
}

}  // namespace vd::bench
