/*
 * Hashes the concatenated texts with libsodium and returns hex, so {"ab", "c"} and {"abc"} give
 * the same digest.
 */
#include "tests/support/sha256_hex.h"

#include <sodium.h>

#include "platform/hex/hex.h"

namespace vd::tests {

std::string Sha256Hex(const std::vector<std::string>& texts) {
  std::string joined;
  for (const std::string& t : texts) joined += t;
  unsigned char out[crypto_hash_sha256_BYTES];
  crypto_hash_sha256(out, reinterpret_cast<const unsigned char*>(joined.data()), joined.size());
  return hex::Encode(out);
}

}  // namespace vd::tests
