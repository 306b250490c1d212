/*
 * Binds the shared holder client to Solana's chain name, passing the settings on whole.
 */
#include "shared/blockchain/chains/solana/client.h"

namespace vd::blockchain::solana {

std::shared_ptr<Client> NewClient(Config config) {
  return holder::NewClient(std::string(types::kChainSolana), std::move(config));
}

}  // namespace vd::blockchain::solana
