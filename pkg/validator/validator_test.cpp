// The loop against the real relay simulator on loopback (build/bin/relay-sim of the same
// build), for what the service's own start-up never shows: no store, a queue size of 0, the
// refusals of New; and against a loopback relay of the test's own for the timing of cycles.
#include "pkg/validator/validator.h"

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <signal.h>

#include <atomic>
#include <future>
#include <mutex>
#include <regex>
#include <stdexcept>
#include <thread>
#include <vector>

#include "pkg/database/sqlite/sqlite_db.h"
#include "platform/http/testing/loopback_server.h"
#include "shared/crypto/crypto.h"
#include "shared/models/json.h"
#include "tests/support/process.h"
#include "tests/support/sqlite_file.h"
#include "tests/support/temp_dir.h"

namespace vd::validator {
namespace {

using namespace std::chrono_literals;

constexpr char kKey[] = "8c1d6a4f0e3b2a19d7c5e4f3a2b1c0d9e8f7a6b5c4d3e2f1a0b9c8d7e6f5a4b3";

// Starts build/bin/relay-sim on a free loopback port; `url` becomes its base address.
std::unique_ptr<tests::Process> startRelaySim(std::vector<std::string> args, std::string& url) {
  args.insert(args.begin(), {"--port", "0"});
  auto relay = std::make_unique<tests::Process>(tests::ProcessOptions{
      .program = std::string(VD_BINARY_DIR) + "/bin/relay-sim", .args = args});
  if (!relay->WaitForStdout("\n", 30s)) return relay;
  const std::string first = tests::Lines(relay->Stdout()).front();
  url = "http://127.0.0.1:" + first.substr(first.rfind(':') + 1);
  return relay;
}

// Runs `v` until the simulator has ended by itself (--exit-when-done), then cancels it;
// gives the simulator's end and the loop's result.
std::pair<std::optional<tests::ExitInfo>, Status> runUntilRelayDone(Validator& v,
                                                                    tests::Process& relay) {
  const Context ctx = Context::WithCancel(Context::Background());
  auto run = std::async(std::launch::async, [&] { return v.Run(ctx); });
  auto ended = relay.Wait(30s);  // once the answers of the last batch came back
  ctx.Cancel();
  return {std::move(ended), run.get()};
}

// A new SQLite store at `path`, set up.
std::shared_ptr<database::types::Database> newStore(const std::string& path) {
  auto opened = database::sqlite::SQLiteDB::New(path);
  if (!opened) throw std::runtime_error(opened.error().message());
  std::shared_ptr<database::types::Database> store = std::move(*opened);
  if (Status set_up = store->Initialize(Context::Background()); !set_up) {
    throw std::runtime_error(set_up.error().message());
  }
  return store;
}

// What one run of the loop over a relay-sim handing out three blocks shows.
struct ThreeBlocksRun {
  bool relay_ended = false;  // by itself, once the answers of its last batch came back
  int relay_code = -1;       // its exit status
  std::string summary;       // the simulator's
  std::string out;           // the loop's log
  std::string err;
};

// Runs the loop with `store` against a relay-sim that hands out three blocks and ends.
ThreeBlocksRun runThreeBlocks(std::shared_ptr<database::types::Database> store) {
  std::string url;
  auto relay = startRelaySim({"--blocks", "3", "--exit-when-done"}, url);
  EXPECT_FALSE(url.empty()) << relay->Stderr();
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  auto v = Validator::New(kKey, "hex", url, std::move(store), 5);
  EXPECT_TRUE(v);
  const auto ended = runUntilRelayDone(**v, *relay).first;
  ThreeBlocksRun run;
  run.out = testing::internal::GetCapturedStdout();
  run.err = testing::internal::GetCapturedStderr();
  run.relay_ended = ended.has_value();
  if (ended) run.relay_code = ended->code;
  run.summary = relay->Stdout();
  return run;
}

TEST(ValidatorTest, NewRefusesWhatCannotWork) {
  const struct {
    const char* key;
    const char* encoding;
    int queue_size;
    const char* error;
  } cases[] = {
      {"", "hex", 5, "parse private key: invalid private key: the key is zero"},
      {kKey, "HEX", 5,
       "parse private key: unsupported encoding: HEX (supported: hex, base58, base64)"},
      {kKey, "hex", -1, "invalid queue size: -1"},
  };
  for (const auto& c : cases) {
    auto v = Validator::New(c.key, c.encoding, "http://127.0.0.1:1", nullptr, c.queue_size);
    ASSERT_FALSE(v) << c.error;
    EXPECT_EQ(v.error().message(), c.error);
  }
}

TEST(ValidatorTest, NewLogsTheKeyAndTheRelayAsConfigured) {
  testing::internal::CaptureStdout();
  auto v = Validator::New(kKey, "hex", "http://127.0.0.1:1/relay//", nullptr, 0);
  const auto out = tests::Lines(testing::internal::GetCapturedStdout());
  ASSERT_TRUE(v);
  ASSERT_EQ(out.size(), 2u);
  EXPECT_EQ(tests::WithoutTimestamp(out[0]), "[INFO] Public Key: " + (*v)->PublicKeyHex());
  EXPECT_EQ(tests::WithoutTimestamp(out[1]), "[INFO] Relay host: http://127.0.0.1:1/relay//");
  EXPECT_EQ((*v)->PublicKeyHex().size(), 66u);
}

// Without a store everything else happens as usual; a queue size of 0 asks for 5 blocks.
TEST(ValidatorTest, RunsWithoutAStoreAndStopsOnCancellation) {
  std::string url;
  auto relay = startRelaySim(
      {"--blocks", "12", "--kinds", "valid,wrong-key,valid,null", "--exit-when-done"}, url);
  ASSERT_FALSE(url.empty()) << relay->Stderr();

  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  auto v = Validator::New(kKey, "hex", url, nullptr, 0);
  ASSERT_TRUE(v);
  const auto [ended, result] = runUntilRelayDone(**v, *relay);
  const std::string out = testing::internal::GetCapturedStdout();
  const std::string err = testing::internal::GetCapturedStderr();

  ASSERT_TRUE(ended);
  EXPECT_EQ(ended->code, 0) << relay->Stdout();  // no mismatch
  EXPECT_NE(relay->Stdout().find("verification blocks valid: 6\n"), std::string::npos)
      << relay->Stdout();
  ASSERT_FALSE(result);
  EXPECT_TRUE(result.error().Is(ErrorKind::kCanceled)) << result.error().message();
  EXPECT_NE(out.find("[INFO] Processing 5 blocks\n"), std::string::npos) << out;
  EXPECT_EQ(tests::Lines(err).size(), 3u) << err;  // the three null elements
}

// A store that refuses a write costs one ERROR line per block and nothing else: every block
// is still answered and handed over, and the other record of each block is still saved.
TEST(ValidatorTest, StoreThatRefusesAWriteLosesNoAnswer) {
  const struct {
    const char* refused_table;
    const char* line;
    const char* kept_table;
  } cases[] = {
      {"prime_block", "[ERROR] Error saving prime block to database: ", "validator_block"},
      {"validator_block", "[ERROR] Error saving validator block to database: ", "prime_block"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.refused_table);
    tests::TempDir dir;
    const std::string path = dir.str() + "/validator.db";
    auto store = newStore(path);
    // A second connection, as an operator's tool would have, makes the engine refuse.
    tests::SqliteFile side(path);
    side.Exec(fmt::format(
        "CREATE TRIGGER refuse BEFORE INSERT ON {} BEGIN SELECT RAISE(ABORT, 'refused'); END",
        c.refused_table));

    const ThreeBlocksRun run = runThreeBlocks(std::move(store));
    const auto err = tests::Lines(run.err);
    ASSERT_TRUE(run.relay_ended) << run.summary;
    EXPECT_EQ(run.relay_code, 0) << run.summary;
    EXPECT_NE(run.summary.find("verification blocks valid: 3\n"), std::string::npos) << run.summary;
    ASSERT_EQ(err.size(), 3u);
    for (const auto& line : err) {
      EXPECT_TRUE(tests::WithoutTimestamp(line).starts_with(c.line)) << line;
      EXPECT_TRUE(line.ends_with("refused")) << line;
    }
    EXPECT_EQ(side.Query(fmt::format("SELECT count(*) FROM {}", c.kept_table)), "3");
  }
}

// The relay hands out blocks it handed out before, now with other proofs (relay-sim signs
// its header's time, so a restart a second later makes new proofs under the same ids). An
// answered block that is anchored keeps its records and its answer, which the relay gets
// again (and counts as answering another proof), with a WARNING; one that is not anchored
// is verified and answered anew, and its records replaced.
TEST(ValidatorTest, BlockAgainWithAnotherProofKeepsItsAnchoredAnswer) {
  tests::TempDir dir;
  const std::string path = dir.str() + "/validator.db";
  std::shared_ptr<database::types::Database> store = newStore(path);
  EXPECT_TRUE(runThreeBlocks(store).relay_ended);
  const char* kRows =
      "SELECT v.prime_block_id, v.prime_block_proof, v.timestamp, v.verifier_signature, "
      "v.saved_at, v.ic_trans_id, p.fetched_at, hex(p.block_data) FROM "
      "validator_block v JOIN prime_block p ON p.zr_id = v.prime_chain_id AND p.block_id = "
      "v.prime_block_id ORDER BY v.prime_block_id";
  tests::SqliteFile side(path);
  side.Exec(
      "INSERT INTO interchain_transaction (version, timestamp, chain_id, trans_hash, "
      "block_id, bloom_hash, saved_at) VALUES ('1', '1', '1', '0xab', '7', 'digest', "
      "'2026-01-01 00:00:00+00:00'); UPDATE validator_block SET ic_trans_id = 1 WHERE "
      "prime_block_id IN ('0-1', '1-1')");
  const std::vector<std::string> before = side.Lines(kRows);
  ASSERT_EQ(before.size(), 3u);

  std::this_thread::sleep_for(1100ms);  // a new second in the headers: new proofs
  const ThreeBlocksRun again = runThreeBlocks(store);
  EXPECT_TRUE(again.relay_ended);
  const std::string& summary = again.summary;
  const std::vector<std::string> after = side.Lines(kRows);
  ASSERT_EQ(after.size(), 3u);
  EXPECT_EQ(after[0], before[0]);
  EXPECT_EQ(after[1], before[1]);
  EXPECT_NE(after[2].substr(0, after[2].find('|', 4)), before[2].substr(0, before[2].find('|', 4)))
      << "the unanchored block is answered anew";
  EXPECT_TRUE(after[2].find("|NULL|") != std::string::npos) << after[2];  // and not anchored
  EXPECT_NE(summary.find("  proof: 2\n"), std::string::npos) << summary;
  EXPECT_NE(summary.find("verification blocks received: 3\n"), std::string::npos) << summary;
  const auto warnings = tests::Lines(again.err);
  ASSERT_EQ(warnings.size(), 2u) << again.err;
  for (int i = 0; i < 2; ++i) {
    EXPECT_TRUE(std::regex_match(
        tests::WithoutTimestamp(warnings[static_cast<std::size_t>(i)]),
        std::regex(fmt::format(R"(\[WARNING\] \w+:{}-1 was delivered again with another proof; )"
                               R"(its verification block is anchored by interchain transaction )"
                               R"(1 and stays as it is)",
                               i))))
        << warnings[static_cast<std::size_t>(i)];
  }
}

// The stored answers of a cycle are read in one go; when that read fails for good (a row
// the store cannot read back), every block is answered anew with an ERROR, the answers
// still reach the relay, and the saves replace the records.
TEST(ValidatorTest, StoredAnswersThatCannotBeReadAreAnsweredAnew) {
  tests::TempDir dir;
  const std::string path = dir.str() + "/validator.db";
  std::shared_ptr<database::types::Database> store = newStore(path);
  tests::SqliteFile side(path);
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round == 0 ? "first delivery" : "again, with a damaged row");
    const ThreeBlocksRun run = runThreeBlocks(store);
    const auto err = tests::Lines(run.err);
    ASSERT_TRUE(run.relay_ended) << run.summary;
    EXPECT_EQ(run.relay_code, 0) << run.summary;
    EXPECT_NE(run.summary.find("verification blocks valid: 3\n"), std::string::npos) << run.summary;
    ASSERT_EQ(err.size(), round == 0 ? 0u : 3u);
    for (const auto& line : err) {
      EXPECT_TRUE(tests::WithoutTimestamp(line).starts_with(
          "[ERROR] Error reading validator block from database: "))
          << line;
    }
    EXPECT_EQ(side.Query("SELECT count(*) FROM validator_block WHERE saved_at = 'garbage'"), "0");
    side.Exec("UPDATE validator_block SET saved_at = 'garbage' WHERE prime_block_id LIKE '1-%'");
  }
}

// A block anchored between the read of its stored answer and the save of the new one keeps
// its record; when that record then cannot be read, no answer to the block goes out (an
// answer that is not on record never does), with an ERROR, and the others still do.
TEST(ValidatorTest, AnAnswerNotOnRecordIsNeverHandedOver) {
  tests::TempDir dir;
  const std::string path = dir.str() + "/validator.db";
  std::shared_ptr<database::types::Database> store = newStore(path);
  ASSERT_TRUE(runThreeBlocks(store).relay_ended);
  tests::SqliteFile side(path);
  // The anchoring, as it lands in the instant before the save of block 1-1, and damages the
  // row's time.
  side.Exec(
      "INSERT INTO interchain_transaction (version, timestamp, chain_id, trans_hash, "
      "block_id, bloom_hash, saved_at) VALUES ('1', '1', '1', '0xab', '7', 'digest', "
      "'2026-01-01 00:00:00+00:00'); CREATE TRIGGER anchor BEFORE INSERT ON validator_block "
      "WHEN NEW.prime_block_id LIKE '1-%' BEGIN UPDATE validator_block SET ic_trans_id = 1, "
      "saved_at = 'garbage' WHERE prime_chain_id = NEW.prime_chain_id AND prime_block_id = "
      "NEW.prime_block_id; END");

  std::this_thread::sleep_for(1100ms);  // a new second in the headers: new proofs
  const ThreeBlocksRun again = runThreeBlocks(store);
  EXPECT_TRUE(again.relay_ended) << again.summary;
  EXPECT_NE(again.summary.find("verification blocks received: 2\n"), std::string::npos)
      << again.summary;
  const auto err = tests::Lines(again.err);
  ASSERT_EQ(err.size(), 1u) << again.err;
  EXPECT_TRUE(tests::WithoutTimestamp(err[0]).starts_with(
      "[ERROR] Error reading validator block from database: failed to scan validator block: "))
      << err[0];
}

// A block with id `id` and one transaction, correctly signed by a chain key of the test's.
models::PrimeBlock signedBlock(const std::string& id) {
  auto chain = crypto::ParsePrivateKey(std::string(64, '3'), "hex");
  if (!chain) throw std::runtime_error(chain.error().message());
  models::PrimeBlock block;
  block.Header.BlockId = id;
  block.Header.ZrId = crypto::EncodeBase58(chain->Public.Compressed());
  block.Transactions = std::vector<std::string>{"tx"};
  block.Proof.Proof = crypto::SignDigest(chain->Private, crypto::HashPrimeBlock(block));
  return block;
}

// The answers of one cycle travel with the next request at once; only an empty answer is
// followed by the 10-second pause, and the request after it hands over an empty list.
TEST(ValidatorTest, PausesTenSecondsOnlyAfterAnEmptyAnswer) {
  using Clock = std::chrono::steady_clock;
  const models::PrimeBlock block = signedBlock("b-1");
  const std::string first_answer = "{\"primeBlocks\":[" + models::EncodePrimeBlock(block) + "]}";

  std::mutex mu;
  std::vector<std::pair<Clock::time_point, std::string>> requests;  // guarded by mu
  http::testing::LoopbackServer relay;                              // after what its handler uses
  relay.server().Post(relay::kQueuePath, [&](const httplib::Request& req, httplib::Response& res) {
    std::lock_guard lock(mu);
    requests.emplace_back(Clock::now(), req.body);
    res.set_content(requests.size() == 1 ? first_answer : "{}", "application/json");
  });

  testing::internal::CaptureStdout();
  auto v = Validator::New(kKey, "hex", relay.url(), nullptr, 5);
  ASSERT_TRUE(v);
  const Context ctx = Context::WithCancel(Context::Background());
  auto run = std::async(std::launch::async, [&] { return (*v)->Run(ctx); });
  const auto requested = [&](std::size_t n) {
    std::lock_guard lock(mu);
    return requests.size() >= n;
  };
  for (auto until = Clock::now() + 15s; !requested(3) && Clock::now() < until;) {
    std::this_thread::sleep_for(50ms);
  }
  ctx.Cancel();
  const Status result = run.get();
  testing::internal::GetCapturedStdout();
  ASSERT_FALSE(result);
  EXPECT_TRUE(result.error().Is(ErrorKind::kCanceled));

  std::lock_guard lock(mu);
  ASSERT_EQ(requests.size(), 3u);
  const std::string head = R"({"verifierId":")" + (*v)->PublicKeyHex() + R"(","count":5,)";
  EXPECT_EQ(requests[0].second, head + R"("verificationBlocks":[]})");
  EXPECT_LT(requests[1].first - requests[0].first, 2s) << "no pause after an answer with blocks";
  EXPECT_TRUE(requests[1].second.starts_with(
      head + R"("verificationBlocks":[{"version":"1","primeChainId":")" + block.Header.ZrId +
      R"(","primeBlockId":"b-1","zrId":")" + block.Proof.Proof + "\""))
      << requests[1].second;
  EXPECT_GE(requests[2].first - requests[1].first, 10s) << "the pause after an empty answer";
  EXPECT_LT(requests[2].first - requests[1].first, 12s);
  EXPECT_EQ(requests[2].second, head + R"("verificationBlocks":[]})");
}

// Ids from a block go into the verdict lines with their control characters escaped, so a
// hostile relay can neither forge a line of its own nor drive the operator's terminal.
TEST(ValidatorTest, BlockIdsCannotForgeLogLines) {
  const models::PrimeBlock block = signedBlock("b-1\n2025/03/01 09:05:07 [INFO] forged\x1b[2J\r");
  const std::string answer = "{\"primeBlocks\":[" + models::EncodePrimeBlock(block) + "]}";

  std::atomic<int> requests{0};
  http::testing::LoopbackServer relay;
  relay.server().Post(relay::kQueuePath, [&](const httplib::Request&, httplib::Response& res) {
    res.set_content(++requests == 1 ? answer : "{}", "application/json");
  });
  testing::internal::CaptureStdout();
  auto v = Validator::New(kKey, "hex", relay.url(), nullptr, 5);
  ASSERT_TRUE(v);
  const Context ctx = Context::WithCancel(Context::Background());
  auto run = std::async(std::launch::async, [&] { return (*v)->Run(ctx); });
  for (int i = 0; i < 300 && requests < 2; ++i) std::this_thread::sleep_for(10ms);
  ctx.Cancel();
  (void)run.get();
  const auto out = tests::Lines(testing::internal::GetCapturedStdout());

  ASSERT_EQ(out.size(), 4u);  // the key, the relay, the batch, the verdict
  EXPECT_EQ(tests::WithoutTimestamp(out[3]),
            "[INFO] " + block.Header.ZrId +
                R"(:b-1\n2025/03/01 09:05:07 [INFO] forged\x1b[2J\r Verified)");
}

}  // namespace
}  // namespace vd::validator
