#ifndef VD_PKG_SERVICEHOST_HOST_H_
#define VD_PKG_SERVICEHOST_HOST_H_

#include <chrono>
#include <memory>
#include <string_view>

#include "pkg/app/app.h"
#include "platform/context/context.h"
#include "platform/errors/error.h"
#include "platform/systemd/notifier.h"

namespace vd::servicehost {

// Runs the application as a Linux service: starts it, waits for SIGTERM, SIGINT or the end
// of the caller's context, and stops it within the shutdown timeout. It tells the service
// manager READY=1 once the application has started and STOPPING=1 when the stop begins,
// and logs each as INFO "systemd notify: %s" when NOTIFY_SOCKET is set.
//
// Signals are taken on the thread that calls Run (the main thread), through a signalfd;
// every worker is started with them blocked (worker::StartWorker). Until Run has started the
// application, SIGTERM, SIGINT and SIGHUP keep their default effect, so a signal during
// start-up ends the process at once. From then on they stay blocked for the life of the
// process, and are taken even when the process was started with them ignored (as a shell
// starts a background job with SIGINT), since Linux queues a blocked signal whatever its
// disposition; signals that arrive during the stop are left pending and change nothing.
// SIGHUP, which asks daemons to read their configuration again, is answered with the
// WARNING "Received signal: hangup; the configuration is read only at start", and the
// service goes on.
class Host {
 public:
  // `shutdown_timeout` bounds the application's Stop; start-up passes 15 seconds.
  // `notifier` is the service manager's (from the environment when null).
  static std::unique_ptr<Host> New(std::chrono::nanoseconds shutdown_timeout,
                                   std::shared_ptr<systemd::Notifier> notifier = nullptr);

  // Blocks from the start of `app` until its stop has ended. Errors: "start app: %w" when
  // Start fails (nothing else happens then); "stop app: %w" when Stop fails or runs out of
  // time, after the ERROR line "Error during shutdown: %v". Call from the main thread only,
  // once.
  [[nodiscard]] Status Run(const Context& ctx, app::App& app);

 private:
  Host(std::chrono::nanoseconds shutdown_timeout, std::shared_ptr<systemd::Notifier> notifier)
      : shutdown_timeout_(shutdown_timeout), notifier_(std::move(notifier)) {}
  std::chrono::nanoseconds shutdown_timeout_;
  std::shared_ptr<systemd::Notifier> notifier_;
};

}  // namespace vd::servicehost

#endif  // VD_PKG_SERVICEHOST_HOST_H_
