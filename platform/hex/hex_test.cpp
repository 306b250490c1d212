#include "platform/hex/hex.h"

#include <gtest/gtest.h>

namespace vd::hex {
namespace {

TEST(HexTest, DigitsOfEitherCaseAndNothingElse) {
  const std::pair<char, int> cases[] = {{'0', 0},  {'9', 9},  {'a', 10}, {'f', 15}, {'A', 10},
                                        {'F', 15}, {'g', -1}, {'G', -1}, {'x', -1}, {'/', -1},
                                        {':', -1}, {'@', -1}, {'`', -1}, {' ', -1}, {'\0', -1}};
  for (const auto& [c, value] : cases) EXPECT_EQ(DigitValue(c), value) << c;
}

TEST(HexTest, EncodesLowerCaseAndDecodesBack) {
  const std::vector<std::uint8_t> bytes = {0x00, 0x01, 0x7f, 0x80, 0xab, 0xff};
  EXPECT_EQ(Encode(bytes), "00017f80abff");
  EXPECT_EQ(Encode({}), "");
  auto decoded = Decode("00017F80aBff");
  ASSERT_TRUE(decoded) << decoded.error().message();
  EXPECT_EQ(*decoded, bytes);
}

TEST(HexTest, RefusalsNameThePositionOnly) {
  const std::pair<const char*, const char*> cases[] = {
      {"0g", "invalid hex digit at position 1"},   {"g0", "invalid hex digit at position 0"},
      {"00 0", "invalid hex digit at position 2"}, {"abc", "odd length hex string"},
      {"abx", "invalid hex digit at position 2"},  // a bad digit before the odd length
      {"0x12", "invalid hex digit at position 1"},
  };
  for (const auto& [text, message] : cases) {
    auto decoded = Decode(text);
    ASSERT_FALSE(decoded) << text;
    EXPECT_EQ(decoded.error().message(), message) << text;
  }
}

}  // namespace
}  // namespace vd::hex
