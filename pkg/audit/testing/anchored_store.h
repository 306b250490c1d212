#ifndef VD_PKG_AUDIT_TESTING_ANCHORED_STORE_H_
#define VD_PKG_AUDIT_TESTING_ANCHORED_STORE_H_

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "pkg/database/types/types.h"
#include "platform/timestamp/time.h"

namespace vd::audit::testing {

// A store filled the way the service fills it: verification blocks signed with a fixed
// verifier key and saved one after another, then anchored as the anchoring task does (a
// walk over the unanchored blocks in digest order, the SHA-256 of their signatures, a
// saved record, the blocks of the digested time range stamped with its id).
class AnchoredStore {
 public:
  explicit AnchoredStore(database::types::Database& db);

  // Signs and saves `n` blocks, each saved one millisecond after the one before (or at
  // `saved_at` when given, for blocks that share a time); returns them as saved.
  std::vector<database::types::ValidatorBlock> AddBlocks(
      int n, std::optional<timestamp::Time> saved_at = std::nullopt);

  // Anchors every unanchored block; returns the new record. An empty hash records a send
  // that failed, which stamps nothing.
  database::types::InterchainTransaction Anchor(const std::string& chain_id = "11155111",
                                                const std::string& tx_hash = "0x" +
                                                                             std::string(64, 'a'),
                                                const std::string& block = "7");

  // A block signed like the others but not saved.
  database::types::ValidatorBlock Signed(int n, const timestamp::Time& saved_at) const;

  std::string VerifierPublicKey() const;
  timestamp::Time Last() const { return last_; }

 private:
  database::types::Database& db_;
  int next_ = 0;
  timestamp::Time last_;
  std::string prime_chain_id_, prime_proof_, verifier_key_hex_;
};

// The anchor digest of `blocks` in their order, as lower-case hex.
std::string DigestOf(const std::vector<database::types::ValidatorBlock>& blocks);

}  // namespace vd::audit::testing

#endif  // VD_PKG_AUDIT_TESTING_ANCHORED_STORE_H_
