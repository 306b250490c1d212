/*
 * Checks signing by undoing it: a transaction is signed, encoded and decoded again, and the chain
 * id and sender recovered from the bytes are compared with what went in. One fixed key and one
 * base transaction feed the signing tests, which vary the chain id, the data or a single number.
 * The last test gives the decoder hand-written RLP and expects an exact error for each defect.
 */
#include "platform/ethtx/transaction.h"

#include <gtest/gtest.h>

#include "platform/ethtx/testing/decode_transaction.h"
#include "platform/ethtx/testing/rlp_decode.h"
#include "platform/ethtx/testing/vectors.h"

namespace vd::ethtx {
namespace {

using testing::ChainIdOf;
using testing::DecodeSigned;
using testing::Hex;
using testing::RecoverSender;
using testing::RlpDecode;

PrivateKey testKey() { return std::move(ParsePrivateKey(std::string(64, '7')).value()); }

LegacyTx anchorTx(Bytes data) {
  return LegacyTx{
      .Nonce = 3, .GasPrice = 1000000000, .GasLimit = 100000, .To = {}, .Value = 1, .Data = data};
}

// V grows with the chain id (one to many bytes); the signature must recover to the signer
// over the signing hash of that chain id, and survive the binary form.
TEST(SignLegacy, RecoversTheSignerForEveryChainId) {
  const PrivateKey key = testKey();
  // This chain id needs more than 64 bits, so V, a little over twice as large, does too.
  const BigInt big_chain = BigInt("123456789012345678901234567890");
  for (const BigInt& chain_id : {BigInt(0), BigInt(1), BigInt(97), BigInt(11155111), big_chain}) {
    SCOPED_TRACE(chain_id.str());
    auto signed_tx = SignLegacy(anchorTx(Bytes(32, 0xab)), chain_id, key);
    ASSERT_TRUE(signed_tx);
    // The V formula run backwards: for chain id 97, V is 229 or 230, and taking off 194 and 35
    // leaves 0 or 1.
    const BigInt recovery = signed_tx->V - chain_id * 2 - 35;
    EXPECT_TRUE(recovery == 0 || recovery == 1);
    // Low S (EIP-2): at most half the group order.
    EXPECT_LE(signed_tx->S,
              BigInt("0x7fffffffffffffffffffffffffffffff5d576e7357a4501ddfe92f46681b20a0"));
    auto decoded = DecodeSigned(EncodeSigned(*signed_tx));
    ASSERT_TRUE(decoded) << decoded.error().message();
    EXPECT_EQ(ChainIdOf(*decoded).value(), chain_id);
    EXPECT_EQ(RecoverSender(*decoded).value(), AddressOf(key));
    EXPECT_EQ(decoded->Tx.Data, Bytes(32, 0xab));
  }
}

TEST(SignLegacy, EmptyDataIsTheEmptyString) {
  auto signed_tx = SignLegacy(anchorTx({}), 1, testKey());
  ASSERT_TRUE(signed_tx);
  auto decoded = RlpDecode(EncodeSigned(*signed_tx));
  ASSERT_TRUE(decoded);
  // Item 5 is the data field, counting from the nonce at 0. An empty value must be the empty
  // string (0x80), not an empty list (0xc0).
  EXPECT_FALSE(decoded->items.at(5).is_list);
  EXPECT_TRUE(decoded->items.at(5).bytes.empty());
}

// Each input has exactly one negative number, so the message shows which check refused it.
TEST(SignLegacy, RefusesNegativeNumbers) {
  LegacyTx negative_price = anchorTx({});
  negative_price.GasPrice = -1;
  LegacyTx negative_value = anchorTx({});
  negative_value.Value = -1;
  const PrivateKey key = testKey();
  EXPECT_EQ(SignLegacy(negative_price, 1, key).error().message(),
            "cannot sign transaction: negative gas price");
  EXPECT_EQ(SignLegacy(negative_value, 1, key).error().message(),
            "cannot sign transaction: negative value");
  EXPECT_EQ(SignLegacy(anchorTx({}), -1, key).error().message(),
            "cannot sign transaction: negative chain id");
}

TEST(DecodeSigned, RefusesWhatIsNotACanonicalLegacyTransaction) {
  // A nonce with a leading zero, a 19-byte destination, eight items, a nonce of 9 bytes.
  struct Case {
    std::string hex;
    std::string error;
  };
  // The first byte is 0xc0 plus the payload length and has to match the items, so that the
  // intended defect is the one met: 0xcb announces 11 bytes, namely 3 for the nonce 82 00 01, five
  // empty items and three single bytes. The 0x25 is V = 37, which is chain id 1 with recovery id
  // 0.
  const Case cases[] = {
      {"cb"
       "820001"
       "80"
       "80"
       "80"
       "80"
       "80"
       "25"
       "01"
       "01",
       "decode transaction: nonce has leading zeros"},
      {"dc"
       "80"
       "80"
       "80"
       "93" +
           std::string(38, '3') +
           "80"
           "80"
           "25"
           "01"
           "01",
       "decode transaction: destination is not 20 bytes"},
      {"c8"
       "80"
       "80"
       "80"
       "80"
       "80"
       "80"
       "25"
       "01",
       "decode transaction: want a list of nine items"},
      {"d2"
       "89"
       "010000000000000000"
       "80"
       "80"
       "80"
       "80"
       "80"
       "25"
       "01"
       "01",
       "decode transaction: nonce exceeds 64 bits"},
  };
  for (const Case& c : cases) {
    auto tx = DecodeSigned(Hex(c.hex));
    ASSERT_FALSE(tx) << c.hex;
    EXPECT_EQ(tx.error().message(), c.error) << c.hex;
  }
}

}  // namespace
}  // namespace vd::ethtx
