#include "pkg/relay/client.h"

#include <utility>

#include "pkg/log/log.h"
#include "platform/http/client.h"
#include "shared/models/json.h"

namespace vd::relay {

namespace {

template <typename... Args>
void logError(fmt::format_string<Args...> format, Args&&... args) {
  log::Error(format, std::forward<Args>(args)...);
}

std::string withoutTrailingSlashes(std::string url) {
  while (!url.empty() && url.back() == '/') url.pop_back();
  return url;
}

}  // namespace

Client::Client(std::string base_url, std::string verifier_id)
    : base_url_(withoutTrailingSlashes(std::move(base_url))),
      verifier_id_(std::move(verifier_id)) {}

Client::~Client() = default;

std::unique_ptr<Client> NewClient(std::string base_url, std::string verifier_id,
                                  const std::vector<Option>& options) {
  std::unique_ptr<Client> client(new Client(std::move(base_url), std::move(verifier_id)));
  for (const auto& option : options) option(*client);
  client->http_ = std::make_unique<http::Client>(
      client->timeout_,
      http::BodyLimits{.max_body = kMaxAnswerSize, .kept_error_body = kLoggedBodySize});
  return client;
}

Option WithTimeout(std::chrono::milliseconds timeout) {
  return [timeout](Client& client) { client.setTimeout(timeout); };
}

Result<models::QueueResponse> Client::PostAndFetchQueue(
    const Context& ctx, int count, std::vector<models::VerificationBlock> blocks) {
  models::QueueRequest request{
      .VerifierId = verifier_id_, .Count = count, .VerificationBlocks = std::move(blocks)};
  // Encoding cannot fail, so "marshal enqueue request" has no way to happen here.
  http::Request post{.url = base_url_ + kQueuePath,
                     .body = models::EncodeQueueRequest(request),
                     .headers = {{"Content-Type", "application/json"}}};
  if (auto parsed = http::ParseURL(post.url); !parsed) {
    return Fail("create request", std::move(parsed.error()));
  }

  // The HTTP layer always reads the answer to its end (or drops a broken connection), which
  // is what lets the next exchange reuse the connection; there is no body left to close.
  auto response = http_->Post(ctx, post);
  if (!response) return Fail("enqueue request failed", std::move(response.error()));
  if (response->status != 200) {
    // Whatever part of the body arrived is shown; a read error is of no interest here.
    if (response->body_size > response->body.size()) {
      logError(
          "PostAndFetchQueue non-200 response: {} body: {} [{} bytes in all, the first {} shown]",
          response->status, response->body, response->body_size, response->body.size());
    } else {
      logError("PostAndFetchQueue non-200 response: {} body: {}", response->status, response->body);
    }
    return Fail(fmt::format("enqueue failed with status {}", response->status));
  }
  if (response->body_error) return Fail("read response body", std::move(*response->body_error));

  // The HTTP layer leaves room after a body of announced length, so it is decoded in place.
  auto decoded = models::DecodeQueueResponseInPlace(std::move(response->body));
  if (!decoded) return Fail("unmarshal response body", std::move(decoded.error()));
  return decoded;
}

}  // namespace vd::relay
