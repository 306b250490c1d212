#ifndef VD_CMD_VALIDATORCTL_CHAINS_H_
#define VD_CMD_VALIDATORCTL_CHAINS_H_

#include <string>
#include <vector>

#include "pkg/config/config.h"
#include "shared/blockchain/chains/evm/client.h"

namespace vd::validatorctl {

// A public chain that the configuration enables for anchoring.
struct AnchoringChain {
  std::string name;      // "eth", "base", "bnb" or "btc"
  std::string currency;  // the unit of its balances: "ETH", "BNB" or "BTC"
  std::string chain_id;  // the id its anchoring records carry, for the testnet setting
  const config::EVMConfig* evm = nullptr;  // its settings: one of these two is set
  const config::BTCConfig* btc = nullptr;
};

// The chains that anchor, in the service's order of preference (eth, base, bnb, btc): none
// when interchain.enabled is false, else those whose own `enabled` is set. The settings
// point into `interchain`, which must outlive the result.
std::vector<AnchoringChain> EnabledChains(const config::Interchain& interchain);

// The name of the chain whose anchoring records carry `chain_id` on the network that
// `testnet` picks; empty for an id of no such chain.
std::string ChainName(const std::string& chain_id, bool testnet);

// A client of an EVM chain's node from its settings, without its key (it only reads).
// A zero timeout is the chain clients' default of 15 seconds.
std::shared_ptr<blockchain::evm::Client> ReadingClient(const AnchoringChain& chain);

}  // namespace vd::validatorctl

#endif  // VD_CMD_VALIDATORCTL_CHAINS_H_
