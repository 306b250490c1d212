#ifndef VD_PKG_AUDIT_CHAIN_CHECK_H_
#define VD_PKG_AUDIT_CHAIN_CHECK_H_

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "pkg/chains/chains.h"
#include "platform/context/context.h"
#include "platform/errors/error.h"

namespace vd::audit {

// What a chain must hold for one anchoring.
struct AnchorClaim {
  std::string ChainId;  // the stored chain id text, e.g. "11155111"
  std::string TransactionHash;
  std::string Block;   // decimal; empty when the record has no block yet
  std::string Digest;  // 64 lower-case hex digits
};

// Asks a chain's node whether it holds an anchoring (NodeChecker in node_checker.h).
class ChainChecker {
 public:
  virtual ~ChainChecker() = default;
  // True when this checker has a node for the chain.
  virtual bool Covers(const chains::Row& chain) const = 0;
  // Each text is one thing the node does not confirm, starting with the claim's member it
  // concerns ("transactionHash: the node has no such transaction"; members chainId,
  // transactionHash, block, digest); empty when all holds. Fails when the node cannot be
  // asked.
  [[nodiscard]] virtual Result<std::vector<std::string>> Check(const Context& ctx,
                                                               const chains::Row& chain,
                                                               const AnchorClaim& claim) = 0;
  // For an Ethereum-family chain whose sending address the checker knows: that address and
  // the number of transactions it has sent (its pending nonce); nullopt when it knows no
  // sender for the chain. Fails when the node cannot be asked.
  struct SentCount {
    std::string sender;
    std::uint64_t transactions = 0;
  };
  [[nodiscard]] virtual Result<std::optional<SentCount>> CountSent(const Context& ctx,
                                                                   const chains::Row& chain) = 0;
};

}  // namespace vd::audit

#endif  // VD_PKG_AUDIT_CHAIN_CHECK_H_
