/*
 * Tests the registry from validation to live requests. The first tests work on settings alone: an
 * empty record, the default time limit and Bitcoin's credentials. The later ones start a loopback
 * HTTP server and check that endpoints and time limits reach the clients, and that building them
 * sends nothing. Most tests start from allChains, which configures every chain, and then change
 * only the fields they are about.
 */
#include "shared/blockchain/registry.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "platform/http/testing/loopback_server.h"

namespace vd::blockchain {
namespace {

using namespace std::chrono_literals;
using ::testing::HasSubstr;
using ::testing::Not;

// This text and the two below are distinctive, so a substring search finds one that slips into an
// error message.
constexpr std::string_view kEthKey =
    "4c0883a69102937d6231471b5dbb6204fe5129617082792ae468d01a3f362318";
constexpr std::string_view kBtcKey = "KwDiBf89QgGbjEhKnhXJuH7LrciVrZi3qYjgd9M7rFU73sVHnoWn";
constexpr std::string_view kPassword = "S3cret-node-pa55word";

// Every chain configured with `url` and recognisable secrets.
Config allChains(const std::string& url) {
  // The zero Timeout is deliberate: it gives Validate something to fill in. Bitcoin and Solana get
  // the same zero from their defaults.
  EVMConfig evm{
      .RPCURL = url, .Timeout = 0ns, .PrivateKey = std::string(kEthKey), .GasAmount = 21000};
  return {.Eth = evm,
          .Base = evm,
          .Polygon = evm,
          .Bnb = evm,
          .Btc = {.RPCURL = url,
                  .Username = "user",
                  .Password = std::string(kPassword),
                  .PrivateKey = std::string(kBtcKey)},
          .Solana = {.RPCURL = url, .PrivateKey = std::string(kEthKey)}};
}

TEST(RegistryTest, AllChainsUnconfiguredStillGiveSixClients) {
  Config config;
  // Called directly, because New validates a copy and would not show which fields were changed.
  ASSERT_TRUE(config.Validate().has_value());
  EXPECT_EQ(config.Eth.Timeout, 0ns);  // nothing filled in for a chain without endpoint
  EXPECT_EQ(config.Btc.Timeout, 0ns);
  EXPECT_EQ(config.Solana.Timeout, 0ns);

  auto registry = New(config);
  ASSERT_TRUE(registry.has_value()) << registry.error().message();
  // Fatal on failure, since the lines below dereference every one of these pointers.
  ASSERT_TRUE(registry->Eth && registry->Base && registry->Polygon && registry->Bnb &&
              registry->Btc && registry->Solana);
  EXPECT_EQ(registry->Eth->chain(), "ETH");
  EXPECT_EQ(registry->Base->chain(), "BASE");
  EXPECT_EQ(registry->Polygon->chain(), "POLYGON");
  EXPECT_EQ(registry->Bnb->chain(), "BNB");
  EXPECT_EQ(registry->Btc->chain(), "BTC");
  EXPECT_EQ(registry->Solana->chain(), "SOLANA");
  // Null because holder::NewClient returns before making a connection when RPCURL is empty.
  EXPECT_EQ(registry->Polygon->rpc(), nullptr);
  EXPECT_EQ(registry->Solana->rpc(), nullptr);

  auto ctx = Context::Background();
  EXPECT_EQ(registry->Eth->GetTxStatus(ctx, "0x1").error().message(), "ethereum not configured");
  EXPECT_EQ(registry->Base->GetTxStatus(ctx, "0x1").error().message(), "rpc error: base");
  EXPECT_EQ(registry->Bnb->GetTxStatus(ctx, "0x1").error().message(), "rpc error: bnb chain");
  // Key and endpoint are both missing here, and the transfer reports the key.
  EXPECT_EQ(registry->Eth->Transfer(ctx, "0x0", 1, {}).error().message(),
            "private key not configured");
  EXPECT_EQ(registry->Btc->GetTxStatus(ctx, "ab").error().message(), "rpc error: bitcoin");
}

TEST(RegistryTest, ValidateFillsTheDefaultTimeLimitOfConfiguredChainsOnly) {
  Config config = allChains("http://node");
  // Three outcomes are set up: given limits stay (2500ms, 3s), Bnb without an endpoint stays at 0,
  // and the remaining zeros become 15s.
  config.Base.Timeout = 2500ms;
  config.Bnb.RPCURL.clear();
  config.Btc.Timeout = 3s;
  ASSERT_TRUE(config.Validate().has_value());
  EXPECT_EQ(config.Eth.Timeout, 15s);
  EXPECT_EQ(config.Base.Timeout, 2500ms);
  EXPECT_EQ(config.Polygon.Timeout, 15s);
  EXPECT_EQ(config.Bnb.Timeout, 0ns);
  EXPECT_EQ(config.Btc.Timeout, 3s);
  EXPECT_EQ(config.Solana.Timeout, 15s);
}

TEST(RegistryTest, BitcoinNeedsBothCredentialsWhateverElseIsSet) {
  struct Case {
    std::string_view name;
    std::string user, password, url;
    bool ok;
  };
  // The last case passes although both credentials are empty, because without an endpoint Bitcoin
  // counts as not configured.
  const Case cases[] = {
      {"no user", "", std::string(kPassword), "http://node", false},
      {"no password", "user", "", "http://node", false},
      {"neither", "", "", "http://node", false},
      {"both", "user", std::string(kPassword), "http://node", true},
      {"no endpoint, no credentials", "", "", "", true},
  };
  for (const auto& c : cases) {
    // A fresh record each time, in which only Bitcoin's three fields vary, so a failure can come
    // only from them.
    Config config = allChains("http://node");
    config.Btc.Username = c.user;
    config.Btc.Password = c.password;
    config.Btc.RPCURL = c.url;
    auto registry = New(config);
    ASSERT_EQ(registry.has_value(), c.ok) << c.name;
    if (c.ok) {
      EXPECT_EQ(registry->Btc->NodeURL(), c.url) << c.name;
      // A result that holds a value has no error to read, so successful cases end here.
      continue;
    }
    const Error& error = registry.error();
    EXPECT_EQ(error.message(), "invalid configuration: Bitcoin requires username and password");
    EXPECT_TRUE(error.Is(ErrorKind::kInvalidConfiguration)) << c.name;
    // The kind must survive wrapping, since callers recognise the error by kind and not by its
    // text.
    EXPECT_TRUE(Error::Wrap("init interchain", error).Is(ErrorKind::kInvalidConfiguration));
    // The "no user" case is the one that tests the password, as the other failing cases leave it
    // empty. Both keys are in the record every time.
    for (std::string_view secret : {kPassword, kEthKey, kBtcKey}) {
      EXPECT_THAT(error.message(), Not(HasSubstr(secret)));
    }
  }
  EXPECT_EQ(ErrInvalidConfiguration().message(), "invalid configuration");
}

TEST(RegistryTest, KeepsEndpointsAsWrittenButBitcoinsTrailingSlashAndSendsNothing) {
  // Atomic because the handler runs on a server thread while the test reads the count. Declared
  // before the server, so it outlives the handler that refers to it.
  std::atomic<int> requests{0};
  std::string path;  // of the last request
  http::testing::LoopbackServer server;
  server.server().Post(".*", [&](const httplib::Request& req, httplib::Response& res) {
    ++requests;
    path = req.path;
    // A null result is the node's way of saying it does not know the transaction, which the client
    // reports below as pending.
    res.set_content(R"({"jsonrpc":"2.0","id":1,"result":null})", "application/json");
  });
  // The trailing slash makes an endpoint kept as written differ from a trimmed one.
  Config config = allChains(server.url("/"));
  config.Solana.Timeout = 1500ms;
  const Config before = config;

  auto registry = New(config);
  ASSERT_TRUE(registry.has_value()) << registry.error().message();
  // Still zero after six clients were built, so New itself contacts no node.
  EXPECT_EQ(requests.load(), 0);
  EXPECT_EQ(config.Eth.Timeout, before.Eth.Timeout);  // the caller's record is untouched

  // The trimmed form is what the Bitcoin client uses, while its config() still shows the slash as
  // written.
  EXPECT_EQ(registry->Btc->NodeURL(), server.url());
  EXPECT_EQ(registry->Btc->config().RPCURL, server.url("/"));
  // Comes from the validated copy: the caller's own record still has zero here.
  EXPECT_EQ(registry->Btc->config().Timeout, 15s);
  EXPECT_EQ(registry->Btc->config().PrivateKey, kBtcKey);
  ASSERT_NE(registry->Polygon->rpc(), nullptr);
  EXPECT_EQ(registry->Polygon->rpc()->url, server.url("/"));
  EXPECT_EQ(registry->Polygon->rpc()->timeout, 15s);
  EXPECT_EQ(registry->Polygon->config().PrivateKey, kEthKey);
  ASSERT_NE(registry->Solana->rpc(), nullptr);
  EXPECT_EQ(registry->Solana->rpc()->url, server.url("/"));
  EXPECT_EQ(registry->Solana->rpc()->timeout, 1500ms);

  // The Ethereum client talks to the endpoint as written, "/" included.
  auto ctx = Context::Background();
  auto status = registry->Eth->GetTxStatus(ctx, "0x1");
  ASSERT_TRUE(status.has_value()) << status.error().message();
  EXPECT_EQ(status->Status, "pending");
  // One status query for an unknown transaction costs exactly one request.
  EXPECT_EQ(requests.load(), 1);
  EXPECT_EQ(path, "/");
}

TEST(RegistryTest, AGivenTimeLimitReachesTheClientUnchanged) {
  http::testing::LoopbackServer server;
  server.server().Post(".*", [](const httplib::Request&, httplib::Response& res) {
    // Longer than both limits below, so each client must give up before the answer arrives and the
    // body never matters.
    std::this_thread::sleep_for(1s);
    res.set_content("{}", "application/json");
  });
  Config config;
  // The two limits differ, so the number in each message shows that a client got its own chain's
  // limit and not the other's or the 15s default.
  config.Eth = {.RPCURL = server.url(), .Timeout = 300ms};
  config.Btc = {.RPCURL = server.url(), .Username = "u", .Password = "p", .Timeout = 250ms};
  auto registry = New(config);
  ASSERT_TRUE(registry.has_value()) << registry.error().message();
  auto ctx = Context::Background();
  EXPECT_THAT(registry->Eth->GetTxStatus(ctx, "0x1").error().message(),
              HasSubstr("no complete answer within the time limit of 300ms"));
  EXPECT_THAT(registry->Btc->GetTxStatus(ctx, "ab").error().message(),
              HasSubstr("no complete answer within the time limit of 250ms"));
}

}  // namespace
}  // namespace vd::blockchain
