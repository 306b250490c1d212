/*
 * Tests both ways to open a store, on SQLite files in temporary directories and on a PostgreSQL
 * server when the environment names one. The NewDatabase tests cover refusals, defaults and the
 * closing of a store whose Initialize fails. The OpenExistingDatabase tests go through a database
 * without all its tables, then let NewDatabase set it up, and then expect the open to succeed.
 * Messages are compared mostly in full, so a change of wording in the stores can fail tests here.
 */
#include "pkg/database/database.h"

#include <gtest/gtest.h>
#include <libpq-fe.h>

#include <filesystem>
#include <fstream>

#include "pkg/database/postgresql/testing/test_server.h"
#include "tests/support/scoped_env.h"
#include "tests/support/temp_dir.h"

namespace vd::database {
namespace {

namespace fs = std::filesystem;

// How many descriptors of this process are open on `path`.
int openDescriptorsOn(const fs::path& path) {
  // Each entry in /proc/self/fd is a symbolic link to what the descriptor has open. The comparison
  // is by path text, so the caller should pass an absolute path without links in it.
  int count = 0;
  for (const auto& fd : fs::directory_iterator("/proc/self/fd")) {
    std::error_code ec;
    // With an error code, read_symlink returns an empty path instead of throwing when an entry is
    // gone, for example because its descriptor was closed meanwhile.
    if (fs::read_symlink(fd.path(), ec) == path) ++count;
  }
  return count;
}

TEST(NewDatabaseTest, RefusesWhatItCannotOpen) {
  tests::TempDir dir;
  // The parent directory does not exist, so SQLite cannot create the file. This makes a valid
  // configuration fail.
  const types::SqliteConfig sqlite{(dir.path() / "missing" / "validator.db").string()};
  const types::PostgresqlConfig pg{};
  struct Case {
    std::string provider;
    std::optional<types::SqliteConfig> sqlite;
    std::optional<types::PostgresqlConfig> postgresql;
    std::string error;
  };
  // Most rows supply the other provider's record as well, to show that it is never used in place
  // of the missing one. The mixed-case names must come back in lower case in the messages. The row
  // with the unusable path fails in Initialize and not in New, as its "failed to initialize"
  // prefix shows.
  const Case cases[] = {
      {"SQLite", std::nullopt, pg, "sqlite configuration is required"},
      {"SQLite", sqlite, pg,
       "failed to initialize sqlite database: failed to enable foreign_keys: unable to open "
       "database file: No such file or directory"},
      {"postgres", sqlite, std::nullopt, "postgresql configuration is required"},
      {"PostgreSQL", sqlite, std::nullopt, "postgresql configuration is required"},
      {"mongodb", sqlite, pg, "unsupported database provider: mongodb"},
      {"BBolt", sqlite, pg, "unsupported database provider: bbolt"},
      {"", sqlite, pg, "unsupported database provider: "},
  };
  for (const Case& c : cases) {
    auto db = NewDatabase(Context::Background(), Settings{c.provider, c.sqlite, c.postgresql});
    ASSERT_FALSE(db.has_value()) << c.provider;
    EXPECT_EQ(db.error().message(), c.error) << c.provider;
  }
}

// Both names in any letter case open the PostgreSQL store; empty settings take the
// defaults (the test server's role and database are both "validator").
TEST(NewDatabaseTest, OpensAndInitialisesPostgresqlWithTheDefaults) {
  // Without a server in the environment the test is skipped, not failed.
  const auto server = postgresql::testing::TestServer::FromEnvironment();
  if (!server) GTEST_SKIP() << postgresql::testing::kNoServer;
  // User and Database are left empty below, so the login works only if the server's own names
  // equal the defaults. Checking them first gives a clearer failure than a refused login.
  ASSERT_EQ(server->user, "validator");
  ASSERT_EQ(server->database, "validator");
  for (const char* provider : {"postgres", "PostgreSQL", "POSTGRES"}) {
    auto db = NewDatabase(Context::Background(),
                          Settings{provider, std::nullopt,
                                   types::PostgresqlConfig{.Host = "",
                                                           .Ports = {server->port},
                                                           .User = "",
                                                           .Password = server->password,
                                                           .Database = "",
                                                           .SSLMode = "",
                                                           .TargetSessionAttrs = "",
                                                           .ConnectTimeout = {},
                                                           .Pooler = false}});
    ASSERT_TRUE(db.has_value()) << provider << ": " << db.error().message();
    // A query that succeeds shows that the store is usable after Initialize, not merely connected.
    // The page may hold rows, since this database is not a scratch one.
    auto page = (*db)->GetValidatorBlocksWithoutInterchainIdPaged(Context::Background(), 1, 0);
    EXPECT_TRUE(page.has_value()) << page.error().message();
    EXPECT_TRUE((*db)->Close().has_value());
  }
}

// Port 0 means 5432 on the loopback host; a server that cannot be reached fails at the ping.
TEST(NewDatabaseTest, PostgresqlPortZeroIsTheDefaultPort) {
  // Nothing has to listen on the port: the test reads the default host and port out of the
  // connection error.
  auto db = NewDatabase(Context::Background(),
                        Settings{"Postgres", std::nullopt,
                                 types::PostgresqlConfig{.Host = "",
                                                         .Ports = {0},
                                                         .User = "",
                                                         .Password = "not-this-one",
                                                         .Database = "",
                                                         .SSLMode = "",
                                                         .TargetSessionAttrs = "",
                                                         .ConnectTimeout = {},
                                                         .Pooler = false}});
  // A machine may run its own server there, and then there is no error to inspect.
  if (db) GTEST_SKIP() << "a server on port 5432 accepted the login";
  const std::string& message = db.error().message();
  // The ping happens while the store is being created, so the prefix is "failed to create" and not
  // "failed to initialize".
  EXPECT_TRUE(message.starts_with(
      "failed to create postgres database: failed to ping postgresql database: "))
      << message;
  EXPECT_NE(message.find("\"localhost\""), std::string::npos) << message;
  EXPECT_NE(message.find("port 5432"), std::string::npos) << message;
  // The password must not leak into an error message, which may end up in a log.
  EXPECT_EQ(message.find("not-this-one"), std::string::npos) << message;
}

TEST(NewDatabaseTest, OpensAndInitialisesSqlite) {
  tests::TempDir dir;
  const fs::path path = dir.path() / "store.db";
  auto db = NewDatabase(Context::Background(),
                        Settings{"SQLite", types::SqliteConfig{path.string()}, std::nullopt});
  ASSERT_TRUE(db.has_value()) << db.error().message();
  auto page = (*db)->GetValidatorBlocksWithoutInterchainIdPaged(Context::Background(), 10, 0);
  ASSERT_TRUE(page.has_value()) << page.error().message();
  // The file is new, so the page must be empty, while the query itself must succeed because
  // Initialize has made the table.
  EXPECT_TRUE(page->empty());
  EXPECT_TRUE(fs::exists(path));
  ASSERT_TRUE((*db)->Close().has_value());
}

TEST(NewDatabaseTest, EmptySqlitePathOpensValidatorDbInTheWorkingDirectory) {
  tests::TempDir dir;
  tests::ScopedEnv env;
  // The default path is relative, so the working directory has to change before the open.
  // Otherwise validator.db would appear wherever the tests were started.
  env.Chdir(dir.str());
  auto db = NewDatabase(Context::Background(), Settings{"sqlite", types::SqliteConfig{}, {}});
  ASSERT_TRUE(db.has_value()) << db.error().message();
  ASSERT_TRUE((*db)->Close().has_value());
  EXPECT_TRUE(fs::exists(dir.path() / "validator.db"));
}

TEST(NewDatabaseTest, FailedInitializeClosesTheStore) {
  tests::TempDir dir;
  // 4096 bytes of "x" lack the header of a SQLite file. Opening the store does not notice; the
  // first statement of Initialize does, which leads to the path that must close the store.
  const fs::path path = dir.Write("validator.db", std::string(4096, 'x'));
  auto db = NewDatabase(Context::Background(),
                        Settings{"sqlite", types::SqliteConfig{path.string()}, std::nullopt});
  ASSERT_FALSE(db.has_value());
  EXPECT_EQ(db.error().message(),
            "failed to initialize sqlite database: failed to enable foreign_keys: damaged "
            "database file " +
                path.string() + ": file is not a database");
  // A store left open would still hold a descriptor on the file.
  EXPECT_EQ(openDescriptorsOn(path), 0);
}

// A tool's open: a missing file stays missing, a database without the store's tables is
// refused and left as it was, and a store that the service set up opens.
TEST(OpenExistingDatabaseTest, SqliteNeedsTheServicesFileAndTables) {
  tests::TempDir dir;
  const fs::path path = dir.path() / "store.db";
  // The same settings serve each step below, so only the state of the file decides the outcome.
  const Settings settings{"SQLite", types::SqliteConfig{path.string()}, std::nullopt};

  auto missing = OpenExistingDatabase(Context::Background(), settings);
  ASSERT_FALSE(missing.has_value());
  EXPECT_EQ(missing.error().message(),
            "failed to open sqlite database: no database file at " + path.string());
  // SQLite would normally create the file on opening, so this shows that the refusal came first.
  EXPECT_FALSE(fs::exists(path));

  std::ofstream(path.string()).close();  // an empty file is an empty database to SQLite
  // The file now exists, so the open gets past the stat check and is refused for its tables. The
  // message lists all three.
  auto empty = OpenExistingDatabase(Context::Background(), settings);
  ASSERT_FALSE(empty.has_value());
  EXPECT_EQ(empty.error().message(),
            "failed to open sqlite database: the database has no table prime_block, "
            "interchain_transaction, validator_block; the service creates its tables when it "
            "starts");
  EXPECT_EQ(openDescriptorsOn(path), 0);

  {
    // Plays the part of the service: NewDatabase creates the tables in the same empty file and
    // closes it, so the next open finds them.
    auto made = NewDatabase(Context::Background(), settings);
    ASSERT_TRUE(made.has_value()) << made.error().message();
    ASSERT_TRUE((*made)->Close().has_value());
  }
  auto opened = OpenExistingDatabase(Context::Background(), settings);
  ASSERT_TRUE(opened.has_value()) << opened.error().message();
  auto tables = (*opened)->ListMissingTables(Context::Background());
  ASSERT_TRUE(tables.has_value()) << tables.error().message();
  EXPECT_TRUE(tables->empty());
  ASSERT_TRUE((*opened)->Close().has_value());
}

TEST(OpenExistingDatabaseTest, PostgresqlNeedsTheTables) {
  const auto server = postgresql::testing::TestServer::FromEnvironment();
  if (!server) GTEST_SKIP() << postgresql::testing::kNoServer;
  // A database of its own lets the test create and drop tables without touching the server's main
  // one.
  auto scratch = postgresql::testing::ScratchDatabase::Create(*server);
  ASSERT_TRUE(scratch.has_value()) << scratch.error().message();
  const Settings settings{"postgresql", std::nullopt,
                          types::PostgresqlConfig{.Host = server->host,
                                                  .Ports = {server->port},
                                                  .User = server->user,
                                                  .Password = server->password,
                                                  .Database = (*scratch)->name(),
                                                  .SSLMode = "",
                                                  .TargetSessionAttrs = "",
                                                  .ConnectTimeout = {},
                                                  .Pooler = false}};
  // With one of the three tables present, the message must name just the other two. This shows
  // that the check goes table by table.
  ASSERT_TRUE((*scratch)->Run("CREATE TABLE interchain_transaction (id INTEGER)").has_value());
  auto partial = OpenExistingDatabase(Context::Background(), settings);
  ASSERT_FALSE(partial.has_value());
  EXPECT_EQ(partial.error().message(),
            "failed to open postgresql database: the database has no table prime_block, "
            "validator_block; the service creates its tables when it starts");
  // to_regclass gives NULL for a name without a relation, so the query asks whether prime_block is
  // still absent after the refused open.
  auto still = (*scratch)->Run("SELECT to_regclass('prime_block') IS NULL");
  ASSERT_TRUE(still.has_value());
  EXPECT_EQ(PQgetvalue(still->get(), 0, 0)[0], 1) << "the open created a table";

  // The table made above has only an id column. Dropping it lets NewDatabase start from a database
  // with none of the store's tables.
  ASSERT_TRUE((*scratch)->Run("DROP TABLE interchain_transaction").has_value());
  {
    auto made = NewDatabase(Context::Background(), settings);
    ASSERT_TRUE(made.has_value()) << made.error().message();
    ASSERT_TRUE((*made)->Close().has_value());
  }
  // The same settings that were refused before now open, since the tables are the only thing that
  // has changed.
  auto opened = OpenExistingDatabase(Context::Background(), settings);
  ASSERT_TRUE(opened.has_value()) << opened.error().message();
  ASSERT_TRUE((*opened)->Close().has_value());
}

}  // namespace
}  // namespace vd::database
