/*
 * Turns key texts into key objects and public keys back into text. A private key text is decoded
 * by its named encoding, fitted into a 32-byte scalar, reduced modulo n and tested for zero before
 * its public point is computed. Both public key readers decode to bytes and meet in
 * parsePublicKeyBytes, which runs its own ordered checks before libsecp256k1 parses the point, so
 * each refusal carries a specific cause.
 */
#include "shared/crypto/keys.h"

#include <fmt/format.h>
#include <secp256k1.h>
#include <sodium.h>

#include <algorithm>
#include <span>

#include "platform/hex/hex.h"
#include "platform/secp256k1/context.h"
#include "shared/crypto/encoding.h"
#include "shared/crypto/internal/curve.h"
#include "shared/crypto/internal/key_access.h"

namespace vd::crypto {
namespace {

using internal::atLeast;
using internal::KeyAccess;
using internal::kFieldPrime;
using internal::Uint256;

// Erases secret bytes on every way out of its scope.
class ScopedErase {
 public:
  // Holds a view, not a copy: declare it after the buffer, so that it is destroyed first, and do
  // not resize the buffer meanwhile, or the wipe would miss the secret.
  explicit ScopedErase(std::span<std::uint8_t> secret) : secret_(secret) {}
  ScopedErase(const ScopedErase&) = delete;
  ScopedErase& operator=(const ScopedErase&) = delete;
  ~ScopedErase() { sodium_memzero(secret_.data(), secret_.size()); }

 private:
  std::span<std::uint8_t> secret_;
};

Result<Bytes> decodeKeyText(std::string_view text, std::string_view encoding) {
  if (encoding == "hex") {
    auto bytes = hex::Decode(text);
    if (!bytes) return Fail("failed to decode hex", std::move(bytes.error()));
    return bytes;
  }
  if (encoding == "base58") {
    Bytes bytes = DecodeBase58(text);
    // DecodeBase58 gives no bytes for an empty text as well as a bad one, so both fail here. An
    // empty Base64 text decodes successfully and is refused later as a zero key.
    if (bytes.empty()) return Fail("failed to decode base58");
    return bytes;
  }
  if (encoding == "base64") {
    auto bytes = DecodeBase64(text);
    if (!bytes) return Fail("failed to decode base64", std::move(bytes.error()));
    return bytes;
  }
  return Fail(fmt::format("unsupported encoding: {} (supported: hex, base58, base64)", encoding));
}

std::unexpected<Error> publicKeyError(std::string cause) {
  return Fail("error parsing public key", Error(std::move(cause)));
}

// The ordered checks of a SEC 1 point; libsecp256k1 only says yes or no, so every cause
// but the last is found here, before the call.
Status checkPublicKeyBytes(std::span<const std::uint8_t> bytes) {
  if (bytes.size() != 33 && bytes.size() != 65) {
    return publicKeyError(fmt::format("malformed public key: invalid length: {}", bytes.size()));
  }
  // Reading the first byte is sound only after the length check, since a failed Base58 decoding
  // arrives here as an empty span.
  const std::uint8_t format = bytes[0];
  const bool compressed = bytes.size() == 33;
  const bool allowed = compressed ? (format == 0x02 || format == 0x03)
                                  : (format == 0x04 || format == 0x06 || format == 0x07);
  if (!allowed) {
    return publicKeyError(fmt::format("invalid public key: unsupported format: {:x}", format));
  }
  const auto x = bytes.subspan<1, 32>();
  if (atLeast(x, kFieldPrime)) return publicKeyError("invalid public key: x >= field prime");
  if (compressed) return {};
  const auto y = bytes.subspan<33, 32>();
  if (atLeast(y, kFieldPrime)) return publicKeyError("invalid public key: y >= field prime");
  // Hybrid forms state the parity of y: 0x06 for even, 0x07 for odd. With format 0x07 and a y
  // ending in 0x12 the parities differ, and the message ends in "true".
  if (format != 0x04 && (format == 0x07) != ((y[31] & 1) == 1)) {
    return publicKeyError(fmt::format(
        "invalid public key: y oddness does not match specified value of {}", format == 0x07));
  }
  return {};
}

std::unexpected<Error> notOnCurve(std::span<const std::uint8_t> bytes) {
  if (bytes.size() == 33) {
    return publicKeyError(
        fmt::format("invalid public key: x coordinate {} is not on the secp256k1 curve",
                    hex::Encode(bytes.subspan<1, 32>())));
  }
  return publicKeyError(fmt::format("invalid public key: [{},{}] not on secp256k1 curve",
                                    hex::Encode(bytes.subspan<1, 32>()),
                                    hex::Encode(bytes.subspan<33, 32>())));
}

// N must fit the flags, 33 for compressed and 65 for uncompressed, because the library takes the
// buffer's capacity from size.
template <std::size_t N>
std::array<std::uint8_t, N> serialize(const PublicKey& key, unsigned flags) {
  const secp256k1_pubkey point = KeyAccess::Point(key);
  std::array<std::uint8_t, N> out;
  std::size_t size = N;
  secp256k1_ec_pubkey_serialize(secp256k1::Context(), out.data(), &size, &point, flags);
  return out;
}

}  // namespace

std::array<std::uint8_t, 33> PublicKey::Compressed() const {
  return serialize<33>(*this, SECP256K1_EC_COMPRESSED);
}

// A key read from a hybrid text comes out with 0x04, as the stored point does not keep its input
// format.
std::array<std::uint8_t, 65> PublicKey::Uncompressed() const {
  return serialize<65>(*this, SECP256K1_EC_UNCOMPRESSED);
}

Result<KeyPair> ParsePrivateKey(std::string_view text, std::string_view encoding) {
  auto decoded = decodeKeyText(text, encoding);
  if (!decoded) return std::unexpected(std::move(decoded.error()));

  // The first 32 bytes, right-aligned behind zero bytes when there are fewer.
  const ScopedErase erase_decoded(*decoded);
  const auto bytes = std::span(*decoded).first(std::min<std::size_t>(decoded->size(), 32));
  Uint256 scalar{};
  const ScopedErase erase_scalar(scalar);
  // Right-aligning keeps the big-endian value of a short key: the single byte 0x05 lands in
  // scalar[31] and means 5.
  std::copy(bytes.begin(), bytes.end(), scalar.end() - static_cast<std::ptrdiff_t>(bytes.size()));
  // Reducing before the zero test matters: n itself becomes 0 and is refused, while n + 5 becomes
  // 5.
  if (atLeast(scalar, internal::kGroupOrder)) internal::subtractGroupOrder(scalar);
  if (internal::isZero(scalar)) return Fail("invalid private key: the key is zero");

  std::optional<PrivateKey> key = PrivateKey::FromScalar(scalar);
  secp256k1_pubkey point;
  if (!key || secp256k1_ec_pubkey_create(secp256k1::Context(), &point, scalar.data()) != 1) {
    return Fail("invalid private key");  // unreachable for a scalar from 1 to n - 1
  }
  return KeyPair{std::move(*key), KeyAccess::MakePublic(point)};
}

namespace {

Result<PublicKey> parsePublicKeyBytes(std::span<const std::uint8_t> bytes) {
  if (auto status = checkPublicKeyBytes(bytes); !status) {
    return std::unexpected(std::move(status.error()));
  }
  secp256k1_pubkey point;
  // What can still fail here is the curve equation: a compressed x with no matching y, or a pair
  // x, y that does not satisfy it.
  if (secp256k1_ec_pubkey_parse(secp256k1::Context(), &point, bytes.data(), bytes.size()) != 1) {
    return notOnCurve(bytes);
  }
  return KeyAccess::MakePublic(point);
}

}  // namespace

// Text that is not Base58 becomes zero bytes and is therefore reported as "invalid length: 0".
Result<PublicKey> ParsePublicKey(std::string_view base58) {
  return parsePublicKeyBytes(DecodeBase58(base58));
}

Result<PublicKey> ParseVerifierPublicKey(std::string_view hex) {
  // Refusing upper case leaves each key one accepted text, the one PublicKeyHex writes.
  const bool lower_hex = std::all_of(hex.begin(), hex.end(), [](char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
  });
  if (hex.size() != 66 || !lower_hex) {
    return Fail("error parsing public key: want 66 lower-case hex digits");
  }
  auto bytes = hex::Decode(hex);
  if (!bytes) return Fail("error parsing public key", std::move(bytes.error()));
  return parsePublicKeyBytes(*bytes);  // 33 bytes, so only the compressed forms pass
}

std::string PublicKeyHex(const PublicKey& key) { return hex::Encode(key.Compressed()); }

}  // namespace vd::crypto
