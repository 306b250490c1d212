#include "shared/blockchain/chains/evm/rpc.h"

#include "platform/json/writer.h"

namespace vd::blockchain::evm {

RpcClient::RpcClient(std::string url, std::chrono::nanoseconds timeout)
    : endpoint_(std::move(url), timeout, json::RpcVersion::k2_0) {}

Result<std::string> RpcClient::Call(const Context& ctx, std::string_view method,
                                    const std::vector<std::string>& params) {
  // Encoding strings into a fixed shape cannot fail, so there is no marshal error.
  json::Writer writer;
  writer.BeginArray();
  for (const std::string& param : params) writer.String(param);
  writer.EndArray();
  return endpoint_.Call(ctx, method, writer.Take());
}

}  // namespace vd::blockchain::evm
