/*
 * Cuts the version out of the first line of the source tree's debian/changelog, reading the file
 * anew on each call.
 */
#include "tests/support/build_version.h"

#include <fstream>
#include <stdexcept>

namespace vd::tests {

std::string BuildVersion() {
  //   validator (0.1.0) bookworm; urgency=medium
  std::ifstream changelog(std::string(VD_SOURCE_DIR) + "/debian/changelog");
  std::string top;
  std::getline(changelog, top);
  const size_t open = top.find('('), close = top.find(')');
  // A file that cannot be opened leaves `top` empty and ends here too.
  if (open == std::string::npos || close == std::string::npos || close < open) {
    throw std::runtime_error("debian/changelog names no version: " + top);
  }
  return top.substr(open + 1, close - open - 1);
}

}  // namespace vd::tests
