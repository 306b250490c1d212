#ifndef VD_PLATFORM_ETHTX_INTERNAL_SECP256K1_CONTEXT_H_
#define VD_PLATFORM_ETHTX_INTERNAL_SECP256K1_CONTEXT_H_

#include <secp256k1.h>

namespace vd::ethtx::internal {

// The module's one secp256k1 context: made and randomised on first use (thread-safe),
// never destroyed, and only read afterwards, which the library allows from any thread.
const secp256k1_context* secp256k1Context();

}  // namespace vd::ethtx::internal

#endif  // VD_PLATFORM_ETHTX_INTERNAL_SECP256K1_CONTEXT_H_
