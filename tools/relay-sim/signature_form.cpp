/*
 * Converts ECDSA signatures between Base64 DER text and a pair of 32-byte big-endian scalars, and
 * moves s to the other half of the group order. HighSForm chains the three steps: parse, subtract
 * s from n, encode again. Both directions use single-byte DER lengths, which suffice for two
 * integers of this size.
 */
#include "tools/relay-sim/signature_form.h"

#include <algorithm>
#include <span>
#include <vector>

#include "shared/crypto/encoding.h"

namespace vd::relaysim {

namespace {

using Scalar = std::array<std::uint8_t, 32>;

// The group order n of secp256k1 and n / 2, big-endian.
constexpr Scalar kOrder = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
                           0xFF, 0xFF, 0xFF, 0xFF, 0xFE, 0xBA, 0xAE, 0xDC, 0xE6, 0xAF, 0x48,
                           0xA0, 0x3B, 0xBF, 0xD2, 0x5E, 0x8C, 0xD0, 0x36, 0x41, 0x41};
// n is odd, so this is (n - 1) / 2. For s between 1 and n - 1, exactly one of s and n - s is at or
// below it.
constexpr Scalar kHalfOrder = {0x7F, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
                               0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x5D, 0x57, 0x6E, 0x73, 0x57, 0xA4,
                               0x50, 0x1D, 0xDF, 0xE9, 0x2F, 0x46, 0x68, 0x1B, 0x20, 0xA0};

// Reads one DER INTEGER at `pos`: minimal, positive, at most 32 significant bytes.
std::optional<Scalar> readInteger(std::span<const std::uint8_t> der, std::size_t& pos) {
  if (pos + 2 > der.size() || der[pos] != 0x02) return std::nullopt;
  const std::size_t len = der[pos + 1];
  pos += 2;
  if (len == 0 || len > 33 || pos + len > der.size()) return std::nullopt;
  auto bytes = der.subspan(pos, len);
  pos += len;
  if (bytes[0] & 0x80) return std::nullopt;                                 // negative
  if (len > 1 && bytes[0] == 0 && !(bytes[1] & 0x80)) return std::nullopt;  // not minimal
  if (len == 33) bytes = bytes.subspan(1);
  Scalar out{};
  // Aligned to the right, so a shorter integer keeps leading zeros: five bytes land in out[27] to
  // out[31].
  std::copy(bytes.begin(), bytes.end(), out.end() - static_cast<std::ptrdiff_t>(bytes.size()));
  return out;
}

void appendInteger(std::vector<std::uint8_t>& out, const Scalar& value) {
  auto first = std::find_if(value.begin(), value.end(), [](std::uint8_t b) { return b != 0; });
  // Zero has no significant byte, but DER still wants one, so the last zero is kept.
  if (first == value.end()) first = value.end() - 1;
  // A set top bit would read as negative, so a 32-byte value starting with 0x80 is written with
  // length 33 and a leading 0x00.
  const bool pad = (*first & 0x80) != 0;
  out.push_back(0x02);
  out.push_back(static_cast<std::uint8_t>((value.end() - first) + (pad ? 1 : 0)));
  if (pad) out.push_back(0x00);
  out.insert(out.end(), first, value.end());
}

Scalar orderMinus(const Scalar& s) {
  Scalar out{};
  int borrow = 0;
  for (int i = 31; i >= 0; --i) {
    // Subtracts from the last byte up. For example, 0x41 - 0x42 gives -1, stored as 255 with a
    // borrow of 1. s must not exceed n, as a final borrow is dropped.
    int d = kOrder[i] - s[i] - borrow;
    borrow = d < 0 ? 1 : 0;
    out[i] = static_cast<std::uint8_t>(d + (borrow ? 256 : 0));
  }
  return out;
}

}  // namespace

std::optional<SignatureScalars> ParseStrictSignature(std::string_view base64) {
  auto der = crypto::DecodeBase64(base64);
  // Eight bytes are the least possible: two for the header and three for each integer.
  if (!der || der->size() < 8 || (*der)[0] != 0x30 || (*der)[1] + 2u != der->size())
    return std::nullopt;
  std::size_t pos = 2;
  auto r = readInteger(*der, pos);
  auto s = r ? readInteger(*der, pos) : std::nullopt;
  if (!s || pos != der->size()) return std::nullopt;
  return SignatureScalars{*r, *s};
}

std::string EncodeSignature(const SignatureScalars& sig) {
  std::vector<std::uint8_t> body;
  appendInteger(body, sig.r);
  appendInteger(body, sig.s);
  std::vector<std::uint8_t> der = {0x30, static_cast<std::uint8_t>(body.size())};
  der.insert(der.end(), body.begin(), body.end());
  return crypto::EncodeBase64(der);
}

// Arrays compare byte by byte from the front, which is numeric order for big-endian values of
// equal length.
bool IsLowS(const Scalar& s) { return s <= kHalfOrder; }

std::optional<std::string> HighSForm(std::string_view base64) {
  auto sig = ParseStrictSignature(base64);
  if (!sig) return std::nullopt;
  sig->s = orderMinus(sig->s);
  return EncodeSignature(*sig);
}

}  // namespace vd::relaysim
