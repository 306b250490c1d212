#ifndef VD_PKG_AUDIT_CHAINS_H_
#define VD_PKG_AUDIT_CHAINS_H_

#include <optional>
#include <string>
#include <string_view>

namespace vd::audit {

// The public chains that anchorings are recorded for, by the lower-case names the service
// logs ("eth", "base", "bnb", "btc") and the chain id texts it stores for them.
enum class ChainFamily { kEvm, kBitcoin };

struct ChainInfo {
  std::string_view name;      // "eth", "base", "bnb", "btc"
  std::string_view chain_id;  // the stored id text for the network setting
  ChainFamily family;
};

// The chain a stored id stands for under the testnet setting ("1" is Ethereum on the main
// networks and Bitcoin on the test networks); nullopt for an id of neither table.
std::optional<ChainInfo> ChainOfId(std::string_view chain_id, bool testnet);

// The chain of a name, with its id under the given setting; nullopt for another name.
std::optional<ChainInfo> ChainNamed(std::string_view name, bool testnet);

// True when `chain_id` is the id of the chain `name` on either network.
bool ChainHasId(std::string_view name, std::string_view chain_id);

}  // namespace vd::audit

#endif  // VD_PKG_AUDIT_CHAINS_H_
