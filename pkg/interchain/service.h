#ifndef VD_PKG_INTERCHAIN_SERVICE_H_
#define VD_PKG_INTERCHAIN_SERVICE_H_

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

#include "pkg/app/app.h"
#include "pkg/config/config.h"
#include "pkg/database/types/types.h"
#include "platform/context/context.h"
#include "platform/errors/error.h"

namespace vd::interchain {

// The pace of the confirmation wait: a status query every `tick`, for at most `limit`.
// The service uses the defaults; tests shorten them.
struct Timing {
  std::chrono::nanoseconds tick = std::chrono::seconds(10);
  std::chrono::nanoseconds limit = std::chrono::minutes(30);
};

class Scheduler;

// The anchoring service. On its own thread it picks, once at start and then after every
// `interchainInterval`, the enabled chain whose last anchoring lies furthest back (and at
// least its broadcastInterval ago), anchors a SHA-256 digest of the unanchored validator
// blocks there, records the anchoring and stamps the blocks (see scheduler.h). It logs
// every step and failure and never ends the process: a fault on its thread ends the loop
// with "Interchain service panicked: %v".
//
// Start, Stop and Wait are called from one thread (the application's). The loop's thread
// shares the store and the chain clients with nothing but the validator loop's store
// calls, which the store makes safe.
class Service final : public app::Service {
 public:
  // Copies `config`. Fails with "interchain not enabled" when config.Enabled is false; with
  // "invalid interchain.<chain>.gasAmount: ..." (kInvalidConfiguration) when an enabled
  // Ethereum-family chain's gas limit is below the 22280 an anchoring needs; and with the
  // registry's error when it refuses its settings. With no chain enabled it logs a WARNING
  // that nothing will be anchored.
  [[nodiscard]] static Result<std::unique_ptr<Service>> New(
      std::shared_ptr<database::types::Database> db, const config::Interchain& config,
      Timing timing = {});

  // Leaves a loop that has not ended (a stop that ran out of time) running on shared
  // state; the process is about to end then.
  ~Service() override;
  Service(const Service&) = delete;
  Service& operator=(const Service&) = delete;

  // Starts the loop on a thread of its own and returns at once. Once only.
  void Start() override;

  // Cancels the loop's context, also before the loop has used it, then logs INFO
  // "Interchain service stopped". Does not wait: an anchoring run under way sees the
  // cancellation at its next blocking step (the preparation of its transaction, the
  // confirmation wait); once its record is saved it broadcasts and stamps to the end (see
  // Wait). Safe to call twice, and before Start.
  void Stop() override;

  // Waits until the loop has ended (true) or `until` is done (false). True at once when
  // the loop never started. An anchoring under way that a stop does not cut short (from
  // the save of its record to the end of its stamping) is ended a second before the
  // deadline of `until`, so that the shutdown ends in time; the next start finishes it.
  bool Wait(const Context& until) override;

 private:
  Service(std::shared_ptr<Scheduler> scheduler, Context finishing);

  std::shared_ptr<Scheduler> scheduler_;
  // Bounds the anchoring's work that a stop does not cut short; Wait ends it.
  Context finishing_;
  // The loop's context, made here so that Stop reaches a loop that has not begun yet.
  Context ctx_ = Context::WithCancel(Context::Background());

  struct Ended {
    std::mutex mu;
    std::condition_variable cv;
    bool ended = false;  // guarded by mu
  };
  std::shared_ptr<Ended> ended_ = std::make_shared<Ended>();
  std::thread thread_;  // the loop's; joined once ended, detached if left behind
};

}  // namespace vd::interchain

#endif  // VD_PKG_INTERCHAIN_SERVICE_H_
