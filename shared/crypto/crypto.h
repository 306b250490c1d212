#ifndef VD_SHARED_CRYPTO_CRYPTO_H_
#define VD_SHARED_CRYPTO_CRYPTO_H_

// The block cryptography: keys and their texts, block digests, signing and verification.
// Everything here is stateless and safe to call from any number of threads at once; the
// one secp256k1 context of the process is made on first use and then only read.
#include "shared/crypto/digest.h"     // IWYU pragma: export
#include "shared/crypto/encoding.h"   // IWYU pragma: export
#include "shared/crypto/keys.h"       // IWYU pragma: export
#include "shared/crypto/signature.h"  // IWYU pragma: export

#endif  // VD_SHARED_CRYPTO_CRYPTO_H_
