#include "shared/crypto/internal/secp256k1_context.h"

#include <sodium.h>

#include <array>
#include <cstdlib>

namespace vd::crypto::internal {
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

const secp256k1_context* secp256k1Context() {
  // Intentionally never destroyed: threads may still verify during static destruction.
  static secp256k1_context* const context = makeContext();
  return context;
}

}  // namespace vd::crypto::internal
