#include "pkg/database/database.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "tests/support/scoped_env.h"
#include "tests/support/temp_dir.h"

namespace vd::database {
namespace {

namespace fs = std::filesystem;

// How many descriptors of this process are open on `path`.
int openDescriptorsOn(const fs::path& path) {
  int count = 0;
  for (const auto& fd : fs::directory_iterator("/proc/self/fd")) {
    std::error_code ec;
    if (fs::read_symlink(fd.path(), ec) == path) ++count;
  }
  return count;
}

TEST(NewDatabaseTest, RefusesWhatItCannotOpen) {
  tests::TempDir dir;
  const types::SqliteConfig sqlite{(dir.path() / "missing" / "validator.db").string()};
  const types::PostgresqlConfig pg{};
  struct Case {
    std::string provider;
    std::optional<types::SqliteConfig> sqlite;
    std::optional<types::PostgresqlConfig> postgresql;
    std::string error;
  };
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

// Until the PostgreSQL store is linked in, both of its names fail plainly.
TEST(NewDatabaseTest, PostgresqlIsNotBuiltIn) {
  for (const auto& [provider, lowered] :
       {std::pair{"postgres", "postgres"}, std::pair{"PostgreSQL", "postgresql"}}) {
    auto db = NewDatabase(Context::Background(),
                          Settings{provider, std::nullopt, types::PostgresqlConfig{}});
    ASSERT_FALSE(db.has_value());
    EXPECT_EQ(db.error().message(), std::string("failed to create ") + lowered +
                                        " database: the PostgreSQL back end is not built in");
  }
}

TEST(NewDatabaseTest, OpensAndInitialisesSqlite) {
  tests::TempDir dir;
  const fs::path path = dir.path() / "store.db";
  auto db = NewDatabase(Context::Background(),
                        Settings{"SQLite", types::SqliteConfig{path.string()}, std::nullopt});
  ASSERT_TRUE(db.has_value()) << db.error().message();
  auto page = (*db)->GetValidatorBlocksWithoutInterchainIdPaged(Context::Background(), 10, 0);
  ASSERT_TRUE(page.has_value()) << page.error().message();
  EXPECT_TRUE(page->empty());
  EXPECT_TRUE(fs::exists(path));
  ASSERT_TRUE((*db)->Close().has_value());
}

TEST(NewDatabaseTest, EmptySqlitePathOpensValidatorDbInTheWorkingDirectory) {
  tests::TempDir dir;
  tests::ScopedEnv env;
  env.Chdir(dir.str());
  auto db = NewDatabase(Context::Background(), Settings{"sqlite", types::SqliteConfig{}, {}});
  ASSERT_TRUE(db.has_value()) << db.error().message();
  ASSERT_TRUE((*db)->Close().has_value());
  EXPECT_TRUE(fs::exists(dir.path() / "validator.db"));
}

TEST(NewDatabaseTest, FailedInitializeClosesTheStore) {
  tests::TempDir dir;
  const fs::path path = dir.Write("validator.db", std::string(4096, 'x'));
  auto db = NewDatabase(Context::Background(),
                        Settings{"sqlite", types::SqliteConfig{path.string()}, std::nullopt});
  ASSERT_FALSE(db.has_value());
  EXPECT_EQ(db.error().message(),
            "failed to initialize sqlite database: failed to enable foreign_keys: file is not a "
            "database");
  EXPECT_EQ(openDescriptorsOn(path), 0);
}

}  // namespace
}  // namespace vd::database
