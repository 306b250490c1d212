#ifndef VD_PKG_CHAINS_CHAINS_H_
#define VD_PKG_CHAINS_CHAINS_H_

// The public chains that the service anchors on, in one table that the anchoring service,
// the audit and validatorctl all read.
//
// Adding an Ethereum-family chain (three new files and twelve edits in eight):
//   1. Its client: a folder shared/blockchain/chains/<name> like chains/base (its name
//      beside the others in shared/blockchain/types/types.h, its error texts in
//      evm::ChainTexts), listed in VD_MODULES of the top CMakeLists.txt and linked by
//      shared/blockchain; its member in blockchain::Config (and in Config::Validate's list)
//      and in blockchain::Client, made in blockchain::New.
//   2. Its settings: a config::EVMConfig member of config::Interchain and its row in
//      kEvmSections of pkg/config/config.cpp (the key interchain.<name>; the test of the
//      defaults' order names interchain.<name>.enabled).
//   3. Its enumerator in Chain and its row in kChains below, in the same order (a row out of
//      order fails to compile). The order is the scheduler's order of preference.
// Every switch over Chain or Family has no default, so the compiler names a place that a
// new chain or family has missed.

#include <array>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "pkg/config/config.h"
#include "shared/blockchain/registry.h"

namespace vd::chains {

enum class Chain { kEth, kBase, kBnb, kBtc };

// How a chain is spoken to and what its anchoring transaction is.
enum class Family { kEvm, kBitcoin };

struct Row {
  Chain chain;
  std::string_view name;        // "eth": its settings' key, its log lines, validatorctl -chain
  std::string_view word;        // "ETH": the chain in the anchoring service's send lines
  std::string_view mainnet_id;  // the id text its records carry on the main network
  std::string_view testnet_id;  // ... and on the test network (interchain.testnet)
  Family family;
  std::string_view currency;  // the unit of its balances
  int value;                  // what an anchoring transaction sends: wei, or 0 for Bitcoin
  // Where an Ethereum-family chain's settings and client live: its section of the
  // configuration, its settings in the client registry, and its client there. Null for
  // Bitcoin, whose settings and client are of their own types (config::Interchain::Btc,
  // blockchain::Config::Btc, blockchain::Client::Btc).
  config::EVMConfig config::Interchain::*settings;
  blockchain::EVMConfig blockchain::Config::*registry_settings;
  std::shared_ptr<blockchain::evm::Client> blockchain::Client::*client;

  // The id text its records carry on the network that `testnet` picks. Ethereum's main
  // network and Bitcoin's test network share "1"; one setting picks the ids of every chain,
  // so the two never meet.
  constexpr std::string_view id(bool testnet) const { return testnet ? testnet_id : mainnet_id; }
  // True when `chain_id` is its id on either network.
  constexpr bool HasId(std::string_view chain_id) const {
    return chain_id == mainnet_id || chain_id == testnet_id;
  }
};

inline constexpr auto kChains = std::to_array<Row>({
    {Chain::kEth, "eth", "ETH", "1", "11155111", Family::kEvm, "ETH", 1, &config::Interchain::Eth,
     &blockchain::Config::Eth, &blockchain::Client::Eth},
    {Chain::kBase, "base", "Base", "8453", "84532", Family::kEvm, "ETH", 0,
     &config::Interchain::Base, &blockchain::Config::Base, &blockchain::Client::Base},
    {Chain::kBnb, "bnb", "BNB", "56", "97", Family::kEvm, "BNB", 0, &config::Interchain::Bnb,
     &blockchain::Config::Bnb, &blockchain::Client::Bnb},
    {Chain::kBtc, "btc", "BTC", "0", "1", Family::kBitcoin, "BTC", 0, nullptr, nullptr, nullptr},
});

// The row of `chain`.
const Row& RowOf(Chain chain);

// The chain of a name ("eth", ...), or of an id text on the network that `testnet` picks;
// nullopt for any other.
std::optional<Chain> ChainNamed(std::string_view name);
std::optional<Chain> ChainOfId(std::string_view chain_id, bool testnet);

// Whether a Bitcoin node whose getblockchaininfo names the network `node_chain` ("main",
// "test", "testnet4", "signet", "regtest") serves the records of the Bitcoin chain id
// `chain_id`: the main network's id only on "main", the test networks' id on the others.
bool BitcoinNetworkServes(std::string_view node_chain, std::string_view chain_id);

// "eth, base, bnb, btc": the names, for messages.
std::string NameList();

// What the settings of every chain hold, whichever its family.
struct Settings {
  bool enabled;  // its own `enabled` (interchain.enabled aside)
  const std::string& rpc_url;
  config::Duration timeout;
  config::Duration broadcast_interval;
};
// The settings of `chain` in `interchain`, which must outlive the result.
Settings SettingsOf(const config::Interchain& interchain, Chain chain);

// The chain client registry for the enabled chains of `config` (endpoint, time limit, key
// and gas of each Ethereum-family chain; endpoint, login, time limit and key of Bitcoin).
// Fails with "failed to initialize interchain client: %w" around the registry's refusal.
[[nodiscard]] Result<blockchain::Client> NewRegistry(const config::Interchain& config);

}  // namespace vd::chains

#endif  // VD_PKG_CHAINS_CHAINS_H_
