// The fake Bitcoin node answers on the wire as Bitcoin Core does for a "1.0" request: the
// shapes, statuses and texts of testdata/bitcoin_rpc_answers.json.
#include "tests/support/btc_node.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <string>

#include "platform/context/context.h"

namespace vd::tests {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;
using ::testing::StartsWith;

// Each test runs on a fresh fixture, so what Configure(), Mine() or Conflict() does to the node
// stays within that test. The helpers build on each other: send() chains four rpc() calls and uses
// field() to cut from each reply the hex that the next call needs.
class FakeBitcoinNodeTest : public ::testing::Test {
 protected:
  // One request as a client sends it; `password` empty: the node's own.
  http::Response rpc(std::string_view method, std::string_view params, std::string_view path = "/",
                     std::string password = "") {
    // `params` is pasted in unquoted and unescaped, so it must already be a JSON array. The id is
    // fixed at 1, which the replies compared below repeat.
    std::string body = "{\"jsonrpc\":\"1.0\",\"method\":\"" + std::string(method) +
                       "\",\"params\":" + std::string(params) + ",\"id\":1}";
    auto response =
        http_.Post(Context::Background(),
                   {.url = node_.URL() + std::string(path),
                    .body = body,
                    .basic_auth = http::Request::BasicAuth{
                        node_.user(), password.empty() ? node_.password() : std::move(password)}});
    // The message is evaluated only when the check fails, so error() is not asked of a response
    // that has a value. After a failure the caller goes on with a default Response, and its own
    // checks then fail as well.
    EXPECT_TRUE(response.has_value()) << response.error().message();
    return response.value_or(http::Response{});
  }
  // Anchors 4 bytes with the node's own RPCs and returns the txid.
  std::string send() {
    // The input list is empty and left to fundrawtransaction to fill. 0.00000295 is 295 satoshis,
    // one above the smallest amount accepted for this address (294), so the output passes the dust
    // check.
    auto raw =
        rpc("createrawtransaction",
            R"([[],{"bc1qxy2kgdygjrsqtzq2n0yrf2493p83kkfjhx0wlh":0.00000295,"data":"01020304"}])");
    auto hex = field(raw.body, "\"result\":\"");
    auto funded = rpc("fundrawtransaction", "[\"" + hex + "\",{\"replaceable\":true}]");
    auto signed_tx =
        rpc("signrawtransactionwithwallet", "[\"" + field(funded.body, "\"hex\":\"") + "\"]");
    auto sent = rpc("sendrawtransaction", "[\"" + field(signed_tx.body, "\"hex\":\"") + "\"]");
    EXPECT_EQ(sent.status, 200) << sent.body;
    return field(sent.body, "\"result\":\"");
  }
  // The text after `marker` up to the next quote.
  static std::string field(const std::string& body, std::string_view marker) {
    // The marker has to include the value's opening quote: in {"hex":"00ab"} the marker "hex":"
    // gives 00ab. A missing marker gives an empty string, and without a closing quote substr()
    // stops at the end of the body.
    auto start = body.find(marker);
    if (start == std::string::npos) return "";
    start += marker.size();
    return body.substr(start, body.find('"', start) - start);
  }

  FakeBitcoinNode node_;
  http::Client http_{std::chrono::seconds(10)};
};

TEST_F(FakeBitcoinNodeTest, AnswersLikeBitcoinCore) {
  auto info = rpc("getnetworkinfo", "[]");
  EXPECT_EQ(info.status, 200);
  EXPECT_THAT(info.body, HasSubstr(R"("relayfee":0.00001000,)"));
  EXPECT_THAT(info.body, HasSubstr(R"(},"error":null,"id":1})"));

  auto unknown = rpc("nosuchmethod", "[]");
  EXPECT_EQ(unknown.status, 404);
  // The whole body is compared, so the null result beside the error, the order of the keys and the
  // final newline all count.
  EXPECT_EQ(unknown.body,
            R"({"result":null,"error":{"code":-32601,"message":"Method not found"},"id":1})"
            "\n");

  // A refused login is told by the status alone: there is no JSON body to parse.
  auto bad_login = rpc("getnetworkinfo", "[]", "/", "wrong");
  EXPECT_EQ(bad_login.status, 401);
  EXPECT_EQ(bad_login.body, "");

  auto bad_address = rpc("getaddressinfo", R"(["bc1qnotanaddress"])");
  EXPECT_EQ(bad_address.status, 500);
  EXPECT_THAT(bad_address.body, HasSubstr(R"("code":-5,)"));

  // With two wallets loaded, a wallet call on "/" does not say which one it means and gets -19.
  // The same call on /wallet/w2 gets past that and fails only at looking up the txid.
  node_.Configure({.wallets = 2});
  EXPECT_THAT(rpc("gettransaction", "[\"" + std::string(64, '0') + "\"]").body,
              HasSubstr(R"("code":-19,)"));
  EXPECT_THAT(rpc("gettransaction", "[\"" + std::string(64, '0') + "\"]", "/wallet/w2").body,
              HasSubstr("Invalid or non-wallet transaction id"));
  node_.Configure({.wallets = 0});
  EXPECT_THAT(rpc("fundrawtransaction", R"(["00"])").body, HasSubstr(R"("code":-18,)"));
}

TEST_F(FakeBitcoinNodeTest, FollowsATransactionLikeANodeWithoutIndex) {
  node_.Configure({.relayfee = R"("0.00001000")"});
  std::string txid = send();
  // Everything below is built on this txid, so the test stops here unless it has the 64 hex digits
  // of a 32-byte hash.
  ASSERT_EQ(txid.size(), 64u);

  auto mempool = rpc("getrawtransaction", "[\"" + txid + "\",true]");
  EXPECT_EQ(mempool.status, 200);
  EXPECT_THAT(mempool.body, Not(HasSubstr("confirmations")));
  // 4294967293 is 0xFFFFFFFD, the sequence number that signals replaceability; it comes from the
  // "replaceable":true that send() passes when funding.
  EXPECT_THAT(mempool.body, HasSubstr(R"("sequence":4294967293)"));

  // Read before mining, because the transaction goes into the first of the two new blocks. From a
  // tip of 100 it lands in block 101, and with the tip at 102 it has 102 - 101 + 1 = 2
  // confirmations.
  auto height = node_.Height() + 1;
  node_.Mine(2);
  auto mined = rpc("getrawtransaction", "[\"" + txid + "\",true]");
  EXPECT_EQ(mined.status, 500);
  EXPECT_THAT(mined.body,
              HasSubstr(R"({"code":-5,"message":"No such mempool transaction. Use -txindex)"));
  // The wallet still finds its own transaction after it has left the mempool, so this call needs
  // no index.
  auto wallet = rpc("gettransaction", "[\"" + txid + "\"]");
  EXPECT_THAT(wallet.body, HasSubstr(R"("confirmations":2,)"));
  EXPECT_THAT(wallet.body, HasSubstr(R"("blockheight":)" + std::to_string(height) + ","));

  node_.Configure({.txindex = true});
  // The verbose flag is given as 1 here and as true above; both forms must yield the JSON object.
  auto indexed = rpc("getrawtransaction", "[\"" + txid + "\",1]");
  EXPECT_EQ(indexed.status, 200);
  EXPECT_THAT(indexed.body, HasSubstr(R"("confirmations":2,)"));
  EXPECT_THAT(indexed.body, Not(HasSubstr("blockheight")));
  // The indexed answer names the block only by its hash, so the height takes a second call for
  // that block's header.
  auto header = rpc("getblockheader", "[\"" + field(indexed.body, "\"blockhash\":\"") + "\"]");
  EXPECT_THAT(header.body, HasSubstr(R"("height":)" + std::to_string(height) + ","));

  // The same coins cannot be spent twice.
  auto again = rpc(
      "sendrawtransaction",
      "[\"" + field(rpc("getrawtransaction", "[\"" + txid + "\"]").body, "\"result\":\"") + "\"]");
  // The inner call leaves out the verbose flag, so its result is the bare hex, and the very same
  // bytes are sent again.
  EXPECT_EQ(again.status, 500);
  EXPECT_THAT(again.body, HasSubstr("Transaction already in block chain"));
}

TEST_F(FakeBitcoinNodeTest, AConflictedTransactionCountsBackwards) {
  std::string txid = send();
  std::string winner = node_.Conflict(txid);
  EXPECT_NE(winner, txid);
  // A negative count is the depth of the block that holds the conflicting transaction: -1 while
  // that block is the tip, -2 once another is mined on it.
  EXPECT_THAT(rpc("gettransaction", "[\"" + txid + "\"]").body,
              HasSubstr(R"("confirmations":-1,"trusted":false,)"));
  node_.Mine(1);
  EXPECT_THAT(rpc("gettransaction", "[\"" + txid + "\"]").body,
              HasSubstr(R"("confirmations":-2,)"));
  EXPECT_THAT(rpc("getrawtransaction", "[\"" + txid + "\",true]").body, HasSubstr(R"("code":-5,)"));
}

TEST_F(FakeBitcoinNodeTest, RefusesTamperedAndUnfundedTransactions) {
  // 293 satoshis is one below the limit for this address. Creating, funding and signing are
  // expected to work all the same; the amount is refused only when the transaction is sent.
  auto raw = rpc("createrawtransaction",
                 R"([[],{"bc1qxy2kgdygjrsqtzq2n0yrf2493p83kkfjhx0wlh":"0.00000293"}])");
  auto funded = rpc("fundrawtransaction", "[\"" + field(raw.body, "\"result\":\"") + "\"]");
  auto signed_tx = field(
      rpc("signrawtransactionwithwallet", "[\"" + field(funded.body, "\"hex\":\"") + "\"]").body,
      "\"hex\":\"");
  auto dust = rpc("sendrawtransaction", "[\"" + signed_tx + "\"]");
  EXPECT_EQ(dust.status, 500);
  EXPECT_THAT(dust.body, HasSubstr(R"({"code":-26,"message":"dust"})"));

  // The funded but unsigned transaction has no witness.
  auto unsigned_tx = rpc("sendrawtransaction", "[\"" + field(funded.body, "\"hex\":\"") + "\"]");
  EXPECT_THAT(unsigned_tx.body, HasSubstr("mandatory-script-verify-flag-failed"));

  // Signing that fails is not an RPC error: the reply still has a result, with complete set to
  // false and the reasons listed in it.
  node_.Configure({.can_sign = false});
  auto refused =
      rpc("signrawtransactionwithwallet", "[\"" + field(funded.body, "\"hex\":\"") + "\"]");
  EXPECT_THAT(refused.body, HasSubstr(R"("complete":false,"errors":[)"));
}

// Core's dust limit at its default dust relay fee of 3 sat/vB: what spending the output
// would cost, 98 vbytes for a witness program of any version, 148 + its script otherwise.
TEST_F(FakeBitcoinNodeTest, DustIsCoresLimitForEveryOutputType) {
  struct Case {
    std::string_view address;
    std::string_view limit;  // the smallest amount that is not dust
    std::string_view below;
  };
  // Each limit is 3 sat/vB times the output's own size plus the size of the input that spends it.
  // For bc1q that is (31 + 67) * 3 = 294, for bc1p (43 + 67) * 3 = 330, for "1" addresses (34 +
  // 148) * 3 = 546 and for "3" addresses (32 + 148) * 3 = 540.
  const Case cases[] = {
      {"bc1qxy2kgdygjrsqtzq2n0yrf2493p83kkfjhx0wlh", "0.00000294", "0.00000293"},
      {"bc1p5d7rjq7g6rdk2yhzks9smlaqtedr4dekq08ge8ztwac72sfr9rusxg3297", "0.0000033", "0.00000329"},
      {"1BvBMSEYstWetqTFn5Au4m4GFg7xJaNVN2", "0.00000546", "0.00000545"},
      {"3JvL6Ymt8MVWiCNHC7oWU6nLeHNJKLZGLN", "0.0000054", "0.00000539"},
  };
  for (const Case& c : cases) {
    // Trying both sides of the limit, one satoshi apart, pins it exactly: a limit too high fails
    // the second amount, one too low the first.
    for (std::string_view amount : {c.below, c.limit}) {
      auto raw = rpc("createrawtransaction",
                     "[[],{\"" + std::string(c.address) + "\":\"" + std::string(amount) + "\"}]");
      auto funded = rpc("fundrawtransaction", "[\"" + field(raw.body, "\"result\":\"") + "\"]");
      auto signed_tx =
          rpc("signrawtransactionwithwallet", "[\"" + field(funded.body, "\"hex\":\"") + "\"]");
      auto sent = rpc("sendrawtransaction", "[\"" + field(signed_tx.body, "\"hex\":\"") + "\"]");
      EXPECT_EQ(sent.status, amount == c.limit ? 200 : 500) << c.address << " " << amount;
    }
  }
}

// This is a plain TEST because the node has to end in the middle of it, while a fixture's node
// lives until the test is over. The URL is copied out of the inner scope so that it can be tried
// afterwards.
TEST(FakeBitcoinNodeLifeTest, StopsWithItsOwner) {
  std::string url;
  {
    FakeBitcoinNode node;
    url = node.URL();
  }
  http::Client http(std::chrono::seconds(2));
  auto gone = http.Post(Context::Background(), {.url = url, .body = "{}"});
  ASSERT_FALSE(gone.has_value());
  // Only the start of the message is compared; the rest is the client's account of the failure.
  EXPECT_THAT(gone.error().message(), StartsWith("POST " + url));
}

}  // namespace
}  // namespace vd::tests
