#include "pkg/interchain/scheduler.h"

namespace vd::interchain {
namespace {

blockchain::EVMConfig evmSettings(const config::EVMConfig& chain) {
  if (!chain.Enabled) return {};
  return blockchain::EVMConfig{.RPCURL = chain.RpcUrl,
                               .Timeout = chain.Timeout,
                               .PrivateKey = chain.PrivateKey,
                               .GasAmount = chain.GasAmount};
}

}  // namespace

Result<blockchain::Client> initInterchains(const config::Interchain& config) {
  blockchain::Config settings;
  settings.Eth = evmSettings(config.Eth);
  settings.Base = evmSettings(config.Base);
  settings.Bnb = evmSettings(config.Bnb);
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
