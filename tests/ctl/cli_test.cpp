/*
 * Runs validatorctl with many command lines and checks what a caller sees of it: exit code,
 * standard output and standard error. Malformed command lines must end with 2, while a
 * configuration or store that cannot be used gives 1 and a single error line. Tests that need a
 * configuration write it into the fixture's directory first and hand secrets over in the
 * environment. Those that need a PostgreSQL server take it from the environment and are skipped
 * without one; where they need a database in a known state, they create a scratch one.
 */
#include <arpa/inet.h>
#include <fmt/format.h>
#include <gtest/gtest.h>
#include <libpq-fe.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <filesystem>

#include "pkg/database/postgresql/connection_text.h"
#include "pkg/database/postgresql/testing/test_server.h"
#include "tests/ctl/ctl_fixture.h"
#include "tests/support/build_version.h"
#include "tests/support/pgbouncer.h"

namespace vd::tests {
namespace {

// A second valid key, different from the one in validator.yaml, so that the printed public key
// tells which source was used.
constexpr char kKey[] = "8c1d6a4f0e3b2a19d7c5e4f3a2b1c0d9e8f7a6b5c4d3e2f1a0b9c8d7e6f5a4b3";

using CtlCli = CtlTest;

// A database of its own on the test server, with the service's tables.
std::unique_ptr<database::postgresql::testing::ScratchDatabase> scratchWithTables(
    const database::postgresql::testing::TestServer& server) {
  auto scratch = database::postgresql::testing::ScratchDatabase::Create(server);
  // ASSERT works only in functions that return void, so a failure is recorded with EXPECT and null
  // is returned; callers must check for it.
  EXPECT_TRUE(scratch.has_value()) << scratch.error().message();
  if (!scratch) return nullptr;
  auto store = (*scratch)->Open();
  EXPECT_TRUE(store.has_value()) << store.error().message();
  if (!store) return nullptr;
  // Creates the service's tables. The connection is closed again before the database is handed
  // over, so none of this helper's own is left open on it.
  EXPECT_TRUE((*store)->Initialize(Context::Background()).has_value());
  EXPECT_TRUE((*store)->Close().has_value());
  return std::move(*scratch);
}

TEST_F(CtlCli, HelpListsTheCommandsOnStandardOutput) {
  Finished help = Ctl({"help"});
  ASSERT_TRUE(help.exit);
  EXPECT_EQ(help.exit->code, 0);
  EXPECT_EQ(help.err, "");
  EXPECT_TRUE(help.out.starts_with("Usage: validatorctl [-config PATH] COMMAND [options]\n"))
      << help.out;
  // The newline and two spaces before each name tie the match to the start of a line in the
  // command list, so a mention inside a sentence does not count.
  for (const char* command : {"\n  status ", "\n  metrics ", "\n  keys ", "\n  help "}) {
    EXPECT_NE(help.out.find(command), std::string::npos) << command;
  }

  // -h and --help give the same text, on standard output too, for a pager.
  for (const char* option : {"-h", "--help"}) {
    Finished dash_h = Ctl({option});
    ASSERT_TRUE(dash_h.exit);
    EXPECT_EQ(dash_h.exit->code, 0);
    EXPECT_EQ(dash_h.err, "");
    EXPECT_EQ(dash_h.out, help.out);
  }

  // The two ways to ask for a command's help, "help keys" and "keys --help", must give the same
  // text.
  Finished keys = Ctl({"help", "keys"});
  ASSERT_TRUE(keys.exit);
  EXPECT_EQ(keys.exit->code, 0);
  EXPECT_TRUE(keys.out.starts_with("Usage: validatorctl keys [options]\n")) << keys.out;
  EXPECT_NE(keys.out.find("\n  -config string\n"), std::string::npos) << keys.out;
  Finished keys_h = Ctl({"keys", "--help"});
  ASSERT_TRUE(keys_h.exit);
  EXPECT_EQ(keys_h.exit->code, 0);
  EXPECT_EQ(keys_h.out, keys.out);
  EXPECT_EQ(keys_h.err, "");
}

// Without any configuration to find: the version needs none.
TEST_F(CtlCli, VersionPrintsTheBuildsVersion) {
  // The first element spells out its type so that the list's type can be deduced; the others may
  // then be plain braces.
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"version"}, {"--version"}, {"-version"}}) {
    SCOPED_TRACE(args.front());
    Finished f = Ctl(args);
    ASSERT_TRUE(f.exit);
    EXPECT_EQ(f.exit->code, 0);
    EXPECT_EQ(f.out, "validatorctl " + BuildVersion() + "\n");
    EXPECT_EQ(f.err, "");
  }
}

TEST_F(CtlCli, MalformedCommandLinesEndWithStatusTwo) {
  // Only the start of standard error is compared. The usage that follows an error depends on where
  // it occurred: "-x keys" fails before the command is known and shows the general usage, "keys
  // -x" shows that of keys. Options are reported with a single dash however they were typed, and
  // an empty or negative duration is refused like a malformed one.
  const std::pair<std::vector<std::string>, std::string> cases[] = {
      {{}, "no command given\nUsage: validatorctl [-config PATH]"},
      {{"stat"}, "unknown command: stat\nUsage: validatorctl [-config PATH]"},
      {{"help", "stat"}, "unknown command: stat\nUsage: validatorctl [-config PATH]"},
      {{"-x", "keys"}, "flag provided but not defined: -x\nUsage: validatorctl [-config PATH]"},
      {{"keys", "-x"}, "flag provided but not defined: -x\nUsage: validatorctl keys"},
      {{"keys", "-config"}, "flag needs an argument: -config\nUsage: validatorctl keys"},
      {{"keys", "---x"}, "bad flag syntax: ---x\nUsage: validatorctl keys"},
      {{"version", "x"}, "version takes no arguments: x\nUsage: validatorctl [-config PATH]"},
      {{"status", "--timeout", "soon"},
       "invalid value \"soon\" for flag -timeout: not a duration such as 30m or 2h\n"},
      {{"status", "--max-idle", ""},
       "invalid value \"\" for flag -max-idle: not a duration such as 30m or 2h\n"},
      {{"status", "--max-idle", "-5m"},
       "invalid value \"-5m\" for flag -max-idle: not a duration such as 30m or 2h\n"},
  };
  for (const auto& [args, start] : cases) {
    SCOPED_TRACE(::testing::PrintToString(args));
    Finished f = Ctl(args);
    ASSERT_TRUE(f.exit);
    EXPECT_EQ(f.exit->code, 2);
    EXPECT_EQ(f.out, "");
    EXPECT_TRUE(f.err.starts_with(start)) << f.err;
  }
}

TEST_F(CtlCli, FindsTheConfigurationAsTheServiceDoes) {
  // Has to run before any file is written. The message lists the directories in order of search,
  // the working directory first.
  ExpectOneError(Ctl({"keys"}),
                 "parse config: load config: config file not found: Config File "
                 "\"validator.yaml\" Not Found in \"[" +
                     dir_.str() + " /opt/quorvex/validator/config /etc/validator]\"");
  // A file named with -config is looked for only where the option says, not in the search
  // directories.
  ExpectOneError(Ctl({"keys", "-config", "elsewhere.yaml"}),
                 "parse config: config file not found: elsewhere.yaml");

  // The working directory's file, a -config before or after the command (the later one
  // wins), and the environment over the file.
  WriteConfig(
      "validator:\n  privateKey: "
      "\"0000000000000000000000000000000000000000000000000000000000000001\"\n");
  dir_.Write("other.yaml", std::string("validator:\n  privateKey: \"") + kKey + "\"\n");
  // Private key 1 yields the generator point of secp256k1 itself, here in compressed form: 02 and
  // the x coordinate.
  const std::string one =
      "verifier public key: "
      "0279be667ef9dcbbac55a06295ce870b07029bfcdb2dce28d959f2815b16f81798\n";
  // first_key tells which output to expect: that of the key in validator.yaml, or else that of
  // kKey.
  struct Case {
    std::vector<std::string> args;
    std::vector<std::pair<std::string, std::string>> env;
    bool first_key;
  };
  // The environment variable's name is the prefix VALIDATOR_ and the setting's path in capitals
  // with an underscore for the dot, so validator.privateKey becomes
  // VALIDATOR_VALIDATOR_PRIVATEKEY.
  const Case cases[] = {
      {{"keys"}, {}, true},
      {{"-config", "other.yaml", "keys"}, {}, false},
      {{"-config", "other.yaml", "keys", "-config", "validator.yaml"}, {}, true},
      {{"keys", "-config=other.yaml"}, {}, false},
      {{"keys"}, {{"VALIDATOR_VALIDATOR_PRIVATEKEY", kKey}}, false},
  };
  Finished other = Ctl({"keys", "-config", "other.yaml"});
  ASSERT_TRUE(other.exit);
  ASSERT_EQ(other.exit->code, 0) << other.err;
  // If both keys gave the same output, the table could not tell which file had been read.
  ASSERT_NE(other.out, one);
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.args));
    Finished f = Ctl(c.args, c.env);
    ASSERT_TRUE(f.exit);
    EXPECT_EQ(f.exit->code, 0) << f.err;
    EXPECT_EQ(f.out, c.first_key ? one : other.out);
    EXPECT_EQ(f.out.find(kKey), std::string::npos);
  }
}

// A port on the loopback host that nothing listens on (bound, then released).
std::int64_t closedPort() {
  const int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // The port in addr is still 0, which asks the kernel to choose a free one; getsockname then
  // tells which it took.
  bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
  socklen_t len = sizeof addr;
  getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
  close(fd);
  // The port is held in network byte order and has to be converted before it is written as a
  // number.
  return ntohs(addr.sin_port);
}

// Never a store that the service did not set up: nothing is created, one line says why.
TEST_F(CtlCli, RefusesASqliteStoreTheServiceDidNotMake) {
  // The path is relative and resolves against the test's directory, where the checks below look
  // for the file.
  WriteConfig("database:\n  sqlite:\n    path: ./store.db\n");
  for (const char* command : {"status", "metrics"}) {
    ExpectOneError(Ctl({command}),
                   "open store: failed to open sqlite database: no database file at ./store.db");
  }
  // SQLite by default creates a missing file when it opens one; the refusal must leave none
  // behind.
  EXPECT_FALSE(std::filesystem::exists(dir_.path() / "store.db"));

  // SQLite takes an empty file for an empty database, so this gets past the missing file and is
  // refused for its missing tables instead.
  dir_.Write("store.db", "");
  ExpectOneError(Ctl({"status"}),
                 "open store: failed to open sqlite database: the database has no table "
                 "prime_block, interchain_transaction, validator_block; the service creates its "
                 "tables when it starts");
  // Still zero bytes: the command wrote nothing, not even a database header.
  EXPECT_EQ(std::filesystem::file_size(dir_.path() / "store.db"), 0u);
}

// The failures come in the order a connection meets them: no listener, a refused password, a
// database without tables. The first needs no server, so it is tested before the test can be
// skipped.
TEST_F(CtlCli, PostgresqlFailuresTakeOneLineWithoutThePassword) {
  const std::string password = "pw-9f3e7c-do-not-show";
  // The password stays empty in the file, so the value under test reaches the command through the
  // environment alone.
  auto config = [&](const std::string& host, std::int64_t port, const std::string& database) {
    WriteConfig(
        fmt::format("database:\n  provider: postgresql\n  postgresql:\n    host: {}\n"
                    "    port: {}\n    database: {}\n    password: \"\"\n",
                    host, port, database));
  };
  // Compares only the start of the line, because the rest is the client library's or the server's
  // own wording.
  auto expectOneLine = [&](const Finished& f, const std::string& start) {
    ASSERT_TRUE(f.exit);
    EXPECT_EQ(f.exit->code, 1);
    EXPECT_EQ(f.out, "");
    EXPECT_TRUE(f.err.starts_with("Error: " + start)) << f.err;
    EXPECT_EQ(Lines(f.err).size(), 1u) << f.err;
    EXPECT_TRUE(f.err.ends_with("\n"));
    EXPECT_EQ(f.err.find(password), std::string::npos) << f.err;
  };
  const Env secret = {{"VALIDATOR_DATABASE_POSTGRESQL_PASSWORD", password}};

  config("127.0.0.1", closedPort(), "validator");
  expectOneLine(Ctl({"status"}, secret),
                "open store: failed to create postgresql database: failed to ping postgresql "
                "database: ");

  const auto server = database::postgresql::testing::TestServer::FromEnvironment();
  if (!server) GTEST_SKIP() << database::postgresql::testing::kNoServer;
  config(server->host, server->port, server->database);
  Finished refused = Ctl({"status"}, secret);
  expectOneLine(refused,
                "open store: failed to create postgresql database: failed to ping postgresql "
                "database: ");
  EXPECT_NE(refused.err.find("password authentication failed"), std::string::npos) << refused.err;

  auto scratch = database::postgresql::testing::ScratchDatabase::Create(*server);
  ASSERT_TRUE(scratch.has_value()) << scratch.error().message();
  config(server->host, server->port, (*scratch)->name());
  // With the server's real password the connection succeeds, so what is refused now is the scratch
  // database, which has no tables yet.
  ExpectOneError(Ctl({"metrics"}, {{"VALIDATOR_DATABASE_POSTGRESQL_PASSWORD", server->password}}),
                 "open store: failed to open postgresql database: the database has no table "
                 "prime_block, interchain_transaction, validator_block; the service creates its "
                 "tables when it starts");
}

// A table that another session holds must fail a health check within its time limit, not
// block it: the server's lock wait and the command's own deadline both end it.
TEST_F(CtlCli, ALockedPostgresqlTableFailsWithinTheTimeLimit) {
  const auto server = database::postgresql::testing::TestServer::FromEnvironment();
  if (!server) GTEST_SKIP() << database::postgresql::testing::kNoServer;
  const auto scratch = scratchWithTables(*server);
  ASSERT_TRUE(scratch);
  // PQfinish ends the session, which rolls its transaction back and releases the lock. The holder
  // is declared after scratch and is therefore destroyed before it.
  std::unique_ptr<PGconn, void (*)(PGconn*)> holder(
      PQconnectdb(database::postgresql::ConnectionText(server->host, server->port, server->user,
                                                       server->password, scratch->name(), "disable")
                      .c_str()),
      PQfinish);
  ASSERT_EQ(PQstatus(holder.get()), CONNECTION_OK) << PQerrorMessage(holder.get());
  // ACCESS EXCLUSIVE is the one lock mode that blocks even a plain SELECT, so commands that only
  // read have to wait as well.
  PQclear(PQexec(holder.get(), "BEGIN; LOCK TABLE validator_block IN ACCESS EXCLUSIVE MODE"));
  // Shows that both statements worked: after a failed LOCK the transaction would be in the error
  // state, not open.
  ASSERT_EQ(PQtransactionStatus(holder.get()), PQTRANS_INTRANS);

  WriteConfig(
      fmt::format("database:\n  provider: postgresql\n  postgresql:\n    host: {}\n    port: {}\n"
                  "    user: {}\n    database: {}\n",
                  server->host, server->port, server->user, scratch->name()));
  const Env secret = {{"VALIDATOR_DATABASE_POSTGRESQL_PASSWORD", server->password}};
  // The limit is given both as a separate argument and with an equals sign. Each command must give
  // up with one error line and print nothing on standard output, so that no partial result is
  // taken for a whole one.
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"status", "--max-idle", "1h", "--timeout", "2s"},
        {"metrics", "--timeout=1s"},
        {"audit", "--timeout", "2s"}}) {
    SCOPED_TRACE(args.front());
    Finished f = Ctl(args, secret);
    ASSERT_TRUE(f.exit);
    EXPECT_EQ(f.exit->code, 1);
    EXPECT_EQ(f.out, "");
    EXPECT_TRUE(f.err.starts_with("Error: ")) << f.err;
    EXPECT_EQ(Lines(f.err).size(), 1u) << f.err;
  }
}

// A pooler takes no startup options (pgbouncer refuses them): the store's connections then
// go without the server's limits, and the command's own deadline still holds.
TEST_F(CtlCli, ThroughAPoolerTheStoreIsReadWithoutTheServersLimits) {
  const auto server = database::postgresql::testing::TestServer::FromEnvironment();
  if (!server) GTEST_SKIP() << database::postgresql::testing::kNoServer;
  if (!Pgbouncer::Installed()) GTEST_SKIP() << "NOTE: pgbouncer is not installed";
  const auto scratch = scratchWithTables(*server);
  ASSERT_TRUE(scratch);
  // In transaction mode a server connection is lent out for one transaction at a time, so a client
  // cannot count on session settings lasting beyond it.
  Pgbouncer bouncer({.pool_mode = "transaction",
                     .server_port = static_cast<int>(server->port),
                     .user = server->user,
                     .password = server->password});
  // Points at the pooler's port on the loopback host, not at the server, which only the pooler
  // connects to here.
  WriteConfig(fmt::format(
      "database:\n  provider: postgresql\n  postgresql:\n    host: 127.0.0.1\n    port: {}\n"
      "    user: {}\n    database: {}\n",
      bouncer.port(), server->user, scratch->name()));
  Finished f = Ctl({"status", "--json", "--timeout", "5s"},
                   {{"VALIDATOR_DATABASE_POSTGRESQL_PASSWORD", server->password}});
  ASSERT_TRUE(f.exit);
  // On failure the pooler's own output is shown too, since the cause may lie on its side.
  EXPECT_EQ(f.exit->code, 0) << f.err << bouncer.Output();
  EXPECT_TRUE(f.out.starts_with("{\"time\":")) << f.out;
}

}  // namespace
}  // namespace vd::tests
