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
  Scheduler(config::Interchain cfg, blockchain::Client chains,
            std::shared_ptr<database::types::Database> db, Timing timing);

  // The loop: "Starting interchain service...", a pass at once and then one after every
  // interval, until `ctx` is cancelled; a fault ends it with "Interchain service panicked:
  // %v".
  void run(const Context& ctx);

  // The enabled chain that waited longest since its last anchoring (never anchored counts
  // as 87600 hours) among those whose wait reached their broadcastInterval; ties go to the
  // earlier chain of chains::kChains. A store failure leaves its chain out, with a WARNING that
  // names the chain id.
  std::optional<Chain> getNextChain(const Context& ctx);

  // One anchoring run on `chain`: the digest, the transaction, its record, the stamping of
  // the blocks and the wait for the confirmation, every step logged. Never throws.
  void broadcast(const Context& ctx, Chain chain);

  // Walks the unanchored blocks page by page (bloomPageSize, each page after the last
  // block of the one before) and logs "Created sha256 hash with %d blocks from %s to %s".
  // Fails with "failed to get validator blocks: %w".
  [[nodiscard]] Result<Sha256Digest> createSha256Hash(const Context& ctx);

  // Asks `status` every tick until the transaction is confirmed (its block number as
  // decimal text), has failed ("%s transaction failed"), the limit passed ("timeout
  // waiting for %s transaction confirmation after %v") or `ctx` ended ("context cancelled
  // while waiting for %s transaction confirmation"), with the chain's name.
  using StatusQuery = std::function<Result<blockchain::types::TxStatus>(
      const Context&, const blockchain::types::TxHash&)>;
  [[nodiscard]] Result<std::string> waitForConfirmation(const Context& ctx,
                                                        const StatusQuery& status,
                                                        const blockchain::types::TxHash& hash,
                                                        Chain chain);

 private:
  struct ChainStep;
  // What `chain` is sent: on an Ethereum-family chain the digest to the zero address with
  // its row's value, after the node has shown that it serves the configured network; on
  // Bitcoin the dust output to the fixed address of the network.
  ChainStep stepOf(Chain chain) const;
  ChainStep evmStep(const chains::Row& row) const;
  ChainStep btcStep() const;

  // Decodes the digest of `record`, sends it with `step` and sets the record's TransHash;
  // logs the failure of each part, and a fault, and leaves TransHash empty then.
  void send(const Context& ctx, const ChainStep& step,
            database::types::InterchainTransaction& record);
  // Waits for the saved `record`'s transaction and writes its block into the record.
  void confirm(const Context& ctx, Chain chain, const ChainStep& step,
               const database::types::InterchainTransaction& record);

  const config::Interchain cfg_;
  const blockchain::Client chains_;
  const std::shared_ptr<database::types::Database> db_;
  const Timing timing_;
};

}  // namespace vd::interchain

#endif  // VD_PKG_INTERCHAIN_SCHEDULER_H_
