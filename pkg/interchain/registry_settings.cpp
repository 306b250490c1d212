/*
 * Turns the loaded configuration into the settings from which blockchain::New builds the chain
 * clients. EVM chains are filled in by walking the chain table, Bitcoin separately after it.
 */
#include "pkg/interchain/scheduler.h"

namespace vd::interchain {
namespace {

blockchain::EVMConfig evmSettings(const config::EVMConfig& chain) {
  // A disabled chain gets default settings, so its URL and private key never reach the registry.
  if (!chain.Enabled) return {};
  return blockchain::EVMConfig{.RPCURL = chain.RpcUrl,
                               .Timeout = chain.Timeout,
                               .PrivateKey = chain.PrivateKey,
                               .GasAmount = chain.GasAmount};
}

}  // namespace

Result<blockchain::Client> initInterchains(const config::Interchain& config) {
  blockchain::Config settings;
  for (const chains::Row& row : chains::kChains) {
    switch (row.family) {
      case chains::Family::kEvm:
        // Each row carries two member pointers: one selects the chain's configuration, the other
        // the registry slot that receives it.
        settings.*row.registry_settings = evmSettings(config.*row.settings);
        break;
      case chains::Family::kBitcoin:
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
  return blockchain::New(std::move(settings));
}

}  // namespace vd::interchain
