#ifndef VD_PKG_VERSION_VERSION_H_
#define VD_PKG_VERSION_VERSION_H_

#include <string_view>

namespace vd::version {

// The version of this build, such as "0.1.0": the version of the top entry of
// debian/changelog, which is also the version of the Debian package built from the tree.
std::string_view Text();

}  // namespace vd::version

#endif  // VD_PKG_VERSION_VERSION_H_
