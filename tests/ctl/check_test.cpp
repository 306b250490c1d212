// pending --check against real peers: transactions sent to anvil (EVM) and to the fake
// Bitcoin node, recorded without a block number in a store that the service made, as a
// stop during the confirmation wait leaves them; mined later, their block numbers are
// written by validatorctl.
#include <fmt/format.h>
#include <simdjson.h>

#include "pkg/database/postgresql/testing/test_server.h"
#include "platform/http/client.h"
#include "shared/blockchain/chains/btc/client.h"
#include "shared/blockchain/chains/eth/client.h"
#include "tests/ctl/planted_store.h"
#include "tests/support/anvil.h"
#include "tests/support/btc_node.h"

namespace vd::tests {
namespace {

using namespace std::chrono_literals;

constexpr char kZeroAddress[] = "0x0000000000000000000000000000000000000000";
// The prefix bc1 marks an address of Bitcoin's main network.
constexpr char kBitcoinDestination[] = "bc1qxy2kgdygjrsqtzq2n0yrf2493p83kkfjhx0wlh";

// One call of anvil's own methods (evm_mine, evm_snapshot, evm_revert); `body` gets the
// answer when asked for.
void callAnvil(const Anvil& node, const std::string& method, const std::string& params,
               std::string* body = nullptr) {
  http::Client http(10s);
  // The parameters are pasted in as JSON text, so a caller passes a whole array, such as [] for
  // none. The doubled braces are how fmt writes a single one.
  auto answer = http.Post(
      Context::Background(),
      http::Request{.url = node.url(),
                    .body = fmt::format(R"({{"jsonrpc":"2.0","id":1,"method":"{}","params":{}}})",
                                        method, params),
                    .headers = {{"Content-Type", "application/json"}}});
  // A failed ASSERT leaves only this function, which must return void for it; callers therefore
  // wrap the call in ASSERT_NO_FATAL_FAILURE, and the answer comes back through a pointer.
  ASSERT_TRUE(answer.has_value()) << answer.error().message();
  // Only the HTTP status is judged here. A caller that depends on the JSON-RPC result has to read
  // the body, as the evm_revert step does.
  ASSERT_EQ(answer->status, 200) << answer->body;
  if (body != nullptr) *body = answer->body;
}

// Runs each test once per kind of store. SetUp lets the service create and fill the store and then
// stops it; the tests plant their own anchorings with record, run validatorctl on the store and
// read the outcome back with SQL.
class CheckTest : public ServiceTest, public ::testing::WithParamInterface<std::string> {
 protected:
  void SetUp() override {
    store_ = GetParam() == "sqlite" ? SqliteStore(DbPath()) : PostgresqlStore();
    // No store means no PostgreSQL server to test against: the test is skipped, not failed, and
    // its body does not run.
    if (!store_) GTEST_SKIP() << database::postgresql::testing::kNoServer;
    // The relay comes first, since the service takes its blocks from it. The service is stopped
    // before a test touches the store, so nothing but the test and validatorctl changes the rows
    // afterwards.
    StartRelay({"--blocks", "6", "--exit-when-done"});
    Env env = store_->Secrets();
    // The planted rows carry times made by UtcText; the service is given the same zone for its
    // own.
    env.emplace_back("TZ", "UTC");
    auto service = StartService(store_->DatabaseYaml(), env);
    FinishRelay(false);
    ASSERT_NO_FATAL_FAILURE(StopCleanly(*service));
  }

  // Records a sent anchoring of `chain_id` without a block number, with `blocks` planted
  // verification blocks stamped with it; returns its id.
  std::string record(const std::string& chain_id, const std::string& hash, int blocks) {
    // The tag marks the row so that it can be found again. It takes the first 16 characters of the
    // hash, for an eth hash "0x" and 14 digits, so hashes recorded in one test must differ within
    // these.
    const std::string tag = "sent-" + hash.substr(0, 16);
    // The empty block_id is what makes the row an anchoring that still waits for its block number.
    store_->Sql(
        fmt::format("INSERT INTO interchain_transaction (version, timestamp, chain_id, trans_hash, "
                    "block_id, bloom_hash, saved_at) VALUES ('1', '0', '{}', '{}', '', '{}', '{}')",
                    chain_id, hash, tag, UtcText(std::chrono::system_clock::now(), 60s)));
    // The database assigns the id, so it is read back by the tag; the cast gives it as text from
    // either store.
    const std::string id = store_->Value(fmt::format(
        "SELECT CAST(id AS TEXT) FROM interchain_transaction WHERE bloom_hash = '{}'", tag));
    // The index keeps the block ids of one anchoring apart: two blocks end in "-0" and "-1". The
    // column ic_trans_id ties them to the anchoring, and it is this tie that --reanchor removes.
    for (int i = 0; i < blocks; ++i) {
      store_->Sql(fmt::format(
          "INSERT INTO validator_block (version, prime_chain_id, prime_block_id, "
          "prime_block_proof, timestamp, verifier_public_key, verifier_signature, saved_at, "
          "ic_trans_id) VALUES ('1', 'planted', '{}-{}', 'p', '0', '02aa', 'sig', '{}', {})",
          tag, i, UtcText(std::chrono::system_clock::now(), 120s), id));
    }
    return id;
  }
  // A configuration of the store that anchors on `anvil` (eth) and `bitcoin` (btc), and the
  // environment that holds its secrets.
  std::pair<std::string, Env> anchoringConfig(const Anvil& anvil, const FakeBitcoinNode& bitcoin) {
    // The file names both nodes by their current addresses, so both must stay alive as long as the
    // configuration is used.
    const std::string config =
        dir_.Write("ctl.yaml",
                   fmt::format("{}interchain:\n  enabled: true\n"
                               "  eth:\n    enabled: true\n    rpcUrl: {}\n"
                               "  btc:\n    enabled: true\n    rpcUrl: {}\n    username: {}\n"
                               "    password: \"\"\n",
                               store_->DatabaseYaml(), anvil.url(), bitcoin.URL(), bitcoin.user()))
            .string();
    Env env = store_->Secrets();
    env.emplace_back("VALIDATOR_INTERCHAIN_BTC_PASSWORD", bitcoin.password());
    return {config, env};
  }
  // Gives an empty string while no block number has been written.
  std::string blockOf(const std::string& id) const {
    return store_->Value("SELECT block_id FROM interchain_transaction WHERE id = " + id);
  }

  // Set in SetUp. The helpers use it without a check, which holds because a test without a store
  // is skipped before its body.
  std::unique_ptr<ServiceStore> store_;
};

// Runs the same command before and after the nodes mine. The first run must leave the rows as they
// are, the second must write the block numbers, and the other commands must then agree that
// nothing waits.
TEST_P(CheckTest, WritesTheBlockOfEachAnchoringConfirmedSinceTheStop) {
  // By default anvil mines a block for each transaction at once; with --no-mining the transfer
  // stays unconfirmed until evm_mine is called.
  Anvil anvil({.chain_id = 1, .extra_args = {"--no-mining"}});
  FakeBitcoinNode bitcoin;
  const std::vector<std::uint8_t> digest(32, 0xab);

  auto eth = blockchain::eth::NewClient({.RPCURL = anvil.url(),
                                         .Timeout = 10s,
                                         .PrivateKey = std::string(kAnvilAccounts[0].private_key),
                                         .GasAmount = 100000});
  auto eth_hash = eth->Transfer(Context::Background(), kZeroAddress, 1, digest);
  ASSERT_TRUE(eth_hash.has_value()) << eth_hash.error().message();
  auto btc = blockchain::btc::NewClient({.RPCURL = bitcoin.URL(),
                                         .Username = bitcoin.user(),
                                         .Password = bitcoin.password(),
                                         .Timeout = 10s});
  auto btc_hash = btc->LedgerHashOnChain(Context::Background(), kBitcoinDestination, 0, digest);
  ASSERT_TRUE(btc_hash.has_value()) << btc_hash.error().message();

  // The chain ids are the ones the output shows: 1 for eth, 0 for btc. The eth record is the older
  // one, yet the expected text names btc first.
  const std::string eth_id = record("1", *eth_hash, 2);
  const std::string btc_id = record("0", *btc_hash, 1);
  const auto [config, env] = anchoringConfig(anvil, bitcoin);
  auto check = [&] { return RunCtl(dir_.str(), {"pending", "-config", config, "--check"}, env); };

  Finished waiting = check();
  ASSERT_TRUE(waiting.exit);
  // An anchoring that still waits is no failure: the exit code is 0.
  EXPECT_EQ(waiting.exit->code, 0) << waiting.out << waiting.err;
  EXPECT_EQ(waiting.out, fmt::format("#{} btc (0) {}: still pending\n"
                                     "#{} eth (1) {}: still pending\n",
                                     btc_id, *btc_hash, eth_id, *eth_hash));
  EXPECT_EQ(blockOf(eth_id), "");

  // The first block mined on this fresh chain, hence block 1 with 1 confirmation below.
  ASSERT_NO_FATAL_FAILURE(callAnvil(anvil, "evm_mine", "[]"));
  // Must be read before mining: the waiting transaction goes into the next block. With a tip of
  // 100 it lands in 101, and two mined blocks bring the tip to 102, which makes 2 confirmations.
  const std::uint64_t height = bitcoin.Height() + 1;
  bitcoin.Mine(2);
  Finished confirmed = check();
  ASSERT_TRUE(confirmed.exit);
  EXPECT_EQ(confirmed.exit->code, 0) << confirmed.out << confirmed.err;
  EXPECT_EQ(confirmed.out,
            fmt::format("#{} btc (0) {}: confirmed in block {} (2 confirmations); written\n"
                        "#{} eth (1) {}: confirmed in block 1 (1 confirmation); written\n",
                        btc_id, *btc_hash, height, eth_id, *eth_hash));
  EXPECT_EQ(blockOf(eth_id), "1");
  EXPECT_EQ(blockOf(btc_id), std::to_string(height));
  // Writing the block number leaves both planted blocks tied to their anchoring.
  EXPECT_EQ(store_->Count(
                "SELECT CAST(COUNT(*) AS TEXT) FROM validator_block WHERE ic_trans_id = " + eth_id),
            2);

  // Nothing waits any more: the list is empty and status counts none.
  Finished listed = RunCtl(dir_.str(), {"pending", "-config", config}, env);
  EXPECT_EQ(listed.out, "No anchoring waits for a block number.\n");
  Finished status = RunCtl(dir_.str(), {"status", "-config", config, "--json"}, env);
  ASSERT_TRUE(status.exit);
  simdjson::dom::parser parser;
  simdjson::dom::element doc = parser.parse(status.out);
  for (simdjson::dom::element chain : doc["anchoring"]["chains"].get_array()) {
    EXPECT_EQ(int64_t(chain["awaiting_block"]), 0);
  }
  // This is the number that --check wrote for the eth record, now read back through status.
  EXPECT_EQ(std::string_view(doc["anchoring"]["chains"].at(0)["last"]["block_id"]), "1");
}

// The chain is enabled but has no rpcUrl. The record must be named with the reason and left
// without a block number, and the exit code must be 1, so that an unchecked anchoring does not
// pass for one that is merely pending.
TEST_P(CheckTest, ANodeThatCannotBeAskedIsSaidAndFailsTheRun) {
  const std::string id = record("1", "0x" + std::string(64, 'c'), 1);
  const std::string config = dir_.Write("ctl.yaml", fmt::format("{}interchain:\n  enabled: true\n"
                                                                "  eth:\n    enabled: true\n",
                                                                store_->DatabaseYaml()))
                                 .string();
  Finished f = RunCtl(dir_.str(), {"pending", "-config", config, "--check"}, store_->Secrets());
  ASSERT_TRUE(f.exit);
  EXPECT_EQ(f.exit->code, 1);
  EXPECT_EQ(f.out, fmt::format("#{} eth (1) 0x{}: not checked: interchain.eth.rpcUrl is empty\n",
                               id, std::string(64, 'c')));
  EXPECT_EQ(blockOf(id), "");
}

// Records whose hash no node knows, as a crash between the save of the record and the
// broadcast leaves them: said, with the way to free their blocks, and the run fails.
TEST_P(CheckTest, AHashNoNodeKnowsIsSaid) {
  Anvil anvil({.chain_id = 1});
  FakeBitcoinNode bitcoin;
  const std::string eth_hash = "0x" + std::string(64, 'e');
  // Bitcoin transaction hashes are written without the 0x prefix that eth hashes carry.
  const std::string btc_hash(64, 'b');
  const std::string eth_id = record("1", eth_hash, 1);
  const std::string btc_id = record("0", btc_hash, 1);
  const auto [config, env] = anchoringConfig(anvil, bitcoin);
  Finished f = RunCtl(dir_.str(), {"pending", "-config", config, "--check"}, env);
  ASSERT_TRUE(f.exit);
  EXPECT_EQ(f.exit->code, 1) << f.out << f.err;
  // The id appears twice in a line: at its head and in the -reanchor advice.
  auto line = [](const std::string& id, const char* chain, const std::string& hash) {
    return fmt::format(
        "#{} {} {}: the node knows no such transaction: it was never sent, or was dropped; "
        "free its blocks with -reanchor {}\n",
        id, chain, hash, id);
  };
  EXPECT_EQ(f.out, line(btc_id, "btc (0)", btc_hash) + line(eth_id, "eth (1)", eth_hash));
}

// A confirmed anchoring whose transaction a reorganisation took off the chain (here anvil
// going back to a snapshot from before it): --check says so, and --reanchor frees its blocks
// once the node no longer knows it.
TEST_P(CheckTest, AReorganisedAnchoringIsSaidAndMayBeFreed) {
  // Started without --no-mining, so the transfer below is mined at once, into block 1.
  Anvil anvil({.chain_id = 1});
  std::string snapshot;
  // Must come before the transfer, since going back to the snapshot undoes only what happened
  // after it.
  ASSERT_NO_FATAL_FAILURE(callAnvil(anvil, "evm_snapshot", "[]", &snapshot));
  // The searched text is 10 characters long, so id_at is the first character of the id; the cut
  // then runs to the closing quote. From "result":"0x0" it takes 0x0.
  const std::size_t id_at = snapshot.find("\"result\":\"") + 10;
  snapshot = snapshot.substr(id_at, snapshot.find('"', id_at) - id_at);
  auto eth = blockchain::eth::NewClient({.RPCURL = anvil.url(),
                                         .Timeout = 10s,
                                         .PrivateKey = std::string(kAnvilAccounts[0].private_key),
                                         .GasAmount = 100000});
  auto hash = eth->Transfer(Context::Background(), kZeroAddress, 1, std::vector<std::uint8_t>(32));
  ASSERT_TRUE(hash.has_value()) << hash.error().message();
  const std::string id = record("1", *hash, 2);
  // record leaves the block empty; setting it by hand makes the row a confirmed anchoring, in the
  // block anvil put the transfer into.
  store_->Sql("UPDATE interchain_transaction SET block_id = '1' WHERE id = " + id);
  const std::string config =
      dir_.Write("ctl.yaml", fmt::format("{}interchain:\n  enabled: true\n"
                                         "  eth:\n    enabled: true\n"
                                         "    rpcUrl: {}\n",
                                         store_->DatabaseYaml(), anvil.url()))
          .string();
  // Puts the -config option right after the command: {"pending", "--check"} becomes pending
  // -config PATH --check. The list must therefore hold at least the command.
  auto ctl = [&](std::vector<std::string> args) {
    args.insert(args.begin() + 1, {"-config", config});
    return RunCtl(dir_.str(), args, store_->Secrets());
  };
  Finished kept = ctl({"pending", "--check"});
  EXPECT_EQ(kept.out, "No sent anchoring waits for a block number.\n");
  // The node still has the transaction, so its blocks must not be freed. The same command succeeds
  // further down, once the node has lost it.
  Finished refused = ctl({"pending", "--reanchor", id, "--yes"});
  ASSERT_TRUE(refused.exit);
  EXPECT_EQ(refused.exit->code, 1);

  std::string reverted;
  ASSERT_NO_FATAL_FAILURE(callAnvil(anvil, "evm_revert", "[\"" + snapshot + "\"]", &reverted));
  // The answer's body tells whether the chain really went back; without this check a failed revert
  // would show up only as a puzzling difference below.
  ASSERT_NE(reverted.find("true"), std::string::npos) << reverted;
  Finished gone = ctl({"pending", "--check"});
  ASSERT_TRUE(gone.exit);
  EXPECT_EQ(gone.exit->code, 1);
  EXPECT_EQ(gone.out, fmt::format("#{} eth (1) {}: was confirmed in block 1, but the node no "
                                  "longer knows it (a reorganisation); free its blocks with "
                                  "-reanchor {}\n",
                                  id, *hash, id));
  Finished freed = ctl({"pending", "--reanchor", id, "--yes"});
  ASSERT_TRUE(freed.exit);
  EXPECT_EQ(freed.exit->code, 0) << freed.out << freed.err;
  // Neither of the two planted blocks refers to the anchoring any more.
  EXPECT_EQ(
      store_->Count("SELECT CAST(COUNT(*) AS TEXT) FROM validator_block WHERE ic_trans_id = " + id),
      0);
}

// GoogleTest allows only letters, digits and underscores in these names, so a new store's
// parameter has to keep to them.
std::string storeName(const ::testing::TestParamInfo<std::string>& param) { return param.param; }

// Without a PostgreSQL server the second instance of each test is skipped in SetUp, while the
// SQLite one still runs.
INSTANTIATE_TEST_SUITE_P(Stores, CheckTest, ::testing::Values("sqlite", "postgresql"), storeName);

}  // namespace
}  // namespace vd::tests
