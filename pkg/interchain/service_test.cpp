// The service's own thread: its start, and a stop at any moment.
#include <sqlite3.h>

#include "pkg/interchain/testing.h"
#include "tests/support/anvil.h"
#include "tests/support/btc_node.h"

namespace vd::interchain {
namespace {

using namespace std::chrono_literals;
using testing::CaptureLog;
using testing::Lines;

// Each refusal comes back from New as an error, before any thread exists. Settings that are merely
// useless, such as no enabled chain or an unknown chain name, give a warning and a working
// service.
TEST(ServiceTest, NewRefusesWhatCannotRun) {
  testing::SqliteStore store;
  config::Interchain off = testing::Settings();
  off.Enabled = false;
  auto disabled = Service::New(store.db(), off);
  ASSERT_FALSE(disabled.has_value());
  EXPECT_EQ(disabled.error().message(), "interchain not enabled");

  config::Interchain no_login = testing::Settings();
  // The password is set and the username left out, so half a login is refused as well as none.
  no_login.Btc.Enabled = true;
  no_login.Btc.RpcUrl = "http://127.0.0.1:1";
  no_login.Btc.Password = "secret";
  auto refused = Service::New(store.db(), no_login);
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error().message(),
            "failed to initialize interchain client: invalid configuration: Bitcoin requires "
            "username and password");
  EXPECT_TRUE(refused.error().Is(ErrorKind::kInvalidConfiguration));

  // Less gas than a 32-byte anchoring needs where calldata has its floor price.
  config::Interchain low_gas = testing::Settings();
  low_gas.Bnb.Enabled = true;
  // One gas below the minimum of 21000 + 1280 = 22280; the same settings with exactly 22280 are
  // accepted further down, which fixes both sides of the limit.
  low_gas.Bnb.GasAmount = 22279;
  auto starved = Service::New(store.db(), low_gas);
  ASSERT_FALSE(starved.has_value());
  EXPECT_EQ(starved.error().message(),
            "invalid interchain.bnb.gasAmount: an anchoring of 32 bytes needs at least 22280 "
            "gas, got 22279");
  EXPECT_TRUE(starved.error().Is(ErrorKind::kInvalidConfiguration));
  low_gas.Bnb.GasAmount = 22280;
  EXPECT_TRUE(Service::New(store.db(), low_gas).has_value());

  auto none = CaptureLog([&] { EXPECT_TRUE(Service::New(store.db(), testing::Settings())); });
  EXPECT_EQ(none.err,
            Lines{"[WARNING] Anchoring is enabled, but no chain is: nothing will be anchored"});
  config::Interchain misspelt = testing::Settings();
  misspelt.UnknownChains = {"etth", "polygon"};
  auto ignored = CaptureLog([&] { EXPECT_TRUE(Service::New(store.db(), misspelt)); });
  // The order matters: unknown names are reported before the complaint that no chain is enabled.
  // The names share one line, each with its own "interchain." prefix.
  EXPECT_EQ(ignored.err,
            (Lines{"[WARNING] Anchoring ignores interchain.etth, interchain.polygon: no chain of "
                   "that name",
                   "[WARNING] Anchoring is enabled, but no chain is: nothing will be anchored"}));
}

// A stop before Start, and one that comes before the loop's first pass, end it at once.
TEST(ServiceTest, StopBeforeTheLoopRuns) {
  testing::SqliteStore store;
  config::Interchain cfg = testing::Settings();
  // An enabled chain that was never anchored would be chosen by the first pass, so the absence of
  // a "Broadcasting" line below shows that no pass was made.
  cfg.Eth.Enabled = true;
  cfg.Eth.GasAmount = 100000;
  auto service = Service::New(store.db(), cfg);
  ASSERT_TRUE(service.has_value());
  auto logged = CaptureLog([&] {
    (*service)->Stop();
    (*service)->Start();
    // Waiting for the loop's end also fixes the log order: the loop's starting line is written
    // before the second Stop writes its own.
    EXPECT_TRUE((*service)->Wait(Context::WithTimeout(Context::Background(), 5s)));
    (*service)->Stop();
  });
  EXPECT_EQ(logged.out,
            (Lines{"[INFO] Interchain service stopped", "[INFO] Starting interchain service...",
                   "[INFO] Interchain service stopped"}));
  EXPECT_EQ(logged.err, Lines{});
}

// A stop during the confirmation wait: the record with its hash is saved and the blocks
// are stamped before the wait, the wait ends with its cancellation line, and the thread
// ends within a moment.
TEST(ServiceTest, StopDuringTheWaitKeepsTheRecordAndTheStamps) {
  testing::SqliteStore store;
  for (int i = 0; i < 3; ++i) {
    ASSERT_OK(store.db()->SaveValidatorBlock(Context::Background(),
                                             testing::Block(i, timestamp::Time::Now())));
  }
  // Without mining the node accepts the transaction but never confirms it, so the confirmation
  // wait can end only through the stop. The chain id is the one that eth has on the test network.
  tests::Anvil node({.chain_id = 11155111, .extra_args = {"--no-mining"}});
  config::Interchain cfg = testing::Settings();
  cfg.Testnet = true;
  cfg.Eth.Enabled = true;
  cfg.Eth.RpcUrl = node.url();
  cfg.Eth.Timeout = 10s;
  cfg.Eth.PrivateKey = std::string(tests::kAnvilAccounts[0].private_key);
  cfg.Eth.GasAmount = 100000;
  auto service = Service::New(store.db(), cfg);
  ASSERT_TRUE(service.has_value());

  bool ended = false;
  auto logged = CaptureLog([&] {
    (*service)->Start();
    // Until the record is there, and a little more for the stamping.
    for (int i = 0; i < 500; ++i) {
      // The loop's progress is followed through the store, for about 10 seconds at most (500 × 20
      // ms). A record with a hash shows that the save is done, but stamping comes after it, hence
      // the extra pause below.
      auto latest =
          store.db()->GetLatestInterchainTransactionByChainId(Context::Background(), "11155111");
      if (latest && *latest && !(*latest)->TransHash.empty()) break;
      std::this_thread::sleep_for(20ms);
    }
    std::this_thread::sleep_for(200ms);
    const auto stopped_at = std::chrono::steady_clock::now();
    (*service)->Stop();
    ended = (*service)->Wait(Context::WithTimeout(Context::Background(), 5s));
    // The service runs with the default tick of 10 seconds, so ending within one second shows that
    // the cancellation wakes the wait instead of being noticed at the next status query.
    EXPECT_LT(std::chrono::steady_clock::now() - stopped_at, 1s);
  });
  ASSERT_TRUE(ended);
  EXPECT_EQ(logged.err, Lines{"[ERROR] Failed to confirm ETH transaction: context cancelled "
                              "while waiting for eth transaction confirmation"});
  // Fatal on a mismatch, because the checks below index into these lines.
  ASSERT_EQ(logged.out.size(), 6u);
  EXPECT_EQ(logged.out[0], "[INFO] Starting interchain service...");
  EXPECT_EQ(logged.out[1], "[INFO] Broadcasting to chain eth");
  EXPECT_TRUE(logged.out[3].starts_with("[INFO] ETH transaction broadcast successfully: 0x"));
  EXPECT_EQ(logged.out[4], "[INFO] Updated validator blocks with interchain transaction ID 1");
  EXPECT_EQ(logged.out[5], "[INFO] Interchain service stopped");

  auto latest =
      store.db()->GetLatestInterchainTransactionByChainId(Context::Background(), "11155111");
  ASSERT_TRUE(latest && *latest);
  // The text before the hash, "[INFO] ETH transaction broadcast successfully: ", is 47 characters
  // long, so the rest is the hash with its 0x.
  EXPECT_EQ((*latest)->TransHash, logged.out[3].substr(47));
  // The transaction was never mined, so there is no block to record.
  EXPECT_EQ((*latest)->BlockId, "");
  // A page of 10 is larger than the 3 saved blocks, so an empty page means that all of them are
  // stamped.
  auto left = store.db()->GetValidatorBlocksWithoutInterchainIdPaged(Context::Background(), 10, 0);
  ASSERT_TRUE(left.has_value());
  EXPECT_TRUE(left->empty());
}

// A stop while the node is slow to take the transaction: the broadcast is not cut short by
// the stop itself, but ends a second before the stop's deadline, so the service stops in
// time. The record already holds the transaction's hash, which the node ends up holding,
// and the next start finishes the stamping.
TEST(ServiceTest, AStopDuringASlowBroadcastEndsBeforeTheDeadline) {
  testing::SqliteStore store;
  for (int i = 0; i < 3; ++i) {
    ASSERT_OK(store.db()->SaveValidatorBlock(Context::Background(),
                                             testing::Block(i, timestamp::Time::Now())));
  }
  tests::FakeBitcoinNode node;
  node.Configure({.network = "test"});
  // The delay must outlast the 2-second stop deadline below; otherwise the broadcast could finish
  // by itself and the test would prove nothing.
  node.InjectFault({.method = "sendrawtransaction", .delay_ms = 4000});
  config::Interchain cfg = testing::Settings();
  cfg.Testnet = true;
  // The client's own limit of 30 seconds is far beyond the stop, so it cannot be what ends the
  // broadcast.
  cfg.Btc = testing::BitcoinOf(node, 30s);
  auto service = Service::New(store.db(), cfg);
  ASSERT_TRUE(service.has_value());
  bool ended = false;
  auto logged = CaptureLog([&] {
    (*service)->Start();
    // True once the node has received the broadcast. Stopping earlier could cancel the preparation
    // of the transaction, before any record is saved.
    auto sending = [&] {
      for (const tests::BtcRequest& r : node.Requests()) {
        if (r.method == "sendrawtransaction") return true;
      }
      return false;
    };
    for (int i = 0; i < 500 && !sending(); ++i) std::this_thread::sleep_for(10ms);
    (*service)->Stop();
    // Wait cancels the finishing context one second before this deadline, so about 1 second after
    // the stop, while the node is still holding its answer back for 4 seconds.
    ended = (*service)->Wait(Context::WithTimeout(Context::Background(), 2s));
  });
  ASSERT_TRUE(ended);
  ASSERT_EQ(logged.err.size(), 3u) << ::testing::PrintToString(logged.err);
  EXPECT_TRUE(logged.err[0].starts_with("[WARNING] BTC transaction ")) << logged.err[0];
  // Stamping is bounded by the same finishing context as the broadcast, so once that is cancelled
  // it fails too and the blocks stay unstamped for the restart below.
  EXPECT_TRUE(logged.err[1].starts_with(
      "[ERROR] Failed to update validator blocks with interchain transaction ID: "))
      << logged.err[1];
  EXPECT_EQ(logged.err[2],
            "[ERROR] Failed to confirm BTC transaction: context cancelled while "
            "waiting for btc transaction confirmation");

  // The node works through its delay although the client has given up, so the transaction turns up
  // later; this allows another 5 seconds (100 × 50 ms).
  std::vector<tests::BtcSentTx> sent = node.Sent();
  for (int i = 0; i < 100 && sent.empty(); ++i) {
    std::this_thread::sleep_for(50ms);
    sent = node.Sent();
  }
  ASSERT_EQ(sent.size(), 1u);
  // Bitcoin's test network is recorded under the id "1".
  auto latest = store.db()->GetLatestInterchainTransactionByChainId(Context::Background(), "1");
  ASSERT_TRUE(latest && *latest);
  EXPECT_EQ((*latest)->TransHash, sent[0].txid);

  // A new service on the same store stands for the next start: the first one's contexts are
  // cancelled for good, so it could not run again.
  auto restarted = Service::New(store.db(), cfg);
  ASSERT_TRUE(restarted.has_value());
  auto unanchored = [&] {
    auto left =
        store.db()->GetValidatorBlocksWithoutInterchainIdPaged(Context::Background(), 10, 0);
    // A failed query counts as 99 blocks left, so that an error is never mistaken for finished
    // stamping.
    return left ? left->size() : 99u;
  };
  auto resumed = CaptureLog([&] {
    (*restarted)->Start();
    for (int i = 0; i < 500 && unanchored() > 0; ++i) std::this_thread::sleep_for(10ms);
    (*restarted)->Stop();
    EXPECT_TRUE((*restarted)->Wait(Context::WithTimeout(Context::Background(), 5s)));
  });
  // The first line is the loop's start, and the second must already be the resumed stamping:
  // unfinished work comes before a new anchoring.
  ASSERT_GE(resumed.out.size(), 2u);
  EXPECT_EQ(resumed.out[1], "[INFO] Finishing the stamping of interchain transaction 1");
  EXPECT_EQ(unanchored(), 0u);
}

}  // namespace
}  // namespace vd::interchain
