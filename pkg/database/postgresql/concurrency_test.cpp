/*
 * Runs the store from several threads against a scratch database on a real server. The first test
 * has one thread saving blocks while another reads and stamps them, closes the store under both,
 * and judges each result by where the call fell relative to Close. The second releases eight
 * stores together into Initialize on an empty database, then checks through a newly opened store
 * that no table is missing. Worker threads record outcomes in atomics, a guarded string or a slot
 * of their own, and the main thread reads them after joining.
 */
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>
#include <vector>

#include "pkg/database/postgresql/postgresql.h"
#include "pkg/database/postgresql/testing/test_server.h"

namespace vd::database::postgresql {
namespace {

using testing::ScratchDatabase;
using testing::TestServer;
using types::InterchainTransaction;

// The validator's writes and the anchoring loop's reads and stamps from two threads, as
// the service runs them, then a Close while both are still at work.
TEST(PostgreSQLConcurrencyTest, TwoTasksShareTheStoreThenCloseStopsThemCleanly) {
  auto scratch = ScratchDatabase::Create(*TestServer::FromEnvironment());
  ASSERT_TRUE(scratch.has_value()) << scratch.error().message();
  auto opened = (*scratch)->Open();
  ASSERT_TRUE(opened.has_value()) << opened.error().message();
  PostgreSQLDB& db = **opened;
  const Context ctx = Context::Background();
  ASSERT_TRUE(db.Initialize(ctx).has_value());

  // A call that ends before Close begins must succeed; one that begins after Close has
  // returned must fail as closed; one that overlaps Close may do either.
  std::atomic<bool> closing{false};
  // Two flags bracket Close: `closing` is set just before it and `closed` just after it returns. A
  // call that sees neither state clearly counts as overlapping.
  std::atomic<bool> closed{false};
  std::atomic<int> saved{0};
  std::atomic<int> unexpected{0};
  std::mutex mu;
  std::string first_failure;  // guarded by mu
  // Reads `closed` before the operation and `closing` after it. The order matters: sampled the
  // other way round, a call that Close overtook could be taken for one that finished before it,
  // and a legitimate closed error would count as unexpected.
  auto call = [&](auto&& op) {
    const bool began_after_close = closed.load();
    auto result = op();
    const bool ended_before_close = !closing.load();
    const bool failed_as_closed =
        !result.has_value() && result.error().message().ends_with("database is closed");
    // Example: a save starts with `closed` false and finds `closing` true when it ends. It
    // overlapped, so success or the closed error passes, but any other error is counted.
    const bool ok = ended_before_close  ? result.has_value()
                    : began_after_close ? failed_as_closed
                                        : result.has_value() || failed_as_closed;
    // The increment returns the old count, so only the first failing call writes the message;
    // later ones just add to the count.
    if (!ok && unexpected++ == 0) {
      std::lock_guard lock(mu);
      // A success can only be wrong in a call that began after Close, since the other two cases
      // accept it.
      first_failure = result ? "success after close" : result.error().message();
    }
    return result;
  };
  // Each task goes on for a few rounds once the store is closed.
  auto running = [&](int& rounds_after_close) {
    // The counter moves only once `closed` is set, because || stops at the first true operand.
    // Each thread passes its own counter, so both make five more rounds against the closed store.
    return !closed.load() || rounds_after_close++ < 5;
  };

  std::thread validator([&] {
    int after = 0;
    // A new n each round gives every pair of blocks its own block id.
    for (int n = 0; running(after); ++n) {
      const auto now = timestamp::Time::Now();
      call([&] {
        return db.SavePrimeBlock(ctx, types::PrimeBlock{.ZrId = "z",
                                                        .BlockId = std::to_string(n),
                                                        .FetchedAt = now,
                                                        .Verified = true,
                                                        .BlockData = "{}"});
      });
      auto r = call([&] {
        return db.SaveValidatorBlock(ctx, types::ValidatorBlock{.Version = "1",
                                                                .PrimeChainId = "z",
                                                                .PrimeBlockId = std::to_string(n),
                                                                .PrimeBlockProof = "p",
                                                                .Timestamp = "1",
                                                                .VerifierPublicKey = "02ab",
                                                                .VerifierSignature = "s",
                                                                .SavedAt = now});
      });
      // Counts validator blocks only, and only saves that succeeded.
      if (r) ++saved;
    }
  });
  std::thread anchorer([&] {
    int after = 0;
    while (running(after)) {
      // On the first round no interchain transaction exists yet, and the lookup must still
      // succeed, as `call` counts any error before Close as unexpected.
      call([&] { return db.GetLatestInterchainTransactionByChainId(ctx, "1"); });
      auto page = call([&] { return db.GetValidatorBlocksWithoutInterchainIdPaged(ctx, 100, 0); });
      InterchainTransaction tx{.Version = "1",
                               .Timestamp = "1",
                               .ChainId = "1",
                               .TransHash = "",
                               .BlockId = "",
                               .BloomHash = std::string(64, 'a'),
                               .SavedAt = timestamp::Time::Now()};
      call([&] { return db.SaveInterchainTransaction(ctx, tx); });
      // The stamp needs rows to cover and a positive tx.Id, read after the save above. Once the
      // store is closed the page is an error and the update is skipped.
      if (page && !page->empty() && tx.Id > 0) {
        call([&] {
          return db.UpdateValidatorBlocksInterchainIdByTimeRange(ctx, page->front().SavedAt,
                                                                 page->back().SavedAt, tx.Id);
        });
      }
    }
  });

  std::this_thread::sleep_for(std::chrono::seconds(3));
  // Must come before Close: set later, calls that Close cuts short would be judged as having ended
  // before it.
  closing = true;
  ASSERT_TRUE(db.Close().has_value());
  closed = true;
  // Both threads must be finished before first_failure is read below without the mutex.
  validator.join();
  anchorer.join();
  EXPECT_EQ(unexpected.load(), 0) << first_failure;
  // Guards against a vacuous pass: the run must have saved over a hundred blocks for the absence
  // of failures to mean anything.
  EXPECT_GT(saved.load(), 100);
}

// Services that start at the same moment on a new database each create the tables; every
// one of them must succeed, and the tables be whole.
TEST(PostgreSQLConcurrencyTest, StoresInitialisingAtOnceOnANewDatabaseAllSucceed) {
  constexpr int kStores = 8;
  constexpr int kRounds = 3;
  for (int round = 0; round < kRounds; ++round) {
    SCOPED_TRACE(fmt::format("round {}", round));
    // Each round needs a database of its own, since after one Initialize the tables exist and
    // there is nothing left to race for.
    auto scratch = ScratchDatabase::Create(*TestServer::FromEnvironment());
    ASSERT_TRUE(scratch.has_value()) << scratch.error().message();
    std::vector<std::unique_ptr<PostgreSQLDB>> stores;
    // Stores are opened before the threads start, so connection time does not spread out the calls
    // to Initialize.
    for (int i = 0; i < kStores; ++i) {
      auto opened = (*scratch)->Open();
      ASSERT_TRUE(opened.has_value()) << opened.error().message();
      stores.push_back(std::move(*opened));
    }
    // A starting gate: each thread takes one off and spins until the count is 0, so none goes on
    // before all eight are running.
    std::atomic<int> waiting{kStores};
    // One slot for each thread, sized up front, so the threads write without a lock and without
    // the vector moving.
    std::vector<Status> results(kStores);
    std::vector<std::thread> starts;
    for (int i = 0; i < kStores; ++i) {
      // `i` is captured by value because the loop changes it while earlier threads are still
      // running.
      starts.emplace_back([&, i] {
        // As close together as threads can be.
        --waiting;
        while (waiting.load() > 0) std::this_thread::yield();
        results[i] = stores[i]->Initialize(Context::Background());
      });
    }
    for (std::thread& t : starts) t.join();
    for (int i = 0; i < kStores; ++i) {
      EXPECT_TRUE(results[i].has_value()) << results[i].error().message();
      ASSERT_TRUE(stores[i]->Close().has_value());
    }
    // This store never calls Initialize, so the tables it finds are those the racing stores left
    // behind.
    auto reopened = (*scratch)->Open();
    ASSERT_TRUE(reopened.has_value()) << reopened.error().message();
    auto missing = (*reopened)->ListMissingTables(Context::Background());
    ASSERT_TRUE(missing.has_value()) << missing.error().message();
    EXPECT_TRUE(missing->empty());
    ASSERT_TRUE((*reopened)->Close().has_value());
  }
}

}  // namespace
}  // namespace vd::database::postgresql
