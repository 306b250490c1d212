#ifndef VD_PLATFORM_ERRORS_ERROR_H_
#define VD_PLATFORM_ERRORS_ERROR_H_

#include <fmt/format.h>

#include <expected>
#include <memory>
#include <string>
#include <string_view>

namespace vd {

// The few kinds of failure that callers test for; everything else is kUnknown and is
// only ever shown to people.
enum class ErrorKind {
  kUnknown,
  kCanceled,              // the context was cancelled
  kDeadlineExceeded,      // the context's deadline passed
  kInvalidConfiguration,  // a setting that cannot work
  kNotFound,              // a file or record that is not there
  // A peer that may answer again (a server restarting, a lost connection, a file locked
  // by another writer): the same call can succeed later, unchanged.
  kUnavailable,
  // A store whose file is damaged: nothing it says can be trusted, and no retry helps.
  kDataLoss,
  // A peer that answered and turned the request down (a node refusing a transaction):
  // it did not act on it.
  kRejected,
};

// An error value: a message for people, a kind for programs, and the inner error it
// wraps. Wrapping puts the outer step first: Wrap("fetch queue", inner) reads
// "fetch queue: <inner>", and the inner error stays reachable through cause() and Is().
// Copies are cheap (the cause is shared) and immutable, so errors cross threads freely.
class Error {
 public:
  explicit Error(std::string message, ErrorKind kind = ErrorKind::kUnknown)
      : message_(std::move(message)), kind_(kind) {}

  // "<context>: <cause>"; the new error has kind kUnknown and keeps `cause` reachable.
  static Error Wrap(std::string_view context, Error cause);

  const std::string& message() const { return message_; }
  ErrorKind kind() const { return kind_; }
  const Error* cause() const { return cause_.get(); }

  // True when this error or any error it wraps, at any depth, is of `kind`.
  bool Is(ErrorKind kind) const;

 private:
  std::string message_;
  ErrorKind kind_;
  std::shared_ptr<const Error> cause_;
};

// The errors of a finished context, with the texts people expect.
Error Canceled();          // "context canceled"
Error DeadlineExceeded();  // "context deadline exceeded"

template <typename T>
using Result = std::expected<T, Error>;
// The result of an operation that only succeeds or fails. g++ 12 drops an ignored
// std::expected silently, so functions returning Status are marked [[nodiscard]].
using Status = Result<void>;

// Helpers for the early returns of the code base:
//   if (!r) return Fail("fetch queue", std::move(r.error()));
inline std::unexpected<Error> Fail(std::string_view context, Error cause) {
  return std::unexpected(Error::Wrap(context, std::move(cause)));
}
inline std::unexpected<Error> Fail(Error error) { return std::unexpected(std::move(error)); }
inline std::unexpected<Error> Fail(std::string message) {
  return std::unexpected(Error(std::move(message)));
}

}  // namespace vd

// Formats an error as its message, for log lines and wrapped texts.
template <>
struct fmt::formatter<vd::Error> : fmt::formatter<std::string_view> {
  auto format(const vd::Error& e, fmt::format_context& ctx) const {
    return fmt::formatter<std::string_view>::format(e.message(), ctx);
  }
};

#endif  // VD_PLATFORM_ERRORS_ERROR_H_
