#ifndef VD_CMD_VALIDATORCTL_CHAIN_NODES_H_
#define VD_CMD_VALIDATORCTL_CHAIN_NODES_H_

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "pkg/audit/node_checker.h"
#include "pkg/chains/chains.h"
#include "pkg/config/config.h"

namespace vd::validatorctl {

// The message for a usage error when `names` holds a name of no chain of chains::kChains
// (and is not "all"); nullopt when every name is known.
std::optional<std::string> ChainNamesError(std::string_view names);

// The nodes of the chains named in `names` (a name of chains::kChains, a comma-separated
// list of them, or "all" for every chain with an rpcUrl in the configuration), from the
// interchain section: its rpcUrl, timeout and, for Bitcoin, the login. Null for an empty
// list. Fails for an unknown name or a named chain without an rpcUrl.
[[nodiscard]] Result<std::unique_ptr<audit::NodeChecker>> NodesOf(
    const config::Interchain& interchain, std::string_view names);

}  // namespace vd::validatorctl

#endif  // VD_CMD_VALIDATORCTL_CHAIN_NODES_H_
