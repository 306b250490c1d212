#ifndef VD_PKG_INTERCHAIN_SCHEDULER_H_
#define VD_PKG_INTERCHAIN_SCHEDULER_H_

// The work of the anchoring service, on the service's thread; kept apart from Service so
// that its steps can be tested one by one.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>

#include "pkg/chains/chains.h"
#include "pkg/config/config.h"
#include "pkg/database/types/types.h"
#include "pkg/interchain/service.h"
#include "platform/context/context.h"
#include "platform/errors/error.h"
#include "platform/timestamp/time.h"
#include "shared/blockchain/registry.h"
#include "shared/blockchain/types/types.h"

namespace vd::interchain {

using chains::Chain;

// One anchoring's digest: SHA-256 over the VerifierSignature texts of the unanchored blocks
// in the store's order, and the saved times of the first and the last of them.
struct Sha256Digest {
  std::string hash;  // 64 lower-case hex digits; empty when there was nothing to digest
  timestamp::Time first;
  timestamp::Time last;
  std::int64_t count = 0;  // blocks digested
};

class Scheduler {
 public:
  // `finishing` bounds the work that a stop does not cut short (from the save of an
  // anchoring's record to the end of its stamping): the service ends it shortly before the
  // stop's deadline.
  Scheduler(config::Interchain cfg, blockchain::Client chains,
            std::shared_ptr<database::types::Database> db, Timing timing,
            Context finishing = Context::Background());

  // The loop: "Starting interchain service...", a pass at once and then one after every
  // interval, until `ctx` is cancelled; a fault ends it with "Interchain service panicked:
  // %v". Each pass first finishes the stamping of every anchoring that was sent and whose
  // stamping a stop, a crash or a failing store cut short.
  void Run(const Context& ctx);

  // One pass, holding the store's anchoring lock throughout: the unfinished stampings, the
  // choice of the chain and its anchoring run. Without the lock (another service holds it)
  // INFO "Another service is anchoring; skipping this pass"; when the store cannot be asked
  // for it, ERROR "Failed to take the anchoring lock: %v"; nothing else is done then.
  void Pass(const Context& ctx);

  // The enabled chain that waited longest since its last anchoring (never anchored counts
  // as 87600 hours) among those whose wait reached their broadcastInterval; ties go to the
  // earlier chain of chains::kChains. A store failure leaves its chain out, with a WARNING that
  // names the chain id.
  std::optional<Chain> GetNextChain(const Context& ctx);

  // One anchoring run on `chain`, every step logged; never throws. In this order, so that
  // nothing is on a chain without its record: the digest; the transaction prepared and
  // signed on `ctx` (a stop cancels it, nothing is sent), whose hash is thereby known; the
  // record with that hash and the stretch of the digest saved (failure: nothing is sent);
  // the broadcast; the stamping of the stretch; the wait for the confirmation on `ctx`. A
  // refused broadcast clears the record's hash and leaves the blocks unanchored; one whose
  // outcome is unknown keeps it and stamps them.
  void Broadcast(const Context& ctx, Chain chain);

  // Finishes the stamping of every anchoring that was sent and whose stamping was cut short
  // (GetUnfinishedStampings), each line logged; on the context that bounds the work a stop
  // does not cut short.
  void FinishStampings();

  // Walks the unanchored blocks page by page (bloomPageSize, each page after the last
  // block of the one before) and logs "Created sha256 hash with %d blocks from %s to %s".
  // Fails with "failed to get validator blocks: %w".
  [[nodiscard]] Result<Sha256Digest> CreateSha256Hash(const Context& ctx);

  // Asks `status` every tick until the transaction is confirmed (its block number as
  // decimal text), has failed ("%s transaction failed"), the limit passed ("timeout
  // waiting for %s transaction confirmation after %v") or `ctx` ended ("context cancelled
  // while waiting for %s transaction confirmation"), with the chain's name.
  using StatusQuery = std::function<Result<blockchain::types::TxStatus>(
      const Context&, const blockchain::types::TxHash&)>;
  [[nodiscard]] Result<std::string> WaitForConfirmation(const Context& ctx,
                                                        const StatusQuery& status,
                                                        const blockchain::types::TxHash& hash,
                                                        Chain chain);

 private:
  struct ChainStep;
  struct Prepared;
  // What `chain` is sent: on an Ethereum-family chain the digest to the zero address with
  // its row's value, after the node has shown that it serves the configured network; on
  // Bitcoin the dust output to the fixed address of the network.
  ChainStep stepOf(Chain chain) const;
  ChainStep evmStep(const chains::Row& row) const;
  ChainStep btcStep() const;

  // Decodes the digest of `record` and prepares its transaction with `step`; logs the
  // failure of each part, and a fault, and gives nullopt then.
  std::optional<Prepared> prepare(const Context& ctx, const ChainStep& step,
                                  const database::types::InterchainTransaction& record);
  // Stamps the stretch of anchoring `id` on `finishing_`, logging the outcome.
  void stamp(std::int64_t id, const database::types::AnchoringStretch& stretch);

  // Waits for the saved `record`'s transaction and writes its block into the record.
  void confirm(const Context& ctx, Chain chain, const ChainStep& step,
               const database::types::InterchainTransaction& record);

  const config::Interchain cfg_;
  const blockchain::Client chains_;
  const std::shared_ptr<database::types::Database> db_;
  const Timing timing_;
  const Context finishing_;
};

}  // namespace vd::interchain

#endif  // VD_PKG_INTERCHAIN_SCHEDULER_H_
