/*
 * Checks Decimal through its public calls: exact parsing and printing, the two refusal messages,
 * rounded division, Ceil, comparison, conversion to int64 and scaled amounts. Numbers mostly enter
 * as text and are compared as the text String() gives, so no binary floating point touches them
 * and the canonical spelling is tested along with the value.
 */
#include "platform/decimal/decimal.h"

#include <gtest/gtest.h>

#include <string>

namespace vd::decimal {
namespace {

// A failed parse is recorded as a non-fatal failure and replaced by a default Decimal, so the
// remaining cases of a table still run.
Decimal parse(std::string_view text) {
  auto d = Decimal::Parse(text);
  EXPECT_TRUE(d.has_value()) << text;
  return d ? *d : Decimal();
}

TEST(DecimalTest, ParsesJsonNumbersExactly) {
  struct Case {
    std::string_view text;
    std::string_view want;
  };
  // Different spellings of one value must print alike: trailing zeros go, exponents are written
  // out and zero loses its sign. A zero coefficient makes even a huge exponent acceptable, so
  // "0e99999999999" is "0".
  const Case cases[] = {
      {"0.00001000", "0.00001"},
      {"0.000001", "0.000001"},
      {"1", "1"},
      {"-0", "0"},
      {"0e99999999999", "0"},
      {"1e-5", "0.00001"},
      {"2.5E+3", "2500"},
      {"-12.340", "-12.34"},
      {"100", "100"},
      // More digits than any binary floating-point value keeps.
      {"0.100000000000000000000000000001", "0.100000000000000000000000000001"},
      {"123456789012345678901234567890", "123456789012345678901234567890"},
  };
  for (const auto& c : cases) EXPECT_EQ(parse(c.text).String(), c.want) << c.text;
}

TEST(DecimalTest, RejectsTextOutsideTheGrammarAndTheBounds) {
  for (std::string_view text : {"", "-", "+1", ".5", "1.", "01", "1e", "1e+", " 1", "1 ", "0x10",
                                "1,5", "NaN", "--1", "1.2.3"}) {
    auto d = Decimal::Parse(text);
    ASSERT_FALSE(d.has_value()) << text;
    EXPECT_EQ(d.error().message(), "invalid decimal number") << text;
  }
  // These follow the grammar but break a bound, and so get the other message. The third text has
  // kMaxDigits + 1 digits; the last exponent does not even fit in 64 bits.
  for (std::string text :
       {std::string("1e1001"), std::string("1e-1001"), "1" + std::string(Decimal::kMaxDigits, '1'),
        std::string("1e99999999999999999999")}) {
    auto d = Decimal::Parse(text);
    ASSERT_FALSE(d.has_value()) << text;
    EXPECT_EQ(d.error().message(), "decimal number out of range");
  }
  // IsNumberText judges the grammar alone, so it accepts a number that Parse refuses for its
  // range.
  EXPECT_TRUE(IsNumberText("1e99999999999999999999"));
  EXPECT_FALSE(IsNumberText("1e"));
  EXPECT_TRUE(Decimal::Parse("1e1000").has_value());
  // A thousand digits together with the lowest exponent still parse; the value is just 0.1.
  EXPECT_TRUE(Decimal::Parse("1" + std::string(999, '0') + "e-1000").has_value());
}

TEST(DecimalTest, DividesWithRoundingHalfAwayFromZero) {
  struct Case {
    std::string_view a, b;
    int places;
    std::string_view want;
  };
  // Exact halves move away from zero on both sides: 1 / -8 = -0.125 becomes -0.13, while 0.124999
  // lies below the half and becomes 0.12. A zero divisor is expected to give 0, not an error.
  const Case cases[] = {
      {"2", "3", 2, "0.67"},
      {"1", "3", 2, "0.33"},
      {"-0.125", "1", 2, "-0.13"},
      {"0.125", "1", 2, "0.13"},
      {"0.124999", "1", 2, "0.12"},
      {"1", "-8", 2, "-0.13"},
      {"100", "1000", 16, "0.1"},
      {"1", "3", 16, "0.3333333333333333"},
      {"2", "3", 16, "0.6666666666666667"},
      {"5", "0", 2, "0"},
      {"1e3", "1e-3", 0, "1000000"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(parse(c.a).DivRound(parse(c.b), c.places).String(), c.want) << c.a << " / " << c.b;
  }
}

TEST(DecimalTest, CeilMultiplyCompareAndConvert) {
  // Ceil moves towards positive infinity, so -1.5 gives -1, and -0.9 gives a zero without a sign.
  // The fraction in 2.0000000000000001 is too small for a double to hold, yet must still lift the
  // result to 3.
  EXPECT_EQ(parse("0.1").Ceil().String(), "1");
  EXPECT_EQ(parse("-0.9").Ceil().String(), "0");
  EXPECT_EQ(parse("-1.5").Ceil().String(), "-1");
  EXPECT_EQ(parse("2").Ceil().String(), "2");
  EXPECT_EQ(parse("2.0000000000000001").Ceil().String(), "3");

  EXPECT_EQ((parse("0.00001000") * Decimal::FromInt(100000000)).String(), "1000");
  EXPECT_EQ((parse("-0.5") * parse("0.5")).String(), "-0.25");

  // As doubles both sides would be equal; the comparison has to see all twenty digits.
  EXPECT_LT(parse("0.99999999999999999999"), Decimal::FromInt(1));
  EXPECT_GT(parse("1000.0000000001"), Decimal::FromInt(1000));
  EXPECT_EQ(parse("1.000"), Decimal::FromInt(1));
  EXPECT_LT(parse("-3"), parse("-2.5"));

  EXPECT_EQ(parse("1000").ToInt64(), 1000);
  // The lowest int64 has a magnitude one above the highest, so 9223372036854775808 converts only
  // with the minus sign. A fraction gives nullopt instead of being rounded.
  EXPECT_EQ(parse("-9223372036854775808").ToInt64(), INT64_MIN);
  EXPECT_EQ(parse("9223372036854775808").ToInt64(), std::nullopt);
  EXPECT_EQ(parse("0.5").ToInt64(), std::nullopt);
  EXPECT_EQ(Decimal().ToInt64(), 0);
}

TEST(DecimalTest, WritesScaledAmounts) {
  // The second argument counts decimal places: 295 with 8 places is 295 / 10^8 = 0.00000295.
  EXPECT_EQ(Decimal::Scaled(295, 8).String(), "0.00000295");
  EXPECT_EQ(Decimal::Scaled(1000, 8).String(), "0.00001");
  EXPECT_EQ(Decimal::Scaled(100000000, 8).String(), "1");
  EXPECT_EQ(Decimal::Scaled(10000, 8).String(), "0.0001");
  EXPECT_EQ(Decimal::Scaled(2100000000000000, 8).String(), "21000000");
  EXPECT_EQ(Decimal::Scaled(0, 8).String(), "0");
  EXPECT_EQ(Decimal::Scaled(-150000000, 8).String(), "-1.5");
}

}  // namespace
}  // namespace vd::decimal
