/*
 * Reads members of test vectors as owned text or as bytes decoded from hex, and ends the process
 * when the hex does not decode.
 */
#include "shared/crypto/testing/vectors.h"

#include <cstdlib>

#include "platform/hex/hex.h"

namespace vd::crypto::testing {

std::string Text(simdjson::dom::element value, std::string_view key) {
  return std::string(std::string_view(value[key]));
}

Bytes HexBytes(simdjson::dom::element value, std::string_view key) {
  auto bytes = hex::Decode(std::string_view(value[key]));
  if (!bytes) std::abort();
  return *bytes;
}

std::string HexText(simdjson::dom::element value, std::string_view key) {
  const Bytes bytes = HexBytes(value, key);
  // One char per byte, so the text may hold zero bytes.
  return std::string(bytes.begin(), bytes.end());
}

}  // namespace vd::crypto::testing
