// validatorctl on stores that the service anchored itself on anvil, stopped while it waited
// for the confirmation: pending, status and metrics see the anchoring that waits, --check
// writes its block once mined, and --reanchor frees its blocks for the service's next run.
#include <fmt/format.h>
#include <signal.h>
#include <simdjson.h>

#include <set>

#include "pkg/database/postgresql/testing/test_server.h"
#include "platform/http/client.h"
#include "tests/ctl/planted_store.h"
#include "tests/support/anvil.h"

namespace vd::tests {
namespace {

using namespace std::chrono_literals;

// Runs the real service until it has sent and stamped an anchoring on an anvil that mines nothing,
// stops it there, and lets the cases drive validatorctl over the store it left. SetUp keeps the
// number of stamped blocks and the transaction hash, against which the cases compare what the tool
// prints and writes. A case decides itself when the transaction gets its block, by calling mine().
// The whole path runs once for each store kind named by the parameter, and yaml_ and env_ are kept
// so that a case can start the service again on the same store.
class AnchoredStoreTest : public ServiceTest, public ::testing::WithParamInterface<std::string> {
 protected:
  void SetUp() override {
    store_ = GetParam() == "sqlite" ? SqliteStore(DbPath()) : PostgresqlStore();
    // A skip here still runs TearDown, which is why TearDown looks at relay_ before it finishes
    // the relay.
    if (!store_) GTEST_SKIP() << database::postgresql::testing::kNoServer;
    // Transactions stay in the mempool until the test mines them.
    anvil_ = std::make_unique<Anvil>(AnvilOptions{.chain_id = 1, .extra_args = {"--no-mining"}});
    StartRelay({"--blocks", "20", "--kinds", "valid"});
    yaml_ = store_->DatabaseYaml() +
            fmt::format(
                "interchain:\n  enabled: true\n  interchainInterval: 1s\n"
                "  eth:\n    enabled: true\n    rpcUrl: {}\n    privateKey: \"{}\"\n"
                "    gasAmount: 100000\n    timeout: 10s\n    broadcastInterval: 0s\n",
                anvil_->url(), kAnvilAccounts[0].private_key);
    env_ = store_->Secrets();
    env_.emplace_back("TZ", "UTC");
    // The service sends anchoring 1 over the blocks saved by then, records it and stamps its
    // blocks, and is stopped while it waits for the confirmation.
    auto service = StartService(yaml_, env_);
    // This message comes after the stamps are written, and without mining the confirmation cannot
    // follow, so the stop below falls between the two.
    ASSERT_TRUE(
        service->WaitForStdout("Updated validator blocks with interchain transaction ID", 60s))
        << service->Stdout() << service->Stderr();
    ASSERT_NO_FATAL_FAILURE(stop(*service));
    ASSERT_EQ(store_->Value("SELECT CAST(COUNT(*) AS TEXT) FROM interchain_transaction"), "1");
    stamped_ = Count("validator_block WHERE ic_trans_id = 1");
    // With no stamped block the later comparisons with stamped_ would hold for 0 and prove
    // nothing.
    ASSERT_GT(stamped_, 0);
    hash_ = store_->Value("SELECT trans_hash FROM interchain_transaction WHERE id = 1");
  }
  void TearDown() override {
    if (relay_) FinishRelay(true);
  }

  // Callers wrap this in ASSERT_NO_FATAL_FAILURE, as a fatal assertion leaves just this helper and
  // not the test. An exit code other than 0 is recorded, but lets the caller go on.
  void stop(Process& service) {
    service.Signal(SIGTERM);
    const std::optional<ExitInfo> stopped = service.Wait(30s);
    ASSERT_TRUE(stopped) << "the service did not stop";
    EXPECT_EQ(stopped->code, 0) << service.Stdout() << service.Stderr();
  }

  // Anvil has mined nothing before, so the first call puts the waiting transaction into block 1.
  void mine() {
    http::Client http(10s);
    auto answer = http.Post(
        Context::Background(),
        http::Request{.url = anvil_->url(),
                      .body = R"({"jsonrpc":"2.0","id":1,"method":"evm_mine","params":[]})",
                      .headers = {{"Content-Type", "application/json"}}});
    ASSERT_TRUE(answer.has_value()) << answer.error().message();
    ASSERT_EQ(answer->status, 200) << answer->body;
  }

  Finished ctl(std::vector<std::string> args) const {
    args.insert(args.begin(), {"-config", dir_.str() + "/validator.yaml"});
    return RunCtl(dir_.str(), std::move(args), store_->Secrets());
  }
  // Takes what follows FROM, so a condition goes into the same string, as in "validator_block
  // WHERE ic_trans_id = 1".
  std::int64_t Count(const std::string& from_where) const {
    return store_->Count("SELECT CAST(COUNT(*) AS TEXT) FROM " + from_where);
  }

  std::unique_ptr<ServiceStore> store_;
  std::unique_ptr<Anvil> anvil_;
  std::string yaml_;
  Env env_;
  std::int64_t stamped_ = 0;
  std::string hash_;
};

TEST_P(AnchoredStoreTest, CheckWritesTheBlockOfTheAnchoringTheStopLeftWaiting) {
  Finished listed = ctl({"pending"});
  ASSERT_TRUE(listed.exit);
  EXPECT_EQ(listed.exit->code, 0) << listed.err;
  const std::vector<std::string> lines = Lines(listed.out);
  ASSERT_EQ(lines.size(), 1u) << listed.out;
  // The age between the two ends changes from run to run, so the start and the end of the line are
  // compared apart.
  EXPECT_TRUE(lines[0].starts_with("#1 eth (1) saved ")) << lines[0];
  EXPECT_TRUE(
      lines[0].ends_with(fmt::format(" ago), {} blocks, sent {}, no block yet", stamped_, hash_)))
      << lines[0];
  // A limit of 0 leaves no time to wait, so the waiting anchoring gives exit code 1; the same
  // limit passes below once the block is written.
  Finished unhealthy = ctl({"status", "--max-unconfirmed", "0"});
  ASSERT_TRUE(unhealthy.exit);
  EXPECT_EQ(unhealthy.exit->code, 1) << unhealthy.out;

  Finished waiting = ctl({"pending", "--check"});
  ASSERT_TRUE(waiting.exit);
  EXPECT_EQ(waiting.exit->code, 0) << waiting.err;
  EXPECT_EQ(waiting.out, fmt::format("#1 eth (1) {}: still pending\n", hash_));

  ASSERT_NO_FATAL_FAILURE(mine());
  Finished confirmed = ctl({"pending", "--check"});
  ASSERT_TRUE(confirmed.exit);
  EXPECT_EQ(confirmed.exit->code, 0) << confirmed.err;
  EXPECT_EQ(confirmed.out,
            fmt::format("#1 eth (1) {}: confirmed in block 1 (1 confirmation); written\n", hash_));
  EXPECT_EQ(store_->Value("SELECT block_id FROM interchain_transaction WHERE id = 1"), "1");
  EXPECT_EQ(Count("validator_block WHERE ic_trans_id = 1"), stamped_);

  Finished healthy = ctl({"status", "--json", "--max-unconfirmed", "0"});
  ASSERT_TRUE(healthy.exit);
  EXPECT_EQ(healthy.exit->code, 0) << healthy.out;
  simdjson::dom::parser parser;
  // The parser owns the text that these elements point into, so it has to outlive them.
  simdjson::dom::element eth = parser.parse(healthy.out)["anchoring"]["chains"].at(0);
  EXPECT_EQ(std::string_view(eth["last"]["block_id"]), "1");
  EXPECT_EQ(std::string_view(eth["last"]["trans_hash"]), hash_);
  Finished metrics = ctl({"metrics"});
  EXPECT_NE(metrics.out.find("\nvalidator_anchoring_last_block{chain=\"eth\",chain_id=\"1\"} 1\n"),
            std::string::npos)
      << metrics.out;
}

TEST_P(AnchoredStoreTest, ReanchoredBlocksAreAnchoredByTheNextRun) {
  auto keysOf = [&](const std::string& where) {
    std::set<std::string> keys;
    for (const auto& row :
         store_->Sql("SELECT prime_chain_id || '/' || prime_block_id FROM validator_block WHERE " +
                     where)) {
      keys.insert(row[0]);
    }
    return keys;
  };
  // This and the count below are read before --reanchor clears the stamps, since afterwards the
  // freed blocks cannot be told from those never anchored.
  const std::set<std::string> freed = keysOf("ic_trans_id = 1");
  const std::int64_t unanchored = Count("validator_block WHERE ic_trans_id IS NULL");

  Finished f = ctl({"pending", "--reanchor", "1", "--yes"});
  ASSERT_TRUE(f.exit);
  EXPECT_EQ(f.exit->code, 0) << f.err;
  EXPECT_TRUE(f.out.ends_with(fmt::format("Freed {} blocks of anchoring #1.\n", stamped_)))
      << f.out;
  EXPECT_EQ(Count("validator_block WHERE ic_trans_id = 1"), 0);
  EXPECT_EQ(Count("validator_block WHERE ic_trans_id IS NULL"), unanchored + stamped_);

  // The next run of the service digests them again, sends anchoring 2 and, once mined,
  // confirms it.
  auto service = StartService(yaml_, env_);
  ASSERT_TRUE(
      service->WaitForStdout("Updated validator blocks with interchain transaction ID 2", 60s))
      << service->Stdout() << service->Stderr();
  // Mining has to wait for the message above: a block mined before the transaction was sent would
  // leave it unconfirmed.
  ASSERT_NO_FATAL_FAILURE(mine());
  ASSERT_TRUE(service->WaitForStdout("ETH transaction confirmed in block: ", 60s))
      << service->Stdout() << service->Stderr();
  ASSERT_NO_FATAL_FAILURE(stop(*service));

  const std::set<std::string> second = keysOf("ic_trans_id = 2");
  // Anchoring 2 may also take blocks that were unanchored before, so the freed keys need to be
  // contained in it, not equal to it.
  for (const std::string& key : freed) EXPECT_TRUE(second.contains(key)) << key;
  EXPECT_NE(store_->Value("SELECT block_id FROM interchain_transaction WHERE id = 2"), "");
  Finished listed = ctl({"pending"});
  EXPECT_EQ(listed.out, "No anchoring waits for a block number.\n");
}

// GoogleTest takes letters, digits and underscores in these names, which both store names satisfy.
std::string storeName(const ::testing::TestParamInfo<std::string>& param) { return param.param; }

INSTANTIATE_TEST_SUITE_P(Stores, AnchoredStoreTest, ::testing::Values("sqlite", "postgresql"),
                         storeName);

}  // namespace
}  // namespace vd::tests
