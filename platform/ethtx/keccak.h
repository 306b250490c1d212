#ifndef VD_PLATFORM_ETHTX_KECCAK_H_
#define VD_PLATFORM_ETHTX_KECCAK_H_

#include <array>
#include <cstdint>
#include <span>

namespace vd::ethtx {

using Hash32 = std::array<std::uint8_t, 32>;

// Keccak-256 with the original 0x01 padding, as Ethereum uses it (not FIPS 202 SHA3-256,
// whose padding differs). Thread-safe.
Hash32 Keccak256(std::span<const std::uint8_t> data);

}  // namespace vd::ethtx

#endif  // VD_PLATFORM_ETHTX_KECCAK_H_
