/*
 * Turns one settings record into six chain clients. New validates its own copy first, which fills
 * in missing time limits, and then hands each chain's settings to that chain's constructor.
 * Nothing is built when validation fails, so a caller gets either a full registry or an error.
 */
#include "shared/blockchain/registry.h"

#include <utility>

namespace vd::blockchain {
namespace {

// The settings an Ethereum-family client gets: a copy, or nothing when not configured.
EVMConfig evmSettings(const EVMConfig& c) { return c.RPCURL.empty() ? EVMConfig{} : c; }

// A template because Polygon's and Solana's settings are different types that share these three
// fields.
template <typename Settings>
holder::Config holderSettings(const Settings& c) {
  if (c.RPCURL.empty()) return {};
  return {.RPCURL = c.RPCURL, .Timeout = c.Timeout, .PrivateKey = c.PrivateKey};
}

template <typename Settings>
void fillTimeout(Settings& c) {
  // Only an exact zero counts as missing: a negative limit stays as given.
  if (!c.RPCURL.empty() && c.Timeout == std::chrono::nanoseconds::zero())
    c.Timeout = kDefaultTimeout;
}

}  // namespace

Error ErrInvalidConfiguration() {
  return Error("invalid configuration", ErrorKind::kInvalidConfiguration);
}

Status SolanaConfig::Validate() {
  fillTimeout(*this);
  return {};
}

Status BTCConfig::Validate() {
  // Runs before fillTimeout, so a refused record keeps its Timeout. Without an endpoint the
  // credentials are not looked at.
  if (IsConfigured() && (Username.empty() || Password.empty())) {
    // "%w: …": the sentinel's text first, its kind kept.
    return Fail(
        Error(ErrInvalidConfiguration().message() + ": Bitcoin requires username and password",
              ErrorKind::kInvalidConfiguration));
  }
  fillTimeout(*this);
  return {};
}

Status Config::Validate() {
  // Goes through pointers so that the members themselves change, not copies. These four are filled
  // in even when Bitcoin then fails.
  for (EVMConfig* chain : {&Eth, &Base, &Polygon, &Bnb}) fillTimeout(*chain);
  if (auto status = Btc.Validate(); !status) return status;
  return Solana.Validate();
}

Result<Client> New(Config config) {
  if (auto status = config.Validate(); !status) return std::unexpected(std::move(status.error()));
  Client registry;
  registry.Eth = eth::NewClient(evmSettings(config.Eth));
  registry.Base = base::NewClient(evmSettings(config.Base));
  registry.Polygon = polygon::NewClient(holderSettings(config.Polygon));
  registry.Bnb = bnb::NewClient(evmSettings(config.Bnb));
  // Copied field by field even when RPCURL is empty, unlike the other chains, whose settings are
  // then blanked.
  registry.Btc = btc::NewClient({.RPCURL = config.Btc.RPCURL,
                                 .Username = config.Btc.Username,
                                 .Password = config.Btc.Password,
                                 .Timeout = config.Btc.Timeout,
                                 .PrivateKey = config.Btc.PrivateKey,
                                 .Wallet = config.Btc.Wallet});
  registry.Solana = solana::NewClient(holderSettings(config.Solana));
  return registry;
}

}  // namespace vd::blockchain
