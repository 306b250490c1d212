/*
 * Drives the relay client against an HTTP server on loopback and checks both sides of an exchange:
 * the request as the server received it, and the result or error text the caller gets. The
 * fixture's one handler serves every path, records the request under a mutex, waits while the test
 * holds it back, and then answers from fields the test has set. Tests therefore set those fields
 * first, run the exchange, and read the records afterwards under the same mutex. Error texts are
 * compared literally, so rewording a message in the client or the HTTP layer fails tests here.
 */
#include "pkg/relay/client.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>

#include "platform/http/testing/loopback_server.h"

namespace vd::relay {
namespace {

using namespace std::chrono_literals;
using ::testing::EndsWith;
using ::testing::HasSubstr;
using ::testing::StartsWith;

// The expected request bodies spell this value out as "02aa", so both must change together.
constexpr char kVerifier[] = "02aa";

// A relay on loopback that records what it was sent and answers as the test says.
class RelayClientTest : public ::testing::Test {
 protected:
  void SetUp() override {
    server_.Post(".*", [this](const httplib::Request& req, httplib::Response& res) {
      {
        // The lock covers only the recording and is released before the wait below, so a held-back
        // handler never keeps a test from reading the records.
        std::lock_guard lock(mu_);
        path_ = req.path;
        body_ = req.body;
        content_type_ = req.get_header_value("Content-Type");
        // The client's own port identifies its connection: two requests with the same remote port
        // came over the same one.
        ports_.push_back(req.remote_port);
      }
      while (!release_) std::this_thread::sleep_for(5ms);
      res.status = status_;
      if (cut_) {
        // Announces more than it sends, then drops the connection.
        res.set_content_provider(1000, "application/json",
                                 [](size_t, size_t, httplib::DataSink& sink) {
                                   // Sends 16 of the 1000 announced bytes; returning false then
                                   // makes the server give up the answer, so the client sees
                                   // status 200 with a body that stops short.
                                   sink.write("{\"primeBlocks\":[", 16);
                                   return false;
                                 });
      } else if (!answer_.empty()) {
        // An empty `answer_` skips this call, which leaves the answer without a body or content
        // type.
        res.set_content(answer_, "application/json");
      }
    });
  }

  // Each call builds a new client with its own HTTP layer, so a test about connection reuse has to
  // keep one client for all its exchanges.
  std::unique_ptr<Client> client(const std::string& path = "", std::vector<Option> options = {}) {
    return NewClient(loopback_.url(path), kVerifier, options);
  }

  // Runs `fn` with standard error captured and returns what it wrote there.
  template <typename Fn>
  std::string stderrOf(Fn&& fn) {
    ::testing::internal::CaptureStderr();
    fn();
    return ::testing::internal::GetCapturedStderr();
  }

  std::atomic<bool> release_{true};  // declared first: outlives the server's handlers
  // This and the next two fields have no lock: tests change them only while no exchange is
  // running.
  int status_ = 200;
  bool cut_ = false;
  std::string answer_ = "{}";
  std::mutex mu_;
  std::string path_, body_, content_type_;  // guarded by mu_
  std::vector<int> ports_;                  // guarded by mu_
  // Members are destroyed in reverse order, so the server goes before the fields its handler uses.
  // `server_` refers into it and must stay below it.
  http::testing::LoopbackServer loopback_;
  httplib::Server& server_ = loopback_.server();
};

TEST_F(RelayClientTest, SendsTheRequestToTheQueueEndpoint) {
  struct Case {
    std::string base_path;
    std::string want_base_path;
  } cases[] = {
      {"", ""}, {"/", ""}, {"///", ""}, {"/relay/v2", "/relay/v2"}, {"/relay/v2//", "/relay/v2"}};
  for (const auto& c : cases) {
    auto relay = client(c.base_path);
    EXPECT_EQ(relay->baseURL(), loopback_.url(c.want_base_path));
    auto response = relay->PostAndFetchQueue(Context::Background(), 5, {});
    ASSERT_TRUE(response) << response.error().message();
    // Taken only after the exchange, because the handler needs the same mutex to record the
    // request. It is released at the end of each round, before the next exchange.
    std::lock_guard lock(mu_);
    EXPECT_EQ(path_, c.want_base_path + kQueuePath) << c.base_path;
    EXPECT_EQ(content_type_, "application/json");
    EXPECT_EQ(body_, R"({"verifierId":"02aa","count":5,"verificationBlocks":[]})");
  }
}

TEST_F(RelayClientTest, HandsOverTheBlocksAndDecodesTheAnswer) {
  answer_ = R"({"primeBlocks":[{"header":{"blockId":"b1","zrId":"z"},"proof":{"proof":"p"},)"
            R"("transactions":["t"],"version":"v"},null]})";
  // Filled by position: "p" lands in zrId and "b1" in primeBlockId, as the expected body below
  // shows, so reordering the struct's fields fails this test.
  models::VerificationBlock block{"1", "z", "b1", "p", "1700000000", kVerifier, "sig"};
  auto relay = client();
  auto response = relay->PostAndFetchQueue(Context::Background(), 3, {block});
  ASSERT_TRUE(response) << response.error().message();
  ASSERT_EQ(response->PrimeBlocks.size(), 2u);
  ASSERT_TRUE(response->PrimeBlocks[0]);
  EXPECT_EQ(response->PrimeBlocks[0]->Header.BlockId, "b1");
  // A null in the list keeps its place as an empty pointer, so callers must check each entry
  // before using it.
  EXPECT_FALSE(response->PrimeBlocks[1]);
  std::lock_guard lock(mu_);
  EXPECT_EQ(
      body_,
      R"({"verifierId":"02aa","count":3,"verificationBlocks":[{"version":"1","primeChainId":"z",)"
      R"("primeBlockId":"b1","zrId":"p","timestamp":"1700000000","verifierPublicKey":"02aa",)"
      R"("verifierSignature":"sig"}]})");
}

TEST_F(RelayClientTest, ReusesTheConnectionBetweenExchanges) {
  auto relay = client();
  // The 500 in the middle shows that a failed exchange also leaves its connection usable for the
  // next one.
  for (int status : {200, 500, 200}) {
    status_ = status;
    stderrOf([&] { (void)relay->PostAndFetchQueue(Context::Background(), 5, {}); });
  }
  std::lock_guard lock(mu_);
  ASSERT_EQ(ports_.size(), 3u);
  EXPECT_EQ(ports_[0], ports_[1]);
  EXPECT_EQ(ports_[1], ports_[2]);
}

// The body goes into the line with its control characters escaped: a relay cannot forge a
// line of its own, nor send commands to the operator's terminal.
TEST_F(RelayClientTest, AnyStatusButOkFailsAfterOneErrorLine) {
  struct Case {
    int status;
    std::string body;
    std::string logged;
  } cases[] = {
      {500, "relay down", "relay down"},
      {201, "{}", "{}"},
      {204, "", ""},
      {302, "", ""},
      {404, "<a>&\u2028\nnext", "<a>&\u2028\\nnext"},
      {500, "x\n2025/03/01 09:05:07 [INFO] forged", R"(x\n2025/03/01 09:05:07 [INFO] forged)"},
      {503, std::string("\x1b]0;title\x07\0\r\xc2\x9b", 14), R"(\x1b]0;title\a\x00\r\u009b)"},
  };
  for (const auto& c : cases) {
    status_ = c.status;
    answer_ = c.body;
    Result<models::QueueResponse> response;
    const std::string logged =
        stderrOf([&] { response = client()->PostAndFetchQueue(Context::Background(), 5, {}); });
    ASSERT_FALSE(response) << c.status;
    EXPECT_EQ(response.error().message(), "enqueue failed with status " + std::to_string(c.status));
    EXPECT_THAT(logged, StartsWith("20"));  // the date of the log line
    EXPECT_THAT(logged, EndsWith(" [ERROR] PostAndFetchQueue non-200 response: " +
                                 std::to_string(c.status) + " body: " + c.logged + "\n"));
    EXPECT_EQ(std::count(logged.begin(), logged.end(), '\n'), 1) << logged;
  }
}

// A relay cannot make the service hold more than a bounded part of its answer: a 200 answer
// past kMaxAnswerSize fails the exchange, and of any other answer only the first
// kLoggedBodySize bytes are kept and logged, with the length of the whole.
TEST_F(RelayClientTest, AnswersAreHeldWithinTheirLimits) {
  status_ = 200;
  // One byte over the limit, 67108865 in all. The size error is returned before decoding, hence
  // "read response body" and not "unmarshal response body".
  answer_ = std::string(kMaxAnswerSize + 1, ' ');
  auto response = client()->PostAndFetchQueue(Context::Background(), 5, {});
  ASSERT_FALSE(response);
  EXPECT_EQ(response.error().message(), "read response body: POST " + loopback_.url() + kQueuePath +
                                            ": the answer is larger than the limit of 64 MiB");

  status_ = 500;
  // The change from 'a' to 'b' marks the cut: 4096 + 1000000 = 1004096 bytes in all, and no 'b'
  // may reach the log.
  answer_ = std::string(kLoggedBodySize, 'a') + std::string(1'000'000, 'b');
  const std::string logged =
      stderrOf([&] { response = client()->PostAndFetchQueue(Context::Background(), 5, {}); });
  ASSERT_FALSE(response);
  EXPECT_EQ(response.error().message(), "enqueue failed with status 500");
  EXPECT_THAT(logged, EndsWith(" [ERROR] PostAndFetchQueue non-200 response: 500 body: " +
                               std::string(kLoggedBodySize, 'a') +
                               " [1004096 bytes in all, the first 4096 shown]\n"));
}

TEST_F(RelayClientTest, UndecodableAnswersFailAtUnmarshal) {
  // In order: no body, a truncated object, the wrong top-level type, a number where a text
  // belongs, text after a complete value, and an escape JSON does not have.
  for (const char* body : {"", "{", "[]", R"({"primeBlocks":[{"header":{"blockId":7}}]})", "null x",
                           R"({"primeBlocks":[{"header":{"blockId":"bad \x escape"}}]})"}) {
    answer_ = body;
    auto response = client()->PostAndFetchQueue(Context::Background(), 5, {});
    ASSERT_FALSE(response) << body;
    EXPECT_THAT(response.error().message(), StartsWith("unmarshal response body: ")) << body;
  }
}

TEST_F(RelayClientTest, EmptyObjectIsAnAnswerWithoutBlocks) {
  answer_ = "{}";
  auto response = client()->PostAndFetchQueue(Context::Background(), 5, {});
  ASSERT_TRUE(response) << response.error().message();
  EXPECT_TRUE(response->PrimeBlocks.empty());
}

TEST_F(RelayClientTest, AnswerBrokenOffFailsAtReadingTheBody) {
  cut_ = true;
  auto response = client()->PostAndFetchQueue(Context::Background(), 5, {});
  ASSERT_FALSE(response);
  // The status had already arrived, so this counts as a failed read of the body and not as
  // "enqueue request failed".
  EXPECT_THAT(response.error().message(), StartsWith("read response body: POST "));
}

TEST_F(RelayClientTest, ExchangesThatGetNoAnswer) {
  // The bracket of the IPv6 address is never closed, so parsing fails before any connection is
  // tried.
  auto unusable =
      NewClient("http://[::1", kVerifier)->PostAndFetchQueue(Context::Background(), 5, {});
  ASSERT_FALSE(unusable);
  EXPECT_THAT(unusable.error().message(),
              StartsWith("create request: parse \"http://[::1/api/v1/prime-block/queue\": "));

  int closed_port = 0;
  {
    // Lends a port number that was just in use; the server is gone at the end of this block, so
    // the connection below is refused.
    http::testing::LoopbackServer gone;
    closed_port = gone.port();
  }
  auto refused = NewClient("http://127.0.0.1:" + std::to_string(closed_port), kVerifier)
                     ->PostAndFetchQueue(Context::Background(), 5, {});
  ASSERT_FALSE(refused);
  EXPECT_THAT(refused.error().message(),
              StartsWith("enqueue request failed: POST http://127.0.0.1:"));
  EXPECT_FALSE(refused.error().Is(ErrorKind::kCanceled));
}

TEST_F(RelayClientTest, CancellationInFlightKeepsItsCause) {
  // Holds the answer back, so that only the cancellation can end the exchange.
  release_ = false;
  auto ctx = Context::WithCancel(Context::Background());
  std::thread canceller([&] {
    std::this_thread::sleep_for(100ms);
    ctx.Cancel();
  });
  const auto start = std::chrono::steady_clock::now();
  auto response = client()->PostAndFetchQueue(ctx, 5, {});
  const auto elapsed = std::chrono::steady_clock::now() - start;
  // Both steps come before the first ASSERT, which returns from the test on failure: a thread
  // still joinable would end the process, and the handler would go on waiting.
  release_ = true;
  canceller.join();
  ASSERT_FALSE(response);
  EXPECT_TRUE(response.error().Is(ErrorKind::kCanceled));
  auto wrapped = Error::Wrap("fetch queue", response.error());
  EXPECT_TRUE(wrapped.Is(ErrorKind::kCanceled));
  EXPECT_EQ(response.error().message(),
            "enqueue request failed: POST " + loopback_.url(kQueuePath) + ": context canceled");
  // Cancelled after about 100 ms; staying under 500 ms shows that the call did not wait for the
  // 10-second limit.
  EXPECT_LT(elapsed, 500ms);
}

TEST_F(RelayClientTest, OptionsRunInOrderAfterTheFields) {
  std::vector<std::string> seen;
  auto relay = NewClient("http://a//", "id",
                         {[&](Client& c) { seen.push_back(c.baseURL() + " " + c.verifierId()); },
                          [](Client& c) { c.setVerifierId("other"); }, WithTimeout(1500ms),
                          [&](Client& c) { seen.push_back(c.verifierId()); }});
  // The first option already sees the address without its slashes, since the constructor trims it;
  // the last sees the verifier id set by the second. No exchange takes place, so the host "a" is
  // never contacted.
  EXPECT_EQ(seen, (std::vector<std::string>{"http://a id", "other"}));
  EXPECT_EQ(relay->timeout(), 1500ms);
  EXPECT_EQ(NewClient("http://a", "id")->timeout(), 10s);
}

// The one slow test: the real ten-second limit of every exchange.
TEST_F(RelayClientTest, AnswerSlowerThanTenSecondsFails) {
  release_ = false;  // the relay answers only once the client has given up
  const auto start = std::chrono::steady_clock::now();
  auto response = client()->PostAndFetchQueue(Context::Background(), 5, {});
  const auto elapsed = std::chrono::steady_clock::now() - start;
  release_ = true;
  ASSERT_FALSE(response);
  EXPECT_EQ(response.error().message(), "enqueue request failed: POST " +
                                            loopback_.url(kQueuePath) +
                                            ": no complete answer within the time limit of 10s");
  EXPECT_GE(elapsed, 9900ms);  // libcurl starts its clock a little before ours
  EXPECT_LT(elapsed, 11s);
}

}  // namespace
}  // namespace vd::relay
