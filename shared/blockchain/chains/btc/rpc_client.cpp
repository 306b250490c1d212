#include "shared/blockchain/chains/btc/rpc_client.h"

#include <fmt/format.h>

#include "platform/json/writer.h"
#include "shared/blockchain/chains/btc/answers.h"

namespace vd::blockchain::btc {
namespace {

// How much of a failed answer's body its error shows: the node's error object fits, and a
// huge body cannot make an error (and the log line) as large as itself.
constexpr std::size_t kShownErrorBody = 4 * 1024;

}  // namespace

RpcClient::RpcClient(std::string url, std::string username, std::string password,
                     std::chrono::nanoseconds timeout)
    : url_(std::move(url)),
      username_(std::move(username)),
      password_(std::move(password)),
      timeout_(timeout),
      client_(std::make_unique<http::Client>(
          http::TimeLimit(timeout), http::BodyLimits{.kept_error_body = kShownErrorBody})) {}

Status RpcClient::Call(const Context& ctx, std::string_view method, std::string_view params,
                       const ResultReader& read) const {
  std::string body = R"({"jsonrpc":"1.0","method":)";
  json::AppendQuoted(body, method);
  body.append(R"(,"params":)").append(params).append(R"(,"id":1})");

  if (auto parsed = http::ParseURL(url_, http::Request::Shown::kOrigin); !parsed) {
    return Fail("failed to create request", std::move(parsed.error()));
  }
  http::Request request{.url = url_,
                        .body = std::move(body),
                        .headers = {{"Content-Type", "application/json"}},
                        .basic_auth = http::Request::BasicAuth{username_, password_},
                        .shown_url = http::Request::Shown::kOrigin};
  auto response = client_->Post(ctx, request);
  if (!response) return Fail("rpc request failed", std::move(response.error()));
  if (response->body_error) {
    return Fail("failed to read response body", std::move(*response->body_error));
  }
  if (response->status != 200) {
    return Fail(
        fmt::format("rpc returned status {}: {}", response->status, http::ShownBody(*response)));
  }
  auto envelope = DecodeEnvelope(response->body);
  if (!envelope) return Fail("failed to unmarshal response", std::move(envelope.error()));
  if (envelope->Error) return Fail("rpc error", Error(envelope->Error->Text()));
  if (read && envelope->Result) {
    if (auto status = read(*envelope->Result); !status) {
      return Fail("failed to unmarshal result", std::move(status.error()));
    }
  }
  return {};
}

}  // namespace vd::blockchain::btc
