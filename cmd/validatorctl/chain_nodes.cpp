#include "cmd/validatorctl/chain_nodes.h"

#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <vector>

namespace vd::validatorctl {
namespace {

// The service's clients wait 15 seconds for a node when no timeout is set.
std::chrono::milliseconds timeoutOf(config::Duration timeout) {
  if (timeout <= config::Duration(0)) return std::chrono::seconds(15);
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

constexpr std::string_view kNames[] = {"eth", "base", "bnb", "btc"};

}  // namespace

std::optional<std::string> ChainNamesError(std::string_view names) {
  if (names == "all") return std::nullopt;
  for (std::string_view name : split(names)) {
    if (std::find(std::begin(kNames), std::end(kNames), name) == std::end(kNames)) {
      return fmt::format(
          "invalid value \"{}\" for flag -chain: unknown chain \"{}\" (eth, base, bnb, btc or all)",
          names, name);
    }
  }
  return std::nullopt;
}

Result<std::unique_ptr<audit::NodeChecker>> NodesOf(const config::Interchain& interchain,
                                                    std::string_view names) {
  if (names.empty()) return nullptr;
  struct Chain {
    std::string_view name;
    const config::EVMConfig* evm;
    const config::BTCConfig* btc;
  };
  const Chain chains[] = {{"eth", &interchain.Eth, nullptr},
                          {"base", &interchain.Base, nullptr},
                          {"bnb", &interchain.Bnb, nullptr},
                          {"btc", nullptr, &interchain.Btc}};
  const bool all = names == "all";
  auto nodes = std::make_unique<audit::NodeChecker>();
  if (auto error = ChainNamesError(names)) return Fail(*error);
  bool any = false;
  for (const Chain& c : chains) {
    const std::vector<std::string_view> named = split(names);
    if (!all && std::find(named.begin(), named.end(), c.name) == named.end()) continue;
    const std::string& url = c.evm ? c.evm->RpcUrl : c.btc->RpcUrl;
    if (url.empty()) {
      if (all) continue;
      return Fail(fmt::format("-chain: interchain.{}.rpcUrl is not set", c.name));
    }
    audit::NodeEndpoint endpoint{.URL = url,
                                 .Timeout = timeoutOf(c.evm ? c.evm->Timeout : c.btc->Timeout)};
    if (c.btc) {
      endpoint.User = c.btc->Username;
      endpoint.Password = c.btc->Password;
    }
    nodes->Add(std::string(c.name), std::move(endpoint));
    any = true;
  }
  if (!any) return Fail("-chain all: no chain of the configuration has an rpcUrl");
  return nodes;
}

}  // namespace vd::validatorctl
