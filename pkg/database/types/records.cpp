/*
 * Builds the records to be stored from a verified block or from another transaction, stamping each
 * with the current time.
 */
#include "pkg/database/types/types.h"

namespace vd::database::types {

// An InterchainTransId of 0 marks the block as not yet anchored.
ValidatorBlock NewValidatorBlock(const models::VerificationBlock& block) {
  return ValidatorBlock{
      .Version = block.Version,
      .PrimeChainId = block.PrimeChainId,
      .PrimeBlockId = block.PrimeBlockId,
      .PrimeBlockProof = block.PrimeBlockProof,
      .Timestamp = block.Timestamp,
      .VerifierPublicKey = block.VerifierPublicKey,
      .VerifierSignature = block.VerifierSignature,
      .SavedAt = timestamp::Time::Now(),
      .InterchainTransId = 0,
  };
}

InterchainTransaction NewInterchainTransaction(const InterchainTransaction& source) {
  // Everything else is kept, including the source's Id.
  InterchainTransaction record = source;
  record.SavedAt = timestamp::Time::Now();
  return record;
}

}  // namespace vd::database::types
