/*
 * Hashes a span in one pass with a fresh Crypto++ object per call.
 */
#include "platform/ethtx/keccak.h"

#include <cryptopp/keccak.h>

namespace vd::ethtx {

Hash32 Keccak256(std::span<const std::uint8_t> data) {
  CryptoPP::Keccak_256 hash;
  hash.Update(data.data(), data.size());
  Hash32 out;
  hash.Final(out.data());
  return out;
}

}  // namespace vd::ethtx
