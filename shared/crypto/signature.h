#ifndef VD_SHARED_CRYPTO_SIGNATURE_H_
#define VD_SHARED_CRYPTO_SIGNATURE_H_

#include <string>
#include <string_view>

#include "platform/errors/error.h"
#include "shared/crypto/digest.h"
#include "shared/crypto/keys.h"
#include "shared/models/models.h"

namespace vd::crypto {

// ECDSA over secp256k1 of `digest`: the RFC 6979 nonce (HMAC-SHA256, seeded with the key
// and the digest bytes as they are, not reduced modulo n), low-S, minimal DER, returned as
// standard Base64 with padding. The same key and digest always give the same text.
std::string SignDigest(const PrivateKey& key, const Digest& digest);

// Checks a Base64 DER signature over `digest` against `key`; high-S is accepted.
// (true) valid, (false) readable but not valid, or an error for a signature that cannot be
// read: "error parsing signature: <cause>" (a DER cause carries the prefix twice).
[[nodiscard]] Result<bool> VerifyDigest(const PublicKey& key, const Digest& digest,
                                        std::string_view signature_base64);

// Reads a Base64 DER signature without checking it against anything: the errors of
// VerifyDigest for a signature that cannot be read.
[[nodiscard]] Status ReadSignature(std::string_view signature_base64);

// Sets block.VerifierSignature to SignDigest(key, HashVerificationBlock(block)); no other
// field changes. Cannot fail today; on a failure the signature would be left untouched.
[[nodiscard]] Status SignVerificationBlock(const PrivateKey& key, models::VerificationBlock& block);

// VerifyDigest(key, HashPrimeBlock(block), block.Proof.Proof).
[[nodiscard]] Result<bool> VerifyPrimeBlock(const PublicKey& key, const models::PrimeBlock& block);

}  // namespace vd::crypto

#endif  // VD_SHARED_CRYPTO_SIGNATURE_H_
