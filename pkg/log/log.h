#ifndef VD_PKG_LOG_LOG_H_
#define VD_PKG_LOG_LOG_H_

#include <fmt/format.h>

#include <string>
#include <string_view>
#include <utility>

namespace vd::log {

// The service's only log facility: one plain-text line per call,
//   2025/03/01 09:05:07 [INFO] Database initialized: sqlite
// with the host's local time (as TZ sets it). INFO goes to standard output, WARNING and
// ERROR to standard error. Each line is written whole by one write call, so lines of
// different threads never mix within a line. Write failures are ignored. No state, no
// lock: safe from any thread.
//
// Formats use {fmt} syntax; arguments are inserted as they are, so a per cent sign or a
// brace inside an argument is printed unchanged.

// Writes one line with `level` to the file descriptor `fd`.
void logf(int fd, std::string_view level, std::string_view message);

// The line for `message` at `level`, stamped with the local time of `unix_seconds`.
std::string formatLine(long long unix_seconds, std::string_view level, std::string_view message);

template <typename... Args>
void Info(fmt::format_string<Args...> format, Args&&... args) {
  logf(1, "INFO", fmt::format(format, std::forward<Args>(args)...));
}

template <typename... Args>
void Warning(fmt::format_string<Args...> format, Args&&... args) {
  logf(2, "WARNING", fmt::format(format, std::forward<Args>(args)...));
}

template <typename... Args>
void Error(fmt::format_string<Args...> format, Args&&... args) {
  logf(2, "ERROR", fmt::format(format, std::forward<Args>(args)...));
}

}  // namespace vd::log

#endif  // VD_PKG_LOG_LOG_H_
