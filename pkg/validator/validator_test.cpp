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
    auto store = database::sqlite::SQLiteDB::New(path);
    ASSERT_TRUE(store);
    ASSERT_TRUE((*store)->Initialize(Context::Background()));
    // A second connection, as an operator's tool would have, makes the engine refuse.
    tests::SqliteFile side(path);
    side.Exec(fmt::format(
        "CREATE TRIGGER refuse BEFORE INSERT ON {} BEGIN SELECT RAISE(ABORT, 'refused'); END",
        c.refused_table));

    std::string url;
    auto relay = startRelaySim({"--blocks", "3", "--exit-when-done"}, url);
    ASSERT_FALSE(url.empty()) << relay->Stderr();
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    auto v = Validator::New(kKey, "hex", url, std::move(*store), 5);
    ASSERT_TRUE(v);
    const auto [ended, result] = runUntilRelayDone(**v, *relay);
    testing::internal::GetCapturedStdout();
    const auto err = tests::Lines(testing::internal::GetCapturedStderr());

    ASSERT_TRUE(ended);
    EXPECT_EQ(ended->code, 0) << relay->Stdout();
    EXPECT_NE(relay->Stdout().find("verification blocks valid: 3\n"), std::string::npos)
        << relay->Stdout();
    ASSERT_EQ(err.size(), 3u);
    for (const auto& line : err) {
      EXPECT_TRUE(tests::WithoutTimestamp(line).starts_with(c.line)) << line;
      EXPECT_TRUE(line.ends_with("refused")) << line;
    }
    EXPECT_EQ(side.Query(fmt::format("SELECT count(*) FROM {}", c.kept_table)), "3");
  }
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
