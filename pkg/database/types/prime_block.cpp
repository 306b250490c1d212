#include "pkg/database/types/types.h"
#include "shared/models/json.h"

namespace vd::database::types {

// Kept apart from the other constructors so that programs which never build a stored
// prime block do not link the JSON encoder.
Result<PrimeBlock> NewPrimeBlock(const models::PrimeBlock& block, bool verified) {
  // The encoder cannot fail today; the signature keeps room for one that can.
  std::string data = models::EncodePrimeBlock(block);
  return PrimeBlock{
      .ZrId = block.Header.ZrId,
      .BlockId = block.Header.BlockId,
      .FetchedAt = timestamp::Time::Now(),
      .Verified = verified,
      .BlockData = std::move(data),
  };
}

}  // namespace vd::database::types
