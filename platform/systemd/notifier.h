#ifndef VD_PLATFORM_SYSTEMD_NOTIFIER_H_
#define VD_PLATFORM_SYSTEMD_NOTIFIER_H_

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>

namespace vd::systemd {

// Tells the service manager what the service does, through the datagram socket that
// NOTIFY_SOCKET names (libsystemd's sd_notify; the states are those of sd_notify(3)).
// Without NOTIFY_SOCKET nothing is sent. A send that fails is ignored: the service runs on
// whether anybody listens or not.
//
// The watchdog: when the manager asked for one (WATCHDOG_USEC, and WATCHDOG_PID naming this
// process when set), Watchdog sends WATCHDOG=1, at most once every quarter of the interval
// however often it is called, and only between Ready and Stopping, so that the manager
// sees READY=1 first and no WATCHDOG=1 after STOPPING=1.
//
// Thread safety: every member may be called from any thread at any time.
class Notifier {
 public:
  // Reads NOTIFY_SOCKET and the watchdog variables once; they are left in the environment.
  static std::shared_ptr<Notifier> FromEnvironment();

  Notifier(const Notifier&) = delete;
  Notifier& operator=(const Notifier&) = delete;

  // True when NOTIFY_SOCKET was set and not empty.
  bool Enabled() const { return enabled_; }
  // The interval within which the manager expects WATCHDOG=1; nullopt when it expects none.
  std::optional<std::chrono::microseconds> WatchdogInterval() const { return watchdog_; }

  void Ready();                        // READY=1; Watchdog sends from now on
  void Stopping();                     // STOPPING=1; Watchdog sends nothing from now on
  void Status(std::string_view text);  // STATUS=text, a short line for `systemctl status`
  void Watchdog();                     // WATCHDOG=1, as described above

 private:
  Notifier(bool enabled, std::optional<std::chrono::microseconds> watchdog)
      : enabled_(enabled), watchdog_(watchdog) {}
  void send(std::string_view state) const;

  const bool enabled_;
  const std::optional<std::chrono::microseconds> watchdog_;
  enum Phase : int { kStarting, kServing, kStopping };
  std::atomic<int> phase_{kStarting};
  // Steady-clock nanoseconds of the last WATCHDOG=1 sent; the shortest gap is enforced with
  // a compare-exchange, so two threads never both send within it.
  std::atomic<std::int64_t> last_watchdog_{0};
};

}  // namespace vd::systemd

#endif  // VD_PLATFORM_SYSTEMD_NOTIFIER_H_
