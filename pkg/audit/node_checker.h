#ifndef VD_PKG_AUDIT_NODE_CHECKER_H_
#define VD_PKG_AUDIT_NODE_CHECKER_H_

#include <map>
#include <memory>
#include <string>

#include "pkg/audit/chain_check.h"
#include "shared/blockchain/chains/btc/client.h"
#include "shared/blockchain/chains/evm/client.h"

namespace vd::audit {

// Asks the nodes of the chains it was given, read-only, each through its chain client:
// - an EVM node: eth_chainId (must be the claim's chain), eth_getTransactionByHash (the
//   input is exactly the 32 digest bytes, the destination the zero address, the block the
//   claimed one) and eth_getTransactionReceipt (status 0x1);
// - a Bitcoin node: getblockchaininfo once (its network must serve the claim's chain id),
//   getrawtransaction, or when the node turns that down (a node without a transaction
//   index, once the transaction is mined) the wallet's gettransaction, then getblockheader
//   of its block unless the answer named the height: an OP_RETURN output that pushes
//   exactly the digest, in the claimed block;
// - CountSent: eth_getTransactionCount of the sender, "pending".
// A node that cannot be asked fails with "<method>: <why>", why being the transport's or
// the node's own words. Safe for one caller at a time.
class NodeChecker final : public ChainChecker {
 public:
  // Adds the node of the Ethereum-family chain `name` ("eth", "base", "bnb"), and the
  // address that anchors there when known (else empty: CountSent gives nullopt).
  void Add(const std::string& name, std::shared_ptr<blockchain::evm::Client> client,
           std::string sender = {});
  // Adds the Bitcoin node of chain `name` ("btc"); its wallet calls go where the client
  // sends them.
  void Add(const std::string& name, std::shared_ptr<blockchain::btc::Client> client);

  bool Covers(const chains::Row& chain) const override;
  [[nodiscard]] Result<std::vector<std::string>> Check(const Context& ctx, const chains::Row& chain,
                                                       const AnchorClaim& claim) override;
  [[nodiscard]] Result<std::optional<SentCount>> CountSent(const Context& ctx,
                                                           const chains::Row& chain) override;

 private:
  struct Node {
    std::shared_ptr<blockchain::evm::Client> evm;  // one of the two is set
    std::shared_ptr<blockchain::btc::Client> btc;
    std::string sender = {};
    std::string chain_id = {};  // the EVM node's chain id (decimal), or the Bitcoin node's
                           // network from getblockchaininfo, once asked
  };
  std::map<std::string, Node, std::less<>> nodes_;
};

}  // namespace vd::audit

#endif  // VD_PKG_AUDIT_NODE_CHECKER_H_
