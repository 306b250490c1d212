#ifndef VD_SHARED_CRYPTO_INTERNAL_RFC6979_H_
#define VD_SHARED_CRYPTO_INTERNAL_RFC6979_H_

#include <secp256k1.h>

#include <array>
#include <cstdint>
#include <span>

namespace vd::crypto::internal {

// The deterministic nonce generator of RFC 6979 with HMAC-SHA256 for a 256-bit order,
// seeded with the private key and the digest bytes as they are (not reduced modulo n) and
// no additional data. The network's signers seed it this way; libsecp256k1's built-in
// function reduces the digest first, which differs for digests at or above n. The secret
// state is erased on destruction. One generator per signature, one thread.
class Rfc6979Nonce {
 public:
  Rfc6979Nonce(std::span<const std::uint8_t, 32> key, std::span<const std::uint8_t, 32> digest);
  Rfc6979Nonce(const Rfc6979Nonce&) = delete;
  Rfc6979Nonce& operator=(const Rfc6979Nonce&) = delete;
  ~Rfc6979Nonce();

  // Writes the `attempt`-th valid candidate (from 1 to n - 1) of the generator, counted
  // from 0. Attempts must come in increasing order; returns false otherwise.
  bool Candidate(unsigned attempt, std::span<std::uint8_t, 32> nonce);

  // A secp256k1_nonce_function for secp256k1_ecdsa_sign; `data` is the Rfc6979Nonce. The
  // library asks for attempt n + 1 when attempt n gave r = 0 or s = 0.
  static int Function(unsigned char* nonce32, const unsigned char* msg32,
                      const unsigned char* key32, const unsigned char* algo16, void* data,
                      unsigned int attempt);

 private:
  void nextRaw();

  std::array<std::uint8_t, 32> k_;
  std::array<std::uint8_t, 32> v_;
  std::array<std::uint8_t, 32> last_{};  // the latest valid candidate
  unsigned produced_ = 0;                // valid candidates produced so far
  bool retry_ = false;
};

}  // namespace vd::crypto::internal

#endif  // VD_SHARED_CRYPTO_INTERNAL_RFC6979_H_
