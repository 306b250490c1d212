/*
 * Sends one JSON-RPC request to a Bitcoin node and sorts the answer into a failed exchange, an
 * error reported by the node, or a result handed to the caller's reader. Call gets its body from
 * the endpoint only once the exchange has succeeded, while Ask takes the whole answer and looks
 * for an error object in it first. Both end in readBody.
 */
#include "shared/blockchain/chains/btc/rpc_client.h"

#include "shared/blockchain/chains/btc/answers.h"

namespace vd::blockchain::btc {

RpcClient::RpcClient(std::string url, std::string username, std::string password,
                     std::chrono::nanoseconds timeout)
    : endpoint_(std::move(url), timeout, json::RpcVersion::k1_0,
                http::Request::BasicAuth{std::move(username), std::move(password)}) {}

Status RpcClient::Call(const Context& ctx, std::string_view method, std::string_view params,
                       const ResultReader& read) const {
  auto body = endpoint_.Call(ctx, method, params);
  if (!body) return Fail(std::move(body.error()));
  return readBody(*body, read);
}

Result<std::optional<RpcError>> RpcClient::Ask(const Context& ctx, std::string_view method,
                                               std::string_view params,
                                               const ResultReader& read) const {
  auto answer = endpoint_.Exchange(ctx, method, params);
  if (!answer) return Fail(std::move(answer.error()));
  // Must come before BodyOf: a node's error can arrive with HTTP 500 or 404, which would otherwise
  // end as a plain failure. A body that doesn't decode falls through to the checks below.
  if (auto envelope = DecodeEnvelope(answer->body); envelope && envelope->Error) {
    return std::move(envelope->Error);
  }
  auto body = json::RpcEndpoint::BodyOf(std::move(*answer));
  if (!body) return Fail(std::move(body.error()));
  if (auto status = readBody(*body, read); !status) return Fail(std::move(status.error()));
  return std::nullopt;
}

Status RpcClient::readBody(std::string_view body, const ResultReader& read) {
  auto envelope = DecodeEnvelope(body);
  if (!envelope) return Fail("failed to unmarshal response", std::move(envelope.error()));
  if (envelope->Error) {
    return Fail("rpc error", Error(envelope->Error->Text(), ErrorKind::kRejected));
  }
  // An answer with neither error nor result succeeds without `read` being called.
  if (read && envelope->Result) {
    if (auto status = read(*envelope->Result); !status) {
      return Fail("failed to unmarshal result", std::move(status.error()));
    }
  }
  return {};
}

}  // namespace vd::blockchain::btc
