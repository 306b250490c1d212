// The pool behind pgbouncer (Debian's) in transaction mode, where each transaction may run
// on another server connection than the last: a name prepared on one is unknown on the
// next. Skipped, saying why, without the test server or without pgbouncer.
#include <gtest/gtest.h>
#include <libpq-fe.h>

#include "pkg/database/postgresql/pool.h"
#include "pkg/database/postgresql/testing/test_server.h"
#include "tests/support/pgbouncer.h"

namespace vd::database::postgresql {
namespace {

using testing::TestServer;

// A client of the pooler of its own that holds a server connection in an open transaction,
// the one that the pool used last (pgbouncer hands out the idle server it used last), so that
// the pool's next transaction goes to another.
class HeldServer {
 public:
  HeldServer(const TestServer& server, int port)
      : conn_(PQconnectdb(ConnectionText(server.host, port, server.user, server.password,
                                         server.database, "disable")
                              .c_str())) {
    ResultHandle begun(PQexec(conn_.get(), "BEGIN; SELECT 1"));
    held_ = PQresultStatus(begun.get()) == PGRES_TUPLES_OK;
  }
  bool held() const { return held_; }

 private:
  ConnectionHandle conn_;
  bool held_ = false;
};

TEST(PostgreSQLPoolerTest, ANamedStatementThatAnotherServerLacksRunsUnnamed) {
  const auto server = TestServer::FromEnvironment();
  if (!server) GTEST_SKIP() << testing::kNoServer;
  if (!tests::Pgbouncer::Installed()) {
    GTEST_SKIP() << "NOTE: pgbouncer is not installed (scripts/install-deps.sh installs it), so "
                    "the pool was not run behind a pooler";
  }
  tests::Pgbouncer bouncer({.pool_mode = "transaction",
                            .server_port = static_cast<int>(server->port),
                            .user = server->user,
                            .password = server->password,
                            .pool_size = 2});
  types::PostgresqlConfig settings = server->Settings(server->database);
  settings.Ports = {bouncer.port()};
  auto endpoints = Endpoints(settings);
  ASSERT_TRUE(endpoints.has_value());
  const Context ctx = Context::Background();
  const std::string seven = "7";
  const Param id = Param::Text(seven);
  const char* sql = "SELECT $1::int";
  Pool pool(PoolSettings{.endpoints = *endpoints, .max_connections = 1});
  // Prepared by name on the server connection that the pooler gives the pool first.
  ASSERT_TRUE(pool.Query(ctx, sql, std::span(&id, 1)).has_value());
  HeldServer other(*server, bouncer.port());
  ASSERT_TRUE(other.held()) << bouncer.Output();
  // Found out and run again at once, unnamed.
  auto again = pool.Query(ctx, sql, std::span(&id, 1));
  ASSERT_TRUE(again.has_value()) << again.error().message();
  ASSERT_TRUE(pool.Close().has_value());
}

}  // namespace
}  // namespace vd::database::postgresql
