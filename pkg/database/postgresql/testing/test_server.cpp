/*
 * Finds a test server through environment variables or starts a private one by script, and gives
 * tests short-lived databases on it. Either way the address ends up in a TestServer, whose Run
 * opens and closes a libpq connection per call, so no session state carries over between
 * statements. ScratchDatabase keeps that address, creates and drops its database while connected
 * to the server's main one, and reaches its own by name.
 */
#include "pkg/database/postgresql/testing/test_server.h"

#include <fmt/format.h>
#include <libpq-fe.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <map>

#include "pkg/database/postgresql/connection_text.h"
#include "pkg/database/postgresql/messages.h"

namespace vd::database::postgresql::testing {
namespace {

std::string env(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr ? value : "";
}

}  // namespace

std::optional<TestServer> TestServer::FromEnvironment() {
  const std::string port = env("VD_TEST_PG_PORT");
  // The port alone decides; env turns an unset variable into an empty string, so unset and empty
  // count the same.
  if (port.empty()) return std::nullopt;
  return TestServer{.host = env("VD_TEST_PG_HOST"),
                    .port = std::stoll(port),
                    .user = env("VD_TEST_PG_USER"),
                    .password = env("VD_TEST_PG_PASSWORD"),
                    .database = env("VD_TEST_PG_DB"),
                    .data = env("VD_TEST_PG_DATA")};
}

types::PostgresqlConfig TestServer::Settings(const std::string& dbname) const {
  types::PostgresqlConfig settings;
  settings.Host = host;
  settings.Ports = {port};
  settings.User = user;
  settings.Password = password;
  settings.Database = dbname;
  settings.SSLMode = "disable";
  return settings;
}

Result<ResultHandle> TestServer::Run(const std::string& dbname, const std::string& sql) const {
  ConnectionHandle conn(
      PQconnectdb(ConnectionText(host, port, user, password, dbname, "disable").c_str()));
  if (PQstatus(conn.get()) != CONNECTION_OK) return Fail(ConnectionError(conn.get()));
  // Without this, libpq prints server notices to stderr, in the middle of the test output.
  PQsetNoticeProcessor(
      conn.get(), [](void*, const char*) {}, nullptr);
  ResultHandle result(
      PQexecParams(conn.get(), sql.c_str(), 0, nullptr, nullptr, nullptr, nullptr, 1));
  const ExecStatusType status = PQresultStatus(result.get());
  if (status != PGRES_COMMAND_OK && status != PGRES_TUPLES_OK) {
    // A null result, as when libpq runs out of memory, also reads as a fatal status; the message
    // is then on the connection.
    return Fail(result ? ResultError(result.get()) : ConnectionError(conn.get()));
  }
  return result;
}

OwnServer::OwnServer() {
  FILE* out = popen(VD_SOURCE_DIR "/scripts/pg-test-server.sh start", "r");
  std::map<std::string, std::string> vars;
  char line[512];
  while (out != nullptr && fgets(line, sizeof line, out) != nullptr) {
    std::string text(line);
    if (!text.starts_with("export ")) continue;
    const auto eq = text.find('=');
    // For "export VD_TEST_PG_PORT=5433" and a newline, eq is 22: the name is the 15 characters
    // from 7, the value the 4 from 23, without the newline.
    vars[text.substr(7, eq - 7)] = text.substr(eq + 1, text.find_last_not_of('\n') - eq);
  }
  if (out != nullptr) pclose(out);
  if (vars.count("VD_TEST_PG_PORT") == 0) return;
  address = TestServer{.host = vars["VD_TEST_PG_HOST"],
                       .port = std::stoll(vars["VD_TEST_PG_PORT"]),
                       .user = vars["VD_TEST_PG_USER"],
                       .password = vars["VD_TEST_PG_PASSWORD"],
                       .database = vars["VD_TEST_PG_DB"],
                       .data = vars["VD_TEST_PG_DATA"]};
}

OwnServer::~OwnServer() {
  if (address) Control("stop");
}

bool OwnServer::Control(const char* command) const {
  return std::system(fmt::format("{}/scripts/pg-test-server.sh {} {}", VD_SOURCE_DIR, command,
                                 address->data)
                         .c_str()) == 0;
}

Result<std::unique_ptr<ScratchDatabase>> ScratchDatabase::Create(const TestServer& server,
                                                                 const std::string& encoding) {
  // The process id separates test binaries sharing a server, the counter the databases within one:
  // vd_test_4242_0, then vd_test_4242_1.
  static std::atomic<int> counter{0};
  std::string name = fmt::format("vd_test_{}_{}", getpid(), counter++);
  std::string sql = "CREATE DATABASE " + name;
  if (!encoding.empty()) {
    // PostgreSQL accepts an encoding or locale that differs from the template's only with
    // template0, and the C locale fits every encoding.
    sql += fmt::format(" ENCODING '{}' LC_COLLATE 'C' LC_CTYPE 'C' TEMPLATE template0", encoding);
  }
  auto created = server.Run(server.database, sql);
  if (!created) return Fail("create scratch database", std::move(created.error()));
  return std::unique_ptr<ScratchDatabase>(new ScratchDatabase(server, std::move(name)));
}

// Runs from the main database because PostgreSQL refuses to drop the one a session is connected
// to.
ScratchDatabase::~ScratchDatabase() {
  (void)server_.Run(server_.database, "DROP DATABASE IF EXISTS " + name_ + " WITH (FORCE)");
}

Result<std::unique_ptr<PostgreSQLDB>> ScratchDatabase::Open() const {
  return PostgreSQLDB::New(server_.Settings(name_));
}

Result<ResultHandle> ScratchDatabase::Run(const std::string& sql) const {
  return server_.Run(name_, sql);
}

}  // namespace vd::database::postgresql::testing
