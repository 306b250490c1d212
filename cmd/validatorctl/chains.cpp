#include "cmd/validatorctl/chains.h"

#include "shared/blockchain/chains/base/client.h"
#include "shared/blockchain/chains/bnb/client.h"
#include "shared/blockchain/chains/eth/client.h"

namespace vd::validatorctl {
namespace {

constexpr std::chrono::seconds kDefaultTimeout{15};

// The ids that the anchoring service writes into its records, per network.
struct ChainIds {
  const char* name;
  const char* currency;
  const char* mainnet;
  const char* testnet;
};
constexpr ChainIds kChains[] = {
    {"eth", "ETH", "1", "11155111"},
    {"base", "ETH", "8453", "84532"},
    {"bnb", "BNB", "56", "97"},
    {"btc", "BTC", "0", "1"},
};

}  // namespace

std::vector<AnchoringChain> AllChains(const config::Interchain& interchain) {
  const config::EVMConfig* evm[] = {&interchain.Eth, &interchain.Base, &interchain.Bnb, nullptr};
  std::vector<AnchoringChain> chains;
  for (std::size_t i = 0; i < std::size(kChains); ++i) {
    const ChainIds& ids = kChains[i];
    chains.push_back(
        AnchoringChain{.name = ids.name,
                       .currency = ids.currency,
                       .chain_id = interchain.Testnet ? ids.testnet : ids.mainnet,
                       .evm = evm[i],
                       .btc = evm[i] != nullptr ? nullptr : &interchain.Btc,
                       .enabled = evm[i] != nullptr ? evm[i]->Enabled : interchain.Btc.Enabled});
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
