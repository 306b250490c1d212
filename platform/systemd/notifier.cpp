#include "platform/systemd/notifier.h"

#include <stdlib.h>
#include <systemd/sd-daemon.h>

#include <string>

namespace vd::systemd {

std::shared_ptr<Notifier> Notifier::FromEnvironment() {
  const char* socket = ::getenv("NOTIFY_SOCKET");
  const bool enabled = socket != nullptr && *socket != '\0';
  std::optional<std::chrono::microseconds> watchdog;
  std::uint64_t usec = 0;
  if (enabled && sd_watchdog_enabled(0, &usec) > 0 && usec > 0) {
    watchdog = std::chrono::microseconds(usec);
  }
  return std::shared_ptr<Notifier>(new Notifier(enabled, watchdog));
}

void Notifier::send(std::string_view state) const {
  if (!enabled_) return;
  const std::string text(state);
  // sd_notify's result says only whether a manager was reached; either way the service
  // goes on, so it is not looked at.
  (void)sd_notify(0, text.c_str());
}

void Notifier::Ready() {
  send("READY=1");
  phase_.store(kServing);
}

void Notifier::Stopping() {
  phase_.store(kStopping);
  send("STOPPING=1");
}

void Notifier::Status(std::string_view text) {
  std::string state = "STATUS=";
  // One line: a line break would end the state and start another.
  for (char c : text) state.push_back(c == '\n' ? ' ' : c);
  send(state);
}

void Notifier::Watchdog() {
  if (!watchdog_ || phase_.load() != kServing) return;
  const std::int64_t now = std::chrono::duration_cast<std::chrono::nanoseconds>(
                               std::chrono::steady_clock::now().time_since_epoch())
                               .count();
  const std::int64_t gap =
      std::chrono::duration_cast<std::chrono::nanoseconds>(*watchdog_).count() / 4;
  std::int64_t last = last_watchdog_.load();
  if (last != 0 && now - last < gap) return;
  if (!last_watchdog_.compare_exchange_strong(last, now)) return;
  send("WATCHDOG=1");
}

}  // namespace vd::systemd
