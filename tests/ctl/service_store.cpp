/*
 * Gives tests one interface over two database engines. Each store renders the configuration that
 * points the service at it and runs the test's own SQL on the same database, through a SQLite file
 * opened by path or through libpq results from a scratch database. The password stays out of the
 * YAML and travels in the environment. Value builds on the virtual Sql, so it works for both
 * engines.
 */
#include "tests/ctl/service_store.h"

#include <fmt/format.h>
#include <libpq-fe.h>

#include <stdexcept>

#include "pkg/database/postgresql/testing/test_server.h"
#include "tests/support/sqlite_file.h"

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

  // The file is opened per call, so the store can be constructed before the service has made the
  // file.
  Rows Sql(const std::string& sql) const override { return SqliteFile(path_).Rows(sql); }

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
        // PQgetvalue gives an empty string for SQL NULL, so a caller cannot tell NULL from empty
        // text here.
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
  // A configured server that fails to give a database throws, which keeps nullptr for "no server
  // configured".
  if (!scratch) throw std::runtime_error(scratch.error().message());
  return std::make_unique<Postgresql>(*server, std::move(*scratch));
}

}  // namespace vd::tests
