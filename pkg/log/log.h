#ifndef VD_PKG_LOG_LOG_H_
#define VD_PKG_LOG_LOG_H_

#include <fmt/format.h>

#include <string>
#include <string_view>
#include <type_traits>

#include "platform/errors/error.h"
#include "platform/text/quote.h"

namespace vd::log {

// The service's only log facility: one plain-text line per call,
//   2025/03/01 09:05:07 [INFO] Database initialized: sqlite
// with the host's local time (as TZ sets it). INFO goes to standard output, WARNING and
// ERROR to standard error. Each line is written whole by one write call, so lines of
// different threads never mix within a line. Write failures are ignored. No state, no
// lock: safe from any thread.
//
// Formats use {fmt} syntax. Arguments are inserted as they are (a per cent sign or a brace
// inside one is printed unchanged), except that texts and errors, which may carry outside
// text (a relay's answer, a block's id, a server's message), have their control characters
// escaped (text::EscapeControls): no argument can end the line, forge another one, or send
// commands to a terminal. Text of our own that spans lines goes in as Verbatim.

// An argument inserted without escaping, such as a stack trace.
struct Verbatim {
  std::string_view text;
};

// Writes one line with `level` to the file descriptor `fd`. When `fd` is the stream that
// journald reads (JOURNAL_STREAM, as read at the first line), the line starts with the
// level's syslog priority, which journald takes off and files the line under: "<6>" INFO,
// "<4>" WARNING, "<3>" ERROR. Everywhere else the line is as above.
void WriteLine(int fd, std::string_view level, std::string_view message);

// Whether `fd` is the stream that `journal_stream`, a JOURNAL_STREAM value ("DEVICE:INODE"
// in decimal, or null), names.
bool IsJournalStream(int fd, const char* journal_stream);

// The priority prefix of `level` for journald: "<6>", "<4>", "<3>", or "" for another text.
std::string_view PriorityPrefix(std::string_view level);

// The line for `message` at `level`, stamped with the local time of `unix_seconds`.
std::string FormatLine(long long unix_seconds, std::string_view level, std::string_view message);

// An argument as it goes into a line.
template <typename T>
decltype(auto) Loggable(const T& arg) {
  if constexpr (std::is_same_v<T, Verbatim>) {
    return arg.text;
  } else if constexpr (std::is_same_v<T, vd::Error>) {
    return text::EscapeControls(arg.message());
  } else if constexpr (std::is_convertible_v<const T&, std::string_view>) {
    return text::EscapeControls(arg);
  } else {
    return (arg);  // numbers and the like hold no control character
  }
}

// The message of a line: `format`, checked by the caller, with its arguments made Loggable.
template <typename... Args>
std::string Message(fmt::string_view format, const Args&... args) {
  return fmt::vformat(format, fmt::make_format_args(Loggable(args)...));
}

template <typename... Args>
void Info(fmt::format_string<Args...> format, Args&&... args) {
  WriteLine(1, "INFO", Message(fmt::string_view(format), args...));
}

template <typename... Args>
void Warning(fmt::format_string<Args...> format, Args&&... args) {
  WriteLine(2, "WARNING", Message(fmt::string_view(format), args...));
}

template <typename... Args>
void Error(fmt::format_string<Args...> format, Args&&... args) {
  WriteLine(2, "ERROR", Message(fmt::string_view(format), args...));
}

}  // namespace vd::log

template <>
struct fmt::formatter<vd::log::Verbatim> : fmt::formatter<std::string_view> {
  auto format(const vd::log::Verbatim& v, fmt::format_context& ctx) const {
    return fmt::formatter<std::string_view>::format(v.text, ctx);
  }
};

#endif  // VD_PKG_LOG_LOG_H_
