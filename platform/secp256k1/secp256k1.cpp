#include <sodium.h>

#include <algorithm>
#include <cstdlib>

#include "platform/secp256k1/context.h"
#include "platform/secp256k1/private_key.h"

namespace vd::secp256k1 {
namespace {

secp256k1_context* makeContext() {
  if (sodium_init() < 0) std::abort();  // no source of randomness: nothing here can work
  secp256k1_context* context = secp256k1_context_create(SECP256K1_CONTEXT_NONE);
  // Randomising blinds the signing arithmetic against side channels.
  std::array<unsigned char, 32> seed;
  randombytes_buf(seed.data(), seed.size());
  if (secp256k1_context_randomize(context, seed.data()) != 1) std::abort();
  sodium_memzero(seed.data(), seed.size());
  return context;
}

}  // namespace

const secp256k1_context* Context() {
  // Intentionally never destroyed: threads may still sign or verify during static
  // destruction.
  static secp256k1_context* const context = makeContext();
  return context;
}

std::optional<PrivateKey> PrivateKey::FromScalar(std::span<const std::uint8_t, 32> scalar) {
  // libsecp256k1 accepts exactly the scalars from 1 to n - 1.
  if (secp256k1_ec_seckey_verify(Context(), scalar.data()) != 1) return std::nullopt;
  PrivateKey key;
  std::copy(scalar.begin(), scalar.end(), key.scalar_.begin());
  return key;
}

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

}  // namespace vd::secp256k1
