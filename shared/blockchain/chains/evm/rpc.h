#ifndef VD_SHARED_BLOCKCHAIN_CHAINS_EVM_RPC_H_
#define VD_SHARED_BLOCKCHAIN_CHAINS_EVM_RPC_H_

#include <chrono>
#include <string>
#include <string_view>
#include <vector>

#include "platform/context/context.h"
#include "platform/errors/error.h"
#include "platform/json/rpc.h"

namespace vd::blockchain::evm {

// The JSON-RPC 2.0 connection to one node (json::RpcEndpoint with text parameters).
// Thread-safe; the HTTP connections are reused.
class RpcClient {
 public:
  // `url` is used exactly as given; `timeout` bounds each exchange as a whole (connecting,
  // sending, reading the answer). Zero or less means no limit.
  RpcClient(std::string url, std::chrono::nanoseconds timeout);

  // One exchange, without retry (json::RpcEndpoint::Call, with its errors), whose
  // parameters are JSON strings; returns the answer's body for one of the decoders of
  // answer.h.
  [[nodiscard]] Result<std::string> Call(const Context& ctx, std::string_view method,
                                         const std::vector<std::string>& params);

 private:
  json::RpcEndpoint endpoint_;
};

}  // namespace vd::blockchain::evm

#endif  // VD_SHARED_BLOCKCHAIN_CHAINS_EVM_RPC_H_
