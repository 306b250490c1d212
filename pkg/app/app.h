#ifndef VD_PKG_APP_APP_H_
#define VD_PKG_APP_APP_H_

#include <functional>
#include <memory>
#include <mutex>
#include <thread>

#include "pkg/database/types/types.h"
#include "platform/context/context.h"
#include "platform/errors/error.h"

namespace vd::config {
struct Config;
}

namespace vd::app {

// The loop that the application runs in its task (the validator loop in the service). It
// must return when `ctx` is cancelled: the context's error then, otherwise the failure
// that ended it.
using Loop = std::function<Status(const Context& ctx)>;

// A part that runs its own tasks beside the loop (the interchain anchoring service). Start
// starts them; Stop asks them to end and does not wait; Wait waits until they have ended
// (true) or `until` is done (false).
class Service {
 public:
  virtual ~Service() = default;
  virtual void Start() = 0;
  virtual void Stop() = 0;
  virtual bool Wait(const Context& until) = 0;
};

// The application object: owns the running parts of the service, starts them in a fixed
// order and stops them in the reverse one within the caller's deadline.
//
// Start and Stop are called from one thread (the service host's). The loop runs on a
// worker thread of its own (worker::StartWorker: SIGTERM and SIGINT blocked) under the
// application's own context, which only Stop cancels.
//
// The loop and the store are shared: the loop's thread holds them as well, so a loop that
// ignores cancellation past the deadline may be left behind safely; the App's destructor
// then detaches the thread instead of waiting for it.
class App {
 public:
  // Fails with "config is required" when `config` is null, then with "validator is
  // required" when `validator` is empty. `interchain` and `db` may be null. `config` is
  // only checked, never kept.
  [[nodiscard]] static Result<std::unique_ptr<App>> New(
      const config::Config* config, Loop validator, std::unique_ptr<Service> interchain,
      std::shared_ptr<database::types::Database> db);

  ~App();
  App(const App&) = delete;
  App& operator=(const App&) = delete;

  // Starts the interchain service, if any, then the loop's task. Never fails; does nothing
  // when already started, and after a clean Stop (a stopped App stays stopped).
  [[nodiscard]] Status Start();

  // Cancels the loop and waits for its task until `shutdown` is done, then joins the
  // loop's thread; then stops the interchain service and waits, within the same
  // `shutdown`, for its tasks to end (so the store is never closed under an anchoring run
  // that is still saving); then closes the store ("close database: %w" when that fails).
  // If `shutdown` ends during either wait: WARNING "Shutdown timeout exceeded, forcing
  // exit" and the shutdown context's error, unwrapped; the store stays open. Does nothing
  // when not started. After a failed stop the App stays started.
  [[nodiscard]] Status Stop(const Context& shutdown);

 private:
  struct WaitGroup;

  App(Loop validator, std::unique_ptr<Service> interchain,
      std::shared_ptr<database::types::Database> db);

  // The fields, in the order in which the application relies on them.
  std::shared_ptr<Loop> validator_;
  std::unique_ptr<Service> interchain_service_;
  std::shared_ptr<database::types::Database> db_;
  Context ctx_;                    // the loop's context; ctx_.Cancel() is the cancel operation
  std::shared_ptr<WaitGroup> wg_;  // counts the running loop task (0 or 1)
  std::mutex mu_;
  bool started_ = false;  // guarded by mu_
  bool stopped_ = false;  // guarded by mu_: a clean Stop has ended; final
  std::thread task_;      // the loop's thread; joined by a clean Stop, detached if left behind
};

}  // namespace vd::app

#endif  // VD_PKG_APP_APP_H_
