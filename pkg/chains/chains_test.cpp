#include "pkg/chains/chains.h"

#include <gtest/gtest.h>

namespace vd::chains {
namespace {

// Ethereum's main network and Bitcoin's test networks share the id "1": only the node's own
// network tells a Bitcoin record's network apart.
TEST(BitcoinNetworkServes, EachNetworkServesTheIdOfItsSetting) {
  struct Case {
    std::string_view node_chain, chain_id;
    bool serves;
  };
  const Case cases[] = {
      {"main", "0", true},     {"main", "1", false},        {"test", "1", true},
      {"testnet4", "1", true}, {"signet", "1", true},       {"regtest", "1", true},
      {"test", "0", false},    {"regtest", "0", false},     {"", "0", false},
      {"Main", "0", false},    {"main", "11155111", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.node_chain) + " " + std::string(c.chain_id));
    EXPECT_EQ(BitcoinNetworkServes(c.node_chain, c.chain_id), c.serves);
  }
}

}  // namespace
}  // namespace vd::chains
