#include "cmd/validatorctl/chains.h"

namespace vd::validatorctl {

std::vector<AnchoringChain> EnabledChains(const config::Interchain& interchain) {
  std::vector<AnchoringChain> chains;
  if (!interchain.Enabled) return chains;
  const bool test = interchain.Testnet;
  // The ids that the anchoring service writes into its records for each network.
  const AnchoringChain all[] = {
      {"eth", test ? "11155111" : "1", &interchain.Eth, nullptr},
      {"base", test ? "84532" : "8453", &interchain.Base, nullptr},
      {"bnb", test ? "97" : "56", &interchain.Bnb, nullptr},
      {"btc", test ? "1" : "0", nullptr, &interchain.Btc},
  };
  for (const AnchoringChain& chain : all) {
    if (chain.evm != nullptr ? chain.evm->Enabled : chain.btc->Enabled) chains.push_back(chain);
  }
  return chains;
}

}  // namespace vd::validatorctl
