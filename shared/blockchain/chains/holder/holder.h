#ifndef VD_SHARED_BLOCKCHAIN_CHAINS_HOLDER_HOLDER_H_
#define VD_SHARED_BLOCKCHAIN_CHAINS_HOLDER_HOLDER_H_

#include <chrono>
#include <memory>
#include <string>

#include "shared/blockchain/types/types.h"

namespace vd::http {
class Client;
}  // namespace vd::http

namespace vd::blockchain::holder {

// The settings of a chain that the system knows but does not anchor on (Polygon, Solana).
struct Config {
  std::string RPCURL{};                 // the node's JSON-RPC endpoint; empty: not configured
  std::chrono::nanoseconds Timeout{0};  // of each exchange; zero or less: no limit
  std::string PrivateKey{};             // secret; kept, used by nothing
};

// The JSON-RPC connection of such a chain: the endpoint as written, its time limit, and an
// HTTP client whose overall time limit per exchange is that limit.
struct RpcClient {
  std::string url;
  std::chrono::nanoseconds timeout{0};
  std::unique_ptr<http::Client> client;

  ~RpcClient();
};

// A client that holds a chain's settings and connection and offers no operations.
// Nothing changes after NewClient; safe to share between threads.
class Client {
 public:
  ~Client();
  Client(const Client&) = delete;
  Client& operator=(const Client&) = delete;

  const types::Chain& chain() const { return chain_; }
  // A copy of the settings; empty when not configured.
  const Config& config() const { return config_; }
  // The connection; null when not configured.
  const RpcClient* rpc() const { return rpc_.get(); }

 private:
  friend std::shared_ptr<Client> NewClient(types::Chain chain, Config config);
  explicit Client(types::Chain chain) : chain_(std::move(chain)) {}

  types::Chain chain_;
  Config config_;
  std::unique_ptr<RpcClient> rpc_;
};

// The client of `chain`: with an empty RPCURL only the chain name; otherwise a connection
// to RPCURL exactly as written, with Timeout, and a copy of the settings. Never fails and
// makes no request.
std::shared_ptr<Client> NewClient(types::Chain chain, Config config);

}  // namespace vd::blockchain::holder

#endif  // VD_SHARED_BLOCKCHAIN_CHAINS_HOLDER_HOLDER_H_
