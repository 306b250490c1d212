#ifndef VD_PKG_RELAY_CLIENT_H_
#define VD_PKG_RELAY_CLIENT_H_

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/context/context.h"
#include "platform/errors/error.h"
#include "shared/models/models.h"

namespace vd::http {
class Client;
}  // namespace vd::http

namespace vd::relay {

// The path of the relay's queue endpoint, appended to the base address.
inline constexpr char kQueuePath[] = "/api/v1/prime-block/queue";
// The overall time limit of one exchange: connecting, sending and reading the whole answer.
inline constexpr std::chrono::milliseconds kExchangeTimeout{10'000};
// The largest answer body taken from the relay. The validator asks for 5 blocks, and a relay
// may hand out more than asked; no honest answer comes near this, while a bound keeps a
// hostile or broken relay from exhausting the service's memory.
inline constexpr std::size_t kMaxAnswerSize = 64 * 1024 * 1024;
// How much of the body of an answer with another status than 200 is kept and logged.
inline constexpr std::size_t kLoggedBodySize = 4 * 1024;

class Client;
// An option of NewClient: runs on the new client after its fields are set, in the order
// given, and may change them.
using Option = std::function<void(Client&)>;

// Talks to the relay's queue endpoint. One exchange hands over the verification blocks made
// since the previous one and asks for the next prime blocks.
//
// Thread safety: nothing changes after NewClient returns (options run before), and
// PostAndFetchQueue may be called from several threads at once; the validator makes one
// call at a time, which always reuses the same kept-alive connection.
class Client {
 public:
  ~Client();
  Client(const Client&) = delete;
  Client& operator=(const Client&) = delete;

  // One exchange with the relay: POSTs {"verifierId":…,"count":count,"verificationBlocks":[…]}
  // to baseURL() + kQueuePath with "Content-Type: application/json" and decodes the answer.
  // `blocks` is sent as it is, an empty list as []. Nothing is retried and nothing is kept
  // of `blocks` after the call.
  //
  // Errors, outermost text first; the cause stays reachable, so Is(ErrorKind::kCanceled)
  // holds when `ctx` was cancelled during the exchange:
  //   "create request: %w"              the address cannot be used
  //   "enqueue request failed: %w"      no answer: no connection, the 10-second limit, `ctx`
  //                                     ended (the cause is then the context's error)
  //   "enqueue failed with status %d"   any status but 200 (201 and 204 included), after
  //                                     one ERROR line "PostAndFetchQueue non-200 response:
  //                                     %d body: %s" with the body as it came (its control
  //                                     characters escaped); of a body longer than
  //                                     kLoggedBodySize only that much is shown, followed by
  //                                     " [N bytes in all, the first 4096 shown]"
  //   "read response body: %w"          status 200, but the body broke off, or grew past
  //                                     kMaxAnswerSize ("... the answer is larger than the
  //                                     limit of 64 MiB")
  //   "unmarshal response body: %w"     status 200, but the body is no QueueResponse
  //                                     (an empty body included; "{}" is an empty answer)
  // The answer is always read to its end, so the connection is reused by the next call.
  [[nodiscard]] Result<models::QueueResponse> PostAndFetchQueue(
      const Context& ctx, int count, std::vector<models::VerificationBlock> blocks);

  // The base address without trailing "/", as used for every exchange.
  const std::string& baseURL() const { return base_url_; }
  const std::string& verifierId() const { return verifier_id_; }
  std::chrono::milliseconds timeout() const { return timeout_; }

  // For options only; they take effect because options run before the first exchange.
  void setBaseURL(std::string base_url) { base_url_ = std::move(base_url); }
  void setVerifierId(std::string verifier_id) { verifier_id_ = std::move(verifier_id); }
  void setTimeout(std::chrono::milliseconds timeout) { timeout_ = timeout; }

 private:
  friend std::unique_ptr<Client> NewClient(std::string base_url, std::string verifier_id,
                                           const std::vector<Option>& options);
  Client(std::string base_url, std::string verifier_id);

  std::string base_url_;
  std::chrono::milliseconds timeout_ = kExchangeTimeout;
  std::string verifier_id_;
  std::unique_ptr<http::Client> http_;  // made by NewClient once the options have run
};

// A client for the relay at `base_url` (every trailing "/" removed; a path inside it stays
// and the endpoint path follows it) that sends `verifier_id` as "verifierId". Never fails:
// an address that cannot be used fails the first exchange with "create request: %w".
std::unique_ptr<Client> NewClient(std::string base_url, std::string verifier_id,
                                  const std::vector<Option>& options = {});

// An option that replaces the 10-second limit of every exchange (tests, tools); 0 means
// no limit.
Option WithTimeout(std::chrono::milliseconds timeout);

}  // namespace vd::relay

#endif  // VD_PKG_RELAY_CLIENT_H_
