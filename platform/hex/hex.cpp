/*
 * Converts between bytes and hex text. Encoding yields lower-case digits; decoding accepts both
 * cases, takes the digits in pairs and names the position of the first bad one. A failed decode
 * wipes the bytes it had already produced before it returns the error.
 */
#include "platform/hex/hex.h"

#include <fmt/format.h>
#include <sodium.h>

namespace vd::hex {
namespace {

std::unexpected<Error> discard(std::vector<std::uint8_t>& partial, Error error) {
  // The optimiser does not remove sodium_memzero, as it may a plain memset on a buffer about to be
  // freed.
  sodium_memzero(partial.data(), partial.size());
  return std::unexpected(std::move(error));
}

Error invalidDigit(std::size_t i) {
  return Error(fmt::format("invalid hex digit at position {}", i));
}

}  // namespace

int DigitValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

std::string Encode(std::span<const std::uint8_t> bytes) {
  // sodium_bin2hex takes the same time whatever the bytes, which suits keys.
  std::string text(bytes.size() * 2 + 1, '\0');
  sodium_bin2hex(text.data(), text.size(), bytes.data(), bytes.size());
  text.pop_back();  // the terminating NUL
  return text;
}

Result<std::vector<std::uint8_t>> Decode(std::string_view text) {
  std::vector<std::uint8_t> out;
  out.reserve(text.size() / 2);  // all it can need, so growing leaves no copy behind
  std::size_t i = 0;
  for (; i + 1 < text.size(); i += 2) {
    const int high = DigitValue(text[i]);
    if (high < 0) return discard(out, invalidDigit(i));
    const int low = DigitValue(text[i + 1]);
    if (low < 0) return discard(out, invalidDigit(i + 1));
    out.push_back(static_cast<std::uint8_t>(high << 4 | low));
  }
  // One character is left over. A bad digit is reported ahead of the odd length: "abz" gives
  // position 2, "abc" the length error.
  if (i < text.size()) {
    if (DigitValue(text[i]) < 0) return discard(out, invalidDigit(i));
    return discard(out, Error("odd length hex string"));
  }
  return out;
}

}  // namespace vd::hex
