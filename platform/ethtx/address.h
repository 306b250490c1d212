#ifndef VD_PLATFORM_ETHTX_ADDRESS_H_
#define VD_PLATFORM_ETHTX_ADDRESS_H_

#include <array>
#include <cstdint>
#include <span>
#include <string>

namespace vd::ethtx {

// An account address: 20 bytes.
using Address = std::array<std::uint8_t, 20>;

// The address of a secp256k1 public key given as its 64 coordinate bytes x || y (the
// uncompressed SEC 1 form without its 0x04 prefix): the last 20 bytes of their Keccak-256.
Address AddressOfPublicKey(std::span<const std::uint8_t, 64> xy);

// The EIP-55 text of `address`: "0x" and 40 hex digits, each letter upper case when the
// matching nibble of Keccak-256 over the lower-case hex text (without "0x") is 8 or more.
std::string ChecksumText(const Address& address);

}  // namespace vd::ethtx

#endif  // VD_PLATFORM_ETHTX_ADDRESS_H_
