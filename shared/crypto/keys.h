#ifndef VD_SHARED_CRYPTO_KEYS_H_
#define VD_SHARED_CRYPTO_KEYS_H_

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/errors/error.h"
#include "platform/secp256k1/private_key.h"

namespace vd::crypto {

// Names how a private key text is written: "hex", "base58" or "base64" (exact case).
using Encoding = std::string;

struct KeyPair;
namespace internal {
struct KeyAccess;  // the module's implementation reaches the representations through it
}  // namespace internal

// The verifier's signing key (signing with a moved-from key aborts, like any other broken
// invariant).
using PrivateKey = secp256k1::PrivateKey;

// A point of secp256k1, never the point at infinity. Cheap to copy, immutable.
class PublicKey {
 public:
  // SEC 1 encodings: 33 bytes (0x02/0x03 and x) and 65 bytes (0x04, x and y).
  std::array<std::uint8_t, 33> Compressed() const;
  std::array<std::uint8_t, 65> Uncompressed() const;

  friend bool operator==(const PublicKey& a, const PublicKey& b) {
    return a.Compressed() == b.Compressed();
  }

 private:
  friend struct internal::KeyAccess;
  // The library's own representation of the point.
  explicit PublicKey(const std::array<unsigned char, 64>& raw) : raw_(raw) {}

  std::array<unsigned char, 64> raw_;
};

struct KeyPair {
  PrivateKey Private;
  PublicKey Public;
};

// Reads the verifier's private key. The encoding name must be "hex", "base58" or "base64";
// the decoded bytes (their first 32, right-aligned when fewer) are read big-endian and
// reduced modulo n. Errors:
//   "failed to decode hex: <cause>", "failed to decode base58", "failed to decode base64:
//   <cause>", "unsupported encoding: <name> (supported: hex, base58, base64)", and
//   "invalid private key: the key is zero" for a text that gives no bytes, only zero bytes
//   or a multiple of n (such a key signs nothing anyone can check).
[[nodiscard]] Result<KeyPair> ParsePrivateKey(std::string_view text, std::string_view encoding);

// Reads a chain's public key from the Base58 text of its SEC 1 form (33 or 65 bytes, hybrid
// 0x06/0x07 included). Errors read "error parsing public key: <cause>", the cause naming
// the first check that failed: length, format byte, x >= p, y >= p, hybrid parity, curve.
[[nodiscard]] Result<PublicKey> ParsePublicKey(std::string_view base58);

// Reads a verifier's public key from its text as verification blocks carry it: exactly 66
// lower-case hex digits of the compressed SEC 1 form. Errors read "error parsing public key:
// <cause>", with the causes of ParsePublicKey for a point that is not on the curve.
[[nodiscard]] Result<PublicKey> ParseVerifierPublicKey(std::string_view hex);

// The verifier's public key text: lower-case hex of the compressed form, 66 characters.
std::string PublicKeyHex(const PublicKey& key);

}  // namespace vd::crypto

#endif  // VD_SHARED_CRYPTO_KEYS_H_
