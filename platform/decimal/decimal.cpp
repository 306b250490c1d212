/*
 * Parses, calculates with and prints exact decimals held as a big integer times a power of ten.
 * Results are kept in one normal form, with no trailing zeros in the coefficient and exponent 0
 * for zero; Parse reaches it by trimming the text, the arithmetic by calling normalize(). ToInt64
 * and Ceil rely on that form or on the exponent's sign to tell whole numbers from fractions, so a
 * new operation must normalise its result too.
 */
#include "platform/decimal/decimal.h"

#include <cstdlib>
#include <limits>

namespace vd::decimal {
namespace {

using Int = boost::multiprecision::cpp_int;

// `n` must not be negative: the cast would turn it into a huge power. Callers check the sign or
// order the exponents first.
Int pow10(int n) { return boost::multiprecision::pow(Int(10), static_cast<unsigned>(n)); }

bool isDigit(char c) { return c >= '0' && c <= '9'; }

std::unexpected<Error> invalid() { return Fail("invalid decimal number"); }
std::unexpected<Error> outOfRange() { return Fail("decimal number out of range"); }

// Skips a run of digits from `i`; returns how many there were.
std::size_t skipDigits(std::string_view text, std::size_t& i) {
  std::size_t start = i;
  while (i < text.size() && isDigit(text[i])) ++i;
  return i - start;
}

// The parts of a number text in JSON's grammar.
struct NumberText {
  bool negative = false;
  std::string_view int_digits;
  std::string_view frac_digits;
  long exponent = 0;  // saturated far beyond every bound, so a long exponent cannot overflow
};

// Walks the text once from left to right and gives up at the first part that does not fit. The
// digit views point into `text`, which must outlive the result.
std::optional<NumberText> scanNumber(std::string_view text) {
  NumberText number;
  std::size_t i = 0;
  number.negative = i < text.size() && text[i] == '-';
  if (number.negative) ++i;
  std::size_t int_start = i;
  // A leading zero stands alone. In "012" the scan stops at the '1', and the check for leftover
  // text at the end rejects it.
  if (i < text.size() && text[i] == '0') {
    ++i;
  } else if (skipDigits(text, i) == 0) {
    return std::nullopt;
  }
  number.int_digits = text.substr(int_start, i - int_start);
  if (i < text.size() && text[i] == '.') {
    std::size_t frac_start = ++i;
    if (skipDigits(text, i) == 0) return std::nullopt;
    number.frac_digits = text.substr(frac_start, i - frac_start);
  }
  if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
    ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
    std::size_t exp_start = i;
    if (skipDigits(text, i) == 0) return std::nullopt;
    for (std::size_t j = exp_start; j < i; ++j) {
      number.exponent = std::min<long>(number.exponent * 10 + (text[j] - '0'), 1'000'000'000L);
    }
    if (negative) number.exponent = -number.exponent;
  }
  if (i != text.size()) return std::nullopt;
  return number;
}

}  // namespace

Decimal Decimal::FromInt(std::int64_t value) { return Scaled(value, 0); }

Decimal Decimal::Scaled(std::int64_t unscaled, int scale) {
  Decimal d(Int(unscaled), -scale);
  d.normalize();
  return d;
}

void Decimal::normalize() {
  // Zero must leave first: 0 % 10 is 0, so the loop below would never end.
  if (coefficient_ == 0) {
    exponent_ = 0;
    return;
  }
  // Trailing zeros move into the exponent, so that equal values look alike and whole
  // numbers have an exponent of zero or more.
  while (coefficient_ % 10 == 0) {
    coefficient_ /= 10;
    ++exponent_;
  }
}

Result<Decimal> Decimal::Parse(std::string_view text) {
  auto number = scanNumber(text);
  if (!number) return invalid();
  std::string digits(number->int_digits);
  digits.append(number->frac_digits);
  // Joining the digits drops the point, and the exponent makes up for it. "0.00001000" gives
  // "000001000" with exponent -8; trimming three trailing zeros raises that to -5 and leaves "1".
  long exponent = number->exponent - static_cast<long>(number->frac_digits.size());

  std::size_t first = digits.find_first_not_of('0');
  // Only zeros means zero whatever the exponent or sign, so "0e5000" and "-0" are accepted before
  // the bounds apply.
  if (first == std::string::npos) return Decimal();
  std::size_t last = digits.find_last_not_of('0');
  exponent += static_cast<long>(digits.size() - 1 - last);
  digits = digits.substr(first, last - first + 1);
  long leading = exponent + static_cast<long>(digits.size()) - 1;  // power of the first digit
  // Bounding both the digit count and the first digit's power keeps the exponent between -1999 and
  // 1000, so the cast to int below cannot lose anything.
  if (digits.size() > static_cast<std::size_t>(kMaxDigits) || leading > kMaxExponent ||
      leading < -kMaxExponent) {
    return outOfRange();
  }
  // cpp_int reads a leading 0 as an octal prefix, so the zeros trimmed above must be gone by now.
  Int coefficient(digits);
  if (number->negative) coefficient = -coefficient;
  return Decimal(std::move(coefficient), static_cast<int>(exponent));
}

bool IsNumberText(std::string_view text) { return scanNumber(text).has_value(); }

Decimal Decimal::operator*(const Decimal& other) const {
  Decimal d(coefficient_ * other.coefficient_, exponent_ + other.exponent_);
  // A product can gain trailing zeros: 0.5 × 0.2 is 10 × 10^-2, which becomes 1 × 10^-1.
  d.normalize();
  return d;
}

Decimal Decimal::DivRound(const Decimal& divisor, int places) const {
  if (divisor.coefficient_ == 0) return Decimal();
  // Working on absolute values makes rounding up the same as rounding away from zero; the sign is
  // put back afterwards.
  Int numerator = abs(coefficient_);
  Int denominator = abs(divisor.coefficient_);
  // numerator / denominator × 10^shift is the quotient scaled by 10^places.
  int shift = exponent_ - divisor.exponent_ + places;
  // For 2 / 3 to 2 places the shift is 2: 200 / 3 is 66 remainder 2, which rounds to 67, or 0.67.
  // A negative shift scales the denominator instead, so both sides stay integers.
  if (shift >= 0) {
    numerator *= pow10(shift);
  } else {
    denominator *= pow10(-shift);
  }
  Int remainder;
  Int quotient;
  boost::multiprecision::divide_qr(numerator, denominator, quotient, remainder);
  // Doubling the remainder tests for a half without a fraction: 0.125 to 2 places divides 125 by
  // 10, and 5 × 2 >= 10 lifts 12 to 13.
  if (remainder * 2 >= denominator) ++quotient;
  if ((coefficient_ < 0) != (divisor.coefficient_ < 0)) quotient = -quotient;
  Decimal d(std::move(quotient), -places);
  d.normalize();
  return d;
}

Decimal Decimal::Ceil() const {
  if (exponent_ >= 0) return *this;
  Int quotient;
  Int remainder;
  // Division truncates towards zero, which is already the ceiling of a negative value.
  boost::multiprecision::divide_qr(coefficient_, pow10(-exponent_), quotient, remainder);
  // 2.5 is 25 / 10, quotient 2 and remainder 5, so it becomes 3; -2.5 leaves remainder -5 and
  // stays at -2.
  if (remainder > 0) ++quotient;
  Decimal d(std::move(quotient), 0);
  // Rounding up can create trailing zeros: 9.5 becomes 10, stored as 1 × 10^1.
  d.normalize();
  return d;
}

std::strong_ordering Decimal::operator<=>(const Decimal& other) const {
  if (exponent_ == other.exponent_) return coefficient_.compare(other.coefficient_) <=> 0;
  // Scale the one with the larger exponent down to the other's; the bounds of Parse keep
  // the power small.
  if (exponent_ > other.exponent_) {
    // Comparing 2 with 0.5 scales 2 to 20 tenths and compares that with 5.
    Int scaled = coefficient_ * pow10(exponent_ - other.exponent_);
    return scaled.compare(other.coefficient_) <=> 0;
  }
  Int scaled = other.coefficient_ * pow10(other.exponent_ - exponent_);
  return coefficient_.compare(scaled) <=> 0;
}

std::optional<std::int64_t> Decimal::ToInt64() const {
  // In normal form a negative exponent means a fraction, and 10^19 already exceeds the 64-bit
  // range, so neither needs the multiplication.
  if (exponent_ < 0 || exponent_ > 18) {
    if (coefficient_ == 0) return 0;
    return std::nullopt;
  }
  Int value = coefficient_ * pow10(exponent_);
  // An exponent within 18 can still be too large: 93 × 10^17 passes the first check and fails
  // here.
  if (value > std::numeric_limits<std::int64_t>::max() ||
      value < std::numeric_limits<std::int64_t>::min()) {
    return std::nullopt;
  }
  return static_cast<std::int64_t>(value);
}

std::string Decimal::String() const {
  std::string digits = Int(abs(coefficient_)).str();
  std::string out = coefficient_ < 0 ? "-" : "";
  if (exponent_ >= 0) {
    if (coefficient_ != 0) digits.append(static_cast<std::size_t>(exponent_), '0');
    return out + digits;
  }
  long point = static_cast<long>(digits.size()) + exponent_;  // digits before the point
  // 12345 with exponent -2 has three digits before the point and gives "123.45". 295 with exponent
  // -8 puts the point at -5, so five zeros follow "0." below.
  if (point > 0) {
    return out + digits.substr(0, static_cast<std::size_t>(point)) + "." +
           digits.substr(static_cast<std::size_t>(point));
  }
  return out + "0." + std::string(static_cast<std::size_t>(-point), '0') + digits;
}

}  // namespace vd::decimal
