#ifndef VD_SHARED_CRYPTO_INTERNAL_PARSE_SIG_H_
#define VD_SHARED_CRYPTO_INTERNAL_PARSE_SIG_H_

#include <array>
#include <cstdint>
#include <span>
#include <string_view>

#include "platform/errors/error.h"

// The module's signature reader, visible to its tests, fuzzers and benchmarks only.
namespace vd::crypto::internal {

// r and s as 32 big-endian bytes each, both from 1 to n - 1.
struct Signature {
  std::array<std::uint8_t, 32> r;
  std::array<std::uint8_t, 32> s;
};

// Lenient DER: leading zero bytes and sign bits are not rejected, bytes after the stated
// length are ignored, long-form lengths are not understood. The first failing check of
// twelve decides the error ("malformed signature: ..." or "invalid signature: ...").
[[nodiscard]] Result<Signature> parseDer(std::span<const std::uint8_t> der);

// DecodeBase64, whose error is passed on unchanged, then parseDer, whose error is wrapped
// as "error parsing signature: <cause>".
[[nodiscard]] Result<Signature> parseSig(std::string_view base64);

}  // namespace vd::crypto::internal

#endif  // VD_SHARED_CRYPTO_INTERNAL_PARSE_SIG_H_
