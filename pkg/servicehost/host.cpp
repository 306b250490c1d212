#include "pkg/servicehost/host.h"

#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/eventfd.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <string>

#include "pkg/log/log.h"
#include "platform/worker/worker.h"

namespace vd::servicehost {
namespace {

// Closes a file descriptor on every way out.
class Fd {
 public:
  explicit Fd(int fd) : fd_(fd) {}
  ~Fd() {
    if (fd_ >= 0) ::close(fd_);
  }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  int get() const { return fd_; }

 private:
  int fd_;
};

// The signals the host takes: the two that stop the service, and SIGHUP, which only gets a
// warning.
sigset_t hostSignals() {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGTERM);
  sigaddset(&set, SIGINT);
  sigaddset(&set, SIGHUP);
  return set;
}

// The conventional descriptions, as service logs show them.
std::string_view describe(int signo) {
  switch (signo) {
    case SIGTERM:
      return "terminated";
    case SIGINT:
      return "interrupt";
    case SIGHUP:
      return "hangup";
    default:
      return "signal";
  }
}

Error systemError(std::string_view what) {
  return Error(fmt::format("{}: {}", what, std::strerror(errno)));
}

// Waits until SIGTERM or SIGINT (blocked by the caller with the rest of `signals`) arrives
// or `ctx` is done, and logs which. A watcher task turns the end of the context into an
// event that poll can see.
Status awaitStopRequest(const Context& ctx, const sigset_t& signals) {
  Fd signal_queue(::signalfd(-1, &signals, SFD_CLOEXEC));
  if (signal_queue.get() < 0) return Fail(systemError("signalfd"));
  Fd context_done(::eventfd(0, EFD_CLOEXEC));
  if (context_done.get() < 0) return Fail(systemError("eventfd"));
  const Context watch = Context::WithCancel(ctx);
  std::thread watcher = worker::StartWorker([watch, fd = context_done.get()] {
    watch.WaitUntil(Context::Clock::now() + std::chrono::hours(24 * 365 * 100));
    const std::uint64_t one = 1;
    [[maybe_unused]] ssize_t n = ::write(fd, &one, sizeof one);
  });
  struct StopWatcher {
    const Context& watch;
    std::thread& watcher;
    ~StopWatcher() {
      watch.Cancel();
      watcher.join();
    }
  } stop_watcher{watch, watcher};

  pollfd fds[2] = {{signal_queue.get(), POLLIN, 0}, {context_done.get(), POLLIN, 0}};
  for (;;) {
    if (::poll(fds, 2, -1) < 0) {
      if (errno == EINTR) continue;
      return Fail(systemError("poll"));
    }
    if (fds[0].revents & POLLIN) {
      signalfd_siginfo info{};
      if (::read(signal_queue.get(), &info, sizeof info) == static_cast<ssize_t>(sizeof info)) {
        const int signo = static_cast<int>(info.ssi_signo);
        if (signo == SIGHUP) {
          log::Warning("Received signal: {}; the configuration is read only at start",
                       describe(signo));
          continue;
        }
        log::Info("Received signal: {}", describe(signo));
        return {};
      }
    }
    if ((fds[1].revents & POLLIN) && ctx.Done()) {
      log::Info("Context cancelled");
      return {};
    }
  }
}

}  // namespace

std::unique_ptr<Host> Host::New(std::chrono::nanoseconds shutdown_timeout,
                                std::shared_ptr<systemd::Notifier> notifier) {
  if (!notifier) notifier = systemd::Notifier::FromEnvironment();
  return std::unique_ptr<Host>(new Host(shutdown_timeout, std::move(notifier)));
}

Status Host::Run(const Context& ctx, app::App& app) {
  if (Status started = app.Start(); !started) return Fail("start app", std::move(started.error()));
  if (notifier_->Enabled()) log::Info("systemd notify: READY=1");
  notifier_->Ready();

  // From here on the signals are queued for this thread instead of ending the process; the
  // mask is never lifted, so later signals stay pending and unread.
  const sigset_t signals = hostSignals();
  pthread_sigmask(SIG_BLOCK, &signals, nullptr);
  // A wait that cannot be set up still stops the application, which is running by now.
  Status waited = awaitStopRequest(ctx, signals);
  if (!waited) log::Error("Error waiting for signals: {}", waited.error());

  log::Info("Shutdown requested...");
  if (notifier_->Enabled()) log::Info("systemd notify: STOPPING=1");
  notifier_->Stopping();

  const Context shutdown =
      Context::WithTimeout(Context::Background(),
                           std::chrono::duration_cast<Context::Clock::duration>(shutdown_timeout_));
  if (Status stopped = app.Stop(shutdown); !stopped) {
    log::Error("Error during shutdown: {}", stopped.error());
    return Fail("stop app", std::move(stopped.error()));
  }
  if (!waited) return Fail("wait for signals", std::move(waited.error()));
  return {};
}

}  // namespace vd::servicehost
