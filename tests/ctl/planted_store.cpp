/*
 * Builds the store that the validatorctl tests read. SetUp first lets the real service fill it
 * from relay-sim's blocks and stops the service, then inserts anchorings and blocks with known
 * ages through SQL, and last writes the config that Ctl passes to the command. The tag stored in
 * bloom_hash ties the steps together: planted blocks find their anchoring by it, and so does IdOf,
 * since the ids themselves are given by the store. The order matters, as blocks can only refer to
 * anchorings already inserted.
 */
#include "tests/ctl/planted_store.h"

#include <fmt/format.h>

#include "pkg/database/postgresql/testing/test_server.h"
#include "platform/timestamp/time.h"

namespace vd::tests {

using namespace std::chrono_literals;

std::string UtcText(std::chrono::system_clock::time_point now, std::chrono::seconds ago) {
  // Dividing and multiplying by a billion as integers drops the fraction:
  // 1'700'000'000'987'654'321 ns becomes 1'700'000'000'000'000'000.
  const auto nanos =
      std::chrono::duration_cast<std::chrono::nanoseconds>((now - ago).time_since_epoch());
  return timestamp::Format(timestamp::Time(nanos.count() / 1'000'000'000 * 1'000'000'000, 0));
}

std::int64_t UnixSeconds(std::string_view text) {
  auto t = timestamp::Parse(text);
  // A text that does not parse throws, so the calling test fails instead of going on with a
  // made-up time.
  if (!t) throw std::runtime_error("not a time: " + std::string(text));
  return t->UnixNanos() / 1'000'000'000;
}

void PlantedStoreTest::SetUp() {
  store_ = GetParam() == "sqlite" ? SqliteStore(DbPath()) : PostgresqlStore();
  // GTEST_SKIP returns from SetUp and the test body does not run, so nothing uses the null store_.
  if (!store_) GTEST_SKIP() << database::postgresql::testing::kNoServer;
  StartRelay({"--blocks", "24", "--kinds", "valid,valid,wrong-key", "--exit-when-done"});
  Env env = store_->Secrets();
  env.emplace_back("TZ", "UTC");
  auto service = StartService(store_->DatabaseYaml(), env);
  const std::string summary = FinishRelay(false);
  EXPECT_NE(summary.find("mismatches: 0\n"), std::string::npos) << summary;
  // The service is stopped before the planting, so it cannot act on the planted rows. The macro
  // leaves SetUp if stopping fails.
  ASSERT_NO_FATAL_FAILURE(StopCleanly(*service));

  // All ages are subtracted from this one instant, so the planted times keep exact distances from
  // each other.
  now_ = std::chrono::system_clock::now();
  struct Anchoring {
    const char* tag;
    const char* chain_id;
    const char* hash;
    const char* block;
    std::chrono::seconds ago;
  };
  // An empty hash stands for an anchoring that was not sent, an empty block for one not confirmed.
  const Anchoring anchorings[] = {
      {"eth-confirmed", "1", "0xaaa", "120", 30h},
      {"eth-waiting", "1", "0xbbb", "", 90min},
      {"eth-failed", "1", "", "", 20min},
      {"btc-waiting", "0", "ddd", "", 10min},
      {"btc-failed", "0", "", "", 48h},
      {"base-waiting", "8453", "0xfff", "", 5min},
  };
  for (const Anchoring& a : anchorings) {
    store_->Sql(fmt::format(
        "INSERT INTO interchain_transaction (version, timestamp, chain_id, trans_hash, "
        "block_id, bloom_hash, saved_at) VALUES ('1', '0', '{}', '{}', '{}', '{}', '{}')",
        a.chain_id, a.hash, a.block, a.tag, UtcText(now_, a.ago)));
  }
  struct Planted {
    const char* block_id;
    const char* anchoring;  // nullptr: unanchored
    std::chrono::seconds ago;
  };
  const Planted blocks[] = {
      {"old-unanchored", nullptr, 2h},         {"old-anchored", "eth-confirmed", 30h},
      {"waiting-eth", "eth-waiting", 90min},   {"waiting-btc-1", "btc-waiting", 10min},
      {"waiting-btc-2", "btc-waiting", 10min}, {"waiting-base", "base-waiting", 5min}};
  for (const Planted& b : blocks) {
    // Goes into the statement without quotes, so that it is read as a subquery or as SQL NULL and
    // not as text.
    const std::string anchoring =
        b.anchoring ? fmt::format(
                          "(SELECT id FROM interchain_transaction WHERE bloom_hash = "
                          "'{}')",
                          b.anchoring)
                    : "NULL";
    store_->Sql(fmt::format(
        "INSERT INTO validator_block (version, prime_chain_id, prime_block_id, "
        "prime_block_proof, timestamp, verifier_public_key, verifier_signature, saved_at, "
        "ic_trans_id) VALUES ('1', 'planted', '{}', 'p', '0', '02aa', 'sig', '{}', {})",
        b.block_id, UtcText(now_, b.ago), anchoring));
  }
  // The eth and btc sections have neither rpcUrl nor key, which the JSON test relies on for its
  // failing commands.
  config_ = dir_.Write("ctl.yaml", fmt::format("validator:\n  privateKey: \"{}\"\n{}"
                                               "interchain:\n  enabled: true\n"
                                               "  eth:\n    enabled: true\n"
                                               "  btc:\n    enabled: true\n",
                                               kVerifierKey, store_->DatabaseYaml()))
                .string();
}

Finished PlantedStoreTest::Ctl(std::vector<std::string> args) const {
  // The option goes in front of the command name that starts `args`.
  args.insert(args.begin(), {"-config", config_});
  return RunCtl(dir_.str(), std::move(args), store_->Secrets());
}

std::string PlantedStoreTest::IdOf(const std::string& tag) const {
  return store_->Value(fmt::format(
      "SELECT CAST(id AS TEXT) FROM interchain_transaction WHERE bloom_hash = '{}'", tag));
}

std::int64_t PlantedStoreTest::Count(const std::string& from_where) const {
  // The argument is appended as it stands, so it may carry a WHERE clause after the table.
  return store_->Count("SELECT CAST(COUNT(*) AS TEXT) FROM " + from_where);
}

namespace {

// Names the instances by store, as in ".../sqlite"; gtest would otherwise number them.
std::string storeName(const ::testing::TestParamInfo<std::string>& param) { return param.param; }

}  // namespace

// One instantiation serves the TEST_P bodies of this fixture in the other source files linked into
// the same binary.
INSTANTIATE_TEST_SUITE_P(Stores, PlantedStoreTest, ::testing::Values("sqlite", "postgresql"),
                         storeName);

}  // namespace vd::tests
