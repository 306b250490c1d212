/*
 * Looks chains up in the shared table by enumerator, name or id, and reads a chain's settings
 * through its row. Lookups by name or id scan the rows and give nullopt when none matches.
 */
#include "pkg/chains/chains.h"

#include <utility>

namespace vd::chains {
namespace {

// RowOf uses the enumerator's value as an index, so a misplaced row would silently yield another
// chain's data.
constexpr bool rowsInOrder() {
  for (std::size_t i = 0; i < kChains.size(); ++i) {
    if (static_cast<std::size_t>(kChains[i].chain) != i) return false;
  }
  return true;
}
static_assert(rowsInOrder(), "kChains holds one row per Chain, in the enumerators' order");

}  // namespace

// A value outside the enumerators is a programming error: at() throws std::out_of_range,
// which the fault guards of the anchoring run and of the loop catch.
const Row& RowOf(Chain chain) { return kChains.at(static_cast<std::size_t>(chain)); }

std::optional<Chain> ChainNamed(std::string_view name) {
  for (const Row& row : kChains) {
    if (row.name == name) return row.chain;
  }
  return std::nullopt;
}

// The network matters: "1" gives kEth when testnet is false and kBtc when it is true.
std::optional<Chain> ChainOfId(std::string_view chain_id, bool testnet) {
  for (const Row& row : kChains) {
    if (row.id(testnet) == chain_id) return row.chain;
  }
  return std::nullopt;
}

bool BitcoinNetworkServes(std::string_view node_chain, std::string_view chain_id) {
  const Row& btc = RowOf(Chain::kBtc);
  if (node_chain == "main") return chain_id == btc.id(false);
  // Names are compared exactly, so an unknown or empty one serves no id.
  const bool test = node_chain == "test" || node_chain == "testnet4" || node_chain == "signet" ||
                    node_chain == "regtest";
  return test && chain_id == btc.id(true);
}

std::string NameList() {
  std::string names;
  for (const Row& row : kChains) {
    if (!names.empty()) names += ", ";
    names += row.name;
  }
  return names;
}

Settings SettingsOf(const config::Interchain& interchain, Chain chain) {
  const Row& row = RowOf(chain);
  switch (row.family) {
    case Family::kEvm: {
      // The member pointer is null for Bitcoin, so it may be followed only in this case. Binding
      // by reference keeps the returned rpc_url pointing into interchain, not at a local copy.
      const config::EVMConfig& evm = interchain.*row.settings;
      return {evm.Enabled, evm.RpcUrl, evm.Timeout, evm.BroadcastInterval};
    }
    case Family::kBitcoin:
      return {interchain.Btc.Enabled, interchain.Btc.RpcUrl, interchain.Btc.Timeout,
              interchain.Btc.BroadcastInterval};
  }
  std::unreachable();
}

}  // namespace vd::chains
