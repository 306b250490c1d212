// The choice of the chain, over real stores holding interchain records at chosen times.

#include <chrono>
#include <optional>

#include "pkg/database/postgresql/testing/test_server.h"
#include "pkg/interchain/testing.h"
#include "tests/support/scoped_env.h"
#include "tests/support/sqlite_file.h"

namespace vd::interchain {
namespace {

using namespace std::chrono_literals;
using database::types::InterchainTransaction;
using testing::CaptureLog;
using testing::Lines;

// A record of `chain_id` saved `ago` before `now` (negative: in the future).
void saveAnchoring(database::types::Database& db, const std::string& chain_id,
                   std::chrono::nanoseconds ago,
                   const timestamp::Time& now = timestamp::Time::Now()) {
  // The tests vary just the chain id and the saved time; the other columns hold fixed filler, with
  // a BloomHash as long as a SHA-256 digest in hex.
  InterchainTransaction tx{.Version = "1",
                           .Timestamp = "1",
                           .ChainId = chain_id,
                           .TransHash = "",
                           .BlockId = "",
                           .BloomHash = std::string(64, 'a'),
                           .SavedAt = timestamp::InLocalZone(now.UnixNanos() - ago.count())};
  ASSERT_OK(db.SaveInterchainTransaction(Context::Background(), tx));
}

// An interval that is present switches its chain on, and an absent one leaves it off. So `.eth =
// 0ns` is an enabled chain with no minimum wait, which differs from leaving eth out.
struct Enabled {
  std::optional<std::chrono::nanoseconds> eth{}, base{}, bnb{}, btc{};  // broadcast intervals
};

config::Interchain settings(const Enabled& enabled, bool testnet) {
  config::Interchain cfg = testing::Settings();
  cfg.Testnet = testnet;
  // Generic over the settings type, so that one body serves all four chains. Presence decides
  // Enabled and the value decides the interval, which keeps 0ns from reading as "off".
  auto set = [](auto& chain, const std::optional<std::chrono::nanoseconds>& interval) {
    chain.Enabled = interval.has_value();
    chain.BroadcastInterval = interval.value_or(0ns);
  };
  set(cfg.Eth, enabled.eth);
  set(cfg.Base, enabled.base);
  set(cfg.Bnb, enabled.bnb);
  set(cfg.Btc, enabled.btc);
  return cfg;
}

// Asks a newly built scheduler for one choice, without running its loop, so nothing is broadcast
// or recorded and the default Timing plays no part. The scheduler takes a share of the store,
// which stays usable by the caller afterwards.
std::optional<Chain> choose(std::shared_ptr<database::types::Database> db,
                            const config::Interchain& cfg) {
  auto registry = chains::NewRegistry(cfg);
  EXPECT_TRUE(registry.has_value());
  Scheduler scheduler(cfg, *registry, std::move(db), Timing{});
  return scheduler.GetNextChain(Context::Background());
}

// One saved record: `ago` counts back from the clock reading that the whole case shares.
struct Anchored {
  std::string chain_id;
  std::chrono::nanoseconds ago;
};

struct Case {
  const char* name;
  Enabled enabled;
  std::vector<Anchored> anchored;
  std::optional<Chain> want;
  bool testnet = false;
};

// The rows pin down the arithmetic of the choice. A never-anchored chain counts as having waited
// 87600 hours (3650 days), so it beats a record 24 × 365 × 9 = 78840 hours old. A wait equal to
// the interval is enough, while a record one hour in the future gives a wait of -1h, which is
// below even an interval of 0. In the last testnet row the record under "1" is Bitcoin's, so btc
// has waited about 0h and eth wins with 2h.
const Case kCases[] = {
    {"never anchored: the first enabled chain", {.eth = 1h, .btc = 1h}, {}, Chain::kEth},
    {"never anchored: the first enabled one, not eth", {.bnb = 1h, .btc = 1h}, {}, Chain::kBnb},
    {"the longest wait", {.eth = 1h, .base = 1h}, {{"1", 2h}, {"8453", 3h}}, Chain::kBase},
    {"a never-anchored chain before every anchored one",
     {.eth = 1h, .base = 1h},
     {{"1", 24h * 365 * 9}},
     Chain::kBase},
    {"a tie goes to the earlier chain",
     {.base = 1h, .btc = 1h},
     {{"8453", 2h}, {"0", 2h}},
     Chain::kBase},
    {"a wait below the interval is not eligible",
     {.eth = 3h, .base = 5h},
     {{"1", 2h}, {"8453", 4h}},
     std::nullopt},
    {"the never-anchored wait equals an interval of 87600 hours", {.btc = 87600h}, {}, Chain::kBtc},
    {"an interval above 87600 hours keeps a never-anchored chain out",
     {.btc = 87601h},
     {},
     std::nullopt},
    {"interval 0: eligible on every pass", {.eth = 0ns}, {{"1", 0ns}}, Chain::kEth},
    {"interval 0 with a record saved in the future", {.eth = 0ns}, {{"1", -1h}}, std::nullopt},
    {"other chains' records do not count", {.eth = 1h}, {{"56", 0ns}, {"8453", 0ns}}, Chain::kEth},
    {"testnet ids: the main network's records do not count",
     {.eth = 1h, .base = 1h},
     {{"1", 0ns}, {"11155111", 4h}, {"84532", 5h}},
     Chain::kBase,
     true},
    {"testnet ids: Bitcoin's test network is 1",
     {.eth = 1h, .btc = 1h},
     {{"1", 0ns}, {"11155111", 2h}},
     Chain::kEth,
     true},
    {"nothing enabled", {}, {{"1", 5h}}, std::nullopt},
};

TEST(GetNextChainTest, ChoosesAsTheTableSays) {
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    // A new store for each case, since a record left by an earlier row would change the waits of
    // the next.
    testing::SqliteStore store;
    ASSERT_TRUE(store.db());
    // One clock reading for all records, so that equal ages are equal saved times.
    const timestamp::Time now = timestamp::Time::Now();
    // The scheduler reads the clock again later, so a measured wait is slightly longer than `ago`.
    // That is harmless for the rows here, whose waits lie either at or above the interval or an
    // hour or more below it.
    for (const Anchored& a : c.anchored) saveAnchoring(*store.db(), a.chain_id, a.ago, now);
    std::optional<Chain> got;
    auto logged = CaptureLog([&] { got = choose(store.db(), settings(c.enabled, c.testnet)); });
    EXPECT_EQ(got, c.want);
    // Choosing is silent whether or not a chain is found; a chain that is merely not due must not
    // produce a warning.
    EXPECT_EQ(logged.out, Lines{});
    EXPECT_EQ(logged.err, Lines{});
  }
}

// A record that the store cannot read fails the query of its chain: that chain is left out,
// with a WARNING naming its chain id, and another chain can still be chosen.
TEST(GetNextChainTest, AFailingStoreQueryLeavesItsChainOut) {
  for (bool testnet : {false, true}) {
    SCOPED_TRACE(testnet);
    testing::SqliteStore store;
    ASSERT_TRUE(store.db());
    const std::string eth_id = testnet ? "11155111" : "1";
    saveAnchoring(*store.db(), testnet ? "84532" : "8453", 2h);
    // Raw SQL is needed because SaveInterchainTransaction takes SavedAt as a time value and so
    // cannot be given this text.
    tests::SqliteFile(store.path())
        .Exec(
            "INSERT INTO interchain_transaction (version, timestamp, chain_id, trans_hash, "
            "block_id, bloom_hash, saved_at) VALUES ('1', '1', '" +
            eth_id + "', '', '', 'x', 'not a time')");

    std::optional<Chain> got;
    auto logged =
        CaptureLog([&] { got = choose(store.db(), settings({.eth = 1h, .base = 1h}, testnet)); });
    // Base has waited 2h. Had the failed query been taken for "never anchored", eth would have
    // counted as waiting 87600 hours and won, so this result tells the two apart.
    EXPECT_EQ(got, Chain::kBase);
    EXPECT_EQ(logged.err,
              Lines{"[WARNING] Error getting latest interchain transaction for chain " + eth_id +
                    ": failed to get latest interchain transaction: saved_at: cannot parse \"not "
                    "a time\" as a time"});
  }
}

// On PostgreSQL, whose columns hold the host's wall clock without a zone, a host east of
// UTC measures the same waits: a chain anchored 3 hours ago has waited 3 hours (not 1).
TEST(GetNextChainTest, PostgreSQLEastOfUtcMeasuresTheRealWait) {
  auto server = database::postgresql::testing::TestServer::FromEnvironment();
  if (!server) GTEST_SKIP() << database::postgresql::testing::kNoServer;
  auto scratch = database::postgresql::testing::ScratchDatabase::Create(*server);
  ASSERT_TRUE(scratch.has_value()) << scratch.error().message();
  // POSIX zone strings count hours west of UTC as positive: "UTC-02" is two hours east and
  // "UTC+05" five hours west.
  for (const char* tz : {"UTC-02", "UTC+05"}) {
    SCOPED_TRACE(tz);
    // Set before the store is opened, so that opening, saving and choosing all happen under the
    // same zone.
    tests::ScopedTimeZone zone(tz);
    auto opened = (*scratch)->Open();
    ASSERT_TRUE(opened.has_value()) << opened.error().message();
    std::shared_ptr<database::types::Database> db = std::move(*opened);
    ASSERT_OK(db->Initialize(Context::Background()));
    // Both zones share the scratch database, so the records of the first pass have to go before
    // the second.
    ASSERT_OK((*scratch)->Run("DELETE FROM interchain_transaction"));
    saveAnchoring(*db, "1", 3h);
    saveAnchoring(*db, "8453", 2h + 30min);
    // Eligible after 2h30 and 2h; the longest real wait wins.
    EXPECT_EQ(choose(db, settings({.eth = 150min, .base = 2h}, false)), Chain::kEth);
    // Eth's 3h falls short of 4h, which leaves base with its 2h30. Wall clocks misread as UTC in
    // the western zone would add 5 hours, making eth's wait 8h and letting it win here.
    EXPECT_EQ(choose(db, settings({.eth = 4h, .base = 2h}, false)), Chain::kBase);
    // Now base falls short too, with 2h30 against 3h.
    EXPECT_EQ(choose(db, settings({.eth = 4h, .base = 3h}, false)), std::nullopt);
    ASSERT_OK(db->Close());
  }
}

}  // namespace
}  // namespace vd::interchain
