#ifndef VD_SHARED_CRYPTO_TESTING_VECTORS_H_
#define VD_SHARED_CRYPTO_TESTING_VECTORS_H_

#include <simdjson.h>

#include <string>
#include <string_view>

#include "shared/crypto/encoding.h"

namespace vd::crypto::testing {

// Parses one of the team's vector files (../shared/vectors beside the checkout). The
// returned element lives as long as `parser`. Aborts the test binary on a missing file,
// which is a broken checkout rather than a failure of the code under test.
simdjson::dom::element LoadVectors(simdjson::dom::parser& parser, std::string_view file_name);

// Shorthands for the vector files' members.
std::string Text(simdjson::dom::element value, std::string_view key);
Bytes HexBytes(simdjson::dom::element value, std::string_view key);
std::string HexText(simdjson::dom::element value, std::string_view key);  // bytes as text

}  // namespace vd::crypto::testing

#endif  // VD_SHARED_CRYPTO_TESTING_VECTORS_H_
