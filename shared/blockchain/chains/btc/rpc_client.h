#ifndef VD_SHARED_BLOCKCHAIN_CHAINS_BTC_RPC_CLIENT_H_
#define VD_SHARED_BLOCKCHAIN_CHAINS_BTC_RPC_CLIENT_H_

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "platform/context/context.h"
#include "platform/errors/error.h"
#include "platform/http/client.h"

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

  // One exchange, never retried: POSTs {"jsonrpc":"1.0","method":…,"params":…,"id":1}
  // (`params` is the encoded JSON array) and hands the answer's "result" to `read` when
  // given and present (null included). Errors, outermost text first, each keeping its
  // cause reachable (a cancelled `ctx` is recognised through them all):
  //   "failed to create request: %w"     the endpoint is no usable http(s) address
  //   "rpc request failed: %w"           no answer: no connection, time limit, `ctx` ended
  //   "failed to read response body: %w" the answer broke off
  //   "rpc returned status %d: %s"       any status but 200, with the body as it came
  //                                      (beyond 4 KiB: http::ShownBody); the node's errors
  //                                      arrive this way (HTTP 500, 404)
  //   "failed to unmarshal response: %w" the body is no JSON-RPC answer
  //   "rpc error: rpc error %d: %s"      a status-200 answer whose "error" is set
  //   "failed to unmarshal result: %w"   `read` failed
  // The password travels only in the Authorization header and is in no error text.
  [[nodiscard]] Status Call(const Context& ctx, std::string_view method, std::string_view params,
                            const ResultReader& read) const;

  const std::string& url() const { return url_; }
  std::chrono::nanoseconds timeout() const { return timeout_; }

 private:
  std::string url_;
  std::string username_;
  std::string password_;
  std::chrono::nanoseconds timeout_;
  std::unique_ptr<http::Client> client_;
};

}  // namespace vd::blockchain::btc

#endif  // VD_SHARED_BLOCKCHAIN_CHAINS_BTC_RPC_CLIENT_H_
