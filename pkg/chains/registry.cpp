/*
 * Translates the service's chain settings into those of the client registry and builds the
 * registry from them, with Ethereum-family chains driven by the table and Bitcoin copied by hand.
 */
#include "pkg/chains/chains.h"

namespace vd::chains {
namespace {

// A disabled chain yields default settings, so its configured endpoint and private key are not
// passed on.
blockchain::EVMConfig evmSettings(const config::EVMConfig& chain) {
  if (!chain.Enabled) return {};
  return blockchain::EVMConfig{.RPCURL = chain.RpcUrl,
                               .Timeout = chain.Timeout,
                               .PrivateKey = chain.PrivateKey,
                               .GasAmount = chain.GasAmount};
}

}  // namespace

Result<blockchain::Client> NewRegistry(const config::Interchain& config) {
  blockchain::Config settings;
  for (const Row& row : kChains) {
    switch (row.family) {
      case Family::kEvm:
        // Both member pointers come from the same row, which pairs each configuration section with
        // its registry entry.
        settings.*row.registry_settings = evmSettings(config.*row.settings);
        break;
      case Family::kBitcoin:
        // Bitcoin's row holds null pointers here; its settings are filled in after the loop.
        break;
    }
  }
  if (config.Btc.Enabled) {
    settings.Btc = blockchain::BTCConfig{.RPCURL = config.Btc.RpcUrl,
                                         .Username = config.Btc.Username,
                                         .Password = config.Btc.Password,
                                         .Timeout = config.Btc.Timeout,
                                         .PrivateKey = config.Btc.PrivateKey,
                                         .Wallet = ""};
  }
  auto registry = blockchain::New(std::move(settings));
  if (!registry) return Fail("failed to initialize interchain client", std::move(registry.error()));
  return registry;
}

}  // namespace vd::chains
