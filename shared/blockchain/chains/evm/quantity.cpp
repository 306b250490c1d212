#include "shared/blockchain/chains/evm/quantity.h"

#include <fmt/format.h>

#include <limits>
#include <string>

#include "platform/hex/hex.h"

namespace vd::blockchain::evm {
namespace {

// The significant digits of `text`: without the prefix and leading zeros, or nullopt when
// the text is not a number. Every character is checked before any is read, so an
// unreadable text is told apart from a long one whatever their order.
std::optional<std::string_view> significantDigits(std::string_view text) {
  std::string_view digits = text;
  if (digits.size() >= 2 && digits.starts_with("0x")) digits.remove_prefix(2);
  if (digits.empty()) return std::nullopt;
  for (char c : digits) {
    if (hex::DigitValue(c) < 0) return std::nullopt;
  }
  const std::size_t first = digits.find_first_not_of('0');
  return first == std::string_view::npos ? std::string_view() : digits.substr(first);
}

std::uint64_t readUint64(std::string_view digits) {
  std::uint64_t value = 0;
  for (char c : digits) value = (value << 4) | static_cast<std::uint64_t>(hex::DigitValue(c));
  return value;
}

// The text as an error shows it: quoted, and cut after its first characters, so that a
// hostile answer cannot make the error (and the log line that holds it) as large as itself.
std::string shown(std::string_view text) {
  constexpr std::size_t kMaxShown = 40;
  if (text.size() <= kMaxShown) return fmt::format("{:?}", text);
  return fmt::format("{:?}... ({} characters)", text.substr(0, kMaxShown), text.size());
}

std::unexpected<Error> notANumber(std::string_view text) {
  return Fail("invalid hex quantity " + shown(text));
}

}  // namespace

Result<std::uint64_t> ParseUint64Quantity(std::string_view text) {
  const auto digits = significantDigits(text);
  if (!digits) return notANumber(text);
  if (digits->size() > 16) return Fail(fmt::format("hex quantity {} exceeds 64 bits", shown(text)));
  return readUint64(*digits);
}

std::uint64_t SaturatingUint64Quantity(std::string_view text) {
  const auto digits = significantDigits(text);
  if (!digits) return 0;
  if (digits->size() > 16) return std::numeric_limits<std::uint64_t>::max();
  return readUint64(*digits);
}

Result<ethtx::BigInt> ParseBigQuantity(std::string_view text) {
  const auto digits = significantDigits(text);
  if (!digits) return notANumber(text);
  if (digits->size() > 64)
    return Fail(fmt::format("hex quantity {} exceeds 256 bits", shown(text)));
  ethtx::BigInt value = 0;
  for (char c : *digits) value = (value << 4) | hex::DigitValue(c);
  return value;
}

}  // namespace vd::blockchain::evm
