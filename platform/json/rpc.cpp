#include "platform/json/rpc.h"

#include <fmt/format.h>
#include <simdjson.h>

#include "platform/json/writer.h"

namespace vd::json {
namespace {

// How much of a failed answer's body its error shows: a node's error object or a proxy's
// page fits, and a huge body cannot make an error (and the log line) as large as itself.
constexpr std::size_t kShownErrorBody = 4 * 1024;

}  // namespace

std::string RpcRequestBody(RpcVersion version, std::string_view method, std::string_view params) {
  Writer w;
  w.BeginObject();
  w.Member("jsonrpc", version == RpcVersion::k1_0 ? "1.0" : "2.0");
  w.Member("method", method);
  w.Key("params");
  std::string body = w.Take();
  body.append(params).append(R"(,"id":1})");
  return body;
}

RpcEndpoint::RpcEndpoint(std::string url, std::chrono::nanoseconds timeout, RpcVersion version,
                         std::optional<http::Request::BasicAuth> login)
    : url_(std::move(url)),
      timeout_(timeout),
      version_(version),
      login_(std::move(login)),
      http_(std::make_unique<http::Client>(http::TimeLimit(timeout),
                                           http::BodyLimits{.kept_error_body = kShownErrorBody})) {}

RpcEndpoint::~RpcEndpoint() = default;

namespace {

// Whether an answer other than 200 says the node turned the request down: a 4xx status, or
// a JSON-RPC error in the body (Bitcoin Core answers one with status 500). Any other answer
// may come from a proxy that gave up while the node went on with the request.
bool refusedBy(long status, const std::string& body) {
  if (status >= 400 && status < 500) return true;
  simdjson::dom::parser parser;
  simdjson::dom::element root;
  simdjson::dom::element error;
  if (parser.parse(body).get(root) || root.at_key("error").get(error)) return false;
  return !error.is_null();
}

}  // namespace

Result<http::Response> RpcEndpoint::Exchange(const Context& ctx, std::string_view method,
                                             std::string_view params) const {
  http::Request request{.url = url_,
                        .body = RpcRequestBody(version_, method, params),
                        .headers = {{"Content-Type", "application/json"}},
                        .basic_auth = login_,
                        .shown_url = http::Request::Shown::kOrigin};
  if (auto parsed = http::ParseURL(url_, request.shown_url); !parsed) {
    return Fail("failed to create request", std::move(parsed.error()));
  }
  auto response = http_->Post(ctx, request);
  if (!response) return Fail("rpc request failed", std::move(response.error()));
  if (response->body_error) {
    return Fail("failed to read response body", std::move(*response->body_error));
  }
  return std::move(*response);
}

Result<std::string> RpcEndpoint::BodyOf(http::Response answer) {
  if (answer.status != 200) {
    return Fail(
        Error(fmt::format("rpc returned status {}: {}", answer.status, http::ShownBody(answer)),
              refusedBy(answer.status, answer.body) ? ErrorKind::kRejected : ErrorKind::kUnknown));
  }
  return std::move(answer.body);
}

Result<std::string> RpcEndpoint::Call(const Context& ctx, std::string_view method,
                                      std::string_view params) const {
  auto answer = Exchange(ctx, method, params);
  if (!answer) return Fail(std::move(answer.error()));
  return BodyOf(std::move(*answer));
}

}  // namespace vd::json
