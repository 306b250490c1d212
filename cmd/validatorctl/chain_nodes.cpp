#include "cmd/validatorctl/chain_nodes.h"

#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <vector>

#include "platform/ethtx/key.h"
#include "shared/blockchain/registry.h"

namespace vd::validatorctl {
namespace {

// The service's clients wait blockchain::kDefaultTimeout for a node when no timeout is set.
std::chrono::milliseconds timeoutOf(config::Duration timeout) {
  if (timeout <= config::Duration(0)) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(blockchain::kDefaultTimeout);
  }
  return std::chrono::duration_cast<std::chrono::milliseconds>(timeout);
}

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
  for (const chains::Row& row : chains::kChains) {
    if (!all && std::find(named.begin(), named.end(), row.name) == named.end()) continue;
    const chains::Settings settings = chains::SettingsOf(interchain, row.chain);
    if (settings.rpc_url.empty()) {
      if (all) continue;
      return Fail(fmt::format("-chain: interchain.{}.rpcUrl is not set", row.name));
    }
    audit::NodeEndpoint endpoint{.URL = settings.rpc_url, .Timeout = timeoutOf(settings.timeout)};
    switch (row.family) {
      case chains::Family::kEvm:
        // The sender, whose count of transactions the audit compares with the records; the
        // parsed key lives only in this statement, which erases it.
        if (auto key = ethtx::ParsePrivateKey((interchain.*row.settings).PrivateKey); key) {
          endpoint.Sender = ethtx::ChecksumText(ethtx::AddressOf(*key));
        }
        break;
      case chains::Family::kBitcoin:
        endpoint.User = interchain.Btc.Username;
        endpoint.Password = interchain.Btc.Password;
        break;
    }
    nodes->Add(std::string(row.name), std::move(endpoint));
    any = true;
  }
  if (!any) return Fail("-chain all: no chain of the configuration has an rpcUrl");
  return nodes;
}

}  // namespace vd::validatorctl
