/*
 * Turns the value of -chain into the node checker that the audit asks. ChainNamesError checks the
 * names alone and needs no configuration, so a command can refuse a bad name early; NodesOf
 * repeats that check, then walks the table of chains and adds one client for each chain picked. A
 * chain's own `enabled` setting plays no part here: an rpcUrl is enough.
 */
#include "cmd/validatorctl/chain_nodes.h"

#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <vector>

#include "cmd/validatorctl/chains.h"
#include "platform/ethtx/key.h"
#include "shared/blockchain/registry.h"

namespace vd::validatorctl {
namespace {

// The chain clients' own limit when no timeout is set; a negative one too, so that the
// audit never waits on a node without end.
config::Duration timeoutOf(config::Duration timeout) {
  return timeout <= config::Duration(0) ? blockchain::kDefaultTimeout : timeout;
}

// The pieces point into the text of `names`, which must outlive them. A trailing comma adds
// nothing ("eth," gives one name), but a leading or doubled one gives an empty name.
std::vector<std::string_view> split(std::string_view names) {
  std::vector<std::string_view> out;
  while (!names.empty()) {
    const std::size_t comma = names.find(',');
    out.push_back(names.substr(0, comma));
    if (comma == std::string_view::npos) break;
    names.remove_prefix(comma + 1);
  }
  return out;
}

}  // namespace

std::optional<std::string> ChainNamesError(std::string_view names) {
  if (names == "all") return std::nullopt;
  for (std::string_view name : split(names)) {
    if (!chains::ChainNamed(name)) {
      return fmt::format("invalid value \"{}\" for flag -chain: unknown chain \"{}\" ({} or all)",
                         names, name, chains::NameList());
    }
  }
  return std::nullopt;
}

Result<std::unique_ptr<audit::NodeChecker>> NodesOf(const config::Interchain& interchain,
                                                    std::string_view names) {
  if (names.empty()) return nullptr;
  const bool all = names == "all";
  auto nodes = std::make_unique<audit::NodeChecker>();
  if (auto error = ChainNamesError(names)) return Fail(*error);
  bool any = false;
  const std::vector<std::string_view> named = split(names);
  // Walks the table and not the list given, so "eth,eth" adds one node and the order is the
  // table's.
  for (const chains::Row& row : chains::kChains) {
    if (!all && std::find(named.begin(), named.end(), row.name) == named.end()) continue;
    const chains::Settings settings = chains::SettingsOf(interchain, row.chain);
    if (settings.rpc_url.empty()) {
      // "all" means every chain that has a node, so one without is passed over; a chain asked for
      // by name must have one.
      if (all) continue;
      return Fail(fmt::format("-chain: interchain.{}.rpcUrl is not set", row.name));
    }
    switch (row.family) {
      case chains::Family::kEvm: {
        // The sender, whose count of transactions the audit compares with the records; the
        // parsed key lives only in this statement, which erases it.
        std::string sender;
        // A missing or unreadable key is no failure here: the sender stays empty and the node is
        // added all the same.
        if (auto key = ethtx::ParsePrivateKey((interchain.*row.settings).PrivateKey); key) {
          sender = ethtx::ChecksumText(ethtx::AddressOf(*key));
        }
        nodes->Add(std::string(row.name),
                   ReadingClient(row, settings.rpc_url, timeoutOf(settings.timeout)),
                   std::move(sender));
        break;
      }
      case chains::Family::kBitcoin:
        nodes->Add(std::string(row.name),
                   BitcoinClient(settings.rpc_url, interchain.Btc.Username, interchain.Btc.Password,
                                 timeoutOf(settings.timeout)));
        break;
    }
    any = true;
  }
  // Reached only with "all", since a chain named outright has either been added or ended the
  // function above.
  if (!any) return Fail("-chain all: no chain of the configuration has an rpcUrl");
  return nodes;
}

}  // namespace vd::validatorctl
