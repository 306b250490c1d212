// The loop against the real relay simulator on loopback (build/bin/relay-sim of the same
// build), for what the service's own start-up never shows: no store, a queue size of 0, the
// refusals of New.
#include "pkg/validator/validator.h"

#include <gtest/gtest.h>
#include <signal.h>

#include <future>
#include <thread>

#include "tests/support/process.h"

namespace vd::validator {
namespace {

using namespace std::chrono_literals;

constexpr char kKey[] = "8c1d6a4f0e3b2a19d7c5e4f3a2b1c0d9e8f7a6b5c4d3e2f1a0b9c8d7e6f5a4b3";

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
  tests::Process relay({.program = std::string(VD_BINARY_DIR) + "/bin/relay-sim",
                        .args = {"--port", "0", "--blocks", "12", "--kinds",
                                 "valid,wrong-key,valid,null", "--exit-when-done"}});
  ASSERT_TRUE(relay.WaitForStdout("\n", 30s));
  const std::string first = tests::Lines(relay.Stdout()).front();
  const std::string url = "http://127.0.0.1:" + first.substr(first.rfind(':') + 1);

  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  auto v = Validator::New(kKey, "hex", url, nullptr, 0);
  ASSERT_TRUE(v);
  const Context ctx = Context::WithCancel(Context::Background());
  auto run = std::async(std::launch::async, [&] { return (*v)->Run(ctx); });
  const auto ended = relay.Wait(30s);  // once the answers of the last batch came back
  ctx.Cancel();
  const Status result = run.get();
  const std::string out = testing::internal::GetCapturedStdout();
  const std::string err = testing::internal::GetCapturedStderr();

  ASSERT_TRUE(ended);
  EXPECT_EQ(ended->code, 0) << relay.Stdout();  // no mismatch
  EXPECT_NE(relay.Stdout().find("verification blocks valid: 6\n"), std::string::npos)
      << relay.Stdout();
  ASSERT_FALSE(result);
  EXPECT_TRUE(result.error().Is(ErrorKind::kCanceled)) << result.error().message();
  EXPECT_NE(out.find("[INFO] Processing 5 blocks\n"), std::string::npos) << out;
  EXPECT_EQ(tests::Lines(err).size(), 3u) << err;  // the three null elements
}

}  // namespace
}  // namespace vd::validator
