/*
 * Checks the answer decoders against a file of node answers and against short hand-written JSON.
 * The fixture parses the vector file once; its helpers look an answer up by case name, take it
 * through DecodeEnvelope and pass the raw result on to the decoder of the record. The plain tests
 * skip the envelope step, or test it alone, and pin down the loose matching of members, the strict
 * reading of numbers and the exact error texts. Several tables turn either outcome, record or
 * error, into one string, so good and bad input share a single comparison.
 */
#include "shared/blockchain/chains/btc/answers.h"

#include <gtest/gtest.h>
#include <simdjson.h>

#include <string>

#include "tests/support/vectors.h"

namespace vd::blockchain::btc {
namespace {

// The answers of testdata/bitcoin_rpc_answers.json, by case name.
class VectorAnswers : public ::testing::Test {
 protected:
  // Runs once, before the first test of the fixture. The elements of a simdjson document point
  // into memory that its parser owns, so root_ stays usable only while parser_ exists and parses
  // nothing else.
  static void SetUpTestSuite() {
    parser_ = new simdjson::dom::parser();
    root_ = tests::LoadVectors(*parser_, "bitcoin_rpc_answers.json");
  }
  // An unknown case name records a test failure and yields an empty string, because text is left
  // untouched when the lookup fails.
  static std::string body(std::string_view name) {
    std::string_view text;
    EXPECT_EQ(root_["answers"][name]["raw_body"].get(text), simdjson::SUCCESS) << name;
    return std::string(text);
  }
  // The raw "result" of a vector answer.
  static std::string result(std::string_view name) {
    auto envelope = DecodeEnvelope(body(name));
    EXPECT_TRUE(envelope.has_value()) << name;
    // EXPECT_TRUE records the failure but lets the function go on, and the ASSERT macros cannot be
    // used where a value is returned. Without this check a failed decoding would be dereferenced
    // below.
    if (!envelope || !envelope->Result) return "";
    return *envelope->Result;
  }

  static inline simdjson::dom::parser* parser_ = nullptr;  // lives as long as the process
  static inline simdjson::dom::element root_;
};

TEST_F(VectorAnswers, EveryAnswerDecodesWithItsResultOrError) {
  simdjson::dom::object answers;
  ASSERT_EQ(root_["answers"].get(answers), simdjson::SUCCESS);
  int count = 0;
  for (auto [name, answer] : answers) {
    // These two conversions throw if the member is missing or of another type, so a badly formed
    // vector ends the test rather than being passed over.
    std::string_view raw = answer["raw_body"];
    int64_t status = answer["http_status"];
    auto envelope = DecodeEnvelope(raw);
    if (raw.empty()) {  // the 401 answer has no body at all
      EXPECT_FALSE(envelope.has_value()) << name;
      continue;
    }
    ASSERT_TRUE(envelope.has_value()) << name << ": " << envelope.error().message();
    // Every "1.0" answer carries both members; the error is set exactly when not 200.
    EXPECT_TRUE(envelope->Result.has_value()) << name;
    EXPECT_EQ(envelope->Error.has_value(), status != 200) << name;
    ++count;
  }
  // Keeps the test from passing on an empty or shrunken vector file. Answers without a body left
  // the loop early and are not in the count.
  EXPECT_GT(count, 20);

  auto not_found = DecodeEnvelope(body("getrawtransaction_not_found_no_txindex"));
  ASSERT_TRUE(not_found && not_found->Error);
  EXPECT_EQ(not_found->Error->Code, -5);
  // A null result is present as the four characters of its raw JSON, which is why the optional may
  // be dereferenced here; only a missing member leaves it empty.
  EXPECT_EQ(*not_found->Result, "null");
  EXPECT_EQ(DecodeEnvelope(body("method_not_found"))->Error->Text(),
            "rpc error -32601: Method not found");
}

TEST_F(VectorAnswers, RecordsReadWhatTheClientNeeds) {
  struct Fee {
    std::string_view name;
    std::string_view want;
  };
  // The fees are in bitcoins per 1000 virtual bytes: 0.00001 is 1000 satoshi per 1000 bytes, or 1
  // per byte, while 0.000001 is only 0.1 per byte.
  for (const Fee& fee : {Fee{"getnetworkinfo_relayfee_1sat_per_vb", "0.00001"},
                         Fee{"getnetworkinfo_relayfee_default_29_1", "0.000001"},
                         Fee{"getnetworkinfo_relayfee_2sat_per_vb", "0.00002"}}) {
    auto info = DecodeNetworkInfo(result(fee.name));
    ASSERT_TRUE(info.has_value()) << fee.name;
    EXPECT_EQ(info->RelayFee.String(), fee.want);
  }
  EXPECT_EQ(DecodeAddrInfo(result("getaddressinfo_p2sh_p2wpkh_known"))->Script,
            "witness_v0_keyhash");
  EXPECT_EQ(DecodeAddrInfo(result("getaddressinfo_p2wpkh"))->Script, "");
  // Ten hex digits are five bytes: version 2 in little-endian order, then the number of inputs.
  // The created transaction has none (00), and the funded one below has one (01).
  EXPECT_EQ(DecodeText(result("createrawtransaction"))->substr(0, 10), "0200000000");
  EXPECT_EQ(DecodeFundResult(result("fundrawtransaction"))->Hex.substr(0, 10), "0200000001");
  EXPECT_TRUE(DecodeSignResult(result("signrawtransactionwithwallet_complete"))->Complete);
  EXPECT_FALSE(DecodeSignResult(result("signrawtransactionwithwallet_incomplete"))->Complete);

  auto mempool = DecodeRawTxResult(result("getrawtransaction_verbose_mempool"));
  ASSERT_TRUE(mempool.has_value());
  EXPECT_EQ(mempool->Confirmations, 0u);
  EXPECT_EQ(mempool->BlockHeight, std::nullopt);
  EXPECT_EQ(mempool->BlockHash, "");
  auto mined = DecodeRawTxResult(result("getrawtransaction_verbose_confirmed"));
  ASSERT_TRUE(mined.has_value());
  EXPECT_EQ(mined->Confirmations, 3u);
  EXPECT_EQ(mined->BlockHeight, std::nullopt);
  EXPECT_EQ(mined->BlockHash, "00000000000000000001a2b3c4d5e6f708192a3b4c5d6e7f8091a2b3c4d5e6f7");

  auto content = DecodeTxContent(result("getrawtransaction_verbose_confirmed"));
  ASSERT_TRUE(content.has_value());
  EXPECT_EQ(content->Hex, "0200000000010100");
  EXPECT_EQ(content->BlockHash, mined->BlockHash);
  EXPECT_EQ(content->BlockHeight, std::nullopt);
  EXPECT_EQ(DecodeTxContent(result("gettransaction_confirmed"))->BlockHeight, 912345u);
  // "HEX" matches the field without regard to case, and the later exact match holds null, which
  // leaves the value "00" in place.
  EXPECT_EQ(DecodeTxContent(R"({"HEX":"00","hex":null,"blockheight":null})")->Hex, "00");
  EXPECT_EQ(DecodeTxContent(R"({"hex":["00"]})").error().message(),
            R"("hex": want a string, got an array)");

  auto wallet = DecodeWalletTxResult(result("gettransaction_confirmed"));
  ASSERT_TRUE(wallet.has_value());
  EXPECT_EQ(wallet->Confirmations, 2);
  EXPECT_EQ(wallet->BlockHeight, 912345u);
  EXPECT_EQ(DecodeWalletTxResult(result("gettransaction_unconfirmed"))->Confirmations, 0);
  // The sign has to survive decoding, since Client::GetTxStatus tells a conflicted transaction by
  // a count below zero.
  EXPECT_EQ(DecodeWalletTxResult(result("gettransaction_conflicted"))->Confirmations, -2);
}

TEST(AnswersTest, MembersMatchLooselyAndNumbersStrictly) {
  struct Case {
    std::string raw;
    std::string_view want;  // the record in short, or the error text
  };
  // Puts a record into one line: confirmations, height or "-" if absent, then the hash. An empty
  // hash leaves a trailing space, hence expected texts such as "5 - ".
  auto rawTx = [](std::string_view raw) -> std::string {
    auto r = DecodeRawTxResult(raw);
    if (!r) return r.error().message();
    return fmt::format("{} {} {}", r->Confirmations,
                       r->BlockHeight ? std::to_string(*r->BlockHeight) : "-", r->BlockHash);
  };
  // The limits are tested from both sides. 18446744073709551615 is the largest unsigned 64-bit
  // value and passes, one more fails; 200 nested arrays stay below the depth limit of 256 and 300
  // exceed it.
  const Case cases[] = {
      {R"({"Confirmations":4,"BLOCKHEIGHT":7,"blockHash":"ab"})", "4 7 ab"},
      {R"({"confirmations":4,"confirmations":5})", "5 - "},
      {R"({"confirmations":4,"confirmations":null,"blockheight":null})", "4 - "},
      {R"({"other":[1,{"x":[true,false,null,-1.5e300,123456789012345678901234567890]}]})", "0 - "},
      {"null", "0 - "},
      {R"({"confirmations":18446744073709551615})", "18446744073709551615 - "},
      {R"({"confirmations":18446744073709551616})",
       R"("confirmations": 18446744073709551616 is not an unsigned integer of 64 bits)"},
      {R"({"confirmations":-1})", R"("confirmations": -1 is not an unsigned integer of 64 bits)"},
      {R"({"confirmations":1.0})", R"("confirmations": 1.0 is not an unsigned integer of 64 bits)"},
      {R"({"confirmations":1e2})", R"("confirmations": 1e2 is not an unsigned integer of 64 bits)"},
      {R"({"confirmations":"3"})", R"("confirmations": want an unsigned integer, got a string)"},
      {R"({"blockhash":3})", R"("blockhash": want a string, got a number)"},
      {"[]", R"("result": want an object, got an array)"},
      {R"({"confirmations":01})", "malformed JSON"},
      {R"({"x":tru})", "malformed JSON"},
      {R"({"x":-})", "malformed JSON"},
      {R"({"x":"\q"})", "malformed JSON"},
      {R"({"x":1} {})", "malformed JSON"},
      {R"({"x":1},{})", "malformed JSON"},
      {R"({"x":1}])", "malformed JSON"},
      {R"({"x":1)", "malformed JSON"},
      {"", "malformed JSON: no value"},
      {"\xff", "malformed JSON"},
      {R"({"x":)" + std::string(300, '[') + std::string(300, ']') + "}",
       "malformed JSON: nested too deeply"},
      {R"({"x":)" + std::string(200, '[') + std::string(200, ']') + "}", "0 - "},
  };
  for (const auto& c : cases) EXPECT_EQ(rawTx(c.raw), c.want) << c.raw;

  // The lowest signed 64-bit value has no positive counterpart in that type, so a reader that took
  // the digits first and negated them afterwards would overflow here.
  auto wallet = DecodeWalletTxResult(R"({"confirmations":-9223372036854775808})");
  ASSERT_TRUE(wallet.has_value());
  EXPECT_EQ(wallet->Confirmations, INT64_MIN);
  EXPECT_EQ(DecodeWalletTxResult(R"({"confirmations":-1.5})").error().message(),
            R"("confirmations": -1.5 is not an integer of 64 bits)");
  EXPECT_EQ(DecodeSignResult(R"({"complete":"true"})").error().message(),
            R"("complete": want a boolean, got a string)");
  EXPECT_EQ(DecodeText("null").value(), "");
  EXPECT_EQ(DecodeText(R"("a\u0062")").value(), "ab");
  EXPECT_EQ(DecodeText("{}").error().message(), R"("result": want a string, got an object)");
}

TEST(AnswersTest, RelayFeeIsReadFromItsDigits) {
  struct Case {
    std::string_view raw;
    std::string_view want;
  };
  // The long fraction has more digits than a double can hold, so it comes back whole only if the
  // value never passes through floating point. Text in quotes is not trimmed: the leading space in
  // " 1" makes it invalid.
  const Case cases[] = {
      {R"({"relayfee":0.00001000})", "0.00001"},
      {R"({"relayfee":"0.00001000"})", "0.00001"},
      {R"({"relayfee":null})", "0"},
      {R"({})", "0"},
      {R"({"relayfee":1e-5})", "0.00001"},
      {R"({"relayfee":0.1000000000000000055511151231257827})",
       "0.1000000000000000055511151231257827"},
      {R"({"relayfee":"abc"})", R"("relayfee": abc: invalid decimal number)"},
      {R"({"relayfee":" 1"})", R"("relayfee":  1: invalid decimal number)"},
      {R"({"relayfee":1e5000})", R"("relayfee": 1e5000: decimal number out of range)"},
      {R"({"relayfee":true})", R"("relayfee": want a number, got a boolean)"},
  };
  for (const auto& c : cases) {
    auto info = DecodeNetworkInfo(c.raw);
    EXPECT_EQ(info ? info->RelayFee.String() : info.error().message(), c.want) << c.raw;
  }
}

// Bitcoin Core's getbalances: the wallet's own coins under "mine" (a "watchonly" object
// and "lastprocessedblock" beside it are not read).
TEST(AnswersTest, BalancesAreTheWalletsOwnCoins) {
  struct Case {
    std::string_view raw;
    std::string_view want;  // trusted, untrusted_pending, immature; or the error
  };
  // The 7 under "watchonly" must not replace the trusted amount: the last matching member wins
  // only within its own object. Members left out, or a null "mine", give zeros.
  const Case cases[] = {
      {R"({"mine":{"trusted":0.04998590,"untrusted_pending":0.00000000,"immature":12.5},)"
       R"("watchonly":{"trusted":7},"lastprocessedblock":{"hash":"00ab","height":912345}})",
       "0.0499859 0 12.5"},
      {R"({"Mine":{"Trusted":"1","used":2}})", "1 0 0"},
      {R"({"mine":null})", "0 0 0"},
      {R"({"mine":{"trusted":"x"}})", R"("trusted": x: invalid decimal number)"},
      {R"({"mine":[1]})", R"("mine": want an object, got an array)"},
  };
  for (const auto& c : cases) {
    auto balances = DecodeBalances(c.raw);
    EXPECT_EQ(balances
                  ? fmt::format("{} {} {}", balances->Trusted.String(),
                                balances->UntrustedPending.String(), balances->Immature.String())
                  : balances.error().message(),
              c.want)
        << c.raw;
  }
}

TEST(AnswersTest, EnvelopeKeepsTheRawResultAndReadsTheError) {
  auto envelope = DecodeEnvelope(R"({"RESULT": {"a" : [1, 2]} ,"Error":null,"id":"x"})");
  ASSERT_TRUE(envelope.has_value());
  // White space inside the value is kept, while the space before and after it is dropped.
  EXPECT_EQ(envelope->Result, R"({"a" : [1, 2]})");
  EXPECT_FALSE(envelope->Error.has_value());

  EXPECT_EQ(DecodeEnvelope(R"({"result":"abc" })")->Result, R"("abc")");
  EXPECT_EQ(DecodeEnvelope(R"({"id":1})")->Result, std::nullopt);
  // A bare null decodes successfully into an envelope with nothing set, unlike the array and the
  // number at the end of this test, which fail.
  EXPECT_FALSE(DecodeEnvelope("null")->Result.has_value());

  auto failed = DecodeEnvelope(R"({"result":null,"error":{"code":-26,"message":"min relay fee"}})");
  ASSERT_TRUE(failed && failed->Error);
  EXPECT_EQ(failed->Error->Text(), "rpc error -26: min relay fee");

  // Malformed JSON inside "result" fails at this stage already, although the result is only handed
  // on as raw text.
  for (std::string_view bad :
       {R"({"error":"boom"})", R"({"error":{"code":"x"}})", R"({"error":{"code":1.5}})",
        R"({"result":{"a":tru}})", R"({"result":[1,]})", R"(["result"])", "42"}) {
    EXPECT_FALSE(DecodeEnvelope(bad).has_value()) << bad;
  }
}

}  // namespace
}  // namespace vd::blockchain::btc
