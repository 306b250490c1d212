#include "pkg/log/log.h"

#include <time.h>
#include <unistd.h>

#include <string>

namespace vd::log {

std::string formatLine(long long unix_seconds, std::string_view level, std::string_view message) {
  const time_t t = static_cast<time_t>(unix_seconds);
  struct tm local {};
  localtime_r(&t, &local);
  char stamp[32];
  strftime(stamp, sizeof stamp, "%Y/%m/%d %H:%M:%S", &local);

  std::string line;
  line.reserve(message.size() + level.size() + 24);
  line.append(stamp).append(" [").append(level).append("] ").append(message).push_back('\n');
  return line;
}

void logf(int fd, std::string_view level, std::string_view message) {
  const std::string line = formatLine(static_cast<long long>(time(nullptr)), level, message);
  // One write call keeps the line whole; a short or failed write is ignored on purpose.
  [[maybe_unused]] ssize_t n = ::write(fd, line.data(), line.size());
}

}  // namespace vd::log
