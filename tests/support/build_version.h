#ifndef VD_TESTS_SUPPORT_BUILD_VERSION_H_
#define VD_TESTS_SUPPORT_BUILD_VERSION_H_

#include <string>

namespace vd::tests {

// The version the build gives its programs ("0.1.0"), read from the one place the build
// takes it from: the top entry of debian/changelog. Throws when that entry names none.
std::string BuildVersion();

}  // namespace vd::tests

#endif  // VD_TESTS_SUPPORT_BUILD_VERSION_H_
