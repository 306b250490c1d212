#include "shared/crypto/encoding.h"

#include <fmt/format.h>
#include <gmp.h>
#include <sodium.h>

#include <array>

namespace vd::crypto {
namespace {

constexpr char kBase58Alphabet[] = "123456789ABCDEFGHJKLMNPQRSTUVWXYZabcdefghijkmnopqrstuvwxyz";
constexpr std::uint8_t kNoDigit = 0xff;

// Digit values by character: kNoDigit for characters outside the alphabet.
template <std::size_t N>
constexpr std::array<std::uint8_t, 256> digitTable(const char (&alphabet)[N]) {
  std::array<std::uint8_t, 256> table{};
  table.fill(kNoDigit);
  for (std::size_t i = 0; i + 1 < N; ++i) {
    table[static_cast<unsigned char>(alphabet[i])] = static_cast<std::uint8_t>(i);
  }
  return table;
}

constexpr auto kBase58Digits = digitTable(kBase58Alphabet);
constexpr auto kBase64Digits =
    digitTable("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/");

Error illegalBase64(std::size_t position) {
  return Error(fmt::format("illegal base64 data at input byte {}", position));
}

bool isLineBreak(char c) { return c == '\r' || c == '\n'; }

// Erases the bytes decoded before a failure, since the text may be a private key.
std::unexpected<Error> discard(Bytes& partial, Error error) {
  sodium_memzero(partial.data(), partial.size());
  return std::unexpected(std::move(error));
}

// Reads one quantum of up to four digits starting at text[i], appending its bytes to `out`
// and advancing `i`. Line breaks are skipped anywhere; "=" padding ends the text. The
// reported positions are those at which the network's other readers stop.
[[nodiscard]] Status decodeBase64Quantum(std::string_view text, std::size_t& i, Bytes& out) {
  std::array<std::uint8_t, 4> digits{};
  std::size_t count = 0;  // digits read into this quantum
  while (count < 4) {
    if (i == text.size()) {
      if (count == 0) return {};
      return std::unexpected(illegalBase64(i - count));  // padding is required
    }
    const char c = text[i++];
    const std::uint8_t digit = kBase64Digits[static_cast<unsigned char>(c)];
    if (digit != kNoDigit) {
      digits[count++] = digit;
      continue;
    }
    if (isLineBreak(c)) continue;
    if (c != '=' || count < 2) return std::unexpected(illegalBase64(i - 1));
    if (count == 2) {  // a second "=" must follow, line breaks aside
      while (i < text.size() && isLineBreak(text[i])) ++i;
      if (i == text.size()) return std::unexpected(illegalBase64(text.size()));
      if (text[i] != '=') return std::unexpected(illegalBase64(i - 1));
      ++i;
    }
    while (i < text.size() && isLineBreak(text[i])) ++i;
    if (i < text.size()) return std::unexpected(illegalBase64(i));  // data after the padding
    break;
  }
  const std::uint32_t value = std::uint32_t{digits[0]} << 18 | std::uint32_t{digits[1]} << 12 |
                              std::uint32_t{digits[2]} << 6 | std::uint32_t{digits[3]};
  // Unused low bits of a padded quantum are ignored, as the network's readers do.
  for (std::size_t k = 0; k + 1 < count; ++k) {
    out.push_back(static_cast<std::uint8_t>(value >> (16 - 8 * k)));
  }
  return {};
}

}  // namespace

std::string EncodeBase64(std::span<const std::uint8_t> bytes) {
  const std::size_t size = sodium_base64_encoded_len(bytes.size(), sodium_base64_VARIANT_ORIGINAL);
  std::string text(size, '\0');
  sodium_bin2base64(text.data(), size, bytes.data(), bytes.size(), sodium_base64_VARIANT_ORIGINAL);
  text.pop_back();  // the terminating NUL
  return text;
}

Result<Bytes> DecodeBase64(std::string_view text) {
  Bytes out;
  out.reserve(text.size() / 4 * 3);  // all it can need, so growing leaves no copy behind
  std::size_t i = 0;
  while (i < text.size()) {
    if (auto status = decodeBase64Quantum(text, i, out); !status) {
      return discard(out, std::move(status.error()));
    }
  }
  return out;
}

std::string EncodeBase58(std::span<const std::uint8_t> bytes) {
  std::size_t zeros = 0;
  while (zeros < bytes.size() && bytes[zeros] == 0) ++zeros;
  // Base-58 digits of the rest, most significant first; log(256) / log(58) < 1.38.
  std::vector<std::uint8_t> digits((bytes.size() - zeros) * 138 / 100 + 1);
  std::size_t used = 0;  // digits in use, counted from the end
  for (std::size_t i = zeros; i < bytes.size(); ++i) {
    unsigned carry = bytes[i];
    std::size_t k = 0;
    for (auto it = digits.rbegin(); (carry != 0 || k < used) && it != digits.rend(); ++it, ++k) {
      carry += 256u * *it;
      *it = static_cast<std::uint8_t>(carry % 58);
      carry /= 58;
    }
    used = k;
  }
  std::string text(zeros, '1');
  text.reserve(zeros + used);
  for (std::size_t k = digits.size() - used; k < digits.size(); ++k) {
    text += kBase58Alphabet[digits[k]];
  }
  return text;
}

namespace {

// Up to this many digits the schoolbook loop below is the fastest way, and it erases all
// it touches (the text may be a private key). Longer texts are no key that anyone writes;
// they go through GMP, whose conversion is subquadratic, so a hostile chain id of megabytes
// costs milliseconds instead of minutes.
constexpr std::size_t kSchoolbookDigits = 256;

// GMP writes digit values 10 to 61 as A-Z then a-z.
constexpr char kGmpDigits[] = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";

Bytes decodeBase58Schoolbook(std::string_view digits, std::size_t ones) {
  // Bytes of the number, most significant first; log(58) / log(256) < 0.733.
  Bytes bytes(digits.size() * 733 / 1000 + 1);
  std::size_t used = 0;  // bytes in use, counted from the end
  for (char c : digits) {
    unsigned carry = kBase58Digits[static_cast<unsigned char>(c)];
    std::size_t k = 0;
    for (auto it = bytes.rbegin(); (carry != 0 || k < used) && it != bytes.rend(); ++it, ++k) {
      carry += 58u * *it;
      *it = static_cast<std::uint8_t>(carry & 0xff);
      carry >>= 8;
    }
    used = k;
  }
  Bytes out(ones, 0);
  out.insert(out.end(), bytes.end() - static_cast<std::ptrdiff_t>(used), bytes.end());
  sodium_memzero(bytes.data(), bytes.size());
  return out;
}

Bytes decodeBase58Gmp(std::string_view digits, std::size_t ones) {
  std::string gmp_digits(digits.size(), '0');
  for (std::size_t i = 0; i < digits.size(); ++i) {
    gmp_digits[i] = kGmpDigits[kBase58Digits[static_cast<unsigned char>(digits[i])]];
  }
  mpz_t number;
  mpz_init(number);
  mpz_set_str(number, gmp_digits.c_str(), 58);  // cannot fail: every digit is below 58
  Bytes out(ones + (mpz_sgn(number) == 0 ? 0 : (mpz_sizeinbase(number, 2) + 7) / 8), 0);
  mpz_export(out.data() + ones, nullptr, 1, 1, 1, 0, number);
  mpz_clear(number);
  sodium_memzero(gmp_digits.data(), gmp_digits.size());
  return out;
}

}  // namespace

Bytes DecodeBase58(std::string_view text) {
  std::size_t ones = 0;
  while (ones < text.size() && text[ones] == '1') ++ones;
  const std::string_view digits = text.substr(ones);
  for (char c : digits) {
    if (kBase58Digits[static_cast<unsigned char>(c)] == kNoDigit) return {};
  }
  return digits.size() <= kSchoolbookDigits ? decodeBase58Schoolbook(digits, ones)
                                            : decodeBase58Gmp(digits, ones);
}

}  // namespace vd::crypto
