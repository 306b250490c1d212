/*
 * Joins the table of chains with the interchain settings and makes clients for the chains' nodes.
 * AllChains builds the joined list, and EnabledChains and ChainOf each pick from a fresh copy of
 * it. The settings are held by pointer into the configuration, and the client functions read the
 * address, login and time limit through them.
 */
#include "cmd/validatorctl/chains.h"

#include <utility>

namespace vd::validatorctl {

std::vector<AnchoringChain> AllChains(const config::Interchain& section) {
  std::vector<AnchoringChain> all;
  for (const chains::Row& row : chains::kChains) {
    AnchoringChain chain{.row = &row,
                         .name = std::string(row.name),
                         .currency = std::string(row.currency),
                         .chain_id = std::string(row.id(section.Testnet)),
                         .evm = nullptr,
                         .btc = nullptr,
                         .enabled = chains::SettingsOf(section, row.chain).enabled};
    // Sets the one pointer that fits the family; the other stays null, and callers tell the
    // families apart by that.
    switch (row.family) {
      case chains::Family::kEvm:
        chain.evm = &(section.*row.settings);
        break;
      case chains::Family::kBitcoin:
        chain.btc = &section.Btc;
        break;
    }
    all.push_back(std::move(chain));
  }
  return all;
}

std::vector<AnchoringChain> EnabledChains(const config::Interchain& interchain) {
  std::vector<AnchoringChain> enabled;
  // The section's own switch outranks those of the chains.
  if (!interchain.Enabled) return enabled;
  for (AnchoringChain& chain : AllChains(interchain)) {
    if (chain.enabled) enabled.push_back(std::move(chain));
  }
  return enabled;
}

std::optional<AnchoringChain> ChainOf(const config::Interchain& interchain,
                                      const std::string& chain_id) {
  for (AnchoringChain& chain : AllChains(interchain)) {
    // The ids are those of the network now configured, so a record written under the other testnet
    // setting may find no chain.
    if (chain.chain_id == chain_id) return std::move(chain);
  }
  return std::nullopt;
}

std::shared_ptr<blockchain::evm::Client> ReadingClient(const AnchoringChain& chain) {
  // Only for an Ethereum-family chain: chain.evm is null for Bitcoin.
  return ReadingClient(*chain.row, chain.evm->RpcUrl, chain.evm->Timeout);
}

std::shared_ptr<blockchain::evm::Client> ReadingClient(const chains::Row& row, std::string url,
                                                       std::chrono::nanoseconds timeout) {
  // The registry alone, of the chain alone: it fills in the default time limit and refuses
  // no settings of an Ethereum-family chain.
  blockchain::Config settings;
  // The row's member pointers choose the settings to fill in here and the matching client below,
  // so no chain needs a case of its own.
  settings.*row.registry_settings = {
      .RPCURL = std::move(url), .Timeout = timeout, .PrivateKey = "", .GasAmount = 0};
  return blockchain::New(std::move(settings)).value().*row.client;
}

std::shared_ptr<blockchain::btc::Client> BitcoinClient(const AnchoringChain& chain) {
  const config::BTCConfig& btc = *chain.btc;
  return BitcoinClient(btc.RpcUrl, btc.Username, btc.Password, btc.Timeout);
}

std::shared_ptr<blockchain::btc::Client> BitcoinClient(std::string url, std::string user,
                                                       std::string password,
                                                       std::chrono::nanoseconds timeout) {
  // Made directly and not through the registry, so the default for a zero time limit is filled in
  // here. A negative limit is passed on as it is.
  return blockchain::btc::NewClient(blockchain::btc::Config{
      .RPCURL = std::move(url),
      .Username = std::move(user),
      .Password = std::move(password),
      .Timeout = timeout.count() == 0 ? blockchain::kDefaultTimeout : timeout,
      .PrivateKey = "",
      .Wallet = ""});
}

}  // namespace vd::validatorctl
