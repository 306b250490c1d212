#ifndef VD_CMD_VALIDATORCTL_CHAINS_H_
#define VD_CMD_VALIDATORCTL_CHAINS_H_

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "pkg/chains/chains.h"
#include "pkg/config/config.h"
#include "shared/blockchain/chains/btc/client.h"
#include "shared/blockchain/chains/evm/client.h"

namespace vd::validatorctl {

// A public chain of the anchoring service, with its settings.
struct AnchoringChain {
  const chains::Row* row = nullptr;
  std::string name;      // its row's name
  std::string currency;  // its row's currency
  std::string chain_id;  // the id its anchoring records carry, for the testnet setting
  const config::EVMConfig* evm = nullptr;  // its settings: one of these two is set
  const config::BTCConfig* btc = nullptr;
  bool enabled = false;  // its own `enabled` (interchain.enabled aside)
};

// The chains of chains::kChains, in the service's order of preference, with the ids
// of the network that interchain.testnet picks. The settings point into `interchain`, which
// must outlive the result.
std::vector<AnchoringChain> AllChains(const config::Interchain& interchain);

// The chains that anchor: none when interchain.enabled is false, else those of AllChains
// whose own `enabled` is set.
std::vector<AnchoringChain> EnabledChains(const config::Interchain& interchain);

// The chain of AllChains whose anchoring records carry `chain_id`; nullopt for an id of no
// such chain.
std::optional<AnchoringChain> ChainOf(const config::Interchain& interchain,
                                      const std::string& chain_id);

// A client of an EVM chain's node from its settings, without its key (it only reads).
// A zero timeout is the chain clients' default (blockchain::kDefaultTimeout).
std::shared_ptr<blockchain::evm::Client> ReadingClient(const AnchoringChain& chain);
std::shared_ptr<blockchain::evm::Client> ReadingClient(const chains::Row& row, std::string url,
                                                       std::chrono::nanoseconds timeout);
// The same for the Bitcoin node, with its login.
std::shared_ptr<blockchain::btc::Client> BitcoinClient(const AnchoringChain& chain);
std::shared_ptr<blockchain::btc::Client> BitcoinClient(std::string url, std::string user,
                                                       std::string password,
                                                       std::chrono::nanoseconds timeout);

}  // namespace vd::validatorctl

#endif  // VD_CMD_VALIDATORCTL_CHAINS_H_
