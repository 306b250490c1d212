#ifndef VD_SHARED_CRYPTO_ENCODING_H_
#define VD_SHARED_CRYPTO_ENCODING_H_

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/errors/error.h"

namespace vd::crypto {

using Bytes = std::vector<std::uint8_t>;

// Standard Base64 (RFC 4648, "+" and "/", "=" padding).
std::string EncodeBase64(std::span<const std::uint8_t> bytes);

// Standard Base64 with the padding required; carriage returns and line feeds are skipped
// wherever they stand, and unused low bits of the last digit are ignored. Fails with
// "illegal base64 data at input byte N", N counted from 0, at the position where the other
// readers of the network stop. The bytes decoded before a failure are erased, since the text
// may be a private key.
[[nodiscard]] Result<Bytes> DecodeBase64(std::string_view text);

// Base58 with the Bitcoin alphabet and no checksum; every leading zero byte is one "1".
std::string EncodeBase58(std::span<const std::uint8_t> bytes);

// The inverse of EncodeBase58. A character outside the alphabet gives no bytes at all, so
// an empty result stands both for the empty text and for a text that is not Base58.
Bytes DecodeBase58(std::string_view text);

}  // namespace vd::crypto

#endif  // VD_SHARED_CRYPTO_ENCODING_H_
