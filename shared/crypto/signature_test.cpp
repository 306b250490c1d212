/*
 * Signs blocks with fixed keys and checks what verification accepts, refuses or cannot read. The
 * fixture builds a signed prime block, and its tests alter a field or the proof and verify again
 * with the key named in the block's own header. A verdict of false and an error are distinct
 * outcomes, and the tests keep them apart. The last test covers signing a verification block:
 * repeatable, low-S, and changing nothing but the signature.
 */
#include "shared/crypto/signature.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/hex/hex.h"
#include "shared/crypto/encoding.h"
#include "shared/crypto/internal/curve.h"
#include "shared/crypto/internal/parse_sig.h"

namespace vd::crypto {
namespace {

constexpr char kChainKeyHex[] = "0000000000000000000000000000000000000000000000000000000000000046";
constexpr char kVerifierKeyHex[] =
    "c9afa9d845ba75166b5c215767b1d6934e50c3db36e89b127b8a622b120f6721";
// n / 2 rounded down, the largest s that counts as low.
constexpr char kHalfOrderHex[] = "7fffffffffffffffffffffffffffffff5d576e7357a4501ddfe92f46681b20a0";

// Moves the pair out of the temporary result, so `hex` must be a key that parses.
KeyPair keysOf(const char* hex) { return std::move(*ParsePrivateKey(hex, "hex")); }

// `hex` must give exactly 32 bytes: more would write past the array, and fewer would sit at the
// wrong end of this big-endian value.
internal::Uint256 uint256(const char* hex) {
  internal::Uint256 value{};
  const Bytes bytes = *hex::Decode(hex);
  std::copy(bytes.begin(), bytes.end(), value.begin());
  return value;
}

// n - s, for s from 1 to n - 1.
internal::Uint256 negate(internal::Uint256 s) {
  internal::subtractGroupOrder(s);  // s - n + 2^256
  int carry = 1;                    // then its two's complement
  // The lowest byte is the last one, so the carry runs from index 31 down to 0. Negating s - n +
  // 2^256 modulo 2^256 leaves n - s.
  for (std::size_t i = 32; i-- > 0;) {
    // ~s[i] is promoted to a negative int, so the mask brings it back to 8 bits. A byte 0x00 with
    // carry 1 gives 0x100: 0x00 is stored and the carry goes on.
    const int value = (~s[i] & 0xff) + carry;
    s[i] = static_cast<std::uint8_t>(value & 0xff);
    carry = value >> 8;
  }
  return s;
}

// The length 68 is two integers of 2 + 32 bytes each. Leading zeros are kept and no sign byte is
// added.
Bytes derOf(const internal::Signature& sig) {
  Bytes der = {0x30, 68, 0x02, 32};
  der.insert(der.end(), sig.r.begin(), sig.r.end());
  der.insert(der.end(), {0x02, 32});
  der.insert(der.end(), sig.s.begin(), sig.s.end());
  return der;
}

// A prime block signed by the chain key, as a ledger node makes it.
class PrimeBlockTest : public ::testing::Test {
 protected:
  PrimeBlockTest() : chain_(keysOf(kChainKeyHex)) {
    block_.Header = {"block-7", EncodeBase58(chain_.Public.Compressed()), "block-6", "prev-proof",
                     "2024-01-02T03:04:05Z"};
    block_.Transactions = std::vector<std::string>{"tx-one", "tx-two"};
    block_.Version = "2";
    // Must come last, since the hash covers the header and the transactions set above.
    block_.Proof.Proof = SignDigest(chain_.Private, HashPrimeBlock(block_));
  }

  Result<bool> verify(const models::PrimeBlock& block) {
    auto key = ParsePublicKey(block.Header.ZrId);
    // EXPECT and not ASSERT, because ASSERT_TRUE can only be used in a function returning void.
    EXPECT_TRUE(key) << key.error().message();
    return VerifyPrimeBlock(*key, block);
  }

  Bytes derOfProof() const { return *DecodeBase64(block_.Proof.Proof); }

  KeyPair chain_;
  models::PrimeBlock block_;
};

TEST_F(PrimeBlockTest, VerdictFollowsTheHashedFields) {
  struct Case {
    const char* name;
    void (*change)(models::PrimeBlock&);
    bool want;
  };
  // The changed rows that still expect true leave the hashed bytes as they were, or touch a field
  // outside the hash. Fields are joined without separators: "tx-one" + "tx-two" equals "tx-onet" +
  // "x-two", and an empty transaction adds nothing.
  const Case cases[] = {
      {"unchanged", [](models::PrimeBlock&) {}, true},
      {"transaction", [](models::PrimeBlock& b) { (*b.Transactions)[1] = "tx-twO"; }, false},
      {"extra transaction", [](models::PrimeBlock& b) { b.Transactions->push_back(""); }, true},
      {"transaction added", [](models::PrimeBlock& b) { b.Transactions->push_back("x"); }, false},
      {"prev id", [](models::PrimeBlock& b) { b.Header.PrevId = "block-5"; }, false},
      {"block id", [](models::PrimeBlock& b) { b.Header.BlockId = "block-8"; }, false},
      {"timestamp", [](models::PrimeBlock& b) { b.Header.Timestamp += " "; }, false},
      {"version is not hashed", [](models::PrimeBlock& b) { b.Version = "3"; }, true},
      {"id and created are not hashed",
       [](models::PrimeBlock& b) {
         b.Id = 9;
         b.Created = std::chrono::system_clock::now();
       },
       true},
      {"split between transactions moves",
       [](models::PrimeBlock& b) {
         *b.Transactions = {"tx-onet", "x-two"};
       },
       true},
      {"timestamp gives its last character to prev proof",
       [](models::PrimeBlock& b) {
         // The timestamp is hashed directly before the previous proof, so moving the Z across
         // keeps the joined text.
         b.Header.Timestamp.pop_back();
         b.Header.PrevProof = "Z" + b.Header.PrevProof;
       },
       true},
      {"same key, other chain id text (hashed too)",
       [](models::PrimeBlock& b) {
         // The key still parses to the same point, but the hash takes the id as text, so the
         // digest differs.
         b.Header.ZrId = EncodeBase58(ParsePublicKey(b.Header.ZrId)->Uncompressed());
       },
       false},
  };
  for (const auto& c : cases) {
    // A fresh copy per case, so that changes do not add up.
    models::PrimeBlock block = block_;
    c.change(block);
    auto verdict = verify(block);
    ASSERT_TRUE(verdict) << c.name << ": " << verdict.error().message();
    EXPECT_EQ(*verdict, c.want) << c.name;
  }
}

TEST_F(PrimeBlockTest, UncompressedChainIdVerifiesLikeCompressed) {
  block_.Header.ZrId = EncodeBase58(chain_.Public.Uncompressed());
  // Signed again because the chain id text is part of the hash.
  block_.Proof.Proof = SignDigest(chain_.Private, HashPrimeBlock(block_));
  EXPECT_EQ(verify(block_).value_or(false), true);
}

TEST_F(PrimeBlockTest, AnotherKeyDoesNotVerify) {
  const KeyPair other = keysOf(kVerifierKeyHex);
  // value_or(true) makes an unreadable signature fail here too; only a clean false passes.
  EXPECT_EQ(VerifyPrimeBlock(other.Public, block_).value_or(true), false);
}

TEST_F(PrimeBlockTest, ExtraByteAfterTheDerVerifies) {
  Bytes der = derOfProof();
  der.push_back(0x00);
  block_.Proof.Proof = EncodeBase64(der);
  EXPECT_EQ(verify(block_).value_or(false), true);
}

TEST_F(PrimeBlockTest, HighSVerifies) {
  auto sig = internal::parseDer(derOfProof());
  ASSERT_TRUE(sig);
  // If (r, s) is valid, so is (r, n - s). SignDigest gives a low s, so the negated one is high.
  sig->s = negate(sig->s);
  ASSERT_TRUE(internal::atLeast(sig->s, uint256(kHalfOrderHex)));  // now high
  block_.Proof.Proof = EncodeBase64(derOf(*sig));  // fixed 32-byte integers: lenient DER
  EXPECT_EQ(verify(block_).value_or(false), true);
}

TEST_F(PrimeBlockTest, UnreadableProofs) {
  struct Case {
    std::string proof;
    std::string message;
  };
  Bytes longer = derOfProof();
  // A correct length byte is the size minus 2. The size is at most 72, so the sum in parseDer does
  // not wrap.
  longer[1] = static_cast<std::uint8_t>(longer.size());  // states two bytes more than there are
  // A DER failure is prefixed by parseSig and again by VerifyDigest; a Base64 failure only by the
  // latter.
  const Case cases[] = {
      {"", "error parsing signature: error parsing signature: malformed signature: too short"},
      {EncodeBase64(longer),
       "error parsing signature: error parsing signature: malformed signature: bad length"},
      {"MEUC!", "error parsing signature: illegal base64 data at input byte 4"},
  };
  for (const auto& c : cases) {
    block_.Proof.Proof = c.proof;
    auto verdict = verify(block_);
    ASSERT_FALSE(verdict) << c.proof;
    EXPECT_EQ(verdict.error().message(), c.message);
  }
}

TEST(SignVerificationBlockTest, DeterministicLowSAndOnlyTheSignatureChanges) {
  const KeyPair verifier = keysOf(kVerifierKeyHex);
  models::VerificationBlock block{
      "1", "chain", "block-7", "proof", "1700000000", PublicKeyHex(verifier.Public), ""};
  const models::VerificationBlock before = block;
  ASSERT_TRUE(SignVerificationBlock(verifier.Private, block));
  const std::string first = block.VerifierSignature;
  // 70 to 72 DER bytes all give 96 Base64 characters.
  EXPECT_EQ(first.size(), 96u);
  ASSERT_TRUE(SignVerificationBlock(verifier.Private, block));  // the signature is not hashed
  EXPECT_EQ(block.VerifierSignature, first);

  models::VerificationBlock unsigned_block = block;
  unsigned_block.VerifierSignature.clear();
  EXPECT_EQ(hex::Encode(HashVerificationBlock(unsigned_block)),
            hex::Encode(HashVerificationBlock(before)));
  // Ties every field except the signature; a field added to the block needs adding here to be
  // compared.
  auto fields = [](const models::VerificationBlock& b) {
    return std::tie(b.Version, b.PrimeChainId, b.PrimeBlockId, b.PrimeBlockProof, b.Timestamp,
                    b.VerifierPublicKey);
  };
  EXPECT_EQ(fields(block), fields(before));

  auto sig = internal::parseSig(first);
  ASSERT_TRUE(sig);
  internal::Uint256 above_half = uint256(kHalfOrderHex);
  // The last byte is a0, so adding 1 needs no carry.
  above_half[31] += 1;  // floor(n / 2) + 1: s <= n / 2 means s below it
  EXPECT_FALSE(internal::atLeast(sig->s, above_half));
  EXPECT_EQ(VerifyDigest(verifier.Public, HashVerificationBlock(block), first).value_or(false),
            true);
}

}  // namespace
}  // namespace vd::crypto
