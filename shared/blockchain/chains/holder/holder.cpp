/*
 * Builds a client that only holds a chain's name, settings and connection. The name goes in first;
 * connection and settings follow only when an endpoint is given.
 */
#include "shared/blockchain/chains/holder/holder.h"

#include "platform/http/client.h"

namespace vd::blockchain::holder {
namespace {

// A connection to `url` with `timeout`, as newRPCClient makes it.
std::unique_ptr<RpcClient> newRPCClient(std::string url, std::chrono::nanoseconds timeout) {
  return std::unique_ptr<RpcClient>(new RpcClient{
      std::move(url), timeout, std::make_unique<http::Client>(http::TimeLimit(timeout))});
}

}  // namespace

// Defined here, where http::Client is complete, because deleting through its unique_ptr needs the
// full type.
RpcClient::~RpcClient() = default;
Client::~Client() = default;

std::shared_ptr<Client> NewClient(types::Chain chain, Config config) {
  std::shared_ptr<Client> client(new Client(std::move(chain)));
  if (config.RPCURL.empty()) return client;
  // Must run before the move below, which would leave RPCURL unspecified.
  client->rpc_ = newRPCClient(config.RPCURL, config.Timeout);
  client->config_ = std::move(config);
  return client;
}

}  // namespace vd::blockchain::holder
