#ifndef VD_SHARED_BLOCKCHAIN_CHAINS_EVM_RPC_H_
#define VD_SHARED_BLOCKCHAIN_CHAINS_EVM_RPC_H_

#include <chrono>
#include <string>
#include <string_view>
#include <vector>

#include "platform/context/context.h"
#include "platform/errors/error.h"
#include "platform/http/client.h"

namespace vd::blockchain::evm {

// The JSON-RPC 2.0 connection to one node. Thread-safe; the HTTP connections are reused.
class RpcClient {
 public:
  // `url` is used exactly as given; `timeout` bounds each exchange as a whole (connecting,
  // sending, reading the answer). Zero or less means no limit.
  RpcClient(std::string url, std::chrono::nanoseconds timeout);

  // One exchange, without retry: POSTs {"jsonrpc":"2.0","method":...,"params":[...],"id":1}
  // with "Content-Type: application/json" and nothing else, and returns the answer's body
  // for one of the decoders of answer.h. The parameters are JSON strings. Errors:
  //   "failed to create request: <cause>"     the URL cannot be used
  //   "rpc request failed: <cause>"           no answer (transport, time limit, context:
  //                                           Is(kCanceled) / Is(kDeadlineExceeded) hold)
  //   "failed to read response body: <cause>" the answer broke off after its status line
  //   "rpc returned status <code>: <body>"    any status but 200, before any decoding;
  //                                           a body beyond 4 KiB as http::ShownBody cuts it
  [[nodiscard]] Result<std::string> Call(const Context& ctx, std::string_view method,
                                         const std::vector<std::string>& params);

 private:
  const std::string url_;
  http::Client http_;
};

}  // namespace vd::blockchain::evm

#endif  // VD_SHARED_BLOCKCHAIN_CHAINS_EVM_RPC_H_
