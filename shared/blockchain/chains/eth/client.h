#ifndef VD_SHARED_BLOCKCHAIN_CHAINS_ETH_CLIENT_H_
#define VD_SHARED_BLOCKCHAIN_CHAINS_ETH_CLIENT_H_

#include <memory>

#include "shared/blockchain/chains/evm/client.h"

namespace vd::blockchain::eth {

using Config = evm::Config;
using Client = evm::Client;

// The client of Ethereum: chain "ETH"; without an endpoint BroadcastTx and GetTxStatus fail
// with "ethereum not configured"; their exchange errors read "eth_sendRawTransaction failed: ..."
// and "eth_getTransactionReceipt failed: ...". Everything else is evm::Client's.
std::shared_ptr<Client> NewClient(Config config);

}  // namespace vd::blockchain::eth

#endif  // VD_SHARED_BLOCKCHAIN_CHAINS_ETH_CLIENT_H_
