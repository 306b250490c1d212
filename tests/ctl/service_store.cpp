#include "tests/ctl/service_store.h"

#include <fmt/format.h>
#include <libpq-fe.h>
#include <sqlite3.h>

#include <stdexcept>

#include "pkg/database/postgresql/testing/test_server.h"

namespace vd::tests {
namespace {

namespace pgtest = database::postgresql::testing;

class Sqlite final : public ServiceStore {
 public:
  explicit Sqlite(std::string path) : path_(std::move(path)) {}

  std::string DatabaseYaml() const override {
    return fmt::format("database:\n  provider: sqlite\n  sqlite:\n    path: {}\n", path_);
  }
  Env Secrets() const override { return {}; }

  Rows Sql(const std::string& sql) const override {
    sqlite3* raw = nullptr;
    const int opened = sqlite3_open_v2(path_.c_str(), &raw, SQLITE_OPEN_READWRITE, nullptr);
    std::unique_ptr<sqlite3, decltype(&sqlite3_close_v2)> db(raw, sqlite3_close_v2);
    if (opened != SQLITE_OK) throw std::runtime_error("open " + path_);
    sqlite3_busy_timeout(db.get(), 5000);
    sqlite3_stmt* raw_stmt = nullptr;
    if (sqlite3_prepare_v2(db.get(), sql.c_str(), -1, &raw_stmt, nullptr) != SQLITE_OK) {
      throw std::runtime_error(std::string("prepare: ") + sqlite3_errmsg(db.get()));
    }
    std::unique_ptr<sqlite3_stmt, decltype(&sqlite3_finalize)> stmt(raw_stmt, sqlite3_finalize);
    Rows rows;
    int step;
    while ((step = sqlite3_step(stmt.get())) == SQLITE_ROW) {
      auto& row = rows.emplace_back();
      for (int c = 0; c < sqlite3_column_count(stmt.get()); ++c) {
        const auto* text = sqlite3_column_text(stmt.get(), c);
        row.emplace_back(text ? reinterpret_cast<const char*>(text) : "");
      }
    }
    if (step != SQLITE_DONE) {
      throw std::runtime_error(std::string("step: ") + sqlite3_errmsg(db.get()));
    }
    return rows;
  }

 private:
  std::string path_;
};

class Postgresql final : public ServiceStore {
 public:
  Postgresql(pgtest::TestServer server, std::unique_ptr<pgtest::ScratchDatabase> scratch)
      : server_(std::move(server)), scratch_(std::move(scratch)) {}

  std::string DatabaseYaml() const override {
    return fmt::format(
        "database:\n  provider: postgresql\n  postgresql:\n    host: {}\n    port: {}\n"
        "    user: {}\n    database: {}\n    sslMode: disable\n",
        server_.host, server_.port, server_.user, scratch_->name());
  }
  Env Secrets() const override {
    return {{"VALIDATOR_DATABASE_POSTGRESQL_PASSWORD", server_.password}};
  }

  Rows Sql(const std::string& sql) const override {
    auto result = scratch_->Run(sql);
    if (!result) throw std::runtime_error(result.error().message());
    Rows rows;
    const pg_result* r = result->get();
    for (int i = 0; i < PQntuples(r); ++i) {
      auto& row = rows.emplace_back();
      for (int c = 0; c < PQnfields(r); ++c) {
        row.emplace_back(PQgetvalue(r, i, c), static_cast<size_t>(PQgetlength(r, i, c)));
      }
    }
    return rows;
  }

 private:
  pgtest::TestServer server_;
  std::unique_ptr<pgtest::ScratchDatabase> scratch_;
};

}  // namespace

std::string ServiceStore::Value(const std::string& sql) const {
  Rows rows = Sql(sql);
  if (rows.size() != 1 || rows[0].size() != 1) throw std::runtime_error("not one value: " + sql);
  return rows[0][0];
}

std::unique_ptr<ServiceStore> SqliteStore(const std::string& path) {
  return std::make_unique<Sqlite>(path);
}

std::unique_ptr<ServiceStore> PostgresqlStore() {
  auto server = pgtest::TestServer::FromEnvironment();
  if (!server) return nullptr;
  auto scratch = pgtest::ScratchDatabase::Create(*server);
  if (!scratch) throw std::runtime_error(scratch.error().message());
  return std::make_unique<Postgresql>(*server, std::move(*scratch));
}

}  // namespace vd::tests
