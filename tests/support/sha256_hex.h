#ifndef VD_TESTS_SUPPORT_SHA256_HEX_H_
#define VD_TESTS_SUPPORT_SHA256_HEX_H_

#include <string>
#include <vector>

namespace vd::tests {

// SHA-256 over `texts` joined with nothing between them, in lower-case hex: the digest an
// anchoring of those signatures must carry, computed apart from the code under test.
std::string Sha256Hex(const std::vector<std::string>& texts);

}  // namespace vd::tests

#endif  // VD_TESTS_SUPPORT_SHA256_HEX_H_
