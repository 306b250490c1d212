#include "shared/crypto/internal/rfc6979.h"

#include <sodium.h>

#include <algorithm>
#include <initializer_list>

#include "shared/crypto/internal/curve.h"

namespace vd::crypto::internal {
namespace {

using Block = std::array<std::uint8_t, 32>;

// HMAC-SHA256 keyed with `key` over the concatenated parts.
Block hmac(const Block& key, std::initializer_list<std::span<const std::uint8_t>> parts) {
  crypto_auth_hmacsha256_state state;
  crypto_auth_hmacsha256_init(&state, key.data(), key.size());
  for (const auto part : parts) crypto_auth_hmacsha256_update(&state, part.data(), part.size());
  Block out;
  crypto_auth_hmacsha256_final(&state, out.data());
  sodium_memzero(&state, sizeof state);
  return out;
}

constexpr std::uint8_t kZero[1] = {0x00};
constexpr std::uint8_t kOne[1] = {0x01};

}  // namespace

Rfc6979Nonce::Rfc6979Nonce(std::span<const std::uint8_t, 32> key,
                           std::span<const std::uint8_t, 32> digest) {
  // RFC 6979 section 3.2, steps b to g.
  v_.fill(0x01);
  k_.fill(0x00);
  k_ = hmac(k_, {v_, kZero, key, digest});
  v_ = hmac(k_, {v_});
  k_ = hmac(k_, {v_, kOne, key, digest});
  v_ = hmac(k_, {v_});
}

Rfc6979Nonce::~Rfc6979Nonce() {
  sodium_memzero(k_.data(), k_.size());
  sodium_memzero(v_.data(), v_.size());
  sodium_memzero(last_.data(), last_.size());
}

// Step h: with qlen = hlen = 256 bits one HMAC output is one candidate; after a candidate
// the state moves on by K = HMAC(V || 0x00), V = HMAC(V).
void Rfc6979Nonce::nextRaw() {
  if (retry_) {
    k_ = hmac(k_, {v_, kZero});
    v_ = hmac(k_, {v_});
  }
  v_ = hmac(k_, {v_});
  retry_ = true;
}

bool Rfc6979Nonce::Candidate(unsigned attempt, std::span<std::uint8_t, 32> nonce) {
  if (attempt + 1 < produced_) return false;
  while (produced_ <= attempt) {
    nextRaw();
    if (isZero(v_) || atLeast(v_, kGroupOrder)) continue;
    last_ = v_;
    ++produced_;
  }
  std::copy(last_.begin(), last_.end(), nonce.begin());
  return true;
}

int Rfc6979Nonce::Function(unsigned char* nonce32, const unsigned char*, const unsigned char*,
                           const unsigned char*, void* data, unsigned int attempt) {
  auto* generator = static_cast<Rfc6979Nonce*>(data);
  return generator->Candidate(attempt, std::span<std::uint8_t, 32>(nonce32, 32)) ? 1 : 0;
}

}  // namespace vd::crypto::internal
