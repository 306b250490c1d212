// The two tasks of the service on one store at once: the validator's writes on one thread,
// the anchoring reads, saves and updates on another. Run under the sanitizers in CI.

#include <gtest/gtest.h>

#include <atomic>
#include <barrier>
#include <thread>
#include <vector>

#include "pkg/database/sqlite/sqlite_db.h"
#include "tests/support/sqlite_file.h"
#include "tests/support/temp_dir.h"

namespace vd::database::sqlite {
namespace {

using namespace std::chrono_literals;

constexpr auto kRunFor = 2s;

// One thread saves a prime block and a validator block per round while the other links each page
// of unlinked blocks to a new interchain transaction. The counters they keep are then compared
// with what the file holds.
TEST(SQLiteConcurrencyTest, ValidatorAndAnchoringTasksAccountForEveryRow) {
  tests::TempDir dir;
  const std::string path = (dir.path() / "validator.db").string();
  auto created = SQLiteDB::New(path);
  ASSERT_TRUE(created.has_value());
  std::unique_ptr<SQLiteDB> db = std::move(*created);
  const Context ctx = Context::Background();
  ASSERT_TRUE(db->Initialize(ctx).has_value());

  std::atomic<bool> writing{true};
  // Atomic because both threads add to it; written and anchorings are plain ints, each changed by
  // one thread and read here only after the joins.
  std::atomic<int> failures{0};
  int written = 0;
  std::jthread validator([&] {
    const auto until = std::chrono::steady_clock::now() + kRunFor;
    while (std::chrono::steady_clock::now() < until) {
      const std::string id = std::to_string(written);
      const models::VerificationBlock block{"1",          "chain", id,         "proof-" + id,
                                            "1740834309", "02ab",  "sig-" + id};
      const types::PrimeBlock prime{"chain", id, timestamp::Time::Now(), true,
                                    "{\"n\":" + id + "}"};
      // A failed save ends the loop before the increment, so written counts only rounds in which
      // both saves returned success.
      if (!db->SavePrimeBlock(ctx, prime) ||
          !db->SaveValidatorBlock(ctx, types::NewValidatorBlock(block))) {
        ++failures;
        break;
      }
      ++written;
    }
    // Reached after a failure too, so the other thread can still finish.
    writing = false;
  });

  int anchorings = 0;
  std::jthread anchoring([&] {
    while (true) {
      // Read before the query: an empty page ends the loop only if writing had already stopped.
      // Read afterwards, the flag could hide a block saved between the query and the check, which
      // would stay unlinked.
      const bool last_pass = !writing;
      // The offset stays 0 because linked blocks drop out of this result, so the next unlinked
      // ones move to the front.
      auto page = db->GetValidatorBlocksWithoutInterchainIdPaged(ctx, 100, 0);
      if (!page) {
        ++failures;
        return;
      }
      if (page->empty()) {
        if (last_pass) return;
        std::this_thread::sleep_for(1ms);
        continue;
      }
      types::InterchainTransaction tx = types::NewInterchainTransaction(
          {0, "1", "1740834309", "1", "0xhash", "", std::string(64, 'a'), {}});
      if (!db->SaveInterchainTransaction(ctx, tx) ||
          !db->UpdateValidatorBlocksInterchainIdByTimeRange(ctx, page->front().SavedAt,
                                                            page->back().SavedAt, tx.Id)) {
        ++failures;
        return;
      }
      // No other thread saves transactions, so the latest one must be the one just saved.
      auto latest = db->GetLatestInterchainTransactionByChainId(ctx, "1");
      if (!latest || !*latest || (*latest)->Id != tx.Id) {
        ++failures;
        return;
      }
      ++anchorings;
    }
  });
  // Joined by hand, since the counters and the store are used below, before the jthread
  // destructors would run.
  validator.join();
  anchoring.join();
  ASSERT_EQ(failures, 0);
  ASSERT_TRUE(db->Close().has_value());

  tests::SqliteFile raw(path);
  // Guards against a run that passes because hardly anything happened.
  EXPECT_GT(written, 100);
  EXPECT_GT(anchorings, 0);
  const std::string count = std::to_string(written);
  EXPECT_EQ(raw.Query("SELECT count(DISTINCT block_id) FROM prime_block"), count);
  EXPECT_EQ(raw.Query("SELECT count(DISTINCT prime_block_id) FROM validator_block"), count);
  EXPECT_EQ(raw.Query("SELECT count(*) FROM validator_block WHERE ic_trans_id IS NULL"), "0");
  // The left join also finds blocks whose id matches no transaction, which the null check above
  // would miss.
  EXPECT_EQ(raw.Query("SELECT count(*) FROM validator_block v LEFT JOIN interchain_transaction t "
                      "ON t.id = v.ic_trans_id WHERE t.id IS NULL"),
            "0");
  EXPECT_EQ(raw.Query("SELECT count(*) FROM interchain_transaction"), std::to_string(anchorings));
  EXPECT_EQ(raw.Query("PRAGMA integrity_check"), "ok");
}

// Services started at the same moment on a file that does not exist yet: each one's first
// connection turns the new file to WAL while the others do the same, and every start waits
// for the others' locks instead of failing.
TEST(SQLiteConcurrencyTest, StoresStartingTogetherOnANewFileAllInitialize) {
  // Whether the starts collide depends on timing, so the race is repeated, with a new directory
  // and file each round.
  constexpr int kRounds = 30;
  constexpr int kStores = 4;
  for (int round = 0; round < kRounds; ++round) {
    tests::TempDir dir;
    const std::string path = (dir.path() / "validator.db").string();
    std::barrier start(kStores);
    std::vector<std::string> errors(kStores);
    {
      std::vector<std::jthread> stores;
      for (int i = 0; i < kStores; ++i) {
        stores.emplace_back([&, i] {
          auto db = SQLiteDB::New(path);
          // Every thread arrives, even one whose New failed; otherwise the remaining three would
          // wait forever.
          start.arrive_and_wait();
          if (!db) {
            errors[i] = db.error().message();
            return;
          }
          if (Status st = (*db)->Initialize(Context::Background()); !st) {
            errors[i] = st.error().message();
          }
          (void)(*db)->Close();
        });
      }
    }
    // The inner scope has joined all threads by now, and each wrote only its own slot, so no lock
    // is needed. An empty text means that store started.
    for (const std::string& error : errors) ASSERT_EQ(error, "") << "round " << round;
  }
}

}  // namespace
}  // namespace vd::database::sqlite
