#include "cmd/validatorctl/chains.h"

#include "pkg/interchain/chain_ids.h"
#include "shared/blockchain/chains/base/client.h"
#include "shared/blockchain/chains/bnb/client.h"
#include "shared/blockchain/chains/eth/client.h"

namespace vd::validatorctl {
namespace {

constexpr std::chrono::seconds kDefaultTimeout{15};

}  // namespace

std::vector<AnchoringChain> AllChains(const config::Interchain& section) {
  std::vector<AnchoringChain> chains;
  for (const interchain::Chain& name : interchain::kChains) {
    AnchoringChain chain{.name = name,
                         .currency = name == interchain::kBnb   ? "BNB"
                                     : name == interchain::kBtc ? "BTC"
                                                                : "ETH",
                         .chain_id = interchain::getChainId(name, section.Testnet),
                         .evm = nullptr,
                         .btc = nullptr,
                         .enabled = false};
    if (name == interchain::kEth) chain.evm = &section.Eth;
    if (name == interchain::kBase) chain.evm = &section.Base;
    if (name == interchain::kBnb) chain.evm = &section.Bnb;
    if (name == interchain::kBtc) chain.btc = &section.Btc;
    chain.enabled = chain.evm != nullptr ? chain.evm->Enabled : chain.btc->Enabled;
    chains.push_back(std::move(chain));
  }
  return chains;
}

std::vector<AnchoringChain> EnabledChains(const config::Interchain& interchain) {
  std::vector<AnchoringChain> chains;
  if (!interchain.Enabled) return chains;
  for (AnchoringChain& chain : AllChains(interchain)) {
    if (chain.enabled) chains.push_back(std::move(chain));
  }
  return chains;
}

std::optional<AnchoringChain> ChainOf(const config::Interchain& interchain,
                                      const std::string& chain_id) {
  for (AnchoringChain& chain : AllChains(interchain)) {
    if (chain.chain_id == chain_id) return std::move(chain);
  }
  return std::nullopt;
}

std::shared_ptr<blockchain::evm::Client> ReadingClient(const AnchoringChain& chain) {
  const blockchain::evm::Config config{
      .RPCURL = chain.evm->RpcUrl,
      .Timeout = chain.evm->Timeout.count() == 0 ? kDefaultTimeout : chain.evm->Timeout,
      .PrivateKey = "",
      .GasAmount = 0};
  if (chain.name == "base") return blockchain::base::NewClient(config);
  if (chain.name == "bnb") return blockchain::bnb::NewClient(config);
  return blockchain::eth::NewClient(config);
}

std::shared_ptr<blockchain::btc::Client> BitcoinClient(const AnchoringChain& chain) {
  const config::BTCConfig& btc = *chain.btc;
  return blockchain::btc::NewClient(
      blockchain::btc::Config{.RPCURL = btc.RpcUrl,
                              .Username = btc.Username,
                              .Password = btc.Password,
                              .Timeout = btc.Timeout.count() == 0 ? kDefaultTimeout : btc.Timeout,
                              .PrivateKey = "",
                              .Wallet = ""});
}

}  // namespace vd::validatorctl
