#include "platform/http/client.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "platform/http/testing/loopback_server.h"

namespace vd::http {
namespace {

using namespace std::chrono_literals;
using ::testing::HasSubstr;
using ::testing::Not;
using ::testing::StartsWith;

class HttpClientTest : public ::testing::Test {
 protected:
  std::atomic<bool> release_{false};  // outlives the server, whose handlers may read it
  testing::LoopbackServer loopback_;
  httplib::Server& server_ = loopback_.server();
  Client client_{2s};
};

TEST_F(HttpClientTest, SendsBodyHeadersAndBasicAuthAndReturnsAnyStatus) {
  server_.Post("/echo", [](const httplib::Request& req, httplib::Response& res) {
    res.status = 201;
    res.set_content(req.body + "|" + req.get_header_value("Content-Type") + "|" +
                        req.get_header_value("X-Trace") + "|" +
                        req.get_header_value("Authorization") + "|" +
                        std::to_string(req.has_header("Expect")),
                    "text/plain");
  });
  Request request{.url = loopback_.url("/echo"),
                  .body = R"({"a":1})",
                  .headers = {{"Content-Type", "application/json"}, {"X-Trace", "7"}},
                  .basic_auth = Request::BasicAuth{"user", "pass"}};
  auto response = client_.Post(Context::Background(), request);
  ASSERT_TRUE(response) << response.error().message();
  EXPECT_EQ(response->status, 201);
  EXPECT_EQ(response->body, R"({"a":1}|application/json|7|Basic dXNlcjpwYXNz|0)");
  EXPECT_FALSE(response->body_error);
}

TEST_F(HttpClientTest, SendsNoContentTypeOfItsOwnAndNoExpectForLargeBodies) {
  server_.Post("/h", [](const httplib::Request& req, httplib::Response& res) {
    res.set_content(
        std::to_string(req.has_header("Content-Type")) + std::to_string(req.has_header("Expect")),
        "text/plain");
  });
  auto response = client_.Post(Context::Background(),
                               {.url = loopback_.url("/h"), .body = std::string(5000, 'x')});
  ASSERT_TRUE(response) << response.error().message();
  EXPECT_EQ(response->body, "00");
}

TEST_F(HttpClientTest, ReusesTheConnection) {
  server_.Post("/port", [](const httplib::Request& req, httplib::Response& res) {
    res.set_content(std::to_string(req.remote_port), "text/plain");
  });
  auto first = client_.Post(Context::Background(), {.url = loopback_.url("/port")});
  auto second = client_.Post(Context::Background(), {.url = loopback_.url("/port")});
  ASSERT_TRUE(first && second);
  EXPECT_EQ(first->body, second->body);
}

// A check that the peer is there asks nothing of it; a closed port says so in its own words.
TEST_F(HttpClientTest, ConnectOnlyOpensTheConnectionAndSendsNothing) {
  std::atomic<int> requests{0};
  server_.Post("/queue", [&](const httplib::Request&, httplib::Response& res) {
    ++requests;
    res.set_content("{}", "application/json");
  });
  auto reached = client_.Post(Context::Background(),
                              {.url = loopback_.url("/queue"), .body = "{}", .connect_only = true});
  ASSERT_TRUE(reached) << reached.error().message();
  EXPECT_EQ(reached->status, 0);
  EXPECT_EQ(reached->body, "");
  auto after = client_.Post(Context::Background(), {.url = loopback_.url("/queue")});
  ASSERT_TRUE(after) << after.error().message();
  EXPECT_EQ(after->status, 200);
  EXPECT_EQ(requests.load(), 1);

  int port = 0;
  {
    testing::LoopbackServer gone;
    port = gone.port();
  }
  const std::string closed = "http://127.0.0.1:" + std::to_string(port) + "/";
  auto refused = client_.Post(Context::Background(), {.url = closed, .connect_only = true});
  ASSERT_FALSE(refused);
  EXPECT_THAT(refused.error().message(), StartsWith("connect to " + closed + ": "));
}

TEST_F(HttpClientTest, OverlappingCallsEachGetTheirOwnAnswer) {
  server_.Post("/echo", [](const httplib::Request& req, httplib::Response& res) {
    std::this_thread::sleep_for(2ms);  // keeps the calls overlapping
    res.set_content(req.body, "text/plain");
  });
  std::atomic<int> wrong{0};
  std::vector<std::thread> callers;
  for (int t = 0; t < 4; ++t) {
    callers.emplace_back([&, t] {
      for (int i = 0; i < 20; ++i) {
        const std::string body = std::to_string(t) + "/" + std::to_string(i);
        auto response =
            client_.Post(Context::Background(), {.url = loopback_.url("/echo"), .body = body});
        if (!response || response->body != body) ++wrong;
      }
    });
  }
  for (auto& caller : callers) caller.join();
  EXPECT_EQ(wrong, 0);
}

TEST_F(HttpClientTest, CancellationAbortsAnExchangeInFlight) {
  server_.Post("/slow", [this](const httplib::Request&, httplib::Response& res) {
    while (!release_) std::this_thread::sleep_for(5ms);
    res.set_content("late", "text/plain");
  });
  auto ctx = Context::WithCancel(Context::Background());
  std::thread canceller([&] {
    std::this_thread::sleep_for(100ms);
    ctx.Cancel();
  });
  const auto start = std::chrono::steady_clock::now();
  auto response = client_.Post(ctx, {.url = loopback_.url("/slow")});
  const auto elapsed = std::chrono::steady_clock::now() - start;
  release_ = true;
  canceller.join();
  ASSERT_FALSE(response);
  EXPECT_TRUE(response.error().Is(ErrorKind::kCanceled));
  EXPECT_EQ(response.error().message(), "POST " + loopback_.url("/slow") + ": context canceled");
  EXPECT_LT(elapsed, 500ms);
}

TEST_F(HttpClientTest, ContextDeadlineAndEndedContext) {
  server_.Post("/slow", [](const httplib::Request&, httplib::Response& res) {
    std::this_thread::sleep_for(400ms);
    res.set_content("late", "text/plain");
  });
  auto short_lived = Context::WithTimeout(Context::Background(), 50ms);
  auto response = client_.Post(short_lived, {.url = loopback_.url("/slow")});
  ASSERT_FALSE(response);
  EXPECT_TRUE(response.error().Is(ErrorKind::kDeadlineExceeded));

  auto ended = Context::WithCancel(Context::Background());
  ended.Cancel();
  response = client_.Post(ended, {.url = loopback_.url("/slow")});
  ASSERT_FALSE(response);
  EXPECT_TRUE(response.error().Is(ErrorKind::kCanceled));
}

TEST_F(HttpClientTest, TimeLimitGivesItsOwnText) {
  server_.Post("/slow", [](const httplib::Request&, httplib::Response& res) {
    std::this_thread::sleep_for(600ms);
    res.set_content("late", "text/plain");
  });
  Client quick(250ms);
  auto response = quick.Post(Context::Background(), {.url = loopback_.url("/slow")});
  ASSERT_FALSE(response);
  EXPECT_EQ(response.error().message(), "POST " + loopback_.url("/slow") +
                                            ": no complete answer within the time limit of 250ms");
  EXPECT_FALSE(response.error().Is(ErrorKind::kCanceled));
  EXPECT_FALSE(response.error().Is(ErrorKind::kDeadlineExceeded));
}

// A limit below a millisecond stays a limit: libcurl's 0 would mean none.
TEST(HttpTimeLimit, RoundsUpToWholeMillisecondsAndKeepsNoneForZeroOrLess) {
  EXPECT_EQ(TimeLimit(-1s), 0ms);
  EXPECT_EQ(TimeLimit(0ns), 0ms);
  EXPECT_EQ(TimeLimit(1ns), 1ms);
  EXPECT_EQ(TimeLimit(1500us), 2ms);
  EXPECT_EQ(TimeLimit(15s), 15000ms);
}

TEST_F(HttpClientTest, AnswerBrokenOffAfterItsStatusKeepsStatusAndPartialBody) {
  server_.Post("/cut", [](const httplib::Request&, httplib::Response& res) {
    res.set_content_provider(100, "text/plain", [](size_t, size_t, httplib::DataSink& sink) {
      sink.write("partial", 7);
      return false;  // closes the connection short of the announced length
    });
  });
  auto response = client_.Post(Context::Background(), {.url = loopback_.url("/cut")});
  ASSERT_TRUE(response) << response.error().message();
  EXPECT_EQ(response->status, 200);
  EXPECT_EQ(response->body, "partial");
  ASSERT_TRUE(response->body_error);
  EXPECT_THAT(response->body_error->message(), StartsWith("POST " + loopback_.url("/cut") + ": "));
}

// A peer cannot make the client hold more than its limits: a 2xx body past the limit ends
// the exchange, whether its length was announced or not; of any other answer only the first
// bytes are kept, while its length is still counted.
TEST_F(HttpClientTest, BodiesAreHeldWithinTheLimits) {
  constexpr std::size_t kLimit = 1024;
  struct Case {
    std::string path;
    int status;
    std::size_t size;
    bool chunked;
    std::string error;  // the body_error, if any
    std::size_t kept;
  } cases[] = {
      {"/at-the-limit", 200, kLimit, false, "", kLimit},
      {"/announced-too-large", 200, kLimit + 1, false,
       "the answer is larger than the limit of 1 KiB", 0},
      {"/chunked-too-large", 201, 10 * kLimit, true, "the answer is larger than the limit of 1 KiB",
       0},
      {"/chunked-at-the-limit", 200, kLimit, true, "", kLimit},
      {"/error-body", 500, 100 * kLimit, false, "", 16},
      {"/chunked-error-body", 404, 100 * kLimit, true, "", 16},
  };
  for (const Case& c : cases) {
    server_.Post(c.path, [c](const httplib::Request&, httplib::Response& res) {
      res.status = c.status;
      if (!c.chunked) {
        res.set_content(std::string(c.size, 'x'), "text/plain");
        return;
      }
      res.set_chunked_content_provider("text/plain", [c](size_t offset, httplib::DataSink& sink) {
        if (offset >= c.size) {
          sink.done();
          return true;
        }
        const std::string chunk(std::min<std::size_t>(100, c.size - offset), 'x');
        return sink.write(chunk.data(), chunk.size());
      });
    });
  }
  Client client(2s, BodyLimits{.max_body = kLimit, .kept_error_body = 16});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    auto response = client.Post(Context::Background(), {.url = loopback_.url(c.path)});
    ASSERT_TRUE(response) << response.error().message();
    EXPECT_EQ(response->status, c.status);
    EXPECT_EQ(response->body, std::string(c.kept, 'x'));
    if (c.error.empty()) {
      EXPECT_FALSE(response->body_error) << response->body_error->message();
      EXPECT_EQ(response->body_size, c.size);
    } else {
      ASSERT_TRUE(response->body_error);
      EXPECT_EQ(response->body_error->message(), "POST " + loopback_.url(c.path) + ": " + c.error);
    }
  }
  // A body of announced length gets room to spare for a parser that reads past its end.
  auto sized = client.Post(Context::Background(), {.url = loopback_.url("/at-the-limit")});
  ASSERT_TRUE(sized);
  EXPECT_GE(sized->body.capacity(), kLimit + 64);
}

TEST(HttpClient, FailuresWithoutAnAnswer) {
  Client client(2s);
  // A port that nobody listens on: bind one, then close it.
  int port = 0;
  {
    testing::LoopbackServer gone;
    port = gone.port();
  }
  const std::string url = "http://127.0.0.1:" + std::to_string(port) + "/";
  auto refused = client.Post(Context::Background(), {.url = url});
  ASSERT_FALSE(refused);
  EXPECT_THAT(refused.error().message(), StartsWith("POST " + url + ": "));

  auto scheme = client.Post(Context::Background(), {.url = "ftp://127.0.0.1/"});
  ASSERT_FALSE(scheme);

  auto header =
      client.Post(Context::Background(), {.url = url, .headers = {{"X-Bad", "a\r\nX-Evil: 1"}}});
  ASSERT_FALSE(header);
  EXPECT_THAT(header.error().message(), HasSubstr("holds a line break"));
}

// A password in a URL stays out of every error text, whichever step fails.
TEST(HttpClient, ErrorTextsHideTheURLsPassword) {
  EXPECT_EQ(RedactedURL("http://user:s3cret@127.0.0.1:1/rpc?k=v"),
            "http://user:xxxxx@127.0.0.1:1/rpc?k=v");
  EXPECT_EQ(RedactedURL("https://user@host/a:b@c"), "https://user@host/a:b@c");
  EXPECT_EQ(RedactedURL("http://host/path:x@y"), "http://host/path:x@y");
  EXPECT_EQ(RedactedURL("http://a:b:c@host"), "http://a:xxxxx@host");
  EXPECT_EQ(RedactedURL("no scheme:pw@x"), "no scheme:pw@x");

  Client client(2s);
  int port = 0;
  {
    testing::LoopbackServer gone;
    port = gone.port();
  }
  const std::string refused_url = "http://user:s3cret@127.0.0.1:" + std::to_string(port) + "/";
  auto refused = client.Post(Context::Background(), {.url = refused_url});
  ASSERT_FALSE(refused);
  EXPECT_THAT(refused.error().message(), StartsWith("POST http://user:xxxxx@127.0.0.1:"));
  auto unparsable = ParseURL("http://user:s3cret@[::1");
  ASSERT_FALSE(unparsable);
  EXPECT_THAT(unparsable.error().message(), StartsWith("parse \"http://user:xxxxx@[::1\": "));
  for (const auto& error : {refused.error(), unparsable.error()}) {
    EXPECT_THAT(error.message(), Not(HasSubstr("s3cret")));
  }
}

// The origin form keeps a key written into a URL's path or query out of error texts too.
TEST(HttpClient, OriginFormHidesPathAndQuery) {
  struct Case {
    const char* url;
    const char* shown;
  } cases[] = {
      {"https://mainnet.example.io/v3/0123abcd", "https://mainnet.example.io/xxxxx"},
      {"https://node.example/?apikey=0123abcd", "https://node.example/xxxxx"},
      {"http://node.example:8545?apikey=0123abcd", "http://node.example:8545/xxxxx"},
      {"http://user:s3cret@127.0.0.1:1/rpc?k=v", "http://user:xxxxx@127.0.0.1:1/xxxxx"},
      {"http://user:s3cret@[::1]:8332/wallet/w#0123abcd", "http://user:xxxxx@[::1]:8332/xxxxx"},
      {"http://host/path:x@y", "http://host/xxxxx"},
      {"http://127.0.0.1:8545/", "http://127.0.0.1:8545/"},
      {"http://127.0.0.1:8545", "http://127.0.0.1:8545"},
      {"no scheme/0123abcd", "no scheme/xxxxx"},
  };
  for (const auto& c : cases) EXPECT_EQ(OriginURL(c.url), c.shown) << c.url;

  Client client(2s);
  int port = 0;
  {
    testing::LoopbackServer gone;
    port = gone.port();
  }
  const std::string origin = "http://127.0.0.1:" + std::to_string(port);
  const std::string keyed = origin + "/v3/0123abcd?apikey=4567ef";
  auto redacted = client.Post(Context::Background(), {.url = keyed});
  ASSERT_FALSE(redacted);
  EXPECT_THAT(redacted.error().message(), StartsWith("POST " + keyed + ": "));
  auto refused =
      client.Post(Context::Background(), {.url = keyed, .shown_url = Request::Shown::kOrigin});
  ASSERT_FALSE(refused);
  EXPECT_THAT(refused.error().message(), StartsWith("POST " + origin + "/xxxxx: "));
  auto unparsable = ParseURL("http://[::1/v3/0123abcd?apikey=4567ef", Request::Shown::kOrigin);
  ASSERT_FALSE(unparsable);
  EXPECT_THAT(unparsable.error().message(), StartsWith("parse \"http://[::1/xxxxx\": "));
  for (const auto& error : {refused.error(), unparsable.error()}) {
    EXPECT_THAT(error.message(), Not(HasSubstr("0123abcd")));
    EXPECT_THAT(error.message(), Not(HasSubstr("4567ef")));
  }
}

TEST(HttpParseURL, AcceptsHttpAndHttpsOnly) {
  struct Case {
    const char* url;
    bool ok;
  } cases[] = {
      {"http://127.0.0.1:8080/relay", true},
      {"https://relay.example/", true},
      {"ftp://127.0.0.1/", false},
      {"://nothing", false},
      {"http://[::1", false},
      {"", false},
  };
  for (const auto& c : cases) {
    auto status = ParseURL(c.url);
    EXPECT_EQ(status.has_value(), c.ok) << c.url;
    if (!status) {
      EXPECT_THAT(status.error().message(), StartsWith(std::string("parse \"") + c.url + "\": "));
    }
  }
}

}  // namespace
}  // namespace vd::http
