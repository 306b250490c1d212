// A writer killed with SIGKILL at random moments: after each kill the file must be sound
// and hold every row whose save had returned.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <random>
#include <set>
#include <thread>

#include "pkg/database/sqlite/sqlite_db.h"
#include "tests/support/sqlite_file.h"
#include "tests/support/temp_dir.h"

namespace vd::database::sqlite {
namespace {

constexpr int kKills = 30;

types::ValidatorBlock blockFor(std::int64_t key) {
  const std::string id = std::to_string(key);
  return types::ValidatorBlock{
      "1", "chain", id, "proof", "1740834309", "02ab", "sig-" + id, timestamp::Time::Now(), 0};
}

// The child: saves blocks from `first_key` on until it is killed, reporting each key
// through `report` once its save has returned. Never returns.
[[noreturn]] void writeUntilKilled(const std::string& path, int report, std::int64_t first_key) {
  const Context ctx = Context::Background();
  auto db = SQLiteDB::New(path);
  if (!db) _exit(2);
  for (std::int64_t key = first_key;; ++key) {
    const types::ValidatorBlock block = blockFor(key);
    if (!(*db)->SaveValidatorBlock(ctx, block)) _exit(3);
    if (key % 8 == 0) {
      types::InterchainTransaction tx{
          0, "1", "1", "1", "", "", std::string(64, 'a'), block.SavedAt};
      if (!(*db)->SaveInterchainTransaction(ctx, tx) ||
          !(*db)->UpdateValidatorBlocksInterchainIdByTimeRange(ctx, block.SavedAt, block.SavedAt,
                                                               tx.Id)) {
        _exit(4);
      }
    }
    if (write(report, &key, sizeof key) != sizeof key) _exit(5);
  }
}

TEST(SQLiteCrashTest, KilledWriterLosesNoReturnedRow) {
  tests::TempDir dir;
  const std::string path = (dir.path() / "validator.db").string();
  {
    auto db = SQLiteDB::New(path);
    ASSERT_TRUE(db.has_value());
    ASSERT_TRUE((*db)->Initialize(Context::Background()).has_value());
  }
  const unsigned seed = std::random_device{}();
  SCOPED_TRACE("seed " + std::to_string(seed));
  std::mt19937 rng(seed);
  std::uniform_int_distribution<int> pause_us(0, 40'000);

  std::set<std::int64_t> returned;
  for (int round = 0; round < kKills; ++round) {
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      close(fds[0]);
      writeUntilKilled(path, fds[1], std::int64_t{round} * 1'000'000);
    }
    close(fds[1]);
    std::this_thread::sleep_for(std::chrono::microseconds(pause_us(rng)));
    kill(child, SIGKILL);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status)) << "the writer stopped by itself, status " << status;

    // Each report is one write below PIPE_BUF, so it arrives whole or not at all.
    std::int64_t key = 0;
    while (read(fds[0], &key, sizeof key) == sizeof key) returned.insert(key);
    close(fds[0]);

    tests::SqliteFile raw(path);
    ASSERT_EQ(raw.Query("PRAGMA integrity_check"), "ok") << "round " << round;
    const std::string stored = raw.Query("SELECT prime_block_id FROM validator_block");
    std::set<std::int64_t> present;
    for (std::size_t at = 0; at < stored.size();) {
      const std::size_t bar = std::min(stored.find('|', at), stored.size());
      present.insert(std::stoll(stored.substr(at, bar - at)));
      at = bar + 1;
    }
    for (std::int64_t k : returned) ASSERT_TRUE(present.count(k)) << "row " << k << " lost";
  }
  EXPECT_GT(returned.size(), 0u);
  RecordProperty("acknowledged_rows", static_cast<int>(returned.size()));
}

}  // namespace
}  // namespace vd::database::sqlite
