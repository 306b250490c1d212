#ifndef VD_SHARED_CRYPTO_TESTING_VECTORS_H_
#define VD_SHARED_CRYPTO_TESTING_VECTORS_H_

#include <simdjson.h>

#include <string>
#include <string_view>

#include "shared/crypto/encoding.h"

namespace vd::crypto::testing {

// Shorthands for the members of the vector files (tests/support/vectors.h).
std::string Text(simdjson::dom::element value, std::string_view key);
Bytes HexBytes(simdjson::dom::element value, std::string_view key);
std::string HexText(simdjson::dom::element value, std::string_view key);  // bytes as text

}  // namespace vd::crypto::testing

#endif  // VD_SHARED_CRYPTO_TESTING_VECTORS_H_
