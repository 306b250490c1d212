/*
 * Turns hex text into a checked private key, and a key into its public coordinates and account
 * address. AddressOf chains PublicKeyXY with AddressOfPublicKey, while ParsePrivateKey guards the
 * way in.
 */
#include "platform/ethtx/key.h"

#include <fmt/format.h>
#include <secp256k1.h>
#include <sodium.h>

#include <algorithm>
#include <cstdlib>

#include "platform/hex/hex.h"
#include "platform/secp256k1/context.h"

namespace vd::ethtx {
namespace {

std::unexpected<Error> invalidKey(std::string reason) {
  return Fail("invalid private key: " + std::move(reason));
}

}  // namespace

Result<PrivateKey> ParsePrivateKey(std::string_view text) {
  // With exactly 64 digits the decoded scalar has 32 bytes, which first<32>() below requires.
  if (text.size() != 64) {
    return invalidKey(fmt::format("want 64 hex digits, got {} characters", text.size()));
  }
  auto scalar = hex::Decode(text);  // erases what it decoded when it fails
  if (!scalar) return invalidKey(scalar.error().message());
  std::optional<PrivateKey> key = PrivateKey::FromScalar(std::span(*scalar).first<32>());
  // The zero test has to run before the wipe, after which every scalar would look like zero. It
  // only serves to pick the more precise message.
  const bool zero = std::all_of(scalar->begin(), scalar->end(), [](auto b) { return b == 0; });
  // Unlike a plain memset, sodium_memzero is not optimised away.
  sodium_memzero(scalar->data(), scalar->size());
  if (zero) return invalidKey("the key is zero");
  if (!key) return invalidKey("the key is not below the group order");
  return std::move(*key);
}

std::array<std::uint8_t, 64> PublicKeyXY(const PrivateKey& key) {
  const secp256k1_context* context = secp256k1::Context();
  secp256k1_pubkey point;
  // A PrivateKey always holds a valid scalar; failure here is a broken invariant.
  if (secp256k1_ec_pubkey_create(context, &point, key.bytes().data()) != 1) std::abort();
  std::array<std::uint8_t, 65> sec1;
  std::size_t size = sec1.size();
  secp256k1_ec_pubkey_serialize(context, sec1.data(), &size, &point, SECP256K1_EC_UNCOMPRESSED);
  std::array<std::uint8_t, 64> xy;
  // The uncompressed form is 0x04, x, y in 65 bytes; skipping the first leaves the 64 coordinate
  // bytes.
  std::copy(sec1.begin() + 1, sec1.end(), xy.begin());
  return xy;
}

Address AddressOf(const PrivateKey& key) { return AddressOfPublicKey(PublicKeyXY(key)); }

}  // namespace vd::ethtx
