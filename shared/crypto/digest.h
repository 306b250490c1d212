#ifndef VD_SHARED_CRYPTO_DIGEST_H_
#define VD_SHARED_CRYPTO_DIGEST_H_

#include <array>
#include <cstdint>
#include <string_view>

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

// Incremental SHA-256 (FIPS 180-4), e.g. over texts fed one after another with nothing
// between them. One object per digest; not thread-safe.
class Sha256 {
 public:
  Sha256();
  void Add(std::string_view bytes);
  // The digest of everything added; the object must not be used afterwards.
  Digest Finish();

 private:
  alignas(16) unsigned char state_[128];  // crypto_hash_sha256_state, kept out of the header
};

}  // namespace vd::crypto

#endif  // VD_SHARED_CRYPTO_DIGEST_H_
