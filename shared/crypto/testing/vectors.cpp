#include "shared/crypto/testing/vectors.h"

#include <cstdio>
#include <cstdlib>

namespace vd::crypto::testing {

simdjson::dom::element LoadVectors(simdjson::dom::parser& parser, std::string_view file_name) {
  const std::string path =
      std::string(VD_SOURCE_DIR) + "/../shared/vectors/" + std::string(file_name);
  simdjson::dom::element root;
  if (auto error = parser.load(path).get(root)) {
    std::fprintf(stderr, "cannot read %s: %s\n", path.c_str(), simdjson::error_message(error));
    std::abort();
  }
  return root;
}

std::string Text(simdjson::dom::element value, std::string_view key) {
  return std::string(std::string_view(value[key]));
}

Bytes HexBytes(simdjson::dom::element value, std::string_view key) {
  auto bytes = DecodeHex(std::string_view(value[key]));
  if (!bytes) std::abort();
  return *bytes;
}

std::string HexText(simdjson::dom::element value, std::string_view key) {
  const Bytes bytes = HexBytes(value, key);
  return std::string(bytes.begin(), bytes.end());
}

}  // namespace vd::crypto::testing
