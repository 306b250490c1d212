#ifndef VD_PLATFORM_JSON_RPC_H_
#define VD_PLATFORM_JSON_RPC_H_

// The one JSON-RPC exchange of the chain clients: the request's envelope, the POST and the
// errors of the transport. What an answer means is the caller's.

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "platform/context/context.h"
#include "platform/errors/error.h"
#include "platform/http/client.h"

namespace vd::json {

// The "jsonrpc" member of a request: Bitcoin Core speaks 1.0, the Ethereum nodes 2.0.
enum class RpcVersion { k1_0, k2_0 };

// {"jsonrpc":"<version>","method":"<method>","params":<params>,"id":1}, `params` being the
// encoded JSON array as it is.
std::string RpcRequestBody(RpcVersion version, std::string_view method, std::string_view params);

// One JSON-RPC endpoint of a node. Thread-safe; the HTTP connections are reused; nothing
// changes after construction.
class RpcEndpoint {
 public:
  // `url` is used exactly as given; `timeout` bounds each exchange as a whole (connecting,
  // sending, reading the answer), zero or less meaning no limit. With `login`, every
  // request carries it as HTTP basic authentication; the password is in no error text.
  RpcEndpoint(std::string url, std::chrono::nanoseconds timeout, RpcVersion version,
              std::optional<http::Request::BasicAuth> login = std::nullopt);
  ~RpcEndpoint();
  RpcEndpoint(const RpcEndpoint&) = delete;
  RpcEndpoint& operator=(const RpcEndpoint&) = delete;

  // One exchange, never retried: POSTs RpcRequestBody with "Content-Type:
  // application/json" and returns the body of the answer. Errors, each keeping its cause
  // reachable (a cancelled `ctx` is recognised through them all):
  //   "failed to create request: <cause>"     the URL is no usable http(s) address
  //   "rpc request failed: <cause>"           no answer: no connection, time limit, `ctx`
  //   "failed to read response body: <cause>" the answer broke off after its status line
  //   "rpc returned status <code>: <body>"    any status but 200, before any decoding; a
  //                                           body beyond 4 KiB as http::ShownBody cuts it;
  //                                           of kind kRejected for a 4xx or a JSON-RPC
  //                                           error in the body (the node refused)
  [[nodiscard]] Result<std::string> Call(const Context& ctx, std::string_view method,
                                         std::string_view params) const;

  // Call up to its check of the status, for a caller that reads the error object a node
  // sends with a status other than 200 (of such an answer only the first 4 KiB of the body
  // are kept): the answer, whole, or the first three errors of Call.
  [[nodiscard]] Result<http::Response> Exchange(const Context& ctx, std::string_view method,
                                                std::string_view params) const;
  // Call's check of the status: the body of a status-200 answer, or Call's error for any
  // other.
  [[nodiscard]] static Result<std::string> BodyOf(http::Response answer);

  const std::string& url() const { return url_; }
  std::chrono::nanoseconds timeout() const { return timeout_; }

 private:
  const std::string url_;
  const std::chrono::nanoseconds timeout_;
  const RpcVersion version_;
  const std::optional<http::Request::BasicAuth> login_;
  const std::unique_ptr<http::Client> http_;
};

}  // namespace vd::json

#endif  // VD_PLATFORM_JSON_RPC_H_
