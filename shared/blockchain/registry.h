#ifndef VD_SHARED_BLOCKCHAIN_REGISTRY_H_
#define VD_SHARED_BLOCKCHAIN_REGISTRY_H_

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>

#include "platform/errors/error.h"
#include "shared/blockchain/chains/base/client.h"
#include "shared/blockchain/chains/bnb/client.h"
#include "shared/blockchain/chains/btc/client.h"
#include "shared/blockchain/chains/eth/client.h"
#include "shared/blockchain/chains/polygon/client.h"
#include "shared/blockchain/chains/solana/client.h"

namespace vd::blockchain {

// The time limit of one request that Validate fills in for a configured chain without one.
inline constexpr std::chrono::nanoseconds kDefaultTimeout = std::chrono::seconds(15);

// "invalid configuration", of kind ErrorKind::kInvalidConfiguration: recognisable with
// Is(ErrorKind::kInvalidConfiguration) through any wrapping.
Error ErrInvalidConfiguration();

// The settings of an Ethereum-family chain (Ethereum, Base, Polygon, BNB Smart Chain): its
// client's own, an empty RPCURL meaning not configured. Polygon's GasAmount reaches no
// client.
using EVMConfig = evm::Config;

// The settings of the Bitcoin node.
struct BTCConfig {
  std::string RPCURL{};  // empty: not configured
  std::string Username{};
  std::string Password{};  // secret
  std::chrono::nanoseconds Timeout{0};
  std::string PrivateKey{};  // secret; kept, used by no operation
  std::string Wallet{};      // empty: wallet calls go to the node endpoint

  bool IsConfigured() const { return !RPCURL.empty(); }
  // A configured node needs both credentials, else "invalid configuration: Bitcoin
  // requires username and password" (ErrInvalidConfiguration's kind); then an empty time
  // limit becomes kDefaultTimeout.
  [[nodiscard]] Status Validate();
};

// The settings of Solana.
struct SolanaConfig {
  std::string RPCURL{};  // empty: not configured
  std::chrono::nanoseconds Timeout{0};
  std::string PrivateKey{};  // secret; kept, used by nothing

  bool IsConfigured() const { return !RPCURL.empty(); }
  [[nodiscard]] Status Validate();  // like EVMConfig's
};

// The settings of all six chains, one member each, in this order.
struct Config {
  EVMConfig Eth{};
  EVMConfig Base{};
  EVMConfig Polygon{};
  EVMConfig Bnb{};
  BTCConfig Btc{};
  SolanaConfig Solana{};

  // Gives every configured chain without a time limit kDefaultTimeout and runs Validate on
  // Btc and Solana, changing this record; fails only for Bitcoin's credentials. No error
  // text holds a password or key.
  [[nodiscard]] Status Validate();
};

// The registry: one client per chain, each present after New whether its chain is
// configured or not (an unconfigured client fails its operations with its chain's
// not-configured error). Shared handles, read-only after New; the clients may be used from
// any number of threads at once.
struct Client {
  std::shared_ptr<eth::Client> Eth;
  std::shared_ptr<base::Client> Base;
  std::shared_ptr<polygon::Client> Polygon;
  std::shared_ptr<bnb::Client> Bnb;
  std::shared_ptr<btc::Client> Btc;
  std::shared_ptr<solana::Client> Solana;
};

// Validates a copy of `config` (the caller's record is not changed) and builds the six
// clients from it: every endpoint as written (the Bitcoin client alone trims one trailing
// "/"), each chain's time limit both for its connection and for its HTTP client. Returns
// Validate's error unchanged, and then no client at all. Makes no network request: a wrong
// or unreachable endpoint shows at the first operation.
[[nodiscard]] Result<Client> New(Config config);

}  // namespace vd::blockchain

#endif  // VD_SHARED_BLOCKCHAIN_REGISTRY_H_
