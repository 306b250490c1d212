#ifndef VD_SHARED_BLOCKCHAIN_CHAINS_BTC_RPC_CLIENT_H_
#define VD_SHARED_BLOCKCHAIN_CHAINS_BTC_RPC_CLIENT_H_

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "platform/context/context.h"
#include "platform/errors/error.h"
#include "platform/json/rpc.h"
#include "shared/blockchain/chains/btc/answers.h"

namespace vd::blockchain::btc {

// Reads the raw JSON "result" of an answer into the caller's record.
using ResultReader = std::function<Status(std::string_view raw)>;

// One JSON-RPC 1.0 endpoint of a Bitcoin node (the node itself, or one of its wallets),
// with HTTP basic authentication on every request. Safe for concurrent calls; nothing
// changes after construction. Used by Client only.
class RpcClient {
 public:
  // `timeout` bounds each exchange as a whole; zero or less means no limit.
  RpcClient(std::string url, std::string username, std::string password,
            std::chrono::nanoseconds timeout);

  // One exchange, never retried: json::RpcEndpoint::Call (version 1.0, `params` the
  // encoded JSON array, the login as basic authentication), then the answer's "result"
  // handed to `read` when given and present (null included). Errors, outermost text
  // first, each keeping its cause reachable (a cancelled `ctx` is recognised through them
  // all): those of json::RpcEndpoint::Call (the node's errors arrive as "rpc returned
  // status %d: %s", with HTTP 500 or 404), then
  //   "failed to unmarshal response: %w" the body is no JSON-RPC answer
  //   "rpc error: rpc error %d: %s"      a status-200 answer whose "error" is set
  //   "failed to unmarshal result: %w"   `read` failed
  // The password travels only in the Authorization header and is in no error text.
  [[nodiscard]] Status Call(const Context& ctx, std::string_view method, std::string_view params,
                            const ResultReader& read) const;

  // Call for a request that the node may turn down (a transaction it does not have): an
  // answer that carries an error object, whatever its HTTP status, is that error, returned
  // instead of failing (nullopt when the result was read). Every other failure is Call's.
  [[nodiscard]] Result<std::optional<RpcError>> Ask(const Context& ctx, std::string_view method,
                                                    std::string_view params,
                                                    const ResultReader& read) const;

  const std::string& url() const { return endpoint_.url(); }
  std::chrono::nanoseconds timeout() const { return endpoint_.timeout(); }

 private:
  // The body of a status-200 answer read as Call reads it.
  [[nodiscard]] static Status readBody(std::string_view body, const ResultReader& read);

  json::RpcEndpoint endpoint_;
};

}  // namespace vd::blockchain::btc

#endif  // VD_SHARED_BLOCKCHAIN_CHAINS_BTC_RPC_CLIENT_H_
