#ifndef VD_PKG_DATABASE_POSTGRESQL_TESTING_TEST_SERVER_H_
#define VD_PKG_DATABASE_POSTGRESQL_TESTING_TEST_SERVER_H_

// The throwaway server that scripts/pg-test-server.sh starts for the tests, and scratch
// databases on it.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "pkg/database/postgresql/pool.h"
#include "pkg/database/postgresql/postgresql.h"
#include "platform/errors/error.h"

namespace vd::database::postgresql::testing {

// Where the test server listens and who may log in; from the environment that
// `pg-test-server.sh start` prints (VD_TEST_PG_HOST, _PORT, _USER, _PASSWORD, _DB, _DATA).
struct TestServer {
  std::string host;
  std::int64_t port = 0;
  std::string user;
  std::string password;
  std::string database;  // a database the test role owns
  std::string data;      // the server's data folder, for `pg-test-server.sh down|up`

  // nullopt when VD_TEST_PG_PORT is not set, as when the tests run by hand.
  static std::optional<TestServer> FromEnvironment();

  // The store's settings for `dbname` on this server as the test role, without TLS.
  types::PostgresqlConfig Settings(const std::string& dbname) const;

  // Runs one statement as the test role on `dbname` over a connection of its own, and
  // returns its result with values in binary form.
  [[nodiscard]] Result<ResultHandle> Run(const std::string& dbname, const std::string& sql) const;
};

// A server of a test's own, made by `pg-test-server.sh start`, which the test may stop and
// start again without disturbing other tests; removed when the object goes.
class OwnServer {
 public:
  OwnServer();
  ~OwnServer();
  OwnServer(const OwnServer&) = delete;
  OwnServer& operator=(const OwnServer&) = delete;

  // Runs `pg-test-server.sh COMMAND DATA` ("down", "up"); true when it succeeded.
  bool Control(const char* command) const;

  std::optional<TestServer> address;  // nullopt when the script failed
};

// The reason that server tests give when they skip for want of a server.
inline constexpr const char* kNoServer =
    "no PostgreSQL test server: run under scripts/test.sh, or eval \"$(scripts/pg-test-server.sh "
    "start)\" first";

// An empty database of its own on the test server, dropped (with any connection still on
// it) when the object goes.
class ScratchDatabase {
 public:
  // `encoding` empty: the server's default (UTF8); otherwise a database in that encoding,
  // with the C locale.
  [[nodiscard]] static Result<std::unique_ptr<ScratchDatabase>> Create(
      const TestServer& server, const std::string& encoding = "");
  ~ScratchDatabase();
  ScratchDatabase(const ScratchDatabase&) = delete;
  ScratchDatabase& operator=(const ScratchDatabase&) = delete;

  const std::string& name() const { return name_; }

  // A store on this database, not initialised.
  [[nodiscard]] Result<std::unique_ptr<PostgreSQLDB>> Open() const;

  // Runs one statement on this database, as TestServer::Run.
  [[nodiscard]] Result<ResultHandle> Run(const std::string& sql) const;

 private:
  ScratchDatabase(TestServer server, std::string name)
      : server_(std::move(server)), name_(std::move(name)) {}

  TestServer server_;
  std::string name_;
};

}  // namespace vd::database::postgresql::testing

#endif  // VD_PKG_DATABASE_POSTGRESQL_TESTING_TEST_SERVER_H_
