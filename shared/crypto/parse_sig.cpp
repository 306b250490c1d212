#include "shared/crypto/internal/parse_sig.h"

#include <fmt/format.h>

#include <algorithm>

#include "shared/crypto/encoding.h"
#include "shared/crypto/internal/curve.h"

namespace vd::crypto::internal {
namespace {

constexpr std::size_t kMinLength = 8;  // 0x30 len 0x02 1 r 0x02 1 s

std::unexpected<Error> malformed(std::string_view what) {
  return Fail(fmt::format("malformed signature: {}", what));
}

// One integer of the signature (steps 6 to 8, `name` "R" or "S"): at most 256 bits once
// its leading zero bytes are dropped, below n, not zero.
Result<Uint256> readScalar(std::span<const std::uint8_t> bytes, std::string_view name) {
  const auto first = std::find_if(bytes.begin(), bytes.end(), [](auto b) { return b != 0; });
  const auto value = bytes.subspan(static_cast<std::size_t>(first - bytes.begin()));
  if (value.size() > 32) {
    return Fail(fmt::format("invalid signature: {} is larger than 256 bits", name));
  }
  Uint256 scalar{};
  std::copy(value.begin(), value.end(), scalar.end() - static_cast<std::ptrdiff_t>(value.size()));
  if (atLeast(scalar, kGroupOrder)) {
    return Fail(fmt::format("invalid signature: {} >= group order", name));
  }
  if (isZero(scalar)) return Fail(fmt::format("invalid signature: {} is 0", name));
  return scalar;
}

}  // namespace

Result<Signature> parseDer(std::span<const std::uint8_t> der) {
  if (der.size() < kMinLength) return malformed("too short");
  if (der[0] != 0x30) return malformed("no header magic");
  // The stated length is read in 8 bits, so a length byte of 0xfe or 0xff wraps.
  const std::size_t total = static_cast<std::uint8_t>(der[1] + 2);
  if (total < kMinLength || total > der.size()) return malformed("bad length");
  const auto sig = der.first(total);  // bytes after the stated length are ignored

  if (sig[2] != 0x02) return malformed("no 1st int marker");
  const std::size_t r_length = sig[3];
  if (r_length < 1 || r_length > total - 7) return malformed("bogus R length");
  auto r = readScalar(sig.subspan(4, r_length), "R");
  if (!r) return std::unexpected(std::move(r.error()));

  if (sig[4 + r_length] != 0x02) return malformed("no 2nd int marker");
  const std::size_t s_length = sig[5 + r_length];
  if (s_length < 1 || s_length > total - r_length - 6) return malformed("bogus S length");
  auto s = readScalar(sig.subspan(6 + r_length, s_length), "S");
  if (!s) return std::unexpected(std::move(s.error()));

  if (r_length + s_length + 6 != total) {
    return malformed(fmt::format("bad final length {} != {}", r_length + s_length + 6, total));
  }
  return Signature{*r, *s};
}

Result<Signature> parseSig(std::string_view base64) {
  auto der = DecodeBase64(base64);
  if (!der) return std::unexpected(std::move(der.error()));
  auto sig = parseDer(*der);
  if (!sig) return Fail("error parsing signature", std::move(sig.error()));
  return sig;
}

}  // namespace vd::crypto::internal
