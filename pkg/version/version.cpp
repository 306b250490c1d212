/*
 * Hands out VD_VERSION, the version text compiled into this build.
 */
#include "pkg/version/version.h"

namespace vd::version {

std::string_view Text() { return VD_VERSION; }

}  // namespace vd::version
