// status and metrics against stores that the real service made from a relay simulator's
// blocks, with a history of anchorings planted beside them; every figure is checked against
// what the test reads from the database itself.
#include <fmt/format.h>
#include <simdjson.h>

#include <algorithm>
#include <chrono>
#include <map>
#include <sstream>

#include "tests/ctl/planted_store.h"
#include "tests/support/anvil.h"
#include "tests/support/btc_node.h"

namespace vd::tests {
namespace {

using namespace std::chrono_literals;

// What the test itself reads from the database.
struct Expected {
  // The counts come from two tables: verified and not_verified split prime_block, while the other
  // four are taken from validator_block.
  std::int64_t verified, not_verified, issued, last_hour, last_day, unanchored;
  std::int64_t last_saved, oldest_unanchored;  // seconds since the epoch
};

// The caller passes the moment from which the hour and day windows are measured. validatorctl runs
// slightly later with its own clock, so the figures agree as long as no planted block lies right
// at the edge of a window.
Expected expected(const ServiceStore& store, std::chrono::system_clock::time_point now) {
  // COUNT yields one row even when nothing matches, which is what Value insists on, and the cast
  // meets the rule that Sql returns text.
  auto count = [&](const std::string& from_where) {
    return store.Count("SELECT CAST(COUNT(*) AS TEXT) FROM " + from_where);
  };
  // MAX and MIN over no rows give NULL instead of a time, so the store must hold at least one
  // issued block and one unanchored block before this is called.
  return Expected{
      .verified = count("prime_block WHERE verified"),
      .not_verified = count("prime_block WHERE NOT verified"),
      .issued = count("validator_block"),
      .last_hour = count(fmt::format("validator_block WHERE saved_at >= '{}'", UtcText(now, 1h))),
      .last_day = count(fmt::format("validator_block WHERE saved_at >= '{}'", UtcText(now, 24h))),
      .unanchored = count("validator_block WHERE ic_trans_id IS NULL"),
      .last_saved =
          UnixSeconds(store.Value("SELECT CAST(MAX(saved_at) AS TEXT) FROM validator_block")),
      .oldest_unanchored = UnixSeconds(store.Value(
          "SELECT CAST(MIN(saved_at) AS TEXT) FROM validator_block WHERE ic_trans_id IS NULL")),
  };
}

// Takes the figures twice, from the tool's JSON and by direct SQL through expected(), and compares
// them. The readable screen is then built from the same numbers, so the two output forms cannot
// drift apart unnoticed.
TEST_P(PlantedStoreTest, StatusJsonHoldsEveryFigureOfTheStore) {
  Finished f = Ctl({"status", "--json"});
  ASSERT_TRUE(f.exit);
  ASSERT_EQ(f.exit->code, 0) << f.err;
  EXPECT_EQ(f.err, "");
  const Expected want = expected(*store_, now_);
  // Fixed numbers guard the comparison itself: if the store were empty, the tool and the test's
  // SQL would agree on zeros and prove nothing.
  ASSERT_EQ(want.verified, 16);  // the run itself: 24 blocks, every third signed wrongly
  ASSERT_EQ(want.not_verified, 8);

  // The parser owns the memory that the parsed elements point into, so it must outlive doc.
  // Reading a missing member or a wrong type through these conversions throws, which fails the
  // test.
  simdjson::dom::parser parser;
  simdjson::dom::element doc = parser.parse(f.out);
  EXPECT_EQ(std::string_view(doc["store"]["provider"]), GetParam());
  EXPECT_EQ(int64_t(doc["prime_blocks"]["verified"]), want.verified);
  EXPECT_EQ(int64_t(doc["prime_blocks"]["not_verified"]), want.not_verified);
  EXPECT_EQ(int64_t(doc["prime_blocks"]["received"]), want.verified + want.not_verified);
  auto blocks = doc["verification_blocks"];
  EXPECT_EQ(int64_t(blocks["issued"]), want.issued);
  EXPECT_EQ(int64_t(blocks["saved_last_hour"]), want.last_hour);
  EXPECT_EQ(int64_t(blocks["saved_last_day"]), want.last_day);
  EXPECT_EQ(UnixSeconds(blocks["last_saved_at"]), want.last_saved);
  // This holds only while the tool runs within a minute of the newest block's saving.
  EXPECT_LT(int64_t(blocks["idle_seconds"]), 60);
  auto unanchored = doc["unanchored_blocks"];
  EXPECT_EQ(int64_t(unanchored["count"]), want.unanchored);
  EXPECT_EQ(UnixSeconds(unanchored["oldest_saved_at"]), want.oldest_unanchored);
  // The oldest unanchored block is two hours old, 2 * 3600 = 7200 seconds. The 60 seconds of
  // tolerance absorb the time that passes between planting the history and running the tool.
  EXPECT_NEAR(double(int64_t(unanchored["oldest_age_seconds"])), 7200.0, 60.0);

  auto anchoring = doc["anchoring"];
  EXPECT_TRUE(bool(anchoring["enabled"]));
  EXPECT_FALSE(bool(anchoring["testnet"]));
  simdjson::dom::array chains = anchoring["chains"];
  ASSERT_EQ(chains.size(), 2u);  // eth and btc; base is not enabled
  auto eth = chains.at(0);
  EXPECT_EQ(std::string_view(eth["chain"]), "eth");
  EXPECT_EQ(std::string_view(eth["chain_id"]), "1");
  // The latest eth record is a send that failed, and it must still be reported as the last one,
  // with an empty hash and sent false. Ids are compared as text because IdOf returns them that
  // way.
  EXPECT_EQ(std::to_string(int64_t(eth["last"]["id"])), IdOf("eth-failed"));
  EXPECT_FALSE(bool(eth["last"]["sent"]));
  EXPECT_EQ(std::string_view(eth["last"]["trans_hash"]), "");
  EXPECT_NEAR(double(int64_t(eth["last"]["age_seconds"])), 1200.0, 60.0);
  EXPECT_EQ(int64_t(eth["awaiting_block"]), 1);
  EXPECT_EQ(int64_t(eth["failed_sends_last_day"]), 1);
  auto btc = chains.at(1);
  EXPECT_EQ(std::string_view(btc["chain"]), "btc");
  EXPECT_EQ(std::string_view(btc["chain_id"]), "0");
  EXPECT_EQ(std::to_string(int64_t(btc["last"]["id"])), IdOf("btc-waiting"));
  // Unlike eth's last record, this one was sent and has a hash. Its empty block_id is what makes
  // it count as awaiting a block.
  EXPECT_TRUE(bool(btc["last"]["sent"]));
  EXPECT_EQ(std::string_view(btc["last"]["trans_hash"]), "ddd");
  EXPECT_EQ(std::string_view(btc["last"]["block_id"]), "");
  EXPECT_EQ(int64_t(btc["awaiting_block"]), 1);
  EXPECT_EQ(int64_t(btc["failed_sends_last_day"]), 0);
  // Without threshold options there is nothing to check, so the list is empty and ok is true.
  EXPECT_EQ(simdjson::dom::array(doc["checks"]).size(), 0u);
  EXPECT_TRUE(bool(doc["ok"]));

  // The loop that made the store wrote its heartbeat, the last time as it stopped.
  simdjson::dom::array beats = doc["heartbeats"];
  ASSERT_EQ(beats.size(), 1u);
  auto beat = beats.at(0);
  EXPECT_EQ(std::string_view(beat["verifier_public_key"]), VerifierPublicKey());
  // The version is checked by rebuilding the whole line around it, so a missing or extra character
  // on either side fails.
  EXPECT_EQ("[INFO] Validator version: " + std::string(std::string_view(beat["version"])),
            VersionLine());
  EXPECT_EQ(std::string_view(beat["state"]), "stopped");
  // A recent heartbeat does not by itself mean up: this one was written less than a minute ago,
  // yet the state "stopped" makes it down.
  EXPECT_FALSE(bool(beat["up"]));
  EXPECT_EQ(int64_t(beat["prime_blocks_received"]), 24);
  EXPECT_EQ(int64_t(beat["saves_failed"]), 0);
  EXPECT_LT(int64_t(beat["silence_seconds"]), 60);
  // The three times must follow the order of events. Equality is allowed because they are compared
  // in whole seconds, and a short run can fit two of them into one.
  EXPECT_LE(UnixSeconds(beat["started_at"]), UnixSeconds(beat["last_exchange_at"]));
  EXPECT_LE(UnixSeconds(beat["last_exchange_at"]), UnixSeconds(beat["updated_at"]));

  // The screen for people says the same.
  Finished screen = Ctl({"status"});
  ASSERT_TRUE(screen.exit);
  ASSERT_EQ(screen.exit->code, 0) << screen.err;
  // These are fragments of the screen, not whole lines. Where an age or a time follows, the
  // fragment stops before it, since that text changes from run to run; a closing newline pins the
  // end of the line where nothing variable comes after.
  for (const std::string& line : {
           fmt::format("prime blocks:        {} received, {} verified, {} not verified",
                       want.verified + want.not_verified, want.verified, want.not_verified),
           fmt::format("verification blocks: {} issued, {} in the last hour, {} in the last day",
                       want.issued, want.last_hour, want.last_day),
           fmt::format("  eth (1):           last #{} saved ", IdOf("eth-failed")),
           std::string("                     1 waiting for a block number, 1 failed send in "
                       "the last day\n"),
           fmt::format("  btc (0):           last #{} saved ", IdOf("btc-waiting")),
           "heartbeat:           verifier " + VerifierPublicKey() + ", version ",
           std::string("                     stopped, written "),
           std::string("; saves failed: 0; prime blocks received: 24\n"),
       }) {
    EXPECT_NE(screen.out.find(line), std::string::npos) << line << "\n" << screen.out;
  }
  // These are the tails of the two "last #" lines, after the variable age: eth's send failed,
  // while btc's has a hash but no block.
  EXPECT_NE(screen.out.find(" ago), not sent\n"), std::string::npos) << screen.out;
  EXPECT_NE(screen.out.find(" ago), hash ddd, no block yet\n"), std::string::npos) << screen.out;
}

// The exit status is the contract for scripts: 0 when the checks hold, 1 when a threshold is
// broken, 2 when the command line is wrong.
TEST_P(PlantedStoreTest, StatusThresholdsDecideTheExitStatus) {
  struct Case {
    std::vector<std::string> options;
    int status;
  };
  // Waiting anchorings add up over the chains, and reaching a limit is allowed: 1 + 1 = 2 breaks a
  // limit of 1 but passes a limit of 2. A limit of 0 is a real limit, not a way to switch the
  // check off. One broken check among several is enough for status 1, as the case with
  // --max-unconfirmed 0 shows. Both "--option value" and "--option=value" are covered.
  const Case cases[] = {
      {{}, 0},
      {{"--max-unanchored-age", "1h"}, 1},  // the oldest is two hours old
      {{"--max-unanchored-age", "3h"}, 0},
      {{"--max-unconfirmed", "1"}, 1},  // eth and btc each wait for one
      {{"--max-unconfirmed=2"}, 0},
      {{"--max-idle", "1h"}, 0},
      {{"--max-idle", "0"}, 1},
      {{"--max-unanchored-age", "3h", "--max-unconfirmed", "2", "--max-idle", "10m"}, 0},
      {{"--max-unanchored-age", "3h", "--max-unconfirmed", "0", "--max-idle", "10m"}, 1},
      {{"--max-silence", "1h"}, 0},
      {{"--max-silence", "0"}, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.options));
    std::vector<std::string> args = {"status", "--json"};
    args.insert(args.end(), c.options.begin(), c.options.end());
    Finished f = Ctl(args);
    ASSERT_TRUE(f.exit);
    EXPECT_EQ(f.exit->code, c.status) << f.err;
    simdjson::dom::parser parser;
    // The JSON must be complete even when the exit status is 1, so that a caller can read which
    // check failed.
    simdjson::dom::element doc = parser.parse(f.out);
    EXPECT_EQ(bool(doc["ok"]), c.status == 0);
    // One check is expected per option given. Counting the strings that start with "--" skips the
    // separate values: the cases with three options hold six strings and expect 3 checks, and
    // "--max-unconfirmed=2" counts once.
    EXPECT_EQ(simdjson::dom::array(doc["checks"]).size(),
              std::count_if(c.options.begin(), c.options.end(),
                            [](const std::string& o) { return o.starts_with("--"); }));
  }

  // The expected text ends at "2h" because the minutes after it depend on how long the test has
  // been running.
  Finished failed = Ctl({"status", "--max-unanchored-age", "1h"});
  ASSERT_TRUE(failed.exit);
  EXPECT_EQ(failed.exit->code, 1);
  EXPECT_NE(failed.out.find("check max-unanchored-age: FAILED: the oldest unanchored block is 2h"),
            std::string::npos)
      << failed.out;

  // A badly written command gets status 2, so it cannot be mistaken for a broken threshold, and it
  // leaves standard output empty. The list has a word, negative limits, a duration with a space
  // and a stray argument.
  for (const std::vector<std::string>& bad : std::vector<std::vector<std::string>>{
           {"status", "--max-idle", "soon"},
           {"status", "--max-unconfirmed", "-1"},
           {"status", "--max-unanchored-age", "-5m"},
           {"status", "--max-silence", "1 hour"},
           {"status", "extra"},
       }) {
    SCOPED_TRACE(::testing::PrintToString(bad));
    Finished f = Ctl(bad);
    ASSERT_TRUE(f.exit);
    EXPECT_EQ(f.exit->code, 2);
    EXPECT_EQ(f.out, "");
    EXPECT_NE(f.err.find("\nUsage: validatorctl status [options]\n"), std::string::npos) << f.err;
  }
}

// Writes the metrics to a file, has a separate Python parser read them, and compares the parsed
// samples with the figures that expected() takes from the store. Going through the parser proves
// the syntax as well as the values.
TEST_P(PlantedStoreTest, MetricsAreValidExpositionWithTheSameFigures) {
  const std::string prom = dir_.str() + "/validator.prom";
  Finished f = Ctl({"metrics", "--output", prom});
  ASSERT_TRUE(f.exit);
  ASSERT_EQ(f.exit->code, 0) << f.err;
  EXPECT_EQ(f.out, "");
  Finished parsed = RunProcess(
      ProcessOptions{.program = "/usr/bin/python3",
                     .args = {std::string(VD_SOURCE_DIR) + "/tests/ctl/parse_metrics.py", prom}});
  ASSERT_TRUE(parsed.exit);
  ASSERT_EQ(parsed.exit->code, 0) << parsed.err;

  std::map<std::string, std::string> types;
  std::map<std::string, double> samples;  // "name labels" -> value
  std::istringstream lines(parsed.out);
  // The parser's output has one record per line, a kind and a name followed by fields that depend
  // on the kind. For example, "sample validator_anchoring_balance chain=btc,chain_id=0 0.05" is
  // stored under "validator_anchoring_balance chain=btc,chain_id=0" with the value 0.05. A sample
  // without labels has "-" in their place. Labels must contain no space, or the value would be
  // read from the wrong field.
  for (std::string kind, name; lines >> kind >> name;) {
    std::string rest;
    std::getline(lines, rest);
    std::istringstream fields(rest);
    if (kind == "family") {
      std::string type;
      fields >> type;
      types[name] = type;
      // The rest of the line still has the space before the type and the one after it, hence the
      // 2. With type "gauge" the bound is 7, so " gauge x", 8 characters long, is the shortest
      // line that passes.
      EXPECT_GT(rest.size(), type.size() + 2) << name << " has no help text";
      EXPECT_TRUE(name.starts_with("validator_")) << name;
    } else {
      std::string labels;
      double value = 0;
      fields >> labels >> value;
      samples[name + " " + labels] = value;
    }
  }
  const Expected want = expected(*store_, now_);
  // Counts, ids, flags and a fixed timestamp can be compared for equality, as a double holds whole
  // numbers of this size exactly. Ages keep growing between the two readings, so they are checked
  // further down with a tolerance.
  const std::map<std::string, double> exact = {
      {"validator_prime_blocks_received_total verified=true", want.verified},
      {"validator_prime_blocks_received_total verified=false", want.not_verified},
      {"validator_verification_blocks_issued_total -", want.issued},
      {"validator_verification_blocks_saved_last_hour -", want.last_hour},
      {"validator_verification_blocks_saved_last_day -", want.last_day},
      {"validator_last_verification_block_timestamp_seconds -", want.last_saved},
      {"validator_unanchored_blocks -", want.unanchored},
      {"validator_anchoring_enabled -", 1},
      {"validator_anchoring_last_id chain=eth,chain_id=1", std::stod(IdOf("eth-failed"))},
      {"validator_anchoring_last_id chain=btc,chain_id=0", std::stod(IdOf("btc-waiting"))},
      {"validator_anchoring_last_sent chain=eth,chain_id=1", 0},
      {"validator_anchoring_last_sent chain=btc,chain_id=0", 1},
      {"validator_anchoring_awaiting_block chain=eth,chain_id=1", 1},
      {"validator_anchoring_awaiting_block chain=btc,chain_id=0", 1},
      {"validator_anchoring_failed_sends_last_day chain=eth,chain_id=1", 1},
      {"validator_anchoring_failed_sends_last_day chain=btc,chain_id=0", 0},
  };
  for (const auto& [sample, value] : exact) {
    // The presence check has to come first: operator[] inserts 0 for a missing key, so a sample
    // expected to be 0 would pass even if it were never written.
    ASSERT_TRUE(samples.contains(sample)) << sample << "\n" << parsed.out;
    EXPECT_EQ(samples[sample], value) << sample;
  }
  // No presence check is needed for these two, because a missing sample reads as 0 and falls far
  // outside the tolerance.
  EXPECT_NEAR(samples["validator_oldest_unanchored_block_age_seconds -"], 7200, 60);
  EXPECT_NEAR(samples["validator_anchoring_last_age_seconds chain=btc,chain_id=0"], 600, 60);
  // The parsed family name of a counter lacks the "_total" that its samples carry, so types and
  // samples are looked up under different names.
  EXPECT_EQ(types["validator_prime_blocks_received"], "counter");
  EXPECT_EQ(types["validator_unanchored_blocks"], "gauge");
  const std::string verifier = "verifier=" + VerifierPublicKey();
  for (const auto& [sample, value] : std::map<std::string, double>{
           {"validator_up " + verifier, 0},  // it stopped
           {"validator_relay_prime_blocks_total " + verifier, 24},
           {"validator_saves_failed_total " + verifier, 0},
       }) {
    ASSERT_TRUE(samples.contains(sample)) << sample << "\n" << parsed.out;
    EXPECT_EQ(samples[sample], value) << sample;
  }
  // These values depend on how the service's run went, so the loop asks only that the samples
  // exist for this verifier.
  for (const char* family :
       {"validator_start_time_seconds", "validator_heartbeat_timestamp_seconds",
        "validator_last_exchange_timestamp_seconds", "validator_exchanges_failed_total",
        "validator_exchanges_failed_in_a_row"}) {
    EXPECT_TRUE(samples.contains(std::string(family) + " " + verifier)) << family;
  }
  // The exchange happened before or around the moment the fixture calls now, so a minute either
  // way is accepted.
  EXPECT_NEAR(
      samples["validator_last_exchange_timestamp_seconds " + verifier],
      double(std::chrono::duration_cast<std::chrono::seconds>(now_.time_since_epoch()).count()),
      60);
  EXPECT_EQ(types["validator_exchanges_failed"], "counter");
  EXPECT_EQ(types["validator_up"], "gauge");
  // The version is the last word of the version line, taken from after its final space.
  EXPECT_TRUE(samples.contains(fmt::format("validator_build_info {},version={}", verifier,
                                           VersionLine().substr(VersionLine().rfind(' ') + 1))))
      << parsed.out;
  // Neither chain has a confirmed latest anchoring, so no block number is reported.
  EXPECT_FALSE(samples.contains("validator_anchoring_last_block chain=eth,chain_id=1"));

  // Without --output the same text goes to standard output.
  Finished out = Ctl({"metrics"});
  ASSERT_TRUE(out.exit);
  EXPECT_EQ(out.exit->code, 0) << out.err;
  // The newlines on both sides make this match a whole line, so a count of 3 would not be
  // satisfied by 30.
  EXPECT_NE(out.out.find("\nvalidator_unanchored_blocks " + std::to_string(want.unanchored) + "\n"),
            std::string::npos);
}

// The balances come from the nodes, so only when asked: the textfile timer stays offline.
TEST_P(PlantedStoreTest, MetricsAskTheNodesForBalancesOnlyWhenAsked) {
  Anvil anvil({.chain_id = 1});
  FakeBitcoinNode bitcoin;
  // The store's own section comes first, so the planted store is used again, this time with node
  // addresses that the test can observe.
  const std::string config =
      dir_.Write("nodes.yaml",
                 fmt::format("{}interchain:\n  enabled: true\n  eth:\n    enabled: true\n"
                             "    rpcUrl: {}\n    privateKey: \"{}\"\n  btc:\n    enabled: true\n"
                             "    rpcUrl: {}\n    username: {}\n    password: \"{}\"\n",
                             store_->DatabaseYaml(), anvil.url(), kAnvilAccounts[0].private_key,
                             bitcoin.URL(), bitcoin.user(), bitcoin.password()))
          .string();
  const std::string prom = dir_.str() + "/balances.prom";
  // Both runs write to the same file, so its content is parsed and returned before the next run
  // replaces it. EXPECT is used because ASSERT cannot return from a lambda that yields a string.
  auto metrics = [&](std::vector<std::string> extra) {
    std::vector<std::string> args = {"metrics", "-config", config, "--output", prom};
    args.insert(args.end(), extra.begin(), extra.end());
    Finished f = RunCtl(dir_.str(), args, store_->Secrets());
    EXPECT_TRUE(f.exit && f.exit->code == 0) << f.err;
    Finished parsed = RunProcess(
        ProcessOptions{.program = "/usr/bin/python3",
                       .args = {std::string(VD_SOURCE_DIR) + "/tests/ctl/parse_metrics.py", prom}});
    EXPECT_TRUE(parsed.exit && parsed.exit->code == 0) << parsed.err;
    return parsed.out;
  };
  const std::string offline = metrics({});
  EXPECT_EQ(offline.find("validator_anchoring_balance"), std::string::npos) << offline;
  // This must come before the --balances run, which is expected to contact the node and would
  // leave requests in its log.
  EXPECT_TRUE(bitcoin.Requests().empty());
  const std::string asked = metrics({"--balances"});
  EXPECT_NE(asked.find("family validator_anchoring_balance gauge "), std::string::npos) << asked;
  // Anvil funds its default accounts with 10000 ether, and the balance is reported in whole coins,
  // not in wei.
  EXPECT_NE(asked.find("sample validator_anchoring_balance chain=eth,chain_id=1 10000.0\n"),
            std::string::npos)
      << asked;
  EXPECT_NE(asked.find("sample validator_anchoring_balance chain=btc,chain_id=0 0.05\n"),
            std::string::npos)
      << asked;
}

// A store that a service of an older version set up has no heartbeat table: status and
// metrics say "no heartbeat" and go on; -max-silence fails, as for a loop that never ran.
TEST_P(PlantedStoreTest, StoreOfAnOlderVersionHasNoHeartbeat) {
  // Dropping the table puts the store in the state that an older service would have left, while
  // the blocks and anchorings stay in place.
  store_->Sql("DROP TABLE validator_heartbeat");
  Finished json = Ctl({"status", "--json"});
  ASSERT_TRUE(json.exit);
  ASSERT_EQ(json.exit->code, 0) << json.err;
  simdjson::dom::parser parser;
  simdjson::dom::element doc = parser.parse(json.out);
  // The member is still present but null, where a store with a heartbeat gives an array.
  EXPECT_TRUE(doc["heartbeats"].is_null()) << json.out;

  // The same store gave status 0 above without a limit; asking for one turns the absent heartbeat
  // into a failed check.
  Finished screen = Ctl({"status", "--max-silence", "1h"});
  ASSERT_TRUE(screen.exit);
  EXPECT_EQ(screen.exit->code, 1) << screen.err;
  EXPECT_NE(screen.out.find("heartbeat:           no heartbeat: the store was set up by an older "
                            "version\n"),
            std::string::npos)
      << screen.out;
  EXPECT_NE(screen.out.find("check max-silence:   FAILED: no heartbeat (limit 1h0m)\n"),
            std::string::npos)
      << screen.out;

  Finished metrics = Ctl({"metrics"});
  ASSERT_TRUE(metrics.exit);
  EXPECT_EQ(metrics.exit->code, 0) << metrics.err;
  // No sample is written at all, since a 0 would claim that a known loop had stopped, as in the
  // metrics test above.
  EXPECT_EQ(metrics.out.find("validator_up"), std::string::npos);
}

}  // namespace
}  // namespace vd::tests
