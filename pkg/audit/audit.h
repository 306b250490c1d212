#ifndef VD_PKG_AUDIT_AUDIT_H_
#define VD_PKG_AUDIT_AUDIT_H_

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "pkg/audit/chain_check.h"
#include "pkg/database/types/types.h"
#include "platform/context/context.h"
#include "platform/errors/error.h"
#include "platform/timestamp/time.h"

namespace vd::audit {

// A validator block as findings name it: its store key.
struct BlockRef {
  std::string PrimeChainId;
  std::string PrimeBlockId;
  std::string VerifierPublicKey;
};

// One thing that does not hold. Kind is a stable short name for machines:
//   "signature"   a block's signature does not verify against its verifier key
//   "digest"      a record's bloom_hash is not the digest of the blocks stamped with it
//   "uncovered"   a block is stamped with a record whose digest does not cover it
//   "wrong-id"    a block is stamped with one id but covered by another record's digest
//   "unknown-id"  blocks are stamped with an id that no record has
//   "not-sent"    blocks are stamped with a record that sent no transaction
//   "stretch"     a sent record's stamped blocks are more or fewer than the stretch saved
//                 with it says its digest covered (a stamping that was cut short)
//   "unanchored"  blocks have waited for an anchoring longer than the allowed age
//   "chain"       the record's chain does not hold what the record says (--chain)
//   "unknown-chain" a sent record's chain id is the id of no chain on the configured
//                 networks, so no node could be asked (--chain)
//   "nonce"       an EVM sender has sent another number of transactions than the records of
//                 its chain name (--chain, with the chain's key known)
struct Finding {
  std::string Kind = {};
  std::int64_t Record = 0;             // the interchain transaction concerned; 0 for none
  std::optional<BlockRef> Block = {};  // the block concerned, if one
  std::int64_t OtherRecord = 0;        // "wrong-id": the record whose digest covers the block
  std::string Message = {};            // one line for people, naming record and block
};

struct Totals {
  std::int64_t Records = 0;     // interchain records checked
  std::int64_t Blocks = 0;      // validator blocks read
  std::int64_t Signatures = 0;  // signatures checked, whether they verify or not
  std::int64_t Unanchored = 0;  // unanchored blocks among them
  std::optional<timestamp::Time> OldestUnanchored;
  std::int64_t ChainChecked = 0;  // records whose transaction was looked up on its node
  double Seconds = 0;             // wall-clock time of the audit
};

// A sent record whose block is not known yet, within the time the service waits for it:
// not a fault, but said.
struct Pending {
  std::int64_t Record = 0;
  std::string Message;
};

struct Report {
  std::vector<Finding> Findings;  // records in id order, then blocks in digest order
  std::vector<Pending> Waiting;   // with Chains: records that still wait for their block
  Totals Summary;
};

// How long the anchoring service waits for a transaction's confirmation: a record without
// a block number that is younger is still waiting, an older one was cut short or lost.
inline constexpr std::chrono::minutes kConfirmationLimit{30};

struct Options {
  std::optional<std::int64_t> Id;        // only this record (and no unanchored blocks)
  std::optional<timestamp::Time> Since;  // only records and unanchored blocks saved since
  std::optional<std::chrono::nanoseconds> MaxUnanchoredAge;  // report older unanchored blocks
  bool Testnet = false;            // which table names the stored chain ids
  ChainChecker* Chains = nullptr;  // asks the nodes when set; not owned
  unsigned Threads = 0;            // signature checkers; 0: one per core
  std::int64_t PageSize = 10'000;  // blocks per store read
  // Called on the reading thread after each page with the blocks read and the total.
  std::function<void(std::int64_t done, std::int64_t total)> Progress;
};

// Re-checks the store: for every selected interchain record, the digest over the
// signatures of the blocks stamped with it in digest order against its bloom_hash (and, on
// a mismatch, which blocks are stamped outside the digest or belong to another record);
// every selected block's signature; blocks stamped with ids no record has; unanchored
// blocks older than the allowed age; and with Chains set, each sent record's transaction
// (a record without a block number younger than kConfirmationLimit only as Waiting), the
// records of chain ids no chain serves, and each EVM sender's count of transactions against
// the records of its chain that hold a hash.
// The store is read by one thread, in order, while the signatures are verified on
// Threads others. Fails only when the store (or a node, as a finding) cannot be read, or
// for an Id that no record has.
[[nodiscard]] Result<Report> Run(const Context& ctx, database::types::Database& db,
                                 const Options& options);

// "chain/block (verifier 02ab…)": how lines name a block.
std::string BlockName(const BlockRef& block);

}  // namespace vd::audit

#endif  // VD_PKG_AUDIT_AUDIT_H_
