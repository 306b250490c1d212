/*
 * Keeps both id tables at namespace scope, so the reference that getChainId returns outlives the
 * call; "eth" with testnet set gives "11155111".
 */
#include "pkg/interchain/chain_ids.h"

namespace vd::interchain {

const std::map<Chain, std::string> mainnetChainIds = {
    {kEth, "1"}, {kBase, "8453"}, {kBnb, "56"}, {kBtc, "0"}};
const std::map<Chain, std::string> testnetChainIds = {
    {kEth, "11155111"}, {kBase, "84532"}, {kBnb, "97"}, {kBtc, "1"}};

const std::string& getChainId(const Chain& chain, bool testnet) {
  return (testnet ? testnetChainIds : mainnetChainIds).at(chain);
}

}  // namespace vd::interchain
