#ifndef VD_BENCH_SERVICE_PARTS_H_
#define VD_BENCH_SERVICE_PARTS_H_

#include <string>
#include <vector>

#include "pkg/database/types/types.h"
#include "shared/crypto/crypto.h"
#include "shared/models/models.h"

namespace vd::bench {

// Signed prime blocks of `chains` chains (round robin), ready for verification.
std::vector<models::PrimeBlock> MakeSignedBlocks(int count, int chains);

// Mean cost in microseconds per block of each part of the service's work, each timed alone
// with the same libraries and the same calls as the service makes.
struct PartCosts {
  double exchange_us = 0;  // one relay exchange (5 blocks out, 5 answers back) / 5
  double crypto_us = 0;    // ParsePublicKey + VerifyPrimeBlock + SignVerificationBlock
  double store_us = 0;  // NewPrimeBlock + SavePrimeBlock + NewValidatorBlock + SaveValidatorBlock
  double Sum() const { return exchange_us + crypto_us + store_us; }
};

// Verifies and countersigns every block; returns the microseconds per block and fills
// `answers` with the verification blocks.
double TimeCrypto(const std::vector<models::PrimeBlock>& blocks, const crypto::KeyPair& verifier,
                  std::vector<models::VerificationBlock>& answers);

// Saves every block and its answer into `db`, an initialised store as the service opens
// it (for SQLite: WAL, checkpoints included); microseconds per block.
double TimeStore(database::types::Database& db, const std::vector<models::PrimeBlock>& blocks,
                 const std::vector<models::VerificationBlock>& answers);

// Exchanges with the relay at `base_url` as the validator does (5 verification blocks
// handed over, 5 prime blocks asked for) until `blocks` prime blocks came back;
// microseconds per block.
double TimeExchange(const std::string& base_url, const std::string& verifier_id, int blocks,
                    const std::vector<models::VerificationBlock>& answers);

}  // namespace vd::bench

#endif  // VD_BENCH_SERVICE_PARTS_H_
