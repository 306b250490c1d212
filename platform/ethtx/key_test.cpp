/*
 * Tests which texts ParsePrivateKey accepts, the exact error for each refusal, and that moving a
 * key out wipes its source. The valid range is probed at both ends: zero and the group order are
 * refused, the order minus one is accepted.
 */
#include "platform/ethtx/key.h"

#include <gtest/gtest.h>

#include <string>

namespace vd::ethtx {
namespace {

// The order n of secp256k1.
constexpr std::string_view kOrder =
    "fffffffffffffffffffffffffffffffebaaedce6af48a03bbfd25e8cd0364141";
// The largest valid scalar.
constexpr std::string_view kOrderMinusOne =
    "fffffffffffffffffffffffffffffffebaaedce6af48a03bbfd25e8cd0364140";
// Decodes to 32 bytes of 0x44, the value the move test looks for.
const std::string kKey(64, '4');

TEST(ParsePrivateKey, NamesWhatIsWrongWithoutShowingTheKey) {
  struct Case {
    std::string text;
    std::string error;  // empty: accepted
  };
  // The length is checked before the digits: "0x" plus 64 digits fails as 66 characters, whereas a
  // space plus 63 digits has the right length and fails at position 0.
  const Case cases[] = {
      {kKey, ""},
      {std::string(kOrderMinusOne), ""},
      {"FFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFEBAAEDCE6AF48A03BBFD25E8CD036413F", ""},
      {std::string(63, '4'), "invalid private key: want 64 hex digits, got 63 characters"},
      {"0x" + kKey, "invalid private key: want 64 hex digits, got 66 characters"},
      {"", "invalid private key: want 64 hex digits, got 0 characters"},
      {std::string(17, '4') + "g" + std::string(46, '4'),
       "invalid private key: invalid hex digit at position 17"},
      {" " + std::string(63, '4'), "invalid private key: invalid hex digit at position 0"},
      {std::string(64, '0'), "invalid private key: the key is zero"},
      {std::string(kOrder), "invalid private key: the key is not below the group order"},
      {std::string(64, 'f'), "invalid private key: the key is not below the group order"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    auto key = ParsePrivateKey(c.text);
    if (c.error.empty()) {
      // The streamed message is evaluated only when the expectation fails, so error() is not
      // called on a good key.
      EXPECT_TRUE(key) << key.error().message();
    } else {
      ASSERT_FALSE(key);
      EXPECT_EQ(key.error().message(), c.error);
    }
  }
}

TEST(ParsePrivateKey, ErasesTheMovedFromKey) {
  auto key = ParsePrivateKey(kKey);
  ASSERT_TRUE(key);
  const PrivateKey moved = std::move(*key);
  EXPECT_EQ(moved.bytes()[0], 0x44);
  // The Result still holds a key object after the move, so reading it is valid and must show 32
  // zero bytes.
  EXPECT_EQ(key->bytes(), (std::array<std::uint8_t, 32>{}));  // NOLINT(bugprone-use-after-move)
}

}  // namespace
}  // namespace vd::ethtx
