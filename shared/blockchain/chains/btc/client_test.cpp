/*
 * Drives the Bitcoin client against a fake node that has a wallet, mines on request, records what
 * it is asked and serves injected faults, and checks both the client's answers and the requests
 * behind them. A test typically sets the node up, calls the client, then reads back the recorded
 * requests or the transactions the node accepted. The tables of cases mostly reuse one client
 * while the node's settings change, which works because the client keeps nothing between calls.
 * Recorded requests pile up until cleared, so a check that reads them by position needs a fresh
 * node or a ClearRequests first. Address rules, endpoint building and transaction ids are tested
 * without a node.
 */
#include "shared/blockchain/chains/btc/client.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sodium.h>

#include <chrono>
#include <string>
#include <vector>

#include "shared/blockchain/chains/btc/address.h"
#include "shared/blockchain/chains/btc/txid.h"
#include "tests/support/btc_node.h"

namespace vd::blockchain::btc {
namespace {

using namespace std::chrono_literals;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::Not;
using ::testing::StartsWith;
using tests::BtcFault;
using tests::BtcNodeSettings;

// The anchoring destination and its script (a P2WPKH witness program).
constexpr std::string_view kAddress = "bc1qxy2kgdygjrsqtzq2n0yrf2493p83kkfjhx0wlh";
// Witness version 0 (00), then a push of 20 bytes (14) and the 20-byte key hash.
constexpr std::string_view kAddressScript = "0014311564348890e005880a9bc834aaa5884f1b5932";
// Distinctive enough that finding it inside an error message can only mean that the password
// leaked.
constexpr std::string_view kPassword = "S3cret-pa55word-of-the-node";
// A character array rather than a string_view, because it is appended to a std::string with +,
// which does not take a string_view before C++26.
constexpr char kApiKey[] = "0123abcd4567ef";  // a hosted node's key, written into its endpoint

// A payload of n equal bytes. Tests that look for the payload in the node's data pass a value of
// their own, so that a match is not due to the default filler.
std::vector<std::uint8_t> bytes(std::size_t n, std::uint8_t value = 0xab) {
  return std::vector<std::uint8_t>(n, value);
}

// Two lower-case digits for each byte, leading zero included (1 gives "01"), which is how the node
// writes data and scripts, so results compare as plain strings.
std::string hexOf(const std::vector<std::uint8_t>& data) {
  std::string out;
  for (auto b : data) out += fmt::format("{:02x}", b);
  return out;
}

// Keeps the order of arrival and repeated calls, so ElementsAre on the result checks the exact
// sequence of exchanges.
std::vector<std::string> methods(const std::vector<tests::BtcRequest>& requests) {
  std::vector<std::string> out;
  for (const auto& r : requests) out.push_back(r.method);
  return out;
}

// GoogleTest builds this fixture anew for each test, so coins spent, blocks mined and faults left
// over in one test do not reach the next.
class BtcClientTest : public ::testing::Test {
 protected:
  // Fills in only what the test left empty, so a test can override one setting, such as a wrong
  // password, and keep a working rest. An empty RPCURL is replaced too: tests of the unconfigured
  // client must call NewClient directly.
  std::shared_ptr<Client> client(Config config = {}) {
    if (config.RPCURL.empty()) config.RPCURL = node_.URL();
    if (config.Username.empty()) config.Username = node_.user();
    if (config.Password.empty()) config.Password = node_.password();
    // Zero would mean no limit, and a stuck exchange would then hang the test run instead of
    // failing it.
    if (config.Timeout == 0ns) config.Timeout = 10s;
    return NewClient(std::move(config));
  }
  // Anchors `payload` and returns the transaction id, failing the test on an error.
  std::string anchor(const Client& c, std::string_view address, std::int64_t amount,
                     const std::vector<std::uint8_t>& payload) {
    auto txid = c.LedgerHashOnChain(ctx_, address, amount, payload);
    EXPECT_TRUE(txid.has_value()) << txid.error().message();
    // The ASSERT macros return without a value and cannot be used in a function that returns one,
    // so a failure is recorded above and the test goes on with an empty id.
    return txid.value_or("");
  }

  // The only place where the login is set: client() reads user and password back from the node, so
  // the two sides agree unless a test overrides one.
  tests::FakeBitcoinNode node_{"vd-test", std::string(kPassword)};
  Context ctx_ = Context::Background();
};

// Building a client makes no request, so the host "node" need not exist.
TEST(BtcNewClientTest, TrimsOneSlashAndBuildsTheWalletEndpoint) {
  auto plain = NewClient({.RPCURL = "http://node:8332/", .Username = "u", .Password = "p"});
  EXPECT_EQ(plain->chain(), "BTC");
  EXPECT_EQ(plain->NodeURL(), "http://node:8332");
  EXPECT_EQ(plain->WalletURL(), "http://node:8332");
  EXPECT_EQ(plain->config().RPCURL, "http://node:8332/");

  // Only one of the two slashes goes. The remaining one stays in the node endpoint and shows up as
  // "//" in the wallet endpoint.
  auto wallet = NewClient({.RPCURL = "http://node:8332//", .Wallet = "w1"});
  EXPECT_EQ(wallet->NodeURL(), "http://node:8332/");
  EXPECT_EQ(wallet->WalletURL(), "http://node:8332//wallet/w1");
  EXPECT_EQ(wallet->config().Wallet, "w1");

  // Without an RPCURL the other settings are dropped as well, so the name and the time limit given
  // here must not come back from config().
  auto none = NewClient({.Username = "u", .Password = "p", .Timeout = 5s, .Wallet = "w1"});
  EXPECT_EQ(none->chain(), "BTC");
  EXPECT_EQ(none->NodeURL(), "");
  EXPECT_EQ(none->WalletURL(), "");
  EXPECT_EQ(none->config().Username, "");
  EXPECT_EQ(none->config().Timeout, 0ns);
  auto ctx = Context::Background();
  // Valid arguments, so the only thing left to refuse the call is the missing configuration.
  EXPECT_EQ(none->LedgerHashOnChain(ctx, kAddress, 0, bytes(32)).error().message(),
            "rpc error: bitcoin");
  EXPECT_EQ(none->GetTxStatus(ctx, "ab").error().message(), "rpc error: bitcoin");
}

// Validity and type are separate questions: "1" with 24 more characters is too short (25), yet its
// prefix still says p2pkh. The cases sit on the limits: 26 to 35 characters pass for the "1" and
// "3" forms, 25 and 36 fail; for bech32, 9 fail and 14 pass. Made-up strings pass as well, because
// no checksum is looked at.
TEST(BtcAddressTest, ChecksPrefixAndLengthOnly) {
  struct Case {
    std::string address;
    std::string_view error;  // empty: valid
    std::string_view type;   // by prefix; empty: none
  };
  // The address starting with "bc1z" is valid but has no type by prefix. That is the case in which
  // the client has to ask the node with getaddressinfo.
  const Case cases[] = {
      {"bc1qxy2kgdygjrsqtzq2n0yrf2493p83kkfjhx0wlh", "", "p2wpkh"},
      {"bc1p5d7rjq7g6rdk2yhzks9smlaqtedr4dekq08ge8ztwac72sfr9rusxg3297", "", "p2tr"},
      {"tb1qw508d6qejxtdg4y5r3zarvary0c5xw7kxpjzsx", "", "p2wpkh"},
      {"tb1pqqqqp399et2xygdj5xreqhjjvcmzhxw4aywxecjdzew6hylgvsesf3hn0c", "", "p2tr"},
      {"3JvL6Ymt8MVWiCNHC7oWU6nLeHNJKLZGLN", "", "p2sh"},
      {"2MzQwSSnBHWHqSAqtTVQ6v47XtaisrJa1Vc", "", "p2sh"},
      {"1BvBMSEYstWetqTFn5Au4m4GFg7xJaNVN2", "", "p2pkh"},
      {"mipcBbFg9gMiCh81Kj8tqqdgoZub1ZJRfn", "", "p2pkh"},
      {"n3GNqMveyvaPvUbH469vDRadqpJMPc84JA", "", "p2pkh"},
      {"bc1zw508d6qejxtdg4y5r3zarvaryvaxxpcs", "", ""},
      {"", "address cannot be empty", ""},
      {"BC1QXY2KGDYGJRSQTZQ2N0YRF2493P83KKFJHX0WLH", "invalid bitcoin address prefix", ""},
      {"xpub661MyMwAqRbcF", "invalid bitcoin address prefix", ""},
      {"1" + std::string(24, 'a'), "invalid bitcoin address length", "p2pkh"},
      {"1" + std::string(25, 'a'), "", "p2pkh"},
      {"3" + std::string(34, 'a'), "", "p2sh"},
      {"3" + std::string(35, 'a'), "invalid bitcoin address length", "p2sh"},
      {"bc1" + std::string(6, 'q'), "invalid bitcoin bech32 address length", "p2wpkh"},
      {"bc1" + std::string(11, 'q'), "", "p2wpkh"},
      {"tb1" + std::string(200, 'p'), "", "p2tr"},
  };
  for (const auto& c : cases) {
    auto valid = ValidateAddress(c.address);
    EXPECT_EQ(valid ? "" : valid.error().message(), c.error) << c.address;
    // A missing type becomes "", which is how the table marks an address whose prefix tells
    // nothing.
    EXPECT_EQ(AddressTypeByPrefix(c.address).value_or(""), c.type) << c.address;
  }
  EXPECT_EQ(AddressTypeOfScript("pubkeyhash"), "p2pkh");
  EXPECT_EQ(AddressTypeOfScript("scripthash"), "p2sh");
  EXPECT_EQ(AddressTypeOfScript("witness_v0_keyhash"), "p2wpkh");
  EXPECT_EQ(AddressTypeOfScript("witness_v1_taproot"), "p2tr");
  // A script name without a type of its own is no error; it ends as "unknown", which has the
  // largest base amount (1000) and so the highest threshold.
  EXPECT_EQ(AddressTypeOfScript("witness_v0_scripthash"), "unknown");
  EXPECT_EQ(AddressTypeOfScript(""), "unknown");
}

// Follows one transaction through the three places its status can come from: the mempool, the
// wallet and the transaction index. The order matters, since each stage builds on the chain state
// left by the one before.
TEST_F(BtcClientTest, AnchorsThePayloadInARealTransactionAndFollowsItToItsBlock) {
  auto c = client();
  const auto payload = bytes(32);
  // An amount of 0 asks for the dust threshold. For a p2wpkh address at 1 sat/vB that is 294 × 1 +
  // 1 = 295 satoshis.
  std::string txid = anchor(*c, kAddress, 0, payload);

  // What was sent, as the node decoded the signed transaction.
  auto sent = node_.Sent();
  // The checks below index into these lists, so a wrong count has to end the test here.
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].txid, txid);
  ASSERT_EQ(sent[0].inputs.size(), 1u);
  EXPECT_EQ(sent[0].inputs[0].sequence, 0xfffffffdu);  // signals replacement
  ASSERT_EQ(sent[0].outputs.size(), 3u);               // payment, data, change
  // The payment comes first because the outputs follow the byte order of their keys, and "bc1..."
  // sorts before "data".
  EXPECT_EQ(sent[0].outputs[0].address, kAddress);
  EXPECT_EQ(sent[0].outputs[0].script, kAddressScript);
  EXPECT_EQ(sent[0].outputs[0].amount, 295);  // the dust threshold at 1 sat/vB
  EXPECT_EQ(sent[0].outputs[1].type, "nulldata");
  EXPECT_EQ(sent[0].outputs[1].amount, 0);
  EXPECT_EQ(sent[0].outputs[1].data, hexOf(payload));
  EXPECT_EQ(sent[0].outputs[2].address, node_.WalletAddress());

  auto requests = node_.Requests();
  // There is no getaddressinfo: the prefix "bc1q" already gives the type that the dust threshold
  // needs.
  EXPECT_THAT(methods(requests),
              ElementsAre("getnetworkinfo", "createrawtransaction", "fundrawtransaction",
                          "signrawtransactionwithwallet", "sendrawtransaction"));
  // No wallet name is set, so wallet calls share the node's root path.
  for (const auto& r : requests) {
    EXPECT_EQ(r.path, "/") << r.method;
    EXPECT_TRUE(r.authorized) << r.method;
  }
  EXPECT_EQ(requests[0].params, "[]");
  // The empty list leaves the choice of inputs to the wallet. The amount is a string in bitcoins
  // (295 satoshis are 0.00000295), so it does not pass through floating point. The doubled braces
  // are single ones to fmt.
  EXPECT_EQ(requests[1].params,
            fmt::format(R"([[],{{"{}":"0.00000295","data":"{}"}}])", kAddress, hexOf(payload)));
  // Only the tail is compared, because the first parameter is the raw transaction from the step
  // before.
  EXPECT_THAT(requests[2].params, HasSubstr(R"(,{"replaceable":true}])"));

  // In the mempool: getrawtransaction finds it, unconfirmed.
  node_.ClearRequests();
  auto pending = c->GetTxStatus(ctx_, txid);
  ASSERT_TRUE(pending.has_value()) << pending.error().message();
  EXPECT_EQ(pending->TxHash, txid);
  EXPECT_EQ(pending->Status, "pending");
  EXPECT_EQ(pending->Confirmations, 0u);
  EXPECT_EQ(pending->BlockNumber, 0u);
  EXPECT_EQ(pending->Chain, "BTC");
  // The second parameter asks for the verbose form, an object; without it the node would return
  // only the hex, which says nothing about confirmations.
  EXPECT_EQ(node_.Requests()[0].params, fmt::format(R"(["{}",true])", txid));

  // Mined, without a transaction index: only the wallet knows it, with its block height.
  auto block_height = node_.Height() + 1;
  // The transaction goes into the first of the two blocks. Its height is therefore the old tip
  // plus one, which had to be read before mining, and it has 2 confirmations because its own block
  // counts.
  node_.Mine(2);
  node_.ClearRequests();
  auto confirmed = c->GetTxStatus(ctx_, txid);
  ASSERT_TRUE(confirmed.has_value()) << confirmed.error().message();
  EXPECT_EQ(confirmed->Status, "confirmed");
  EXPECT_EQ(confirmed->Confirmations, 2u);
  EXPECT_EQ(confirmed->BlockNumber, block_height);
  // getrawtransaction is refused once the transaction has left the mempool, and the wallet answers
  // instead. Its answer has the height, so no getblockheader follows.
  EXPECT_THAT(methods(node_.Requests()), ElementsAre("getrawtransaction", "gettransaction"));

  // With a transaction index the verbose answer names the block by its hash only.
  node_.Configure({.txindex = true});
  node_.ClearRequests();
  auto indexed = c->GetTxStatus(ctx_, txid);
  ASSERT_TRUE(indexed.has_value()) << indexed.error().message();
  EXPECT_EQ(indexed->Confirmations, 2u);
  EXPECT_EQ(indexed->BlockNumber, block_height);
  // The first request now succeeds, so the wallet is not asked; the extra exchange turns the
  // block's hash into its height.
  EXPECT_THAT(methods(node_.Requests()), ElementsAre("getrawtransaction", "getblockheader"));
}

// Checks how the requests divide between the two endpoints. The relay fee and the broadcast go to
// the node itself, while the steps that build, fund and sign go to the wallet's path.
TEST_F(BtcClientTest, WalletCallsGoToTheNamedWallet) {
  auto c = client({.Wallet = "w1"});
  anchor(*c, kAddress, 0, bytes(32));
  std::vector<std::string> paths;
  for (const auto& r : node_.Requests()) paths.push_back(r.method + " " + r.path);
  EXPECT_THAT(
      paths, ElementsAre("getnetworkinfo /", "createrawtransaction /wallet/w1",
                         "fundrawtransaction /wallet/w1", "signrawtransactionwithwallet /wallet/w1",
                         "sendrawtransaction /"));

  // This wallet is not loaded. createrawtransaction still succeeds on its path, so the error names
  // fundrawtransaction, the first step that needs the wallet.
  auto other = client({.Wallet = "w9"});
  EXPECT_THAT(other->LedgerHashOnChain(ctx_, kAddress, 0, bytes(32)).error().message(),
              StartsWith("rpc error: fundrawtransaction failed: rpc returned status 500: "
                         R"({"result":null,"error":{"code":-18,"message":"Requested wallet)"));
}

// The fake node's wallet starts with five coins of 0.01 BTC; an anchoring spends its fee
// out of them, and the change stays the wallet's own.
TEST_F(BtcClientTest, BalancesOfTheWallet) {
  auto c = client({.Wallet = "w1"});
  auto before = c->GetBalances(ctx_);
  ASSERT_TRUE(before.has_value()) << before.error().message();
  EXPECT_EQ(before->Trusted.String(), "0.05");
  EXPECT_EQ(before->UntrustedPending.String(), "0");
  anchor(*c, kAddress, 0, bytes(32));
  const tests::BtcSentTx sent = node_.Sent().back();
  auto after = c->GetBalances(ctx_);
  ASSERT_TRUE(after.has_value()) << after.error().message();
  // What left the wallet: the dust payment and the fee.
  const std::int64_t paid = sent.fee + sent.outputs.front().amount;
  // Worked in satoshis: five coins of 1,000,000 less what was paid, then shifted by 8 decimal
  // places. The change counts as trusted although nothing has been mined, so only the payment and
  // the fee are missing.
  EXPECT_EQ(after->Trusted.String(), decimal::Decimal::Scaled(5'000'000 - paid, 8).String());
  EXPECT_EQ(node_.Requests().back().path, "/wallet/w1");

  EXPECT_EQ(NewClient({})->GetBalances(ctx_).error().message(), "rpc error: bitcoin");
}

// The fee in bitcoins per 1000 virtual bytes becomes satoshis per virtual byte by × 10^8 ÷ 1000.
TEST_F(BtcClientTest, RelayRateIsExactDecimalRoundedUpAndClamped) {
  struct Case {
    std::string relayfee;  // raw JSON served as "relayfee"
    std::int64_t want;
  };
  // 0.00001100 gives 1.1 and rounds up to 2; 0.00999999 gives 999.999 and so 1000; 1 gives 100000
  // and is cut to 1000. Zero, a negative fee and null end at the lower bound of 1. A number in
  // quotes is read like a bare one.
  const Case cases[] = {
      {"0.00001000", 1},
      {"0.00000100", 1},  // 0.1 sat/vB
      {"0.00002000", 2},
      {"0.00001100", 2},
      {"1", 1000},
      {"1.00000000", 1000},
      {"0.00999999", 1000},
      {"0.0000200000000000000004", 2},  // beyond the 16th place: rounded away first
      {"0.0000200000000000000005", 3},  // rounds up to 2.0000000000000001, then up
      {"0.0000000000000000001", 1},
      {"0", 1},
      {"-0.00002", 1},
      {R"("0.00001000")", 1},
      {R"("0.00003")", 3},
      {"null", 1},
  };
  auto c = client();
  for (const auto& fee : cases) {
    // The client was built before this change and still has to see it: the rate is asked for on
    // each call, not remembered.
    node_.Configure({.relayfee = fee.relayfee});
    auto rate = c->GetRelaySatPerVByte(ctx_);
    ASSERT_TRUE(rate.has_value()) << fee.relayfee << ": " << rate.error().message();
    EXPECT_EQ(*rate, fee.want) << fee.relayfee;
  }
  // A JSON string is an accepted kind here, so the failure comes from reading it as a decimal, and
  // the error names the member and the text.
  node_.Configure({.relayfee = R"("fast")"});
  EXPECT_EQ(
      c->GetRelaySatPerVByte(ctx_).error().message(),
      R"(getnetworkinfo failed: failed to unmarshal result: "relayfee": fast: invalid decimal number)");
}

// The threshold is base × rate + 1, and results above 10000 are refused.
TEST_F(BtcClientTest, DustThresholdByAddressTypeAndRate) {
  struct Case {
    std::string_view relayfee;
    std::string_view address;
    // Thresholds are kept as text so that one column can hold a number or an error message.
    std::string_view want;  // the threshold, or the error
  };
  // For p2pkh, 546 × 18 + 1 = 9829 passes and 546 × 19 + 1 = 10375 does not. For an unknown type,
  // 1000 × 9 + 1 = 9001 passes, while 1000 × 10 + 1 = 10001 exceeds the limit by a single satoshi.
  const Case cases[] = {
      {"0.00001", kAddress, "295"},
      {"0.00002", kAddress, "589"},
      {"0.00001", "1BvBMSEYstWetqTFn5Au4m4GFg7xJaNVN2", "547"},
      {"0.00018", "1BvBMSEYstWetqTFn5Au4m4GFg7xJaNVN2", "9829"},
      {"0.00019", "1BvBMSEYstWetqTFn5Au4m4GFg7xJaNVN2",
       "dust calc too high: 10375 sat (relay=19 sat/vB, type=p2pkh)"},
      {"0.00001", "3JvL6Ymt8MVWiCNHC7oWU6nLeHNJKLZGLN", "541"},
      {"0.00001", "bc1p5d7rjq7g6rdk2yhzks9smlaqtedr4dekq08ge8ztwac72sfr9rusxg3297", "331"},
      // A witness version the prefix rules do not know: the node knows it, without script.
      {"0.00001", "bc1zw508d6qejxtdg4y5r3zarvaryvaxxpcs", "1001"},
      // One the node rejects (-5): counted as unknown all the same.
      {"0.00001", "bc1xnotanaddressatall", "1001"},
      {"0.00009", "bc1xnotanaddressatall", "9001"},
      {"0.00010", "bc1xnotanaddressatall",
       "dust calc too high: 10001 sat (relay=10 sat/vB, type=unknown)"},
      {"1", kAddress, "dust calc too high: 294001 sat (relay=1000 sat/vB, type=p2wpkh)"},
  };
  auto c = client();
  for (const auto& d : cases) {
    node_.Configure({.relayfee = std::string(d.relayfee)});
    auto dust = c->CalcDustThresholdSat(ctx_, d.address);
    EXPECT_EQ(dust ? std::to_string(*dust) : dust.error().message(), d.want)
        << d.address << " at " << d.relayfee;
  }
  node_.ClearRequests();
  // Asked directly, the failed lookup is an error. CalcDustThresholdSat swallows the same failure
  // above and counts the address as unknown.
  EXPECT_EQ(c->GetAddressType(ctx_, "bc1xnotanaddressatall").error().message(),
            "getaddressinfo failed: rpc returned status 500: "
            R"({"result":null,"error":{"code":-5,"message":"Invalid or unsupported Segwit )"
            R"((Bech32) or Base58 encoding."},"id":1})"
            "\n");
  EXPECT_EQ(node_.Requests()[0].params, R"(["bc1xnotanaddressatall"])");
}

// The threshold is 295 here, so 294 is the largest amount that gets replaced. A negative amount is
// treated the same way instead of being refused.
TEST_F(BtcClientTest, PaysTheGivenAmountWhenAboveTheThreshold) {
  auto c = client();
  struct Case {
    std::int64_t amount;
    std::string_view written;
    std::int64_t sent;
  };
  const Case cases[] = {
      {10000, "0.0001", 10000}, {500000, "0.005", 500000}, {294, "0.00000295", 295},
      {-5, "0.00000295", 295},  {1000, "0.00001", 1000},
  };
  for (const auto& a : cases) {
    // Makes the positions below hold for this round: request 0 is getnetworkinfo, request 1 is
    // createrawtransaction.
    node_.ClearRequests();
    anchor(*c, kAddress, a.amount, bytes(32));
    // The quotes on both sides pin the whole number, so extra trailing zeros would fail. The comma
    // after it relies on the payment standing before "data", which holds for a "bc1" address.
    EXPECT_THAT(node_.Requests()[1].params, HasSubstr(fmt::format(R"(":"{}",)", a.written)));
    EXPECT_EQ(node_.Sent().back().outputs[0].amount, a.sent);
  }
}

// The keys are the address and "data", compared by their bytes. "tb1", "m" and "n" sort after "d",
// so the data output comes first; "2" sorts before it, so the payment does.
TEST_F(BtcClientTest, OutputMembersAreInByteOrderOfTheirKeys) {
  // These are testnet addresses, whose first characters fall on both sides of "d".
  node_.Configure({.network = "test"});
  auto c = client();
  struct Case {
    std::string_view address;
    bool data_first;
  };
  for (const Case& o : {Case{"tb1qw508d6qejxtdg4y5r3zarvary0c5xw7kxpjzsx", true},
                        Case{"mipcBbFg9gMiCh81Kj8tqqdgoZub1ZJRfn", true},
                        Case{"n3GNqMveyvaPvUbH469vDRadqpJMPc84JA", true},
                        Case{"2MzQwSSnBHWHqSAqtTVQ6v47XtaisrJa1Vc", false}}) {
    node_.ClearRequests();
    anchor(*c, o.address, 0, bytes(4, 0x01));
    auto params = node_.Requests()[1].params;
    // Compares the positions of the two keys in the raw parameters, since parsing the JSON into a
    // map could lose their order.
    EXPECT_EQ(params.find(R"("data")") < params.find(o.address), o.data_first) << params;
    // The node builds the outputs in that order too.
    auto sent = node_.Sent().back();
    EXPECT_EQ(sent.outputs[o.data_first ? 1 : 0].address, o.address);
    EXPECT_EQ(sent.outputs[o.data_first ? 0 : 1].data, "01010101");
  }
}

// Covers both ends of the payload limit, 0 and 81 bytes refused, and the address errors with a
// payload that is fine.
TEST_F(BtcClientTest, RefusesBadAddressesAndPayloadsBeforeAnyRequest) {
  auto c = client();
  struct Case {
    std::string_view address;
    std::size_t payload;
    std::string_view error;
  };
  const Case cases[] = {
      {kAddress, 0, "hashBytes is empty"},
      {kAddress, 81, "hashBytes too long: 81 bytes (max 80 recommended)"},
      {"", 32, "invalid address: address cannot be empty"},
      {"BC1QXY2KGDYGJRSQTZQ2N0YRF2493P83KKFJHX0WLH", 32,
       "invalid address: invalid bitcoin address prefix"},
      {"bc1qqqqqq", 32, "invalid address: invalid bitcoin bech32 address length"},
  };
  for (const auto& r : cases) {
    auto txid = c->LedgerHashOnChain(ctx_, r.address, 0, bytes(r.payload));
    ASSERT_FALSE(txid.has_value());
    EXPECT_EQ(txid.error().message(), r.error);
  }
  // Checked once after the loop: had any case reached the node, its request would still be in the
  // record.
  EXPECT_TRUE(node_.Requests().empty());

  // 80 bytes is the largest payload accepted, and it must arrive whole.
  anchor(*c, kAddress, 0, bytes(80, 0x5a));
  EXPECT_EQ(node_.Sent().back().outputs[1].data, hexOf(bytes(80, 0x5a)));
}

// A wallet that cannot sign still answers without an error object, so the client has to look at
// the answer's completeness before it broadcasts.
TEST_F(BtcClientTest, IncompleteSigningSendsNothing) {
  node_.Configure({.can_sign = false});
  auto txid = client()->LedgerHashOnChain(ctx_, kAddress, 0, bytes(32));
  ASSERT_FALSE(txid.has_value());
  EXPECT_EQ(txid.error().message(), "rpc error: signing incomplete");
  // Two separate proofs: the client did not ask for a broadcast, and the node did not take a
  // transaction.
  EXPECT_THAT(methods(node_.Requests()), Not(::testing::Contains("sendrawtransaction")));
  EXPECT_TRUE(node_.Sent().empty());
}

// Makes one step after another fail and checks that the error names that step and quotes the
// node's status and body.
TEST_F(BtcClientTest, NodeErrorsNameTheFailedStep) {
  auto c = client();
  node_.Configure({.fee_rate = 100000});  // more than any coin of the wallet
  // The body is quoted as it came, including the newline that ends the node's own answers. The
  // injected bodies below have none, so their messages end without it.
  EXPECT_EQ(c->LedgerHashOnChain(ctx_, kAddress, 0, bytes(32)).error().message(),
            "rpc error: fundrawtransaction failed: rpc returned status 500: "
            R"({"result":null,"error":{"code":-4,"message":"Insufficient funds"},"id":1})"
            "\n");
  // Funding has to work again, or the faults in later steps would not be reached.
  node_.Configure({.fee_rate = 2});

  // A fault is used up by the call that meets it, so the next anchoring gets past this step
  // normally.
  node_.InjectFault(
      {.method = "sendrawtransaction",
       .status = 500,
       .body =
           R"({"result":null,"error":{"code":-26,"message":"min relay fee not met, 100 < 141"},"id":1})"});
  EXPECT_EQ(
      c->LedgerHashOnChain(ctx_, kAddress, 0, bytes(32)).error().message(),
      "rpc error: sendrawtransaction failed: rpc returned status 500: "
      R"({"result":null,"error":{"code":-26,"message":"min relay fee not met, 100 < 141"},"id":1})");

  node_.InjectFault({.method = "createrawtransaction", .status = 429, .body = "slow down"});
  EXPECT_EQ(c->LedgerHashOnChain(ctx_, kAddress, 0, bytes(32)).error().message(),
            "rpc error: createrawtransaction failed: rpc returned status 429: slow down");

  node_.InjectFault({.method = "getnetworkinfo", .status = 503, .body = "down"});
  // A failure while working out the dust threshold is wrapped as "calc dust" and lacks the "rpc
  // error" prefix of the later steps.
  EXPECT_EQ(c->LedgerHashOnChain(ctx_, kAddress, 0, bytes(32)).error().message(),
            "calc dust: getnetworkinfo failed: rpc returned status 503: down");

  // An answer with neither result nor error leaves the transaction id empty.
  node_.InjectFault({.method = "sendrawtransaction", .status = 200, .body = R"({"id":1})"});
  auto empty = c->LedgerHashOnChain(ctx_, kAddress, 0, bytes(32));
  // Success only means that the exchange went through: the id is handed on unchecked, so a caller
  // cannot take a value here as proof of a usable id.
  ASSERT_TRUE(empty.has_value()) << empty.error().message();
  EXPECT_EQ(*empty, "");
}

// A transaction as the node and its wallet show it, from the mempool to its block, and the
// header of that block; a node that does not have it says so with its own error object.
TEST_F(BtcClientTest, TransactionsAndHeadersAsTheNodeHasThem) {
  auto c = client();
  const std::vector<std::uint8_t> digest = bytes(32, 0x5a);
  const std::string txid = anchor(*c, kAddress, 0, digest);
  // OP_RETURN (6a), then a push of 32 bytes (20), then the payload: the script by which a reader
  // of the chain recognises the anchored digest.
  const std::string op_return = "6a20" + hexOf(digest);
  // There are two layers to open: the outer result fails when the exchange does, the inner one
  // when the node answered with an error object. Either failure is recorded and gives an empty
  // list, so the comparisons that follow fail too.
  const auto scriptsOf = [](const Result<Refusable<Transaction>>& tx) {
    EXPECT_TRUE(tx && *tx) << (tx ? (*tx).error().Text() : tx.error().message());
    return tx && *tx ? (**tx).OutputScripts : std::vector<std::string>{};
  };

  auto waiting = c->GetRawTransaction(ctx_, txid);
  EXPECT_THAT(scriptsOf(waiting), ::testing::Contains(op_return));
  EXPECT_THAT(scriptsOf(waiting), ::testing::Contains(std::string(kAddressScript)));
  EXPECT_EQ((**waiting).BlockHash, "");
  // Both sources must give the same outputs in the same order, so a caller can use whichever has
  // the transaction.
  EXPECT_EQ(scriptsOf(c->GetWalletTransaction(ctx_, txid)), scriptsOf(waiting));

  // Mined, on a node without transaction index: only the wallet has it, with its height.
  const std::string block = node_.Mine(1).at(0);
  auto refused = c->GetRawTransaction(ctx_, txid);
  // The outer value must be there and the inner one must not: the exchange worked and the node
  // said no.
  ASSERT_TRUE(refused && !*refused) << (refused ? "found" : refused.error().message());
  EXPECT_EQ((*refused).error().Code, -5);
  EXPECT_THAT((*refused).error().Message, StartsWith("No such mempool transaction."));
  auto wallet = c->GetWalletTransaction(ctx_, txid);
  EXPECT_EQ(scriptsOf(wallet), scriptsOf(waiting));
  EXPECT_EQ((**wallet).BlockHash, block);
  // Just one block was mined, so the tip's height is also the height of the transaction's block.
  EXPECT_EQ((**wallet).BlockHeight, node_.Height());

  // With an index the node has it too; its answer names the block but not the height,
  // which the header gives.
  node_.Configure({.txindex = true});
  auto indexed = c->GetRawTransaction(ctx_, txid);
  EXPECT_EQ(scriptsOf(indexed), scriptsOf(waiting));
  EXPECT_EQ((**indexed).BlockHash, block);
  EXPECT_EQ((**indexed).BlockHeight, std::nullopt);
  auto header = c->GetBlockHeader(ctx_, block);
  ASSERT_TRUE(header && *header) << (header ? "refused" : header.error().message());
  EXPECT_EQ((*header)->Height, node_.Height());

  // Sixty-four zeros have the form of an id, so the node looks it up and reports it as not found
  // instead of rejecting its format.
  auto unknown = c->GetWalletTransaction(ctx_, std::string(64, '0'));
  ASSERT_TRUE(unknown && !*unknown);
  EXPECT_EQ((*unknown).error().Text(), "rpc error -5: Invalid or non-wallet transaction id");
  auto no_block = c->GetBlockHeader(ctx_, std::string(64, '0'));
  ASSERT_TRUE(no_block && !*no_block);
  EXPECT_EQ((*no_block).error().Text(), "rpc error -5: Block not found");
}

// Only an answer that carries an error object is a refusal, whatever its status; any other
// failure is the exchange's.
TEST_F(BtcClientTest, OnlyTheNodesErrorObjectIsARefusal) {
  auto c = client();
  const std::string txid = anchor(*c, kAddress, 0, bytes(32));
  struct Case {
    std::string name;
    BtcFault fault;
    std::string want;  // "refused: <text>" or the error
  };
  // The pairs differ in what decides. A 404 with an error object is a refusal, while a 502 with a
  // page is not; a null error without a result is a failure too. The hex "0200" has 2 bytes where
  // the version alone needs 4.
  const Case cases[] = {
      {"an error object with status 200",
       {.method = "getrawtransaction",
        .status = 200,
        .body = R"({"result":null,"error":{"code":-8,"message":"odd"},"id":1})"},
       "refused: rpc error -8: odd"},
      {"an error object with status 404",
       {.method = "getrawtransaction",
        .status = 404,
        .body = R"({"result":null,"error":{"code":-32601,"message":"Method not found"},"id":1})"},
       "refused: rpc error -32601: Method not found"},
      {"a proxy's page",
       {.method = "getrawtransaction", .status = 502, .body = "<html>bad gateway</html>"},
       "getrawtransaction failed: rpc returned status 502: <html>bad gateway</html>"},
      {"no result",
       {.method = "getrawtransaction", .status = 200, .body = R"({"error":null,"id":1})"},
       "getrawtransaction failed: the answer has no result"},
      {"hex that is no transaction",
       {.method = "getrawtransaction",
        .status = 200,
        .body = R"({"result":{"hex":"0200"},"error":null,"id":1})"},
       "getrawtransaction failed: failed to unmarshal result: malformed transaction: the "
       "version runs past the end of the 2 bytes"},
      {"a member of another kind",
       {.method = "getrawtransaction",
        .status = 200,
        .body = R"({"result":{"blockhash":7},"error":null,"id":1})"},
       R"(getrawtransaction failed: failed to unmarshal result: "blockhash": want a string, got a number)"},
  };
  for (const Case& c2 : cases) {
    SCOPED_TRACE(c2.name);
    node_.InjectFault(c2.fault);
    auto tx = c->GetRawTransaction(ctx_, txid);
    // Folds the three outcomes into one string. The outer result is tested first, because its
    // value may be opened only when there is one.
    EXPECT_EQ(!tx   ? tx.error().message()
              : *tx ? "found"
                    : "refused: " + (*tx).error().Text(),
              c2.want);
  }
  // A wrong login: 401 without a body, no refusal.
  auto intruder = client({.Password = "wrong"});
  auto denied = intruder->GetWalletTransaction(ctx_, txid);
  ASSERT_FALSE(denied);
  EXPECT_EQ(denied.error().message(), "gettransaction failed: rpc returned status 401: ");
  // The kind is still kRejected, since the other side did answer. An error of that kind is
  // therefore not the same as a Refusable's refusal.
  EXPECT_TRUE(denied.error().Is(ErrorKind::kRejected));
  EXPECT_EQ(NewClient({})->GetRawTransaction(ctx_, txid).error().message(), "rpc error: bitcoin");
}

TEST_F(BtcClientTest, StatusFromTheWalletWhenTheNodeDoesNotKnowTheTransaction) {
  auto c = client();
  std::string txid = anchor(*c, kAddress, 0, bytes(32));
  // Stands in for a node that has lost sight of the transaction, which the fake node's mempool in
  // fact still holds.
  const std::string not_found =
      R"({"result":null,"error":{"code":-5,"message":"No such mempool transaction."},"id":1})";

  // The wallet's own view, unconfirmed.
  node_.InjectFault({.method = "getrawtransaction", .status = 500, .body = not_found});
  auto pending = c->GetTxStatus(ctx_, txid);
  ASSERT_TRUE(pending.has_value()) << pending.error().message();
  EXPECT_EQ(pending->Status, "pending");
  EXPECT_EQ(pending->Confirmations, 0u);

  // Replaced by a conflicting transaction in the chain: failed, at once and for good.
  std::string replacement = node_.Conflict(txid);
  // The first round mines nothing and checks the state right after the conflict; the second adds a
  // block and shows that the status does not change back.
  for (int blocks : {0, 1}) {
    node_.Mine(blocks);
    auto failed = c->GetTxStatus(ctx_, txid);
    ASSERT_TRUE(failed.has_value()) << failed.error().message();
    EXPECT_EQ(failed->Status, "failed");
    // The wallet counts a conflicted transaction negative. The client reports that through the
    // status and gives 0 confirmations.
    EXPECT_EQ(failed->Confirmations, 0u);
    EXPECT_EQ(failed->BlockNumber, 0u);
  }
  auto winner = c->GetTxStatus(ctx_, replacement);
  ASSERT_TRUE(winner.has_value()) << winner.error().message();
  EXPECT_EQ(winner->Status, "confirmed");
  // The replacement was already in a block when Conflict returned, and the loop added one more.
  // That makes 2 confirmations and a height one below the tip.
  EXPECT_EQ(winner->Confirmations, 2u);
  EXPECT_EQ(winner->BlockNumber, node_.Height() - 1);

  // Known to neither: the second error is reported.
  auto unknown = c->GetTxStatus(ctx_, std::string(64, '0'));
  ASSERT_FALSE(unknown.has_value());
  // Both requests failed here. The text is the wallet's "non-wallet transaction id", not the
  // node's earlier answer.
  EXPECT_EQ(
      unknown.error().message(),
      "rpc error: failed to get transaction: rpc returned status 500: "
      R"({"result":null,"error":{"code":-5,"message":"Invalid or non-wallet transaction id"},"id":1})"
      "\n");
}

TEST_F(BtcClientTest, BlockHeightFromEachSource) {
  auto c = client();
  std::string txid = anchor(*c, kAddress, 0, bytes(32));
  // Read before mining: the transaction enters the first of the three blocks, which gives this
  // height and 3 confirmations in the cases below.
  auto height = node_.Height() + 1;
  node_.Mine(3);
  struct Case {
    std::string name;
    BtcNodeSettings settings;
    std::vector<BtcFault> faults;
    std::uint64_t want;
  };
  // The height 777 differs from the real one, and "00" is no real block hash, so the first case
  // passes only if the answer's own height is used without a look at the header. A failing
  // getblockheader costs the height alone: the status stays confirmed and the number becomes 0.
  const Case cases[] = {
      {"a node that gives blockheight",
       {},
       {{.method = "getrawtransaction",
         .status = 200,
         .body =
             R"({"result":{"confirmations":3,"blockheight":777,"blockhash":"00"},"error":null,"id":1})"}},
       777},
      {"blockhash, then getblockheader", {.txindex = true}, {}, height},
      {"getblockheader failing",
       {.txindex = true},
       {{.method = "getblockheader", .status = 500, .body = "{}"}},
       0},
      {"the wallet's blockheight", {.txindex = false}, {}, height},
  };
  for (const auto& k : cases) {
    node_.Configure(k.settings);
    // Served once each, so a fault from one case does not carry over into the next.
    for (const auto& f : k.faults) node_.InjectFault(f);
    auto status = c->GetTxStatus(ctx_, txid);
    ASSERT_TRUE(status.has_value()) << k.name << ": " << status.error().message();
    EXPECT_EQ(status->Status, "confirmed") << k.name;
    EXPECT_EQ(status->Confirmations, 3u) << k.name;
    EXPECT_EQ(status->BlockNumber, k.want) << k.name;
  }
}

// Provokes a failure at many points of an exchange, from building the request to reading the
// result, and searches each message for the password, the encoded login and the API key.
TEST_F(BtcClientTest, EveryFailureOfAnExchangeKeepsThePasswordOut) {
  // Basic authentication sends user:password in Base64, so the encoded form would give the
  // password away just as the plain one does.
  std::string login = fmt::format("{}:{}", node_.user(), kPassword);
  // The length from libsodium includes the terminating zero, so the string is first one character
  // too long.
  std::string base64(sodium_base64_encoded_len(login.size(), sodium_base64_VARIANT_ORIGINAL), 0);
  sodium_bin2base64(base64.data(), base64.size(),
                    reinterpret_cast<const unsigned char*>(login.data()), login.size(),
                    sodium_base64_VARIANT_ORIGINAL);
  // Cuts that zero off. With it left in, the search below could not find the login in a message,
  // and the check would pass whatever was leaked.
  base64.resize(base64.find('\0'));

  struct Case {
    std::string name;
    std::optional<BtcFault> fault;
    Config config;
    // Only the start is compared, because what follows can be the transport library's own wording.
    std::string want;  // the start of the error
  };
  const std::string url = node_.URL();
  // The wrong password contains the right one, so the same search catches either. The time limit
  // of 300 ms lies well under the delay of 1500 ms. The huge page has 1 << 20 = 1048576 bytes, of
  // which 4096 are quoted. An endpoint's path and query are shown as "xxxxx", even when the
  // endpoint cannot be parsed.
  const Case cases[] = {
      {"wrong password",
       {},
       {.Password = std::string(kPassword) + "x"},
       "getnetworkinfo failed: rpc returned status 401: "},
      {"node error",
       BtcFault{.method = "getnetworkinfo", .status = 500, .body = "{}"},
       {},
       "getnetworkinfo failed: rpc returned status 500: {}"},
      {"huge error page",
       BtcFault{.method = "getnetworkinfo", .status = 502, .body = std::string(1 << 20, 'x')},
       {},
       "getnetworkinfo failed: rpc returned status 502: " + std::string(4096, 'x') +
           " [1048576 bytes in all, the first 4096 shown]"},
      {"malformed answer",
       BtcFault{.method = "getnetworkinfo", .status = 200, .body = "{"},
       {},
       "getnetworkinfo failed: failed to unmarshal response: malformed JSON"},
      {"error object",
       BtcFault{.method = "getnetworkinfo",
                .status = 200,
                .body = R"({"result":null,"error":{"code":-1,"message":"boom"}})"},
       {},
       "getnetworkinfo failed: rpc error: rpc error -1: boom"},
      {"wrong result",
       BtcFault{
           .method = "getnetworkinfo", .status = 200, .body = R"({"result":{"relayfee":true}})"},
       {},
       R"(getnetworkinfo failed: failed to unmarshal result: "relayfee": want a number, got a boolean)"},
      {"dropped connection",
       BtcFault{.method = "getnetworkinfo", .mode = "close"},
       {},
       "getnetworkinfo failed: rpc request failed: POST " + url},
      {"broken body",
       BtcFault{.method = "getnetworkinfo", .mode = "truncate"},
       {},
       "getnetworkinfo failed: failed to read response body: "},
      {"time limit",
       BtcFault{.method = "getnetworkinfo", .delay_ms = 1500},
       {.Timeout = 300ms},
       "getnetworkinfo failed: rpc request failed: POST " + url +
           ": no complete answer within the time limit of 300ms"},
      {"no node",
       {},
       {.RPCURL = "http://127.0.0.1:1"},
       "getnetworkinfo failed: rpc request failed: POST http://127.0.0.1:1"},
      {"bad endpoint",
       {},
       {.RPCURL = "ftp://node"},
       "getnetworkinfo failed: failed to create request: parse \"ftp://node\""},
      // Hosted nodes take an API key in the endpoint's path or query.
      {"no node, key in the endpoint",
       {},
       {.RPCURL = std::string("http://127.0.0.1:1/v3/") + kApiKey + "?apikey=" + kApiKey},
       "getnetworkinfo failed: rpc request failed: POST http://127.0.0.1:1/xxxxx: "},
      {"bad endpoint, key in the endpoint",
       {},
       {.RPCURL = std::string("http://[::1/v3/") + kApiKey},
       "getnetworkinfo failed: failed to create request: parse \"http://[::1/xxxxx\": "},
  };
  for (const auto& k : cases) {
    if (k.fault) node_.InjectFault(*k.fault);
    auto rate = client(k.config)->GetRelaySatPerVByte(ctx_);
    ASSERT_FALSE(rate.has_value()) << k.name;
    const std::string& message = rate.error().message();
    EXPECT_THAT(message, StartsWith(k.want)) << k.name;
    EXPECT_THAT(message, Not(HasSubstr(kPassword))) << k.name;
    EXPECT_THAT(message, Not(HasSubstr(base64))) << k.name;
    EXPECT_THAT(message, Not(HasSubstr(kApiKey))) << k.name;
  }
  // The login travels with every request, and a wrong one reaches nothing.
  for (const auto& r : node_.Requests()) EXPECT_EQ(r.authorized, !r.method.empty());
}

// The delay of 3 s outlasts the cancellation at 200 ms and stays below the client's limit of 10 s,
// so neither an answer nor a timeout can end the call first.
TEST_F(BtcClientTest, CancellationIsRecognisedThroughEveryWrapping) {
  node_.InjectFault({.method = "getnetworkinfo", .delay_ms = 3000});
  auto ctx = Context::WithCancel(Context::Background());
  // The thread takes its own copy of the context, and cancelling that copy also ends the call that
  // runs with this one.
  std::thread cancel([ctx] {
    std::this_thread::sleep_for(200ms);
    ctx.Cancel();
  });
  auto txid = client()->LedgerHashOnChain(ctx, kAddress, 0, bytes(32));
  // Has to come before the ASSERT: that macro leaves the function on failure, and destroying a
  // thread that was not joined ends the whole program.
  cancel.join();
  ASSERT_FALSE(txid.has_value());
  EXPECT_THAT(txid.error().message(),
              StartsWith("calc dust: getnetworkinfo failed: rpc request failed: POST "));
  // The kind is found beneath two wrappings, "calc dust" and "getnetworkinfo failed", so callers
  // need not look at the text.
  EXPECT_TRUE(txid.error().Is(ErrorKind::kCanceled));
}

// The id of a signed segwit transaction is known before any node has it, and equals the one
// the node names (so it is the hash without the witness data); how a failed broadcast ended
// reads from its error.
TEST_F(BtcClientTest, TheIdIsKnownBeforeTheBroadcastAndTheNodeNamesItSo) {
  auto c = client();
  auto prepared = c->PrepareLedgerHash(ctx_, kAddress, 0, bytes(32));
  ASSERT_TRUE(prepared.has_value()) << prepared.error().message();
  // The version takes 4 bytes, or 8 hex digits. The next two bytes, 00 and 01, mark a transaction
  // with witness data.
  EXPECT_EQ(prepared->Hex.substr(8, 4), "0001");  // the witness marker
  EXPECT_THAT(methods(node_.Requests()), ::testing::Not(::testing::Contains("sendrawtransaction")));
  auto sent = c->SendRawTransaction(ctx_, prepared->Hex);
  ASSERT_TRUE(sent.has_value()) << sent.error().message();
  // Txid was worked out from the signed bytes before the broadcast. A caller may store it first
  // and still find the transaction if the answer to the broadcast gets lost.
  EXPECT_EQ(*sent, prepared->Txid);
  ASSERT_EQ(node_.Sent().size(), 1u);
  EXPECT_EQ(node_.Sent()[0].txid, prepared->Txid);

  // Separates failures in which the node or its login check said no from those in which the
  // transaction may have gone out. After kUnknown a caller must not assume that nothing was
  // broadcast. A 401 counts as refused, but a 504 does not, as the proxy may already have passed
  // the request on.
  struct Case {
    const char* name;
    tests::BtcFault fault;
    types::SendOutcome outcome;
  } cases[] = {
      {"an RPC error",
       {.method = "sendrawtransaction",
        .status = 500,
        .body = R"({"result":null,"error":{"code":-26,"message":"txn-mempool-conflict"},"id":1})"},
       types::SendOutcome::kRefused},
      {"a request it would not take",
       {.method = "sendrawtransaction", .status = 401},
       types::SendOutcome::kRefused},
      {"a proxy that gave up",
       {.method = "sendrawtransaction", .status = 504, .body = "timeout"},
       types::SendOutcome::kUnknown},
      // Twice: libcurl sends a request again once when a reused connection was cut.
      {"a cut connection",
       {.method = "sendrawtransaction", .times = 2, .mode = "close"},
       types::SendOutcome::kUnknown},
      {"an answer that breaks off",
       {.method = "sendrawtransaction", .mode = "truncate"},
       types::SendOutcome::kUnknown},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    node_.InjectFault(k.fault);
    // Sends the same signed transaction each time; the injected fault, not the node's view of a
    // repeated transaction, decides the outcome.
    auto failed = c->SendRawTransaction(ctx_, prepared->Hex);
    ASSERT_FALSE(failed.has_value());
    EXPECT_EQ(types::OutcomeOfFailedSend(failed.error()), k.outcome) << failed.error().message();
  }
}

// The cases stop the reader at successive fields. "0200000001" announces one input and then ends.
// Eleven bytes with no inputs and no outputs leave 1 after version (4), two counts (2) and lock
// time (4). In "0200000000010100" the bytes 00 01 after the version are the witness marker, so the
// next 01 is the input count and a single byte is left for the outpoint.
TEST(BtcTxidTest, MalformedTransactionsAreRefusedWithWhere) {
  struct Case {
    const char* hex;
    const char* error;
  } cases[] = {
      {"0", "malformed transaction: odd length hex string"},
      {"zz", "malformed transaction: invalid hex digit at position 0"},
      {"020000", "malformed transaction: the version runs past the end of the 3 bytes"},
      {"0200000001", "malformed transaction: an input's outpoint runs past the end of the 5 bytes"},
      {"0200000000000000000000", "malformed transaction: 1 bytes follow the lock time"},
      {"0200000000010100",
       "malformed transaction: an input's outpoint runs past the end of the "
       "8 bytes"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.hex);
    auto got = TxidOf(c.hex);
    ASSERT_FALSE(got.has_value());
    EXPECT_EQ(got.error().message(), c.error);
  }
  // No inputs, no outputs and no witness: double SHA-256 of the ten bytes, reversed.
  auto bare = TxidOf("02000000000000000000");
  ASSERT_TRUE(bare.has_value()) << bare.error().message();
  EXPECT_EQ(*bare, "4ebd325a4b394cff8c57e8317ccf5a8d0e2bdf1b8526f8aad6c8e43d8240621a");
}

}  // namespace
}  // namespace vd::blockchain::btc
