// The published and cross-checked vectors of testdata/ (its README says what each
// file checks).
#include "platform/ethtx/testing/vectors.h"

#include <gtest/gtest.h>
#include <simdjson.h>

#include <string>

#include "platform/ethtx/address.h"
#include "platform/ethtx/keccak.h"
#include "platform/ethtx/key.h"
#include "platform/ethtx/rlp.h"
#include "platform/ethtx/testing/decode_transaction.h"
#include "platform/ethtx/testing/rlp_decode.h"
#include "platform/ethtx/transaction.h"
#include "tests/support/vectors.h"

namespace vd::ethtx {
namespace {

using simdjson::dom::element;
using testing::ChainIdOf;
using testing::DecodeSigned;
using testing::Hex;
using testing::RecoverSender;
using testing::RlpDecode;
using testing::RlpEncode;
using tests::LoadVectors;

// Copies the string out of the parser's document, so the result does not depend on the parser's
// next parse. A missing key or a value of another type makes the simdjson conversion throw.
std::string text(element value, std::string_view key) {
  return std::string(std::string_view(value[key]));
}

// Takes a number written as JSON text or as a JSON integer. Text can hold amounts beyond 64 bits;
// the integer branch reads an unsigned 64-bit value.
BigInt decimal(element value, std::string_view key) {
  element member = value[key];
  if (member.is_string()) return BigInt(std::string(std::string_view(member)));
  return BigInt(std::uint64_t(member));
}

Address addressOf(std::string_view hex) {
  const Bytes bytes = Hex(hex);
  Address out{};
  EXPECT_EQ(bytes.size(), out.size());
  std::copy(bytes.begin(), bytes.end(), out.begin());
  return out;
}

std::string lower(std::string s) {
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

TEST(EthVectors, Keccak256KnownAnswers) {
  simdjson::dom::parser parser;
  int count = 0;
  for (element v : LoadVectors(parser, "keccak256_known_answers.json")["vectors"]) {
    SCOPED_TRACE(text(v, "name"));
    EXPECT_EQ(hex::Encode(Keccak256(Hex(text(v, "input_hex")))), text(v, "keccak256"));
    ++count;
  }
  // The checks all sit in the loop body, so a file that yields no vectors would pass without this
  // bound.
  EXPECT_GT(count, 10);
}

TEST(EthVectors, Eip55Addresses) {
  simdjson::dom::parser parser;
  element root = LoadVectors(parser, "eip55_addresses.json");
  for (auto group : simdjson::dom::object(root["checksum_examples"])) {
    for (element item : group.value) {
      const std::string address{std::string_view(item)};
      // The parsed address no longer knows its letter case, so the upper-case letters compared
      // here come from ChecksumText alone.
      EXPECT_EQ(ChecksumText(addressOf(address)), address) << group.key;
    }
  }
  for (element v : root["computed"]) {
    EXPECT_EQ(ChecksumText(addressOf(text(v, "lower"))), text(v, "checksummed"));
  }
  for (element v : root["from_private_key"]) {
    auto key = ParsePrivateKey(text(v, "private_key_hex"));
    ASSERT_TRUE(key) << key.error().message();
    const auto xy = PublicKeyXY(*key);
    // 04 marks an uncompressed point. PublicKeyXY returns the coordinates without it, and the
    // address comes from the hash of those 64 bytes, so the prefix is added only for this
    // comparison.
    EXPECT_EQ("04" + hex::Encode(xy), text(v, "public_key_uncompressed_hex"));
    EXPECT_EQ(hex::Encode(Keccak256(xy)), text(v, "keccak256_of_xy_hex"));
    EXPECT_EQ(ChecksumText(AddressOf(*key)), text(v, "address"));
  }
}

// An rlptest.json input: a text (its bytes), an integer, "#<decimal>" or a list.
Bytes encodeInput(element in) {
  switch (in.type()) {
    case simdjson::dom::element_type::ARRAY: {
      std::vector<Bytes> items;
      // Items are encoded first and RlpList then wraps the results, so nested lists work by
      // recursion: ["cat", 1] becomes 83 63 61 74 and 01, with c5 in front for the 5 payload
      // bytes.
      for (element item : in) items.push_back(encodeInput(item));
      return RlpList(items);
    }
    case simdjson::dom::element_type::STRING: {
      std::string_view s(in);
      // The # form can carry integers too large for the JSON integer branch below; without this
      // test it would be encoded as text.
      if (s.starts_with('#')) return RlpUint(BigInt(std::string(s.substr(1))));
      return RlpBytes(std::span(reinterpret_cast<const std::uint8_t*>(s.data()), s.size()));
    }
    default:
      return RlpUint(BigInt(std::uint64_t(in)));
  }
}

TEST(EthVectors, RlpEncodesEveryValidCaseAndDecodesItBack) {
  simdjson::dom::parser parser;
  int count = 0;
  for (auto [name, v] : simdjson::dom::object(LoadVectors(parser, "eth_rlptest.json"))) {
    SCOPED_TRACE(std::string(name));
    const Bytes want = Hex(text(v, "out"));
    EXPECT_EQ(hex::Encode(encodeInput(v["in"])), hex::Encode(want));
    // Decoding starts from the file's bytes, not from our own encoding, so an encoder mistake
    // cannot hide one in the decoder.
    auto decoded = RlpDecode(want);
    ASSERT_TRUE(decoded) << decoded.error().message();
    EXPECT_EQ(hex::Encode(RlpEncode(*decoded)), hex::Encode(want));
    ++count;
  }
  EXPECT_GT(count, 20);
}

TEST(EthVectors, RlpDecoderRejectsEveryInvalidCase) {
  simdjson::dom::parser parser;
  int count = 0;
  for (auto [name, v] : simdjson::dom::object(LoadVectors(parser, "eth_invalidRLPTest.json"))) {
    // Lower-casing turns a 0X prefix into the 0x that Hex strips; with 0X left in place, Hex would
    // abort the whole run.
    auto decoded = RlpDecode(Hex(lower(text(v, "out"))));
    EXPECT_FALSE(decoded) << name;
    // error() may be read only when there is no value, and a wrongly accepted case does not stop
    // the others from running.
    if (!decoded) {
      EXPECT_TRUE(decoded.error().message().starts_with("rlp: ")) << name;
    }
    ++count;
  }
  EXPECT_GT(count, 20);
}

// Compares the stages in turn, from payload and hash through the signature to the raw bytes and
// transaction hash, so the first mismatch shows where the result went wrong.
TEST(EthVectors, Eip155SigningEndToEnd) {
  simdjson::dom::parser parser;
  for (element v : LoadVectors(parser, "eth_eip155_signing.json")["vectors"]) {
    SCOPED_TRACE(text(v, "name"));
    element t = v["transaction"];
    const LegacyTx tx{.Nonce = std::uint64_t(t["nonce"]),
                      .GasPrice = decimal(t, "gas_price"),
                      .GasLimit = static_cast<std::uint64_t>(decimal(t, "gas_limit")),
                      .To = addressOf(text(t, "to")),
                      .Value = decimal(t, "value"),
                      .Data = Hex(text(t, "data_hex"))};
    const BigInt chain_id = decimal(t, "chain_id");
    EXPECT_EQ(hex::Encode(SigningPayload(tx, chain_id)), text(v, "signing_payload_hex"));
    EXPECT_EQ(hex::Encode(SigningHash(tx, chain_id)), text(v, "signing_hash_hex"));

    auto key = ParsePrivateKey(text(v, "private_key_hex"));
    ASSERT_TRUE(key);
    EXPECT_EQ(ChecksumText(AddressOf(*key)), text(v, "sender"));
    auto signed_tx = SignLegacy(tx, chain_id, *key);
    ASSERT_TRUE(signed_tx) << signed_tx.error().message();
    // Exact values can be expected because the RFC 6979 nonce depends only on key and digest: the
    // same input gives the same signature.
    EXPECT_EQ(signed_tx->V, decimal(v, "v"));
    EXPECT_EQ(signed_tx->V - chain_id * 2 - 35, std::int64_t(v["recovery_id"]));
    EXPECT_EQ(hex::Encode(MinimalBytes(signed_tx->R)), hex::Encode(Hex(text(v, "r_hex"))));
    EXPECT_EQ(hex::Encode(MinimalBytes(signed_tx->S)), hex::Encode(Hex(text(v, "s_hex"))));
    const Bytes raw = EncodeSigned(*signed_tx);
    EXPECT_EQ(hex::Encode(raw), text(v, "signed_raw_hex"));
    EXPECT_EQ("0x" + hex::Encode(raw), text(v, "eth_sendRawTransaction_param"));
    EXPECT_EQ(hex::Encode(Keccak256(raw)), text(v, "tx_hash_hex"));
  }
}

TEST(EthVectors, TransactionTestsDecodeReencodeHashAndSender) {
  int count = 0;
  for (const std::string& file : tests::VectorFiles("eth_transaction_tests")) {
    simdjson::dom::parser parser;
    // The first entry of the file is the test; a further entry would not be read.
    auto [name, test] = *simdjson::dom::object(LoadVectors(parser, file)).begin();
    SCOPED_TRACE(std::string(name));
    element result = test["result"]["Cancun"];
    const Bytes raw = Hex(text(test, "txbytes"));
    auto tx = DecodeSigned(raw);
    ASSERT_TRUE(tx) << tx.error().message();
    // Re-encoding must give back the same bytes, which shows that decoding lost nothing.
    EXPECT_EQ(hex::Encode(EncodeSigned(*tx)), hex::Encode(raw));
    EXPECT_EQ("0x" + hex::Encode(Keccak256(raw)), text(result, "hash"));
    EXPECT_EQ(ChainIdOf(*tx).value(), 1);
    auto sender = RecoverSender(*tx);
    ASSERT_TRUE(sender) << sender.error().message();
    EXPECT_EQ("0x" + hex::Encode(*sender), text(result, "sender"));
    ++count;
  }
  // The count is exact, so a vector file that is missing or added fails the test until this number
  // is changed.
  EXPECT_EQ(count, 15);
}

}  // namespace
}  // namespace vd::ethtx
