#ifndef VD_PKG_INTERCHAIN_CHAIN_IDS_H_
#define VD_PKG_INTERCHAIN_CHAIN_IDS_H_

#include <array>
#include <map>
#include <string>

namespace vd::interchain {

// The name of a public chain as the anchoring service knows it, in its log lines and its
// tables: "eth", "base", "bnb" or "btc". (The chain clients have their own upper-case
// names.)
using Chain = std::string;

inline const Chain kEth = "eth";
inline const Chain kBase = "base";
inline const Chain kBnb = "bnb";
inline const Chain kBtc = "btc";

// The chains in the order of preference of the scheduler.
inline const std::array<Chain, 4> kChains = {kEth, kBase, kBnb, kBtc};

// The id text of each chain on its main and its test network, as interchain records store
// it (ChainId). Ethereum's main network and Bitcoin's test network share "1"; one setting
// picks the table for every chain, so the two never meet.
extern const std::map<Chain, std::string> mainnetChainIds;
extern const std::map<Chain, std::string> testnetChainIds;

// The id text of `chain` in the table that `testnet` picks. Only the four names above are
// ever asked for: any other is a programming error, and throws std::out_of_range, which
// the fault guards of the anchoring run and of the loop catch.
const std::string& getChainId(const Chain& chain, bool testnet);

}  // namespace vd::interchain

#endif  // VD_PKG_INTERCHAIN_CHAIN_IDS_H_
