/*
 * Builds the Ethereum client by giving the shared EVM client its chain name and the error texts
 * for its failures; the config passes through unchanged.
 */
#include "shared/blockchain/chains/eth/client.h"

namespace vd::blockchain::eth {

std::shared_ptr<Client> NewClient(Config config) {
  return evm::NewClient({.Chain = std::string(types::kChainEth),
                         .NotConfigured = "ethereum not configured",
                         .BroadcastFailed = "eth_sendRawTransaction failed",
                         .ReceiptFailed = "eth_getTransactionReceipt failed"},
                        std::move(config));
}

}  // namespace vd::blockchain::eth
