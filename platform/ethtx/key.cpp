#include "platform/ethtx/key.h"

#include <fmt/format.h>
#include <secp256k1.h>
#include <sodium.h>

#include <cstdlib>

#include "platform/ethtx/internal/secp256k1_context.h"

namespace vd::ethtx {
namespace internal {

const secp256k1_context* secp256k1Context() {
  // Intentionally never destroyed: other threads may still sign during static destruction.
  static secp256k1_context* const context = [] {
    if (sodium_init() < 0) std::abort();  // no source of randomness: nothing here can work
    secp256k1_context* made = secp256k1_context_create(SECP256K1_CONTEXT_NONE);
    // Randomising blinds the signing arithmetic against side channels.
    std::array<unsigned char, 32> seed;
    randombytes_buf(seed.data(), seed.size());
    if (secp256k1_context_randomize(made, seed.data()) != 1) std::abort();
    sodium_memzero(seed.data(), seed.size());
    return made;
  }();
  return context;
}

}  // namespace internal

namespace {

int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

std::unexpected<Error> invalidKey(std::string reason) {
  return Fail("invalid private key: " + std::move(reason));
}

}  // namespace

PrivateKey::PrivateKey(PrivateKey&& other) noexcept : scalar_(other.scalar_) {
  sodium_memzero(other.scalar_.data(), other.scalar_.size());
}

PrivateKey& PrivateKey::operator=(PrivateKey&& other) noexcept {
  if (this != &other) {
    scalar_ = other.scalar_;
    sodium_memzero(other.scalar_.data(), other.scalar_.size());
  }
  return *this;
}

PrivateKey::~PrivateKey() { sodium_memzero(scalar_.data(), scalar_.size()); }

Result<PrivateKey> ParsePrivateKey(std::string_view text) {
  if (text.size() != 64) {
    return invalidKey(fmt::format("want 64 hex digits, got {} characters", text.size()));
  }
  PrivateKey key;  // erases its bytes on every way out
  for (std::size_t i = 0; i < text.size(); ++i) {
    const int digit = hexValue(text[i]);
    if (digit < 0) return invalidKey(fmt::format("invalid hex digit at position {}", i));
    std::uint8_t& byte = key.scalar_[i / 2];
    byte = static_cast<std::uint8_t>((byte << 4) | digit);
  }
  bool zero = true;
  for (std::uint8_t byte : key.scalar_) zero = zero && byte == 0;
  if (zero) return invalidKey("the key is zero");
  // libsecp256k1 accepts exactly the scalars from 1 to n - 1.
  if (secp256k1_ec_seckey_verify(internal::secp256k1Context(), key.scalar_.data()) != 1) {
    return invalidKey("the key is not below the group order");
  }
  return key;
}

std::array<std::uint8_t, 64> PublicKeyXY(const PrivateKey& key) {
  const secp256k1_context* context = internal::secp256k1Context();
  secp256k1_pubkey point;
  // A PrivateKey always holds a valid scalar; failure here is a broken invariant.
  if (secp256k1_ec_pubkey_create(context, &point, key.bytes().data()) != 1) std::abort();
  std::array<std::uint8_t, 65> sec1;
  std::size_t size = sec1.size();
  secp256k1_ec_pubkey_serialize(context, sec1.data(), &size, &point, SECP256K1_EC_UNCOMPRESSED);
  std::array<std::uint8_t, 64> xy;
  std::copy(sec1.begin() + 1, sec1.end(), xy.begin());
  return xy;
}

Address AddressOf(const PrivateKey& key) { return AddressOfPublicKey(PublicKeyXY(key)); }

}  // namespace vd::ethtx
