#include "pkg/audit/chains.h"

#include "pkg/interchain/chain_ids.h"

namespace vd::audit {
namespace {

// The anchoring service's own table of names and ids, so that the audit reads the records
// as they were written.
ChainInfo infoOf(const interchain::Chain& name, bool testnet) {
  return {name, interchain::getChainId(name, testnet),
          name == interchain::kBtc ? ChainFamily::kBitcoin : ChainFamily::kEvm};
}

}  // namespace

std::optional<ChainInfo> ChainOfId(std::string_view chain_id, bool testnet) {
  for (const interchain::Chain& name : interchain::kChains) {
    if (interchain::getChainId(name, testnet) == chain_id) return infoOf(name, testnet);
  }
  return std::nullopt;
}

std::optional<ChainInfo> ChainNamed(std::string_view name, bool testnet) {
  for (const interchain::Chain& chain : interchain::kChains) {
    if (chain == name) return infoOf(chain, testnet);
  }
  return std::nullopt;
}

bool ChainHasId(std::string_view name, std::string_view chain_id) {
  for (const interchain::Chain& chain : interchain::kChains) {
    if (chain == name) {
      return interchain::getChainId(chain, false) == chain_id ||
             interchain::getChainId(chain, true) == chain_id;
    }
  }
  return false;
}

}  // namespace vd::audit
