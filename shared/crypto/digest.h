#ifndef VD_SHARED_CRYPTO_DIGEST_H_
#define VD_SHARED_CRYPTO_DIGEST_H_

#include <array>
#include <cstdint>

#include "shared/models/models.h"

namespace vd::crypto {

using Digest = std::array<std::uint8_t, 32>;

// BLAKE2b-256 (unkeyed) over the bytes of header ZrId, BlockId, Timestamp, PrevProof,
// PrevId, then every transaction in order, joined with nothing between them. Proof,
// Version, Id and Created are not covered. Cannot fail.
Digest HashPrimeBlock(const models::PrimeBlock& block);

// BLAKE2b-256 over Version, PrimeChainId, PrimeBlockId, PrimeBlockProof, Timestamp and
// VerifierPublicKey joined with nothing between them; VerifierSignature is not covered.
Digest HashVerificationBlock(const models::VerificationBlock& block);

}  // namespace vd::crypto

#endif  // VD_SHARED_CRYPTO_DIGEST_H_
