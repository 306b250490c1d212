/*
 * Builds the Base client by giving the shared EVM client this chain's name and error texts; the
 * caller's config is moved on without being looked at.
 */
#include "shared/blockchain/chains/base/client.h"

namespace vd::blockchain::base {

std::shared_ptr<Client> NewClient(Config config) {
  return evm::NewClient({.Chain = std::string(types::kChainBase),
                         .NotConfigured = "rpc error: base",
                         .BroadcastFailed = "rpc error: eth_sendRawTransaction failed",
                         .ReceiptFailed = "rpc error: eth_getTransactionReceipt failed"},
                        std::move(config));
}

}  // namespace vd::blockchain::base
