/*
 * Pairs the caller's config with the chain name and error texts of BNB Smart Chain; how the client
 * behaves is left to evm::NewClient.
 */
#include "shared/blockchain/chains/bnb/client.h"

namespace vd::blockchain::bnb {

std::shared_ptr<Client> NewClient(Config config) {
  return evm::NewClient({.Chain = std::string(types::kChainBnb),
                         .NotConfigured = "rpc error: bnb chain",
                         .BroadcastFailed = "rpc error: eth_sendRawTransaction failed",
                         .ReceiptFailed = "rpc error: eth_getTransactionReceipt failed"},
                        std::move(config));
}

}  // namespace vd::blockchain::bnb
