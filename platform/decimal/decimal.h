#ifndef VD_PLATFORM_DECIMAL_DECIMAL_H_
#define VD_PLATFORM_DECIMAL_DECIMAL_H_

#include <boost/multiprecision/cpp_int.hpp>
#include <compare>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/errors/error.h"

namespace vd::decimal {

// An exact decimal number: an integer coefficient of any size times a power of ten. Every
// operation is exact or rounds as it says; no binary floating-point value is ever involved,
// so 0.00001 stays 0.00001. Values are immutable and cheap enough to copy.
//
// Parse bounds what it accepts (kMaxDigits significant digits, exponents within
// ±kMaxExponent), so a hostile text cannot make the arithmetic slow; within those bounds
// the results of the operations below stay small as well.
class Decimal {
 public:
  static constexpr int kMaxDigits = 1000;
  static constexpr int kMaxExponent = 1000;

  Decimal() = default;  // zero

  // A number in JSON's grammar: an optional "-", an integer part without leading zeros, an
  // optional fraction and an optional exponent ("0.00001000", "-3", "1e-5", "2.5E+3").
  // Fails with "invalid decimal number" for anything else (blanks, "+1", ".5", "1.", "")
  // and with "decimal number out of range" beyond the bounds above.
  [[nodiscard]] static Result<Decimal> Parse(std::string_view text);

  static Decimal FromInt(std::int64_t value);
  // unscaled × 10^-scale: Scaled(295, 8) is 0.00000295.
  static Decimal Scaled(std::int64_t unscaled, int scale);

  Decimal operator*(const Decimal& other) const;

  // This number divided by `divisor`, rounded to `places` decimal places (0 or more), half
  // away from zero: 2 / 3 to 2 places is 0.67, -0.125 to 2 places is -0.13. Dividing by
  // zero gives zero.
  Decimal DivRound(const Decimal& divisor, int places) const;

  // The smallest whole number that is not below this one: 0.1 → 1, -0.9 → 0, 2 → 2.
  Decimal Ceil() const;

  std::strong_ordering operator<=>(const Decimal& other) const;
  bool operator==(const Decimal& other) const { return (*this <=> other) == 0; }

  // The value as a 64-bit integer when it is whole and fits, else nullopt.
  std::optional<std::int64_t> ToInt64() const;

  // Plain decimal text without exponent, trailing fractional zeros or trailing point:
  // "0.00000295", "1", "-0.5", "0".
  std::string String() const;

 private:
  using Int = boost::multiprecision::cpp_int;
  Decimal(Int coefficient, int exponent)
      : coefficient_(std::move(coefficient)), exponent_(exponent) {}
  // Moves trailing zeros of the coefficient into the exponent (zero has exponent 0).
  void normalize();

  Int coefficient_ = 0;
  int exponent_ = 0;  // the value is coefficient_ × 10^exponent_
};

// True when `text` is a number in JSON's grammar, whatever its size (what Parse reads, but
// without its bounds).
bool IsNumberText(std::string_view text);

}  // namespace vd::decimal

#endif  // VD_PLATFORM_DECIMAL_DECIMAL_H_
