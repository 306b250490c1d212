// Several services anchoring from one store (a SQLite file, a PostgreSQL database), each
// with a store object of its own as a process of its own has, against one anvil node.
#include <atomic>
#include <thread>

#include "pkg/database/postgresql/testing/test_server.h"
#include "pkg/interchain/testing.h"
#include "tests/support/anvil.h"
#include "tests/support/sha256_hex.h"

namespace vd::interchain {
namespace {

using namespace std::chrono_literals;
using database::types::Database;
using testing::CaptureLog;
using testing::Lines;

// Opens one more store object on the shared store.
using Opener = std::function<std::shared_ptr<Database>()>;

// Runs `services` anchoring services on stores from `open` for `run_for`, while blocks are
// saved all along, and checks what one anchorer would leave: at most the transactions of
// one service, every block in at most one digest, each record's digest that of its stamped
// blocks, each stretch stamped whole.
void anchorTogether(const Opener& open, int services) {
  tests::Anvil node({.chain_id = 11155111});
  std::shared_ptr<Database> store = open();
  ASSERT_TRUE(store);
  std::atomic<bool> saving = true;
  std::thread saver([&] {
    for (int n = 0; saving; ++n) {
      ASSERT_OK(store->SaveValidatorBlock(Context::Background(),
                                          testing::Block(n, timestamp::Time::Now())));
      std::this_thread::sleep_for(2ms);
    }
  });
  std::vector<std::unique_ptr<Service>> running;
  auto logged = CaptureLog([&] {
    for (int i = 0; i < services; ++i) {
      config::Interchain cfg = testing::Settings();
      cfg.Testnet = true;
      cfg.InterchainInterval = 200ms;
      cfg.Eth.Enabled = true;
      cfg.Eth.RpcUrl = node.url();
      cfg.Eth.Timeout = 10s;
      cfg.Eth.PrivateKey = std::string(tests::kAnvilAccounts[i].private_key);
      cfg.Eth.GasAmount = 100000;
      cfg.Eth.BroadcastInterval = 2s;
      auto service = Service::New(open(), cfg, {.tick = 50ms, .limit = 20s});
      ASSERT_TRUE(service.has_value()) << service.error().message();
      running.push_back(std::move(*service));
    }
    // From the same start, as services started together.
    for (auto& s : running) s->Start();
    std::this_thread::sleep_for(5s);
    for (auto& s : running) s->Stop();
    for (auto& s : running) EXPECT_TRUE(s->Wait(Context::WithTimeout(Context::Background(), 10s)));
  });
  saving = false;
  saver.join();
  EXPECT_EQ(logged.err, Lines{});
  EXPECT_NE(std::find(logged.out.begin(), logged.out.end(),
                      "[INFO] Another service is anchoring; skipping this pass"),
            logged.out.end());

  auto records = store->GetInterchainTransactions(Context::Background());
  ASSERT_TRUE(records.has_value()) << records.error().message();
  // One service makes an anchoring at 0 s, 2 s and 4 s of its 5 s (fewer on a slow machine).
  EXPECT_GE(records->size(), 1u);
  EXPECT_LE(records->size(), 3u) << ::testing::PrintToString(logged.out);
  for (const auto& r : *records) {
    SCOPED_TRACE(r.Id);
    EXPECT_FALSE(r.TransHash.empty());
    Lines signatures;
    const database::types::ValidatorBlock* after = nullptr;
    std::vector<database::types::ValidatorBlock> page;
    do {
      auto next = store->GetValidatorBlocksByInterchainId(Context::Background(), r.Id, 500, after);
      ASSERT_TRUE(next.has_value()) << next.error().message();
      page = std::move(*next);
      for (const auto& b : page) signatures.push_back(b.VerifierSignature);
      after = page.empty() ? nullptr : &page.back();
    } while (!page.empty());
    EXPECT_EQ(tests::Sha256Hex(signatures), r.BloomHash);
    auto stretch = store->GetAnchoringStretch(Context::Background(), r.Id);
    ASSERT_TRUE(stretch.has_value() && stretch->has_value());
    EXPECT_EQ((*stretch)->Blocks, static_cast<std::int64_t>(signatures.size()));
  }
}

TEST(SharedStoreTest, OneSqliteFileTwoServices) {
  testing::SqliteStore first;
  anchorTogether(
      [&]() -> std::shared_ptr<Database> {
        auto db = database::sqlite::SQLiteDB::New(first.path());
        if (!db) return nullptr;
        return std::move(*db);
      },
      2);
}

TEST(SharedStoreTest, OnePostgresqlDatabaseTwoAndFourServices) {
  auto server = database::postgresql::testing::TestServer::FromEnvironment();
  if (!server) GTEST_SKIP() << database::postgresql::testing::kNoServer;
  for (int services : {2, 4}) {
    SCOPED_TRACE(services);
    auto scratch = database::postgresql::testing::ScratchDatabase::Create(*server);
    ASSERT_TRUE(scratch.has_value()) << scratch.error().message();
    anchorTogether(
        [&]() -> std::shared_ptr<Database> {
          auto db = (*scratch)->Open();
          if (!db || !(*db)->Initialize(Context::Background())) return nullptr;
          return std::move(*db);
        },
        services);
  }
}

}  // namespace
}  // namespace vd::interchain
