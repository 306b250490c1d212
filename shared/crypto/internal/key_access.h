#ifndef VD_SHARED_CRYPTO_INTERNAL_KEY_ACCESS_H_
#define VD_SHARED_CRYPTO_INTERNAL_KEY_ACCESS_H_

#include <secp256k1.h>

#include <cstring>

#include "shared/crypto/keys.h"

namespace vd::crypto::internal {

// Converts between the key classes and libsecp256k1's types.
struct KeyAccess {
  static PrivateKey MakePrivate(const std::array<std::uint8_t, 32>& scalar) {
    return PrivateKey(scalar);
  }
  static PublicKey MakePublic(const secp256k1_pubkey& point) {
    std::array<unsigned char, 64> raw;
    std::memcpy(raw.data(), point.data, raw.size());
    return PublicKey(raw);
  }
  static secp256k1_pubkey Point(const PublicKey& key) {
    secp256k1_pubkey point;
    std::memcpy(point.data, key.raw_.data(), key.raw_.size());
    return point;
  }
};

}  // namespace vd::crypto::internal

#endif  // VD_SHARED_CRYPTO_INTERNAL_KEY_ACCESS_H_
