/*
 * Finds test data under the source directory compiled in as VD_SOURCE_DIR, parses single files
 * with simdjson and lists folders. Names from VectorFiles keep their folder prefix, so they can be
 * passed straight to LoadVectors.
 */
#include "tests/support/vectors.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>

namespace vd::tests {

std::string VectorPath(std::string_view name) {
  return std::string(VD_SOURCE_DIR) + "/testdata/" + std::string(name);
}

simdjson::dom::element LoadVectors(simdjson::dom::parser& parser, std::string_view name) {
  const std::string path = VectorPath(name);
  simdjson::dom::element root;
  if (auto error = parser.load(path).get(root)) {
    std::fprintf(stderr, "cannot read %s: %s\n", path.c_str(), simdjson::error_message(error));
    std::abort();
  }
  return root;
}

std::vector<std::string> VectorFiles(std::string_view folder) {
  std::vector<std::string> names;
  for (const auto& file : std::filesystem::directory_iterator(VectorPath(folder))) {
    names.push_back(std::string(folder) + "/" + file.path().filename().string());
  }
  // Directory iteration has no specified order; sorting keeps the sequence the same on every
  // machine.
  std::sort(names.begin(), names.end());
  return names;
}

}  // namespace vd::tests
