#ifndef VD_PLATFORM_SECP256K1_PRIVATE_KEY_H_
#define VD_PLATFORM_SECP256K1_PRIVATE_KEY_H_

#include <array>
#include <cstdint>
#include <optional>
#include <span>

namespace vd::secp256k1 {

// A secp256k1 secret scalar, 1 to n - 1. Move-only; the bytes are erased when the key is
// destroyed or moved from, and a moved-from key must not be used again. Safe to share
// read-only between threads. How a key is written (64 hex digits for a chain's key, one of
// three encodings for the verifier's) is the reader's concern, not this class's.
class PrivateKey {
 public:
  // The key of `scalar` (32 big-endian bytes), or nullopt unless it lies from 1 to n - 1.
  // The caller erases its own copy of the bytes.
  static std::optional<PrivateKey> FromScalar(std::span<const std::uint8_t, 32> scalar);

  PrivateKey(const PrivateKey&) = delete;
  PrivateKey& operator=(const PrivateKey&) = delete;
  PrivateKey(PrivateKey&& other) noexcept;
  PrivateKey& operator=(PrivateKey&& other) noexcept;
  ~PrivateKey();

  // The scalar as 32 big-endian bytes. Do not copy them anywhere that outlives the key.
  const std::array<std::uint8_t, 32>& bytes() const { return scalar_; }

 private:
  PrivateKey() = default;

  std::array<std::uint8_t, 32> scalar_{};
};

}  // namespace vd::secp256k1

#endif  // VD_PLATFORM_SECP256K1_PRIVATE_KEY_H_
