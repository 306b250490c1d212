#ifndef VD_PLATFORM_SECP256K1_CONTEXT_H_
#define VD_PLATFORM_SECP256K1_CONTEXT_H_

// The layer over libsecp256k1 that both key rules of the system stand on: the verifier's
// keys (shared/crypto) and the chains' signing keys (platform/ethtx).

#include <secp256k1.h>

namespace vd::secp256k1 {

// The process's one secp256k1 context: made and randomised on first use (thread-safe),
// never destroyed, and only read afterwards, which the library allows from any thread.
// Aborts when the system gives no randomness, since nothing here could work then.
const secp256k1_context* Context();

}  // namespace vd::secp256k1

#endif  // VD_PLATFORM_SECP256K1_CONTEXT_H_
