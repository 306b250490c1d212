#ifndef VD_SHARED_BLOCKCHAIN_CHAINS_SOLANA_CLIENT_H_
#define VD_SHARED_BLOCKCHAIN_CHAINS_SOLANA_CLIENT_H_

#include <memory>

#include "shared/blockchain/chains/holder/holder.h"

namespace vd::blockchain::solana {

using Config = holder::Config;
using Client = holder::Client;

// The client of Solana (chain "SOLANA"): it holds the settings and offers no operations.
std::shared_ptr<Client> NewClient(Config config);

}  // namespace vd::blockchain::solana

#endif  // VD_SHARED_BLOCKCHAIN_CHAINS_SOLANA_CLIENT_H_
