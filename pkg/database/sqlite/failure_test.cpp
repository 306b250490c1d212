// What a failed call tells its caller: wait and try again (another writer holds the file),
// give up on the store (the file is damaged), or neither (the statement itself is refused).

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "pkg/database/sqlite/sqlite_db.h"
#include "pkg/database/types/testing/assert_ok.h"
#include "tests/support/sqlite_file.h"
#include "tests/support/temp_dir.h"

namespace vd::database::sqlite {
namespace {

types::PrimeBlock primeBlock(int n) {
  return types::PrimeBlock{"chain", std::to_string(n), timestamp::Time::Now(), true, "{}"};
}

// A block that names anchoring 7, which no store here holds.
types::ValidatorBlock anchoredBlock() {
  types::ValidatorBlock block =
      types::NewValidatorBlock({"1", "chain", "1", "proof", "1740830400", "02ab", "sig"});
  block.InterchainTransId = 7;
  return block;
}

// A store file with a few rows, closed, so that all of it is in the file itself.
std::string filledStore(const tests::TempDir& dir, const char* name) {
  const std::string path = (dir.path() / name).string();
  auto db = SQLiteDB::New(path);
  EXPECT_TRUE(db.has_value());
  EXPECT_TRUE((*db)->Initialize(Context::Background()).has_value());
  for (int n = 0; n < 50; ++n)
    EXPECT_TRUE((*db)->SavePrimeBlock(Context::Background(), primeBlock(n)));
  EXPECT_TRUE((*db)->Close().has_value());
  return path;
}

// Overwrites every page but the first (the schema) with bytes that are no b-tree page.
void damagePages(const std::string& path) {
  const auto size = std::filesystem::file_size(path);
  std::fstream file(path, std::ios::in | std::ios::out | std::ios::binary);
  file.seekp(4096);
  const std::string junk(size - 4096, '\x5a');
  file.write(junk.data(), static_cast<std::streamsize>(junk.size()));
}

TEST(SQLiteFailureTest, EachFailureSaysWhetherItMayPass) {
  tests::TempDir dir;

  // Another process's write transaction, held past the busy time-out.
  const std::string locked = filledStore(dir, "locked.db");
  tests::SqliteFile other(locked);
  other.Exec("BEGIN IMMEDIATE");

  const std::string damaged = filledStore(dir, "damaged.db");
  damagePages(damaged);

  const std::string not_a_database = (dir.path() / "notes.db").string();
  std::ofstream(not_a_database) << std::string(8192, 'n');

  const std::string fine = filledStore(dir, "fine.db");

  struct Case {
    const char* name;
    const std::string& path;
    bool initializes;
    ErrorKind kind;  // of the failure of Initialize, or else of the save
    const char* text;
    bool names_file;
  } cases[] = {
      {"locked by another writer", locked, true, ErrorKind::kUnavailable, "database is locked",
       false},
      {"pages overwritten", damaged, true, ErrorKind::kDataLoss, "database disk image is malformed",
       true},
      {"not a database", not_a_database, false, ErrorKind::kDataLoss, "file is not a database",
       true},
      // A reference to an anchoring that does not exist: refused, for good.
      {"foreign key", fine, true, ErrorKind::kUnknown, "FOREIGN KEY constraint failed", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto db = SQLiteDB::New(c.path);
    ASSERT_TRUE(db.has_value());
    Status failed = (*db)->Initialize(Context::Background());
    ASSERT_EQ(failed.has_value(), c.initializes) << (failed ? "" : failed.error().message());
    if (failed) {
      failed = c.kind == ErrorKind::kUnknown
                   ? (*db)->SaveValidatorBlock(Context::Background(), anchoredBlock())
                   : (*db)->SavePrimeBlock(Context::Background(), primeBlock(100));
      ASSERT_FALSE(failed.has_value());
    }
    const Error& err = failed.error();
    EXPECT_NE(err.message().find(c.text), std::string::npos) << err.message();
    EXPECT_EQ(err.Is(ErrorKind::kUnavailable), c.kind == ErrorKind::kUnavailable) << err.message();
    EXPECT_EQ(err.Is(ErrorKind::kDataLoss), c.kind == ErrorKind::kDataLoss) << err.message();
    EXPECT_EQ(err.message().find("damaged database file " + c.path + ": ") != std::string::npos,
              c.names_file)
        << err.message();
    ASSERT_OK((*db)->Close());
  }
}

}  // namespace
}  // namespace vd::database::sqlite
