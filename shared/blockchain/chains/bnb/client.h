#ifndef VD_SHARED_BLOCKCHAIN_CHAINS_BNB_CLIENT_H_
#define VD_SHARED_BLOCKCHAIN_CHAINS_BNB_CLIENT_H_

#include <memory>

#include "shared/blockchain/chains/evm/client.h"

namespace vd::blockchain::bnb {

using Config = evm::Config;
using Client = evm::Client;

// The client of BNB Smart Chain: chain "BNB"; without an endpoint BroadcastTx and GetTxStatus fail
// with "rpc error: bnb chain"; their exchange errors read "rpc error: eth_sendRawTransaction
// failed: ..." and "rpc error: eth_getTransactionReceipt failed: ...". Everything else is
// evm::Client's.
std::shared_ptr<Client> NewClient(Config config);

}  // namespace vd::blockchain::bnb

#endif  // VD_SHARED_BLOCKCHAIN_CHAINS_BNB_CLIENT_H_
