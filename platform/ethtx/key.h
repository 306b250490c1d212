#ifndef VD_PLATFORM_ETHTX_KEY_H_
#define VD_PLATFORM_ETHTX_KEY_H_

#include <array>
#include <cstdint>
#include <string_view>

#include "platform/errors/error.h"
#include "platform/ethtx/address.h"
#include "platform/secp256k1/private_key.h"

namespace vd::ethtx {

// The key that signs transactions.
using PrivateKey = secp256k1::PrivateKey;

// Reads a private key written as exactly 64 hex digits of either case, without "0x".
// Errors name what is wrong and never show the text, which is a secret:
//   "invalid private key: want 64 hex digits, got <N> characters"
//   "invalid private key: invalid hex digit at position <i>" (counted from 0)
//   "invalid private key: the key is zero"
//   "invalid private key: the key is not below the group order"
// Bytes decoded on the way are erased on every path.
[[nodiscard]] Result<PrivateKey> ParsePrivateKey(std::string_view text);

// The 64 coordinate bytes x || y of the key's public point.
std::array<std::uint8_t, 64> PublicKeyXY(const PrivateKey& key);

// The account address of the key (AddressOfPublicKey of its public point).
Address AddressOf(const PrivateKey& key);

}  // namespace vd::ethtx

#endif  // VD_PLATFORM_ETHTX_KEY_H_
