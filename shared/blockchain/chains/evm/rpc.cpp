#include "shared/blockchain/chains/evm/rpc.h"

#include <fmt/format.h>

#include "platform/json/writer.h"

namespace vd::blockchain::evm {
namespace {

// How much of a failed answer's body its error shows: a node's error object or a proxy's
// page fits, and a huge body cannot make an error (and the log line) as large as itself.
constexpr std::size_t kShownErrorBody = 4 * 1024;

// The request in its member order; an empty parameter list is written [].
std::string encodeRequest(std::string_view method, const std::vector<std::string>& params) {
  json::Writer writer;
  writer.BeginObject();
  writer.Member("jsonrpc", "2.0");
  writer.Member("method", method);
  writer.Key("params");
  writer.BeginArray();
  for (const std::string& param : params) writer.String(param);
  writer.EndArray();
  writer.Key("id");
  writer.Int(1);
  writer.EndObject();
  return writer.Take();
}

}  // namespace

RpcClient::RpcClient(std::string url, std::chrono::nanoseconds timeout)
    : url_(std::move(url)),
      http_(http::TimeLimit(timeout), http::BodyLimits{.kept_error_body = kShownErrorBody}) {}

Result<std::string> RpcClient::Call(const Context& ctx, std::string_view method,
                                    const std::vector<std::string>& params) {
  // Encoding strings into a fixed shape cannot fail, so there is no marshal error.
  http::Request request{.url = url_,
                        .body = encodeRequest(method, params),
                        .headers = {{"Content-Type", "application/json"}},
                        .shown_url = http::Request::Shown::kOrigin};
  if (auto parsed = http::ParseURL(url_, request.shown_url); !parsed) {
    return Fail("failed to create request", std::move(parsed.error()));
  }
  auto response = http_.Post(ctx, request);
  if (!response) return Fail("rpc request failed", std::move(response.error()));
  if (response->body_error) {
    return Fail("failed to read response body", std::move(*response->body_error));
  }
  if (response->status != 200) {
    return Fail(
        fmt::format("rpc returned status {}: {}", response->status, http::ShownBody(*response)));
  }
  return std::move(response->body);
}

}  // namespace vd::blockchain::evm
