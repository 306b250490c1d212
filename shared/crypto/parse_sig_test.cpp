/*
 * Checks the DER signature reader with small hand-written encodings, and the Base64 layer on top
 * of it. One table has inputs that must fail with an exact cause, another has inputs that strict
 * DER would partly refuse but that must be read here. The integers r and s are compared as 64 hex
 * digits, whatever their length in the input.
 */
#include "shared/crypto/internal/parse_sig.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/hex/hex.h"
#include "shared/crypto/encoding.h"

namespace vd::crypto::internal {
namespace {

constexpr char kOrderHex[] = "fffffffffffffffffffffffffffffffebaaedce6af48a03bbfd25e8cd0364141";
// The scalar 1 as 32 big-endian bytes, the width to which parseDer pads r and s.
const std::string kOne = std::string(62, '0') + "01";

// `hex` must be valid hex, as the decoded result is dereferenced unchecked.
Result<Signature> parseHex(const std::string& hex) { return parseDer(*hex::Decode(hex)); }

TEST(ParseDerTest, EachStepFailsWithItsCause) {
  const std::string n = kOrderHex;
  struct Case {
    std::string der_hex;
    std::string cause;
  };
  // Each row gets past the checks that come before the one it names. In 3006020201020101 the total
  // is 8, so R may have at most 8 - 7 = 1 byte, but 2 are stated. In the last row the total is 9
  // while the integers account for 1 + 1 + 6 = 8: the spare byte lies inside the stated length, so
  // it is not ignored.
  const Case cases[] = {
      {"", "malformed signature: too short"},
      {"30060201010201", "malformed signature: too short"},
      {"3106020101020101", "malformed signature: no header magic"},
      {"3007020101020101", "malformed signature: bad length"},  // 9 stated, 8 there
      {"3005020101020101", "malformed signature: bad length"},  // 7 stated
      {"30fe020101020101", "malformed signature: bad length"},  // 0xfe + 2 wraps to 0
      {"3081020101020101", "malformed signature: bad length"},  // no long-form lengths
      {"3006030101020101", "malformed signature: no 1st int marker"},
      {"3006020001020101", "malformed signature: bogus R length"},
      {"3006020201020101", "malformed signature: bogus R length"},
      {"302602210100000000000000000000000000000000000000000000000000000000000000000201"
       "01",
       "invalid signature: R is larger than 256 bits"},
      {"30250220" + n + "020101", "invalid signature: R >= group order"},
      {"3006020100020101", "invalid signature: R is 0"},
      {"300702020000020101", "invalid signature: R is 0"},
      {"3006020101030101", "malformed signature: no 2nd int marker"},
      {"3006020101020001", "malformed signature: bogus S length"},
      {"3006020101020201", "malformed signature: bogus S length"},
      {"3026020101022101" + std::string(64, '0'), "invalid signature: S is larger than 256 bits"},
      {"3025020101"
       "0220" +
           n,
       "invalid signature: S >= group order"},
      {"3006020101020100", "invalid signature: S is 0"},
      {"300702010102010100", "malformed signature: bad final length 8 != 9"},
  };
  for (const auto& c : cases) {
    auto sig = parseHex(c.der_hex);
    ASSERT_FALSE(sig) << c.der_hex;
    EXPECT_EQ(sig.error().message(), c.cause) << c.der_hex;
  }
}

TEST(ParseDerTest, LenientForms) {
  struct Case {
    std::string der_hex;
    std::string r;
    std::string s;
  };
  // The largest scalar allowed; n ends in 1, so a last digit of 0 gives n - 1.
  const std::string n_minus_1 = std::string(kOrderHex).substr(0, 63) + "0";
  // Integers are read as unsigned, so 81 is 129 and not a negative number. The size limit applies
  // after leading zeros are dropped, which is why 34 bytes with two zeros in front still fit.
  const Case cases[] = {
      {"3006020101020101", kOne, kOne},
      {"3006020101020101ff", kOne, kOne},  // a byte after the length
      {"300802030000010201"
       "01",
       kOne, kOne},                                             // superfluous zeros
      {"3006020181020101", std::string(62, '0') + "81", kOne},  // sign bit set
      {"3027022200"
       "00" +
           n_minus_1 + "020101",
       n_minus_1, kOne},  // 34 bytes, 32 significant
  };
  for (const auto& c : cases) {
    auto sig = parseHex(c.der_hex);
    ASSERT_TRUE(sig) << c.der_hex << ": " << sig.error().message();
    EXPECT_EQ(hex::Encode(sig->r), c.r) << c.der_hex;
    EXPECT_EQ(hex::Encode(sig->s), c.s) << c.der_hex;
  }
}

TEST(ParseSigTest, WrapsOnlyDerFailures) {
  // The Base64 text encodes the same eight bytes as the hex beside it.
  EXPECT_EQ(parseSig("MAYCAQECAQE=")->s, parseHex("3006020101020101")->s);
  EXPECT_EQ(parseSig("Zg=").error().message(), "illegal base64 data at input byte 3");
  // Empty text is valid Base64 for no bytes, so the failure comes from the DER step and carries
  // the prefix.
  EXPECT_EQ(parseSig("").error().message(),
            "error parsing signature: malformed signature: too short");
}

}  // namespace
}  // namespace vd::crypto::internal
