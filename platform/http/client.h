#ifndef VD_PLATFORM_HTTP_CLIENT_H_
#define VD_PLATFORM_HTTP_CLIENT_H_

#include <chrono>
#include <cstddef>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/context/context.h"
#include "platform/errors/error.h"

namespace vd::http {

// One HTTP POST exchange to send.
struct Request {
  std::string url{};   // http:// or https:// only
  std::string body{};  // sent as it is
  // Extra request headers as (name, value), in the order given. Names and values must not
  // hold CR or LF; a header that does is refused by Post.
  std::vector<std::pair<std::string, std::string>> headers{};
  // Sent as "Authorization: Basic ..." when set.
  struct BasicAuth {
    std::string user;
    std::string password;
  };
  std::optional<BasicAuth> basic_auth{};
  // How the error texts of this exchange show `url` (see ShownURL).
  enum class Shown { kRedacted, kOrigin };
  Shown shown_url = Shown::kRedacted;
  // Only open the connection (TCP, and the TLS handshake for https) and send nothing: a
  // check that a peer is there which asks nothing of it. An empty Response (status 0)
  // means it worked; errors read "connect to <url>: ...".
  bool connect_only = false;
};

// What came back. When the answer broke off after its status line (the connection dropped,
// the time limit passed, or the context ended while the body was arriving), `status` and
// the part of `body` that did arrive are kept and `body_error` says what went wrong, so a
// caller can tell "no answer" from "an answer that could not be read to its end".
struct Response {
  long status = 0;
  std::string body;
  std::optional<Error> body_error;
  // How many bytes of body arrived, also those not kept (see BodyLimits).
  std::size_t body_size = 0;
};

// How much of an answer's body a client holds in memory, so that a peer cannot exhaust it.
struct BodyLimits {
  // A 2xx answer whose body grows past this many bytes ends the exchange when it does:
  // body_error reads "POST <url>: the answer is larger than the limit of <size>", and the
  // body is dropped.
  std::size_t max_body = 64 * 1024 * 1024;
  // Of an answer with any other status, only this many bytes are kept; the rest is read to
  // its end and only counted in body_size.
  std::size_t kept_error_body = 64 * 1024 * 1024;
};

// The time limit of a Client for a limit of any precision: zero or less is none (0), and a
// positive one is rounded up to whole milliseconds, so that it never turns into none.
std::chrono::milliseconds TimeLimit(std::chrono::nanoseconds limit);

// The body of `response` as an error text shows it: as it came when it was kept whole,
// else the part kept and " [<n> bytes in all, the first <m> shown]".
std::string ShownBody(const Response& response);

// `url` with the password of its user information, if any, replaced by "xxxxx"
// ("http://user:xxxxx@host/"); everything else is kept as written. Every error text of this
// module shows URLs in this form, so a password written into a URL never reaches a log.
std::string RedactedURL(std::string_view url);

// RedactedURL(url) cut to its scheme, user, host and port, with any path, query or fragment
// replaced by "/xxxxx" ("https://node.example/xxxxx"). Hosted nodes take their API key in
// the path or query, so their URLs are shown in this form.
std::string OriginURL(std::string_view url);

// `url` in the form `shown` names: RedactedURL or OriginURL.
std::string ShownURL(std::string_view url, Request::Shown shown);

// Checks that `url` is an absolute http or https address that libcurl can use, without
// any network traffic. The error reads `parse "<url>": <reason>`, the URL in the form
// `shown` names.
[[nodiscard]] Status ParseURL(std::string_view url,
                              Request::Shown shown = Request::Shown::kRedacted);

// A small HTTP client on libcurl.
//
// - Every exchange has one overall time limit (`timeout`): connecting, sending and reading
//   the whole answer. When it passes, the error reads
//   "POST <url>: no complete answer within the time limit of <timeout>" (here and below
//   <url> is ShownURL(url, request.shown_url)).
// - Every exchange is bound to a Context: when the context ends (cancelled, or its own
//   deadline passed) the exchange is aborted within about 20 ms and the error wraps the
//   context's error, so Is(ErrorKind::kCanceled) / Is(ErrorKind::kDeadlineExceeded) holds
//   on it and on every later wrapping. The text reads "POST <url>: context canceled".
// - Any other failure (no connection, a broken TLS channel, a malformed URL) reads
//   "POST <url>: <libcurl's description>".
// - Redirects are not followed: a 3xx answer comes back as it is. Proxies follow libcurl's
//   environment variables (http_proxy, no_proxy, ...).
// - Connections are kept alive and reused by the next exchange to the same host.
// - The body is held in memory within BodyLimits. When the answer says its length, the body
//   is allocated once, with a few bytes to spare for a parser that reads past the end.
//
// Thread safety: Post may be called from any number of threads at once. Each call uses an
// idle connection set of its own (made on demand), so overlapping calls never wait for
// each other; one caller at a time, the usual case, always reuses the same connection.
class Client {
 public:
  explicit Client(std::chrono::milliseconds timeout, BodyLimits limits = {});
  ~Client();
  Client(const Client&) = delete;
  Client& operator=(const Client&) = delete;

  // Sends `request` as a POST and reads the whole answer into memory. Returns the answer
  // whatever its status code; an error only when no status line arrived (see Response for
  // failures after it).
  [[nodiscard]] Result<Response> Post(const Context& ctx, const Request& request);

  std::chrono::milliseconds timeout() const { return timeout_; }

  struct Session;  // one libcurl easy + multi handle pair, defined in client.cpp

 private:
  std::unique_ptr<Session> takeSession();
  void returnSession(std::unique_ptr<Session> session);

  const std::chrono::milliseconds timeout_;
  const BodyLimits limits_;
  std::mutex mu_;
  std::vector<std::unique_ptr<Session>> idle_;  // guarded by mu_
};

}  // namespace vd::http

#endif  // VD_PLATFORM_HTTP_CLIENT_H_
