#ifndef VD_CMD_VALIDATORCTL_CHAINS_H_
#define VD_CMD_VALIDATORCTL_CHAINS_H_

#include <string>
#include <vector>

#include "pkg/config/config.h"

namespace vd::validatorctl {

// A public chain that the configuration enables for anchoring.
struct AnchoringChain {
  std::string name;      // "eth", "base", "bnb" or "btc"
  std::string chain_id;  // the id its anchoring records carry, for the testnet setting
  const config::EVMConfig* evm = nullptr;  // its settings: one of these two is set
  const config::BTCConfig* btc = nullptr;
};

// The chains that anchor, in the service's order of preference (eth, base, bnb, btc): none
// when interchain.enabled is false, else those whose own `enabled` is set. The settings
// point into `interchain`, which must outlive the result.
std::vector<AnchoringChain> EnabledChains(const config::Interchain& interchain);

}  // namespace vd::validatorctl

#endif  // VD_CMD_VALIDATORCTL_CHAINS_H_
