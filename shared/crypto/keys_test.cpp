/*
 * Checks how private and public keys are read from text and written back. Most tests walk a table
 * of inputs and compare the parsed key as hex, or the error message word for word, so rewording a
 * message or reordering the parser's checks fails here. Private keys go in as hex, Base58 or
 * Base64 text; public keys go in as Base58 of raw bytes, or as compressed hex for the verifier
 * form. The secp256k1 constants below supply the boundary values, and the small helpers convert
 * between hex, Base58 and key objects.
 */
#include "shared/crypto/keys.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/hex/hex.h"
#include "shared/crypto/encoding.h"

namespace vd::crypto {
namespace {

// Lower case matters: parsed keys are compared with this text after hex::Encode.
constexpr char kKeyHex[] = "c9afa9d845ba75166b5c215767b1d6934e50c3db36e89b127b8a622b120f6721";
// The group order n of secp256k1. It ends in 1, so swapping the last digit for 2 gives n + 1.
constexpr char kOrderHex[] = "fffffffffffffffffffffffffffffffebaaedce6af48a03bbfd25e8cd0364141";
// x of the generator point, which is the public key of private key 1.
constexpr char kGx[] = "79be667ef9dcbbac55a06295ce870b07029bfcdb2dce28d959f2815b16f81798";
constexpr char kGy[] = "483ada7726a3c4655da4fbfc0e1108a8fd17b448a68554199c47d08ffb10d4b8";  // even
// y of the negated generator, p - kGy. As p is odd and kGy even, this one is odd, which the hybrid
// prefix 07 needs.
constexpr char kMinusGy[] = "b7c52588d95c3b9aa25b0403f1eef75702e84bb7597aabe663b82f6f04ef2777";
// The field prime p, the smallest value that is out of range as a coordinate.
constexpr char kP[] = "fffffffffffffffffffffffffffffffffffffffffffffffffffffffefffffc2f";

// The decoded result is dereferenced unchecked, so `hex` must be valid hex of even length.
std::string base58OfHex(const std::string& hex) { return EncodeBase58(*hex::Decode(hex)); }

// Needs a result that holds a key; callers assert that first.
std::string keyHex(const Result<KeyPair>& keys) { return hex::Encode(keys->Private.bytes()); }

TEST(ParsePrivateKeyTest, EncodingsGiveTheSameKey) {
  const Bytes bytes = *hex::Decode(kKeyHex);
  const std::string upper = "C9AFA9D845BA75166B5C215767B1D6934E50C3DB36E89B127B8A622B120F6721";
  // The last row puts a line break after the eighth Base64 character. The decoder has to skip it
  // and still yield the same 32 bytes.
  const std::pair<std::string, std::string> texts[] = {
      {kKeyHex, "hex"},
      {upper, "hex"},
      {EncodeBase58(bytes), "base58"},
      {EncodeBase64(bytes), "base64"},
      {EncodeBase64(bytes).insert(8, "\r\n"), "base64"},
  };
  for (const auto& [text, encoding] : texts) {
    auto keys = ParsePrivateKey(text, encoding);
    // Stops the test before keyHex dereferences a failed result. The streamed error() is evaluated
    // only when the assertion fails.
    ASSERT_TRUE(keys) << encoding << " " << text << ": " << keys.error().message();
    EXPECT_EQ(keyHex(keys), kKeyHex) << encoding << " " << text;
  }
}

TEST(ParsePrivateKeyTest, BytesAreRightAlignedTruncatedAndReduced) {
  // Drops the leading byte c9, which leaves 31 bytes.
  const std::string hex62 = std::string(kKeyHex).substr(2);
  struct Case {
    std::string text;
    std::string want;
  };
  // Short input is padded with zeros on the left, long input is cut after 32 bytes, and the
  // outcome is then taken modulo n. One subtraction of n is enough, since 2^256 is less than 2n:
  // 2^256 - 1 becomes 2^256 - 1 - n, the last value wanted.
  const Case cases[] = {
      {hex62, "00" + hex62},                        // 62 digits: zero in front
      {std::string(kKeyHex) + "ab", kKeyHex},       // 66 digits: first 64 only
      {"01", std::string(62, '0') + "01"},          // one byte
      {std::string(kOrderHex).substr(0, 63) + "2",  // n + 1 reduces to 1
       std::string(62, '0') + "01"},
      {std::string(64, 'f'),  // 2^256 - 1 reduces below n
       "000000000000000000000000000000014551231950b75fc4402da1732fc9bebe"},
  };
  for (const auto& c : cases) {
    auto keys = ParsePrivateKey(c.text, "hex");
    ASSERT_TRUE(keys) << c.text << ": " << keys.error().message();
    EXPECT_EQ(keyHex(keys), c.want) << c.text;
  }
}

TEST(ParsePrivateKeyTest, Failures) {
  struct Case {
    std::string text;
    std::string encoding;
    std::string message;
  };
  // A bad hex digit is reported ahead of an odd length: "zz1" and "abz" name a position, while
  // "abc", with good digits only, gets the length error. Empty hex or Base64 decodes to no bytes
  // and so ends as the zero key, but empty Base58 already fails to decode. In Base58 each leading
  // 1 stands for a zero byte, so "1111" is zero too, and n itself reduces to zero.
  const Case cases[] = {
      {kKeyHex, "HEX", "unsupported encoding: HEX (supported: hex, base58, base64)"},
      {kKeyHex, "", "unsupported encoding:  (supported: hex, base58, base64)"},
      {"abc", "hex", "failed to decode hex: odd length hex string"},
      {"0g", "hex", "failed to decode hex: invalid hex digit at position 1"},
      {"zz1", "hex", "failed to decode hex: invalid hex digit at position 0"},
      {"ab1z", "hex", "failed to decode hex: invalid hex digit at position 3"},
      {"abz", "hex", "failed to decode hex: invalid hex digit at position 2"},
      {"2g0", "base58", "failed to decode base58"},  // zero is no Base58 digit
      {"", "base58", "failed to decode base58"},
      {"Zg=", "base64", "failed to decode base64: illegal base64 data at input byte 3"},
      {"", "hex", "invalid private key: the key is zero"},
      {"", "base64", "invalid private key: the key is zero"},
      {"1111", "base58", "invalid private key: the key is zero"},
      {std::string(64, '0'), "hex", "invalid private key: the key is zero"},
      {kOrderHex, "hex", "invalid private key: the key is zero"},
  };
  for (const auto& c : cases) {
    auto keys = ParsePrivateKey(c.text, c.encoding);
    ASSERT_FALSE(keys) << c.encoding << " " << c.text;
    EXPECT_EQ(keys.error().message(), c.message) << c.encoding << " " << c.text;
  }
}

TEST(ParsePrivateKeyTest, PublicKeyMatches) {
  // Private key 1 gives the generator itself, so both coordinates are known; kGy is even, hence
  // the compressed prefix 02.
  auto keys = ParsePrivateKey(std::string(63, '0') + "1", "hex");
  ASSERT_TRUE(keys);
  EXPECT_EQ(PublicKeyHex(keys->Public), std::string("02") + kGx);
  EXPECT_EQ(hex::Encode(keys->Public.Uncompressed()), std::string("04") + kGx + kGy);
}

TEST(PrivateKeyTest, MovingErasesTheSource) {
  auto keys = ParsePrivateKey(kKeyHex, "hex");
  ASSERT_TRUE(keys);
  PrivateKey moved = std::move(keys->Private);
  EXPECT_EQ(hex::Encode(moved.bytes()), kKeyHex);
  // Reading the moved-from key is deliberate: its 32 bytes must be zero, so that no second copy of
  // the secret stays behind.
  EXPECT_EQ(hex::Encode(keys->Private.bytes()), std::string(64, '0'));
}

TEST(ParsePublicKeyTest, AcceptedForms) {
  // Prefixes 06 and 07 are the hybrid form: both coordinates, with the low bit of the prefix
  // stating whether y is odd. So 06 goes with the even kGy and 07 with the odd kMinusGy.
  const std::string forms[] = {
      std::string("02") + kGx,
      std::string("03") + kGx,
      std::string("04") + kGx + kGy,
      std::string("06") + kGx + kGy,
      std::string("07") + kGx + kMinusGy,
  };
  for (const auto& hex : forms) {
    auto key = ParsePublicKey(base58OfHex(hex));
    ASSERT_TRUE(key) << hex << ": " << key.error().message();
    // The parity prefix is cut off because the forms name two different points, which share only
    // x.
    EXPECT_EQ(hex::Encode(key->Compressed()).substr(2), kGx) << hex;
  }
}

TEST(ParsePublicKeyTest, CausesInTheirOrder) {
  // No point of the curve has x = 5, so this passes the range check and fails only at the curve
  // equation.
  const std::string x5 = std::string(63, '0') + "5";
  struct Case {
    std::string text;  // Base58
    std::string cause;
  };
  // The rows fix the order of checks: length, format, x range, y range, parity, curve. The format
  // check ties the prefix to the length, so 04 with 33 bytes and 02 with 65 bytes are both
  // unsupported formats. The format byte is printed in hex without a leading zero, as in 5 or ff.
  const Case cases[] = {
      {"", "malformed public key: invalid length: 0"},
      {"0OIl", "malformed public key: invalid length: 0"},  // not Base58: no bytes
      {base58OfHex(kGx), "malformed public key: invalid length: 32"},
      {base58OfHex(std::string("02") + kGx + "00"), "malformed public key: invalid length: 34"},
      {base58OfHex(std::string("04") + kGx + kGy + "00"),
       "malformed public key: invalid length: 66"},
      {base58OfHex(std::string("05") + kGx), "invalid public key: unsupported format: 5"},
      {base58OfHex(std::string("04") + kGx), "invalid public key: unsupported format: 4"},
      {base58OfHex(std::string("02") + kGx + kGy), "invalid public key: unsupported format: 2"},
      {base58OfHex(std::string("ff") + kP + kP), "invalid public key: unsupported format: ff"},
      {base58OfHex(std::string("00") + kGx + kGy), "invalid public key: unsupported format: 0"},
      {base58OfHex(std::string("02") + kP), "invalid public key: x >= field prime"},
      {base58OfHex(std::string("03") + std::string(64, 'f')),
       "invalid public key: x >= field prime"},
      {base58OfHex(std::string("04") + kP + kP), "invalid public key: x >= field prime"},
      {base58OfHex(std::string("04") + kGx + kP), "invalid public key: y >= field prime"},
      // p is odd: y >= p comes before the hybrid parity check.
      {base58OfHex(std::string("06") + kGx + kP), "invalid public key: y >= field prime"},
      {base58OfHex(std::string("07") + kGx + kGy),
       "invalid public key: y oddness does not match specified value of true"},
      {base58OfHex(std::string("06") + kGx + kMinusGy),
       "invalid public key: y oddness does not match specified value of false"},
      // Off the curve too: the parity check comes first.
      {base58OfHex(std::string("07") + x5 + kGy),
       "invalid public key: y oddness does not match specified value of true"},
      {base58OfHex("02" + x5),
       "invalid public key: x coordinate " + x5 + " is not on the secp256k1 curve"},
      {base58OfHex(std::string("04") + kGx + std::string(kMinusGy).substr(0, 63) + "9"),
       std::string("invalid public key: [") + kGx + "," + std::string(kMinusGy).substr(0, 63) +
           "9] not on secp256k1 curve"},
      {base58OfHex(std::string("06") + x5 + kGy),
       "invalid public key: [" + x5 + "," + kGy + "] not on secp256k1 curve"},
  };
  for (const auto& c : cases) {
    auto key = ParsePublicKey(c.text);
    ASSERT_FALSE(key) << c.cause;
    EXPECT_EQ(key.error().message(), "error parsing public key: " + c.cause);
    // The wrapped error must stay reachable by itself, without the outer prefix.
    ASSERT_NE(key.error().cause(), nullptr);
    EXPECT_EQ(key.error().cause()->message(), c.cause);
  }
}

TEST(ParseVerifierPublicKeyTest, OnlyTheCompressedLowerCaseHexText) {
  auto key = ParseVerifierPublicKey(std::string("03") + kGx);
  ASSERT_TRUE(key) << key.error().message();
  EXPECT_EQ(PublicKeyHex(*key), std::string("03") + kGx);

  std::string upper = std::string("02") + kGx;
  // Index 5 is the e of "0279be", so the value stays the same and only the letter case can cause
  // the rejection.
  upper[5] = 'E';
  const std::string x5 = std::string(63, '0') + "5";
  struct Case {
    std::string text;
    std::string message;
  };
  // The row with prefix 04 has 66 lower-case digits, so it passes the text check and is refused by
  // the key parser behind it.
  const Case cases[] = {
      {"", "error parsing public key: want 66 lower-case hex digits"},
      {std::string("02") + kGx + "00", "error parsing public key: want 66 lower-case hex digits"},
      {upper, "error parsing public key: want 66 lower-case hex digits"},
      {std::string("04") + kGx,
       "error parsing public key: invalid public key: unsupported format: 4"},
      {"02" + x5, "error parsing public key: invalid public key: x coordinate " + x5 +
                      " is not on the secp256k1 curve"},
  };
  for (const auto& c : cases) {
    auto got = ParseVerifierPublicKey(c.text);
    ASSERT_FALSE(got) << c.text;
    EXPECT_EQ(got.error().message(), c.message);
  }
}

}  // namespace
}  // namespace vd::crypto
