/*
 * Copies the 64 raw bytes of a point between secp256k1_pubkey and PublicKey, whose private
 * constructor and field it reaches as a friend. The bytes are libsecp256k1's own layout, not a SEC
 * 1 encoding.
 */
#ifndef VD_SHARED_CRYPTO_INTERNAL_KEY_ACCESS_H_
#define VD_SHARED_CRYPTO_INTERNAL_KEY_ACCESS_H_

#include <secp256k1.h>

#include <cstring>

#include "shared/crypto/keys.h"

namespace vd::crypto::internal {

// Converts between the public key class and libsecp256k1's type.
struct KeyAccess {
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
