// Anchoring runs against real peers: anvil for the EVM chains, the fake Bitcoin Core node
// for Bitcoin, and a real SQLite store.

#include <regex>
#include <thread>

#include "pkg/interchain/destinations.h"
#include "pkg/interchain/testing.h"
#include "shared/blockchain/chains/evm/rpc.h"
#include "tests/support/anvil.h"
#include "tests/support/btc_node.h"
#include "tests/support/process.h"
#include "tests/support/sha256_hex.h"
#include "tests/support/sqlite_file.h"

namespace vd::interchain {
namespace {

using namespace std::chrono_literals;
using database::types::InterchainTransaction;
using testing::CaptureLog;
using testing::Lines;

constexpr std::int64_t kSec = 1'000'000'000;
// 2025-03-01 13:05:09 UTC, the saved time of the first block.
constexpr std::int64_t kFirstSaved = 1740834309LL * kSec;

// A JSON-RPC call on an EVM node, with text parameters; the answer's body.
std::string rpc(const std::string& url, const std::string& method, const Lines& params) {
  blockchain::evm::RpcClient client(url, 10s);
  auto body = client.Call(Context::Background(), method, params);
  EXPECT_TRUE(body.has_value()) << body.error().message();
  return body.value_or("");
}

// The member `name` of a JSON text, when it is a string.
std::string member(const std::string& json, const std::string& name) {
  std::smatch m;
  if (!std::regex_search(json, m, std::regex("\"" + name + "\"\\s*:\\s*\"([^\"]*)\""))) return "";
  return m[1];
}

class BroadcastTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(store_->db()); }

  // `n` unanchored blocks, one second apart from kFirstSaved, in `offset_seconds`.
  void SaveBlocks(int n, std::int32_t offset_seconds = 0) {
    for (int i = 0; i < n; ++i) {
      ASSERT_OK(store_->db()->SaveValidatorBlock(
          Context::Background(),
          testing::Block(i, timestamp::Time(kFirstSaved + i * kSec, offset_seconds))));
    }
  }
  Lines Signatures() {
    return tests::SqliteFile(store_->path())
        .Lines(
            "SELECT verifier_signature FROM validator_block ORDER BY saved_at, "
            "prime_chain_id, prime_block_id, verifier_public_key");
  }
  // "id|chain_id|trans_hash|block_id|bloom_hash" of every record.
  Lines Records() {
    return tests::SqliteFile(store_->path())
        .Lines(
            "SELECT id, chain_id, trans_hash, block_id, bloom_hash FROM "
            "interchain_transaction ORDER BY id");
  }
  Lines Stamps() {
    return tests::SqliteFile(store_->path())
        .Lines(
            "SELECT ic_trans_id FROM validator_block ORDER BY saved_at, prime_chain_id, "
            "prime_block_id, verifier_public_key");
  }

  // One anchoring run on `chain` with `cfg`, its log lines.
  testing::Logged Anchor(const config::Interchain& cfg, const Chain& chain,
                         Timing timing = {.tick = 50ms, .limit = 20s}) {
    auto registry = chains::NewRegistry(cfg);
    EXPECT_TRUE(registry.has_value());
    Scheduler scheduler(cfg, *registry, store_->db(), timing);
    return CaptureLog([&] { scheduler.Broadcast(Context::Background(), chain); });
  }

  static config::EVMConfig Evm(const std::string& url,
                               std::string_view key = tests::kAnvilAccounts[0].private_key) {
    config::EVMConfig chain;
    chain.Enabled = true;
    chain.RpcUrl = url;
    chain.Timeout = 10s;
    chain.PrivateKey = std::string(key);
    chain.GasAmount = 100000;
    return chain;
  }

  std::unique_ptr<testing::SqliteStore> store_ = std::make_unique<testing::SqliteStore>();
};

// The range line of five blocks saved from kFirstSaved on, at offset zero.
const char kRangeOfFive[] =
    "[INFO] Created sha256 hash with 5 blocks from 2025-03-01T13:05:09Z to 2025-03-01T13:05:13Z";

// Ethereum (one wei) and Base (nothing) on their test networks: the transaction carries the
// digest of the blocks' signatures, the record holds its hash and block, the blocks carry
// the record's id.
TEST_F(BroadcastTest, EvmAnchoringRecordsStampsAndConfirms) {
  struct Case {
    Chain chain;
    std::uint64_t chain_id;
    const char* word;
    const char* value;
  } cases[] = {{Chain::kEth, 11155111, "ETH", "0x1"}, {Chain::kBase, 84532, "Base", "0x0"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(chains::RowOf(c.chain).name);
    store_ = std::make_unique<testing::SqliteStore>();
    SaveBlocks(5);
    tests::Anvil node({.chain_id = c.chain_id});
    config::Interchain cfg = testing::Settings();
    cfg.Testnet = true;
    cfg.BloomPageSize = 2;  // three pages
    (c.chain == Chain::kEth ? cfg.Eth : cfg.Base) = Evm(node.url());

    auto logged = Anchor(cfg, c.chain);
    const std::string digest = tests::Sha256Hex(Signatures());
    const Lines records = Records();
    ASSERT_EQ(records.size(), 1u);
    const std::string hash = records[0].substr(records[0].find('|', 2) + 1, 66);
    EXPECT_EQ(records[0], "1|" + std::to_string(c.chain_id) + "|" + hash + "|1|" + digest);
    EXPECT_EQ(logged.err, Lines{});
    EXPECT_EQ(logged.out,
              (Lines{kRangeOfFive,
                     fmt::format("[INFO] {} transaction broadcast successfully: {}", c.word, hash),
                     "[INFO] Updated validator blocks with interchain transaction ID 1",
                     fmt::format("[INFO] {} transaction confirmed in block 1",
                                 chains::RowOf(c.chain).name),
                     fmt::format("[INFO] {} transaction confirmed in block: 1", c.word)}));
    EXPECT_EQ(Stamps(), Lines(5, "1"));

    const std::string tx = rpc(node.url(), "eth_getTransactionByHash", {hash});
    EXPECT_EQ(member(tx, "input"), "0x" + digest);
    EXPECT_EQ(member(tx, "to"), kEvmDestination);
    EXPECT_EQ(member(tx, "value"), c.value);
  }
}

// When nothing reaches a chain the record is still saved (so the chain waits out its
// interval), but the blocks stay unanchored for the next run.
TEST_F(BroadcastTest, NothingSentLeavesTheBlocksUnanchored) {
  tests::Anvil mainnet({.chain_id = 1});
  tests::Anvil sepolia({.chain_id = 11155111});
  struct Case {
    const char* name;
    std::string url;
    std::string key;
    std::string error;  // the send line, or its beginning
  } cases[] = {
      {"closed port", "http://127.0.0.1:1", std::string(tests::kAnvilAccounts[0].private_key),
       "[ERROR] Failed to broadcast ETH transaction: rpc request failed: "},
      {"node of another network", mainnet.url(), std::string(tests::kAnvilAccounts[0].private_key),
       "[ERROR] Failed to broadcast ETH transaction: node chain id 1 differs from 11155111 of the "
       "configured network"},
      {"node refuses the transaction (no funds)", sepolia.url(), std::string(64, '7'),
       "[ERROR] Failed to broadcast ETH transaction: eth_sendRawTransaction failed: "},
  };
  int run = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (run++ == 0) SaveBlocks(3);
    config::Interchain cfg = testing::Settings();
    cfg.Testnet = true;
    cfg.Eth = Evm(c.url, c.key);
    auto logged = Anchor(cfg, Chain::kEth);
    ASSERT_EQ(logged.err.size(), 2u) << logged.err[0];
    EXPECT_TRUE(logged.err[0].starts_with(c.error)) << logged.err[0];
    EXPECT_EQ(logged.err[1],
              "[WARNING] Validator blocks stay unanchored: no transaction was sent to chain eth");
    EXPECT_EQ(logged.out.size(), 1u);
    EXPECT_EQ(Records().back(),
              fmt::format("{}|11155111|||{}", run, tests::Sha256Hex(Signatures())));
    EXPECT_EQ(Stamps(), Lines(3, "NULL"));
  }
  // Nothing reached the node of the other network.
  EXPECT_EQ(member(rpc(mainnet.url(), "eth_getTransactionCount",
                       {std::string(tests::kAnvilAccounts[0].address), "latest"}),
                   "result"),
            "0x0");
}

// A transaction that the chain rejects, and one that stays pending past the limit: the
// record keeps its hash without a block, and the blocks stay stamped with it.
TEST_F(BroadcastTest, UnconfirmedTransactionsKeepTheirRecordAndStamps) {
  SaveBlocks(2);
  {
    tests::Anvil node({.chain_id = 11155111});
    // Code at the zero address that reverts makes the receipt's status 0x0.
    rpc(node.url(), "anvil_setCode", {kEvmDestination, "0x60006000fd"});
    config::Interchain cfg = testing::Settings();
    cfg.Testnet = true;
    cfg.Eth = Evm(node.url());
    auto logged = Anchor(cfg, Chain::kEth);
    EXPECT_EQ(logged.err,
              Lines{"[ERROR] Failed to confirm ETH transaction: eth transaction failed"});
    EXPECT_EQ(logged.out.size(), 3u);
    EXPECT_EQ(logged.out.back(),
              "[INFO] Updated validator blocks with interchain transaction ID 1");
  }
  ASSERT_OK(store_->db()->SaveValidatorBlock(
      Context::Background(), testing::Block(9, timestamp::Time(kFirstSaved + 100 * kSec, 0))));
  {
    tests::Anvil node({.chain_id = 11155111, .extra_args = {"--no-mining"}});
    config::Interchain cfg = testing::Settings();
    cfg.Testnet = true;
    cfg.Eth = Evm(node.url());
    auto logged = Anchor(cfg, Chain::kEth, {.tick = 100ms, .limit = 350ms});
    EXPECT_EQ(logged.err, Lines{"[ERROR] Failed to confirm ETH transaction: timeout waiting for "
                                "eth transaction confirmation after 350ms"});
    ASSERT_EQ(logged.out.size(), 6u);
    for (int i = 3; i < 6; ++i) EXPECT_EQ(logged.out[i], "[INFO] eth transaction still pending...");
  }
  const Lines records = Records();
  ASSERT_EQ(records.size(), 2u);
  for (const std::string& r : records) {
    EXPECT_TRUE(
        std::regex_match(r, std::regex("[12]\\|11155111\\|0x[0-9a-f]{64}\\|\\|[0-9a-f]{64}")))
        << r;
  }
  EXPECT_EQ(Stamps(), (Lines{"1", "1", "2"}));
}

// The stamping marks exactly the blocks the digest covered, whatever the saved times of the
// blocks that the validator loop saves meanwhile say: here saved when the record is, with
// the range's last time, with a time inside the range (a clock that stepped back), or with
// a text that sorts inside it (the zone's offset changed). A digested block that is gone
// by then is reported.
TEST_F(BroadcastTest, StampingMarksExactlyTheDigestedBlocks) {
  struct Case {
    const char* name;
    const char* saved;  // the late block's saved_at; nullptr: delete a digested block instead
    Lines stamps;
    Lines err;
  } cases[] = {
      {"at the range's last time", "2025-03-01 13:05:11+00:00", {"1", "1", "1", "NULL"}, {}},
      {"clock stepped back", "2025-03-01 13:05:10+00:00", {"1", "1", "NULL", "1"}, {}},
      {"offset changed", "2025-03-01 13:05:10+01:00", {"1", "1", "NULL", "1"}, {}},
      {"a digested block gone",
       nullptr,
       {"1", "1"},
       {"[WARNING] Stamped 2 validator blocks for interchain transaction 1, but its digest "
        "covers 3"}},
  };
  tests::Anvil node({.chain_id = 11155111});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    store_ = std::make_unique<testing::SqliteStore>();
    config::Interchain cfg = testing::Settings();
    cfg.Testnet = true;
    cfg.Eth = Evm(node.url());
    SaveBlocks(3);
    // As the validator loop would, between the digest and the stamping: when the record is
    // saved.
    tests::SqliteFile(store_->path())
        .Exec(c.saved
                  ? fmt::format("CREATE TRIGGER late AFTER INSERT ON interchain_transaction BEGIN "
                                "INSERT INTO validator_block SELECT version, prime_chain_id, "
                                "'late', prime_block_proof, timestamp, verifier_public_key, "
                                "'late-signature', '{}', NULL FROM validator_block LIMIT 1; END",
                                c.saved)
                  : std::string("CREATE TRIGGER late AFTER INSERT ON interchain_transaction BEGIN "
                                "DELETE FROM validator_block WHERE prime_block_id = 'block-1'; "
                                "END"));
    auto logged = Anchor(cfg, Chain::kEth);
    EXPECT_EQ(logged.err, c.err);
    EXPECT_EQ(Stamps(), c.stamps);
  }
}

// The store failing while paging sends nothing; failing while saving the record and its
// stretch sends nothing either (both come before the broadcast), keeps neither, and leaves
// the blocks unanchored.
TEST_F(BroadcastTest, StoreFailures) {
  tests::Anvil node({.chain_id = 11155111});
  config::Interchain cfg = testing::Settings();
  cfg.Testnet = true;
  cfg.Eth = Evm(node.url());
  SaveBlocks(2);

  tests::SqliteFile(store_->path())
      .Exec(
          "CREATE TRIGGER refuse BEFORE INSERT ON interchain_stretch BEGIN "
          "SELECT RAISE(ABORT, 'refused by the test'); END");
  auto refused = Anchor(cfg, Chain::kEth);
  EXPECT_EQ(refused.err, Lines{"[ERROR] Failed to save interchain transaction: failed to save "
                               "interchain transaction: refused by the test"});
  EXPECT_EQ(refused.out.size(), 1u);
  EXPECT_EQ(Stamps(), Lines(2, "NULL"));
  EXPECT_TRUE(Records().empty());

  tests::SqliteFile(store_->path()).Exec("DROP TRIGGER refuse");
  tests::SqliteFile(store_->path())
      .Exec("ALTER TABLE validator_block RENAME TO validator_block_gone");
  auto paging = Anchor(cfg, Chain::kEth);
  ASSERT_EQ(paging.err.size(), 1u);
  EXPECT_TRUE(
      paging.err[0].starts_with("[ERROR] Failed to create sha256 hash: failed to get "
                                "validator blocks: failed to query validator blocks: "))
      << paging.err[0];
  EXPECT_EQ(paging.out, Lines{});
  EXPECT_TRUE(Records().empty());
  // Neither run sent a transaction.
  EXPECT_EQ(member(rpc(node.url(), "eth_getTransactionCount",
                       {std::string(tests::kAnvilAccounts[0].address), "pending"}),
                   "result"),
            "0x0");
}

// The digest walks page after page: exactly one page asks for a second, empty one; one
// block more ends with a page of one. Its range is shown in RFC 3339 with the blocks' own
// offset.
TEST_F(BroadcastTest, DigestPagesAndRange) {
  struct Case {
    int blocks;
    std::int64_t page;
    std::int32_t offset;
    const char* range;
  } cases[] = {
      {4, 4, 0, "from 2025-03-01T13:05:09Z to 2025-03-01T13:05:12Z"},
      {5, 4, 0, "from 2025-03-01T13:05:09Z to 2025-03-01T13:05:13Z"},
      {5, 1, 7200, "from 2025-03-01T15:05:09+02:00 to 2025-03-01T15:05:13+02:00"},
      {3, 1000, -16200, "from 2025-03-01T08:35:09-04:30 to 2025-03-01T08:35:11-04:30"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.range);
    store_ = std::make_unique<testing::SqliteStore>();
    SaveBlocks(c.blocks, c.offset);
    config::Interchain cfg = testing::Settings();
    cfg.BloomPageSize = c.page;
    auto registry = chains::NewRegistry(cfg);
    ASSERT_TRUE(registry.has_value());
    Scheduler scheduler(cfg, *registry, store_->db(), Timing{});
    Result<Sha256Digest> digest;
    auto logged = CaptureLog([&] { digest = scheduler.CreateSha256Hash(Context::Background()); });
    ASSERT_TRUE(digest.has_value()) << digest.error().message();
    EXPECT_EQ(digest->hash, tests::Sha256Hex(Signatures()));
    EXPECT_EQ(digest->count, c.blocks);
    EXPECT_EQ(digest->first, timestamp::Time(kFirstSaved, c.offset));
    EXPECT_EQ(digest->last, timestamp::Time(kFirstSaved + (c.blocks - 1) * kSec, c.offset));
    EXPECT_EQ(logged.out, Lines{fmt::format("[INFO] Created sha256 hash with {} blocks {}",
                                            c.blocks, c.range)});

    // The offset walk of the same blocks gives the same digest.
    Lines by_offset;
    for (std::int64_t offset = 0;; offset += c.page) {
      auto page = store_->db()->GetValidatorBlocksWithoutInterchainIdPaged(Context::Background(),
                                                                           c.page, offset);
      ASSERT_TRUE(page.has_value());
      for (const auto& b : *page) by_offset.push_back(b.VerifierSignature);
      if (static_cast<std::int64_t>(page->size()) < c.page) break;
    }
    EXPECT_EQ(tests::Sha256Hex(by_offset), digest->hash);
  }
}

// No unanchored blocks, and a page size of 0 (which the configuration refuses): no digest,
// nothing sent or saved.
TEST_F(BroadcastTest, NothingToDigest) {
  for (std::int64_t page : {1000, 0}) {
    SCOPED_TRACE(page);
    if (page == 0) SaveBlocks(2);
    config::Interchain cfg = testing::Settings();
    cfg.BloomPageSize = page;
    cfg.Eth = Evm("http://127.0.0.1:1");
    auto logged = Anchor(cfg, Chain::kEth);
    EXPECT_EQ(logged.out, Lines{"[INFO] No validator blocks to broadcast for chain eth (1)"});
    EXPECT_EQ(logged.err, Lines{});
    EXPECT_TRUE(Records().empty());
  }
}

// A fault in a run (here a chain outside the table, a programming error) ends the run with
// its line; the caller goes on.
TEST_F(BroadcastTest, AFaultEndsTheRunOnly) {
  SaveBlocks(1);
  auto logged = Anchor(testing::Settings(), static_cast<Chain>(chains::kChains.size()));
  EXPECT_EQ(logged.err, Lines{"[ERROR] Interchain broadcast service panicked: array::at: __n "
                              "(which is 4) >= _Nm (which is 4)"});
  EXPECT_TRUE(Records().empty());
}

// Bitcoin: the dust output goes to the fixed witness program, in the form of the network
// that the node serves, and the data output carries the digest.
TEST_F(BroadcastTest, BitcoinAnchoringOnBothNetworks) {
  for (bool testnet : {false, true}) {
    SCOPED_TRACE(testnet);
    store_ = std::make_unique<testing::SqliteStore>();
    SaveBlocks(5);
    tests::FakeBitcoinNode node;
    node.Configure({.network = testnet ? "test" : "main", .automine = true});
    config::Interchain cfg = testing::Settings();
    cfg.Testnet = testnet;
    cfg.Btc = testing::BitcoinOf(node, 10s);
    auto logged = Anchor(cfg, Chain::kBtc);
    EXPECT_EQ(logged.err, Lines{});
    const std::vector<tests::BtcSentTx> sent = node.Sent();
    ASSERT_EQ(sent.size(), 1u);
    const std::string digest = tests::Sha256Hex(Signatures());
    const std::string chain_id = testnet ? "1" : "0";
    const std::string height = std::to_string(node.Height());
    EXPECT_EQ(Records(), Lines{"1|" + chain_id + "|" + sent[0].txid + "|" + height + "|" + digest});
    EXPECT_EQ(logged.out,
              (Lines{kRangeOfFive, "[INFO] BTC transaction broadcast successfully: " + sent[0].txid,
                     "[INFO] Updated validator blocks with interchain transaction ID 1",
                     "[INFO] btc transaction confirmed in block " + height,
                     "[INFO] BTC transaction confirmed in block: " + height}));
    bool paid = false, data = false;
    for (const auto& out : sent[0].outputs) {
      if (out.address == (testnet ? kBtcTestnetDestination : kBtcDestination)) paid = true;
      if (out.data == digest) data = true;
    }
    EXPECT_TRUE(paid);
    EXPECT_TRUE(data);
    EXPECT_EQ(Stamps(), Lines(5, "1"));
  }
}

// A stop that comes while the node is taking the transaction does not cut the send short:
// the node keeps a transaction whose sender stopped listening, so the record must hold it.
TEST_F(BroadcastTest, AStopDuringTheSendKeepsWhatTheNodeTook) {
  SaveBlocks(5);
  tests::FakeBitcoinNode node;
  node.Configure({.network = "test"});
  node.InjectFault({.method = "sendrawtransaction", .delay_ms = 1500});
  config::Interchain cfg = testing::Settings();
  cfg.Testnet = true;
  cfg.Btc = testing::BitcoinOf(node, 10s);
  auto registry = chains::NewRegistry(cfg);
  ASSERT_TRUE(registry.has_value());
  Scheduler scheduler(cfg, *registry, store_->db(), {.tick = 50ms, .limit = 20s});
  const Context ctx = Context::WithCancel(Context::Background());
  std::thread stopper([&] {
    auto sending = [&] {
      for (const tests::BtcRequest& r : node.Requests()) {
        if (r.method == "sendrawtransaction") return true;
      }
      return false;
    };
    while (!sending()) std::this_thread::sleep_for(10ms);
    ctx.Cancel();
  });
  auto logged = CaptureLog([&] { scheduler.Broadcast(ctx, Chain::kBtc); });
  stopper.join();
  // The node finishes the send after its pause, whether or not the sender still listens.
  std::vector<tests::BtcSentTx> sent = node.Sent();
  for (int i = 0; i < 100 && sent.empty(); ++i) {
    std::this_thread::sleep_for(50ms);
    sent = node.Sent();
  }
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(Records(), Lines{"1|1|" + sent[0].txid + "||" + tests::Sha256Hex(Signatures())});
  EXPECT_EQ(Stamps(), Lines(5, "1"));
  EXPECT_EQ(logged.err, Lines{"[ERROR] Failed to confirm BTC transaction: context cancelled "
                              "while waiting for btc transaction confirmation"});
}

// A node that takes the transaction but whose answer never comes within the time limit:
// the outcome is unknown, so the record keeps the hash computed before the broadcast, the
// blocks are stamped and the wait finds the transaction confirmed.
TEST_F(BroadcastTest, AnAnswerThatNeverComesKeepsTheHash) {
  SaveBlocks(3);
  tests::FakeBitcoinNode node;
  node.Configure({.network = "test", .automine = true});
  node.InjectFault({.method = "sendrawtransaction", .delay_ms = 4000});
  config::Interchain cfg = testing::Settings();
  cfg.Testnet = true;
  cfg.Btc = testing::BitcoinOf(node, 2s);
  auto logged = Anchor(cfg, Chain::kBtc, {.tick = 1s, .limit = 60s});
  const std::vector<tests::BtcSentTx> sent = node.Sent();
  ASSERT_EQ(sent.size(), 1u);
  // Then status queries that fail until the node has taken the transaction.
  ASSERT_FALSE(logged.err.empty());
  for (std::size_t i = 1; i < logged.err.size(); ++i) {
    EXPECT_TRUE(logged.err[i].starts_with("[WARNING] Failed to get btc transaction status: "))
        << logged.err[i];
  }
  EXPECT_TRUE(logged.err[0].starts_with("[WARNING] BTC transaction " + sent[0].txid +
                                        " may have reached the node: rpc error: "
                                        "sendrawtransaction failed: rpc request failed: "))
      << logged.err[0];
  EXPECT_EQ(Records(), Lines{"1|1|" + sent[0].txid + "|" + std::to_string(node.Height()) + "|" +
                             tests::Sha256Hex(Signatures())});
  EXPECT_EQ(Stamps(), Lines(3, "1"));
}

// A stamping cut short (here by a failing store) is finished by the next pass, which marks
// the digested blocks only: one saved since, with a time inside the range, stays
// unanchored. A finished stamping is not taken up again.
TEST_F(BroadcastTest, AStampingCutShortIsFinishedByTheNextPass) {
  tests::Anvil node({.chain_id = 11155111});
  config::Interchain cfg = testing::Settings();
  cfg.Testnet = true;
  cfg.Eth = Evm(node.url());
  SaveBlocks(3);
  tests::SqliteFile(store_->path())
      .Exec(
          "CREATE TRIGGER refuse BEFORE UPDATE OF ic_trans_id ON validator_block BEGIN "
          "SELECT RAISE(ABORT, 'refused by the test'); END");
  auto cut = Anchor(cfg, Chain::kEth);
  EXPECT_EQ(cut.err, Lines{"[ERROR] Failed to update validator blocks with interchain "
                           "transaction ID: failed to update validator blocks: refused by the "
                           "test"});
  EXPECT_EQ(Stamps(), Lines(3, "NULL"));
  tests::SqliteFile(store_->path()).Exec("DROP TRIGGER refuse");
  ASSERT_OK(store_->db()->SaveValidatorBlock(
      Context::Background(), testing::Block(7, timestamp::Time(kFirstSaved + kSec, 0))));

  auto registry = chains::NewRegistry(cfg);
  ASSERT_TRUE(registry.has_value());
  Scheduler scheduler(cfg, *registry, store_->db(), Timing{});
  auto resumed = CaptureLog([&] { scheduler.FinishStampings(); });
  EXPECT_EQ(resumed.out,
            (Lines{"[INFO] Finishing the stamping of interchain transaction 1",
                   "[INFO] Updated validator blocks with interchain transaction ID 1"}));
  EXPECT_EQ(resumed.err, Lines{});
  EXPECT_EQ(Stamps(), (Lines{"1", "1", "NULL", "1"}));
  EXPECT_EQ(CaptureLog([&] { scheduler.FinishStampings(); }).out, Lines{});
}

// Both destination texts name the same witness program, read by an independent decoder.
TEST(DestinationTest, TestNetworkAddressHoldsTheSameProgram) {
  const std::string script =
      "const {bech32} = await import('" VD_SOURCE_DIR
      "/tests/peers/node_modules/@scure/base/index.js');"
      "for (const a of process.argv.slice(1)) { const d = bech32.decode(a);"
      "console.log(d.prefix, d.words[0], Buffer.from(bech32.fromWords(d.words.slice(1)))"
      ".toString('hex')); }";
  tests::Finished f = tests::RunProcess({.program = "/usr/bin/env",
                                         .args = {"node", "--input-type=module", "-e", script,
                                                  kBtcDestination, kBtcTestnetDestination}});
  ASSERT_TRUE(f.exit) << f.err;
  ASSERT_EQ(f.exit->code, 0) << f.err;
  EXPECT_EQ(f.out,
            "bc 0 311564348890e005880a9bc834aaa5884f1b5932\n"
            "tb 0 311564348890e005880a9bc834aaa5884f1b5932\n");
}

}  // namespace
}  // namespace vd::interchain
