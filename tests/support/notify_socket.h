#ifndef VD_TESTS_SUPPORT_NOTIFY_SOCKET_H_
#define VD_TESTS_SUPPORT_NOTIFY_SOCKET_H_

#include <chrono>
#include <optional>
#include <string>

#include "tests/support/temp_dir.h"

namespace vd::tests {

// A datagram socket standing in for systemd's notification socket: a service given
// Path() as NOTIFY_SOCKET sends its states here, one datagram each ("READY=1",
// "WATCHDOG=1", ...). Throws std::system_error when the socket cannot be made.
class NotifySocket {
 public:
  NotifySocket();
  ~NotifySocket();
  NotifySocket(const NotifySocket&) = delete;
  NotifySocket& operator=(const NotifySocket&) = delete;

  const std::string& Path() const { return path_; }
  // The next datagram, or nullopt when none came within `timeout`.
  std::optional<std::string> Receive(std::chrono::milliseconds timeout);

 private:
  TempDir dir_;
  std::string path_;
  int fd_ = -1;
};

}  // namespace vd::tests

#endif  // VD_TESTS_SUPPORT_NOTIFY_SOCKET_H_
