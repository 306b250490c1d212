#ifndef VD_PKG_AUDIT_NODE_CHECKER_H_
#define VD_PKG_AUDIT_NODE_CHECKER_H_

#include <chrono>
#include <map>
#include <memory>
#include <string>

#include "pkg/audit/chain_check.h"
#include "platform/http/client.h"

namespace vd::audit {

// Where a chain's node answers. The password is sent only as HTTP basic authentication and
// never appears in a message.
struct NodeEndpoint {
  std::string URL = {};
  std::string User = {};      // Bitcoin nodes only
  std::string Password = {};  // Bitcoin nodes only
  std::chrono::milliseconds Timeout{15'000};
  std::string Sender = {};  // EVM nodes: the address that anchors there, when known
};

// Asks the nodes of the chains it was given, read-only:
// - an EVM node: eth_chainId (must be the claim's chain), eth_getTransactionByHash (the
//   input is exactly the 32 digest bytes, the destination the zero address, the block the
//   claimed one) and eth_getTransactionReceipt (status 0x1);
// - a Bitcoin node: getblockchaininfo once (its network must serve the claim's chain id),
//   getrawtransaction (verbose), or failing that (a node without a transaction index, once
//   the transaction is mined) the wallet's gettransaction, then getblockheader of its
//   block: an OP_RETURN output that pushes exactly the digest, in the claimed block. Its
//   URL is used as the service's Bitcoin client uses it (one trailing "/" dropped);
// - CountSent: eth_getTransactionCount of the sender, "pending".
// Safe for one caller at a time.
class NodeChecker final : public ChainChecker {
 public:
  // Adds the node of chain `name` ("eth", "base", "bnb", "btc").
  void Add(const std::string& name, NodeEndpoint endpoint);

  bool Covers(const chains::Row& chain) const override;
  [[nodiscard]] Result<std::vector<std::string>> Check(const Context& ctx, const chains::Row& chain,
                                                       const AnchorClaim& claim) override;
  [[nodiscard]] Result<std::optional<SentCount>> CountSent(const Context& ctx,
                                                           const chains::Row& chain) override;

 private:
  struct Node {
    NodeEndpoint endpoint;
    std::unique_ptr<http::Client> http;
    std::string chain_id;  // the EVM node's answer to eth_chainId, or the Bitcoin node's
                           // network from getblockchaininfo, once asked
  };
  std::map<std::string, Node, std::less<>> nodes_;
};

}  // namespace vd::audit

#endif  // VD_PKG_AUDIT_NODE_CHECKER_H_
