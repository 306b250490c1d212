#ifndef VD_SHARED_CRYPTO_INTERNAL_CURVE_H_
#define VD_SHARED_CRYPTO_INTERNAL_CURVE_H_

#include <array>
#include <cstdint>
#include <span>

namespace vd::crypto::internal {

using Uint256 = std::array<std::uint8_t, 32>;  // big-endian

// secp256k1's group order n and field prime p.
inline constexpr Uint256 kGroupOrder = {
    0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xfe,
    0xba, 0xae, 0xdc, 0xe6, 0xaf, 0x48, 0xa0, 0x3b, 0xbf, 0xd2, 0x5e, 0x8c, 0xd0, 0x36, 0x41, 0x41};
inline constexpr Uint256 kFieldPrime = {
    0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff,
    0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xfe, 0xff, 0xff, 0xfc, 0x2f};

// True when the 32 big-endian bytes `value` are at least `bound`.
inline bool atLeast(std::span<const std::uint8_t, 32> value, const Uint256& bound) {
  for (std::size_t i = 0; i < 32; ++i) {
    if (value[i] != bound[i]) return value[i] > bound[i];
  }
  return true;
}

inline bool isZero(std::span<const std::uint8_t, 32> value) {
  std::uint8_t any = 0;
  for (const auto byte : value) any |= byte;
  return any == 0;
}

// value - n, for a value at least n (below 2^256 < 2n, so once is enough).
inline void subtractGroupOrder(Uint256& value) {
  int borrow = 0;
  for (std::size_t i = 32; i-- > 0;) {
    const int difference = value[i] - kGroupOrder[i] - borrow;
    borrow = difference < 0 ? 1 : 0;
    value[i] = static_cast<std::uint8_t>(difference + 256 * borrow);
  }
}

}  // namespace vd::crypto::internal

#endif  // VD_SHARED_CRYPTO_INTERNAL_CURVE_H_
