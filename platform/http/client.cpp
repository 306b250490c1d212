#include "platform/http/client.h"

#include <curl/curl.h>
#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <mutex>

namespace vd::http {

namespace {

// How often a running exchange looks at its context: the bound on cancellation latency.
constexpr int kPollIntervalMs = 20;
// Idle sessions kept for reuse; more would only hold sockets that nobody uses.
constexpr std::size_t kMaxIdleSessions = 4;

struct EasyCleanup {
  void operator()(CURL* h) const { curl_easy_cleanup(h); }
};
struct MultiCleanup {
  void operator()(CURLM* h) const { curl_multi_cleanup(h); }
};
struct SlistFree {
  void operator()(curl_slist* l) const { curl_slist_free_all(l); }
};
struct UrlCleanup {
  void operator()(CURLU* h) const { curl_url_cleanup(h); }
};
using EasyHandle = std::unique_ptr<CURL, EasyCleanup>;
using MultiHandle = std::unique_ptr<CURLM, MultiCleanup>;
using HeaderList = std::unique_ptr<curl_slist, SlistFree>;
using UrlHandle = std::unique_ptr<CURLU, UrlCleanup>;

void initCurlOnce() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// Spare bytes after a body whose length is known: simdjson reads up to 64 bytes past the
// end of what it parses, and parses in place only when the buffer holds them.
constexpr std::size_t kBodySpare = 64;

// Where libcurl's body callback writes, within the client's limits.
struct BodySink {
  CURL* easy;
  const BodyLimits& limits;
  Response& response;
  bool started = false;
  bool ok = false;         // a 2xx answer, whose body is kept whole or not at all
  bool too_large = false;  // a 2xx body passed max_body, and the transfer was stopped

  // The first bytes of the body: the status line and the headers are in.
  void start() {
    started = true;
    long status = 0;
    curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &status);
    ok = status >= 200 && status < 300;
    curl_off_t length = -1;
    curl_easy_getinfo(easy, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length);
    if (length < 0) return;
    const std::size_t limit = ok ? limits.max_body : limits.kept_error_body;
    const auto announced = static_cast<std::size_t>(length);
    if (ok && announced > limit) {
      too_large = true;
    } else {
      response.body.reserve(std::min(announced, limit) + kBodySpare);
    }
  }

  // libcurl's write callback: the bytes taken, anything else stops the transfer.
  static std::size_t write(char* data, std::size_t size, std::size_t count, void* user) {
    auto& sink = *static_cast<BodySink*>(user);
    const std::size_t n = size * count;
    if (!sink.started) sink.start();
    Response& response = sink.response;
    if (sink.ok) {
      if (sink.too_large || response.body.size() + n > sink.limits.max_body) {
        sink.too_large = true;
        std::string().swap(response.body);
        return 0;
      }
      response.body.append(data, n);
    } else {
      const std::size_t room = sink.limits.kept_error_body - response.body.size();
      response.body.append(data, std::min(n, room));
    }
    response.body_size += n;
    return n;
  }
};

// "64 MiB", "4 KiB" or "1000 bytes".
std::string sizeText(std::size_t bytes) {
  if (bytes != 0 && bytes % (1024 * 1024) == 0) return fmt::format("{} MiB", bytes >> 20);
  if (bytes != 0 && bytes % 1024 == 0) return fmt::format("{} KiB", bytes >> 10);
  return fmt::format("{} bytes", bytes);
}

std::string durationText(std::chrono::milliseconds d) {
  if (d.count() % 1000 == 0) return fmt::format("{}s", d.count() / 1000);
  return fmt::format("{}ms", d.count());
}

bool hasLineBreak(std::string_view s) { return s.find_first_of("\r\n") != std::string_view::npos; }

// Appends "name: value" to `list`; false when libcurl is out of memory.
bool appendHeader(HeaderList& list, const std::string& line) {
  curl_slist* grown = curl_slist_append(list.get(), line.c_str());
  if (grown == nullptr) return false;
  list.release();
  list.reset(grown);
  return true;
}

bool hasHeader(const Request& request, std::string_view name) {
  return std::any_of(request.headers.begin(), request.headers.end(), [&](const auto& h) {
    return std::equal(
        h.first.begin(), h.first.end(), name.begin(), name.end(),
        [](unsigned char a, unsigned char b) { return std::tolower(a) == std::tolower(b); });
  });
}

}  // namespace

std::chrono::milliseconds TimeLimit(std::chrono::nanoseconds limit) {
  if (limit <= std::chrono::nanoseconds::zero()) return std::chrono::milliseconds::zero();
  return std::chrono::ceil<std::chrono::milliseconds>(limit);
}

std::string ShownBody(const Response& response) {
  if (response.body_size <= response.body.size()) return response.body;
  return fmt::format("{} [{} bytes in all, the first {} shown]", response.body, response.body_size,
                     response.body.size());
}

std::string RedactedURL(std::string_view url) {
  const std::size_t scheme_end = url.find("://");
  if (scheme_end == std::string_view::npos) return std::string(url);
  const std::size_t authority = scheme_end + 3;
  const std::size_t authority_end = std::min(url.find_first_of("/?#", authority), url.size());
  const std::size_t at = url.rfind('@', authority_end);
  if (at == std::string_view::npos || at < authority) return std::string(url);
  const std::size_t colon = url.find(':', authority);
  if (colon == std::string_view::npos || colon > at) return std::string(url);
  return std::string(url.substr(0, colon + 1)) + "xxxxx" + std::string(url.substr(at));
}

std::string OriginURL(std::string_view url) {
  const std::size_t scheme_end = url.find("://");
  const std::size_t authority = scheme_end == std::string_view::npos ? 0 : scheme_end + 3;
  const std::size_t authority_end = std::min(url.find_first_of("/?#", authority), url.size());
  std::string shown = RedactedURL(url.substr(0, authority_end));
  const std::string_view rest = url.substr(authority_end);
  if (!rest.empty()) shown += rest == "/" ? "/" : "/xxxxx";
  return shown;
}

std::string ShownURL(std::string_view url, Request::Shown shown) {
  return shown == Request::Shown::kOrigin ? OriginURL(url) : RedactedURL(url);
}

struct Client::Session {
  EasyHandle easy{curl_easy_init()};
  MultiHandle multi{curl_multi_init()};
  std::array<char, CURL_ERROR_SIZE> error_buffer{};
};

Status ParseURL(std::string_view url, Request::Shown shown) {
  initCurlOnce();
  const std::string text(url);
  auto fail = [&](std::string_view reason) {
    return Fail(fmt::format("parse \"{}\": {}", ShownURL(url, shown), reason));
  };
  UrlHandle handle(curl_url());
  if (!handle) return fail("out of memory");
  if (CURLUcode rc = curl_url_set(handle.get(), CURLUPART_URL, text.c_str(), 0); rc != CURLUE_OK) {
    return fail(curl_url_strerror(rc));
  }
  char* scheme = nullptr;
  if (curl_url_get(handle.get(), CURLUPART_SCHEME, &scheme, 0) != CURLUE_OK)
    return fail("no scheme");
  const std::string name(scheme);
  curl_free(scheme);
  if (name != "http" && name != "https") return fail(fmt::format("unsupported scheme {}", name));
  return {};
}

Client::Client(std::chrono::milliseconds timeout, BodyLimits limits)
    : timeout_(timeout), limits_(limits) {
  initCurlOnce();
}

Client::~Client() = default;

std::unique_ptr<Client::Session> Client::takeSession() {
  {
    std::lock_guard lock(mu_);
    if (!idle_.empty()) {
      auto session = std::move(idle_.back());
      idle_.pop_back();
      return session;
    }
  }
  auto session = std::make_unique<Session>();
  if (!session->easy || !session->multi) return nullptr;
  return session;
}

void Client::returnSession(std::unique_ptr<Session> session) {
  std::lock_guard lock(mu_);
  if (idle_.size() < kMaxIdleSessions) idle_.push_back(std::move(session));
}

Result<Response> Client::Post(const Context& ctx, const Request& request) {
  const std::string what = fmt::format("{} {}", request.connect_only ? "connect to" : "POST",
                                       ShownURL(request.url, request.shown_url));
  if (auto err = ctx.Err()) return Fail(what, *err);
  for (const auto& [name, value] : request.headers) {
    if (hasLineBreak(name) || hasLineBreak(value)) {
      return Fail(fmt::format("{}: header {:?} holds a line break", what, name));
    }
  }

  auto session = takeSession();
  if (!session) return Fail(fmt::format("{}: cannot make a libcurl handle", what));
  CURL* easy = session->easy.get();
  CURLM* multi = session->multi.get();
  // Reset clears the options of the previous exchange but keeps its live connections.
  curl_easy_reset(easy);
  session->error_buffer[0] = '\0';

  HeaderList headers;
  bool headers_ok = true;
  for (const auto& [name, value] : request.headers) {
    headers_ok =
        headers_ok && appendHeader(headers, value.empty() ? name + ";" : name + ": " + value);
  }
  // libcurl would otherwise add "Expect: 100-continue" to bodies over 1 KiB, costing a round
  // trip, and a form Content-Type that the caller did not ask for.
  headers_ok = headers_ok && appendHeader(headers, "Expect:");
  if (!hasHeader(request, "Content-Type"))
    headers_ok = headers_ok && appendHeader(headers, "Content-Type:");
  if (!headers_ok) {
    returnSession(std::move(session));
    return Fail(fmt::format("{}: out of memory", what));
  }

  Response response;
  curl_easy_setopt(easy, CURLOPT_URL, request.url.c_str());
  curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(easy, CURLOPT_POST, 1L);
  curl_easy_setopt(easy, CURLOPT_POSTFIELDS, request.body.data());
  curl_easy_setopt(easy, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.body.size()));
  curl_easy_setopt(easy, CURLOPT_HTTPHEADER, headers.get());
  curl_easy_setopt(easy, CURLOPT_TIMEOUT_MS, static_cast<long>(timeout_.count()));
  if (request.connect_only) curl_easy_setopt(easy, CURLOPT_CONNECT_ONLY, 1L);
  BodySink sink{.easy = easy, .limits = limits_, .response = response};
  curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &BodySink::write);
  curl_easy_setopt(easy, CURLOPT_WRITEDATA, &sink);
  curl_easy_setopt(easy, CURLOPT_ERRORBUFFER, session->error_buffer.data());
  if (request.basic_auth) {
    curl_easy_setopt(easy, CURLOPT_HTTPAUTH, static_cast<long>(CURLAUTH_BASIC));
    curl_easy_setopt(easy, CURLOPT_USERNAME, request.basic_auth->user.c_str());
    curl_easy_setopt(easy, CURLOPT_PASSWORD, request.basic_auth->password.c_str());
  }

  // Drive the exchange through the multi interface so that the context is looked at every
  // few milliseconds while libcurl waits on its sockets.
  CURLcode result = CURLE_OK;
  std::optional<Error> ended;
  if (curl_multi_add_handle(multi, easy) != CURLM_OK) {
    returnSession(std::move(session));
    return Fail(fmt::format("{}: cannot start the transfer", what));
  }
  for (;;) {
    int running = 0;
    CURLMcode mc = curl_multi_perform(multi, &running);
    if (mc == CURLM_OK && running == 0) {
      int left = 0;
      while (CURLMsg* msg = curl_multi_info_read(multi, &left)) {
        if (msg->msg == CURLMSG_DONE) result = msg->data.result;
      }
      break;
    }
    if (mc == CURLM_OK) mc = curl_multi_poll(multi, nullptr, 0, kPollIntervalMs, nullptr);
    if (mc != CURLM_OK) {
      ended = Error(fmt::format("{}: {}", what, curl_multi_strerror(mc)));
      break;
    }
    if (auto err = ctx.Err()) {
      ended = Error::Wrap(what, *err);
      break;
    }
  }
  long status = 0;
  curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &status);
  // Removing an unfinished transfer closes its connection; a finished one stays cached.
  curl_multi_remove_handle(multi, easy);

  if (!ended && result != CURLE_OK) {
    if (sink.too_large) {
      ended = Error(fmt::format("{}: the answer is larger than the limit of {}", what,
                                sizeText(limits_.max_body)));
    } else if (result == CURLE_OPERATION_TIMEDOUT) {
      ended = Error(fmt::format("{}: no complete answer within the time limit of {}", what,
                                durationText(timeout_)));
    } else {
      const char* detail = session->error_buffer[0] != '\0' ? session->error_buffer.data()
                                                            : curl_easy_strerror(result);
      ended = Error(fmt::format("{}: {}", what, detail));
    }
  }
  // A connection opened only to see that it opens is closed with its handle, never reused.
  if (!request.connect_only) returnSession(std::move(session));

  response.status = status;
  if (ended) {
    if (status == 0) return Fail(std::move(*ended));
    response.body_error = std::move(ended);
  }
  return response;
}

}  // namespace vd::http
