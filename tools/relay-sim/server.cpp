/*
 * Serves the queue endpoint by passing each request through the reader, the checker and the block
 * source in turn. httplib calls handle from its own threads, and mu_ serialises the work there and
 * guards the counters and the stop and done state. Bind must come before Serve, which blocks until
 * Stop is called from another thread.
 */
#include "tools/relay-sim/server.h"

#include <fmt/format.h>
#include <httplib.h>

#include <limits>
#include <thread>

namespace vd::relaysim {

namespace {

constexpr char kQueuePath[] = "/api/v1/prime-block/queue";

std::string answerBody(const std::vector<IssuedBlock>& blocks) {
  // As the relay's own encoder does, the member is left out when there are no blocks.
  if (blocks.empty()) return "{}";
  std::string body = "{\"primeBlocks\":[";
  for (std::size_t i = 0; i < blocks.size(); ++i) {
    if (i > 0) body += ',';
    body += blocks[i].json;
  }
  body += "]}";
  return body;
}

}  // namespace

RelayServer::RelayServer(const Options& options, BlockSource& source, Checker& checker,
                         Tally& tally)
    : options_(options),
      source_(source),
      checker_(checker),
      tally_(tally),
      http_(std::make_unique<httplib::Server>()) {
  // Without it a kept-alive loopback exchange waits for delayed acknowledgements, about
  // 43 ms each; accepted sockets inherit the option from the listening one on Linux.
  http_->set_tcp_nodelay(true);
  // A verifier keeps one connection for its whole run, pausing 10 s after empty answers.
  http_->set_keep_alive_max_count(std::numeric_limits<std::size_t>::max());
  // Must stay longer than that pause, or the connection would be closed between two requests.
  http_->set_keep_alive_timeout(15);
  http_->Post(kQueuePath, [this](const httplib::Request& req, httplib::Response& res) {
    Answer answer = handle(req.body);
    res.status = answer.status;
    res.set_content(std::move(answer.body), "application/json");
  });
}

// Defined here because the header only forward-declares httplib::Server, and unique_ptr needs the
// complete type to delete it.
RelayServer::~RelayServer() = default;

Result<int> RelayServer::Bind() {
  int port = options_.port;
  // For port 0 the chosen port replaces the local value, so the error text below takes the
  // configured one from options_.
  const bool bound = port == 0 ? (port = http_->bind_to_any_port(options_.host)) > 0
                               : http_->bind_to_port(options_.host, port);
  if (!bound) return Fail(fmt::format("cannot listen on {} port {}", options_.host, options_.port));
  return port;
}

void RelayServer::Serve() { http_->listen_after_bind(); }

void RelayServer::Stop() {
  {
    // Setting the flag under the lock keeps waitDelay from testing it just before the change and
    // then missing the notification.
    std::lock_guard lock(mu_);
    stopping_ = true;
  }
  stop_cv_.notify_all();
  // stop() is lost when the accept loop has not started yet; wait for it briefly.
  for (int i = 0; i < 200 && !http_->is_running(); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  // The wait above lasts at most about 200 x 5 ms = 1 s, even when Serve was never called.
  http_->stop();
}

bool RelayServer::Done() const {
  std::lock_guard lock(mu_);
  return done_;
}

std::optional<std::chrono::duration<double>> RelayServer::Elapsed() const {
  std::lock_guard lock(mu_);
  if (!first_ || !done_at_) return std::nullopt;
  return *done_at_ - *first_;
}

bool RelayServer::waitDelay() {
  std::unique_lock lock(mu_);
  // wait_for releases mu_ while it waits and returns the predicate's value: true means stopping,
  // hence the negation.
  return !stop_cv_.wait_for(lock, options_.delay, [&] { return stopping_; });
}

RelayServer::Answer RelayServer::faultAnswer() const {
  const int status = options_.status;
  switch (options_.fault_body) {
    case FaultBody::kEmpty:
      return {status, ""};
    case FaultBody::kEmptyObject:
      return {status, "{}"};
    case FaultBody::kMalformed:
      return {status, "{\"primeBlocks\":["};
    case FaultBody::kBadEscape:
      return {status, R"({"primeBlocks":[{"header":{"blockId":"bad \x escape \ud800"}}]})"};
    case FaultBody::kWrongKind:
      return {status, R"({"primeBlocks":[{"header":{"blockId":7}}]})"};
    case FaultBody::kText:
      return {status, options_.fault_text};
    case FaultBody::kNone:
      // handle lets kNone get here only with a status other than 200.
      break;
  }
  return {status, fmt::format("relay-sim: status {}", status)};
}

RelayServer::Answer RelayServer::handle(const std::string& body) {
  tally_.Request();
  bool faulty = false;
  {
    std::lock_guard lock(mu_);
    // Counted before the body is read, so unreadable requests also advance the number that
    // FaultyRequest decides on.
    const auto n = ++requests_;
    if (!first_) first_ = std::chrono::steady_clock::now();
    faulty = options_.FaultyRequest(n);
  }
  if (faulty && options_.delay.count() > 0 && !waitDelay()) return {503, "relay-sim: stopping"};

  std::lock_guard lock(mu_);
  auto request = ReadQueueRequest(body);
  if (!request) {
    tally_.Mismatch("bad request", request.error().message());
    return {400, request.error().message()};
  }
  // Must run before OnAnswer: this request answers the blocks handed out earlier, not those about
  // to be taken.
  checker_.OnRequest(*request);

  Answer answer;
  // With status 200 and no fault body, a faulty request is merely late and still gets real blocks.
  // Otherwise the source is left untouched, so no blocks are used up.
  if (faulty && (options_.status != 200 || options_.fault_body != FaultBody::kNone)) {
    tally_.FaultServed();
    checker_.OnAnswer(request->verifier_id, {});
    answer = faultAnswer();
  } else {
    if (faulty) tally_.FaultServed();  // a delayed answer
    const auto want = options_.batch > 0 ? options_.batch : request->count;
    auto blocks = source_.Take(static_cast<std::size_t>(want));
    checker_.OnAnswer(request->verifier_id, blocks);
    answer.body = answerBody(blocks);
  }
  // Tested last, so that this request's answers and the blocks just handed out both count. done_
  // never goes back, which keeps done_at_ at the first moment.
  if (options_.exit_when_done && !done_ && source_.Exhausted() && checker_.Settled()) {
    done_ = true;
    done_at_ = std::chrono::steady_clock::now();
  }
  return answer;
}

}  // namespace vd::relaysim
