/*
 * Builds chains of errors in which each wrapper shares ownership of its cause, and searches them
 * by kind.
 */
#include "platform/errors/error.h"

namespace vd {

Error Error::Wrap(std::string_view context, Error cause) {
  // The text must be composed first, because the next line moves `cause` away.
  Error outer(fmt::format("{}: {}", context, cause.message()));
  outer.cause_ = std::make_shared<const Error>(std::move(cause));
  return outer;
}

bool Error::Is(ErrorKind kind) const {
  for (const Error* e = this; e != nullptr; e = e->cause()) {
    if (e->kind_ == kind) return true;
  }
  return false;
}

Error Canceled() { return Error("context canceled", ErrorKind::kCanceled); }
Error DeadlineExceeded() { return Error("context deadline exceeded", ErrorKind::kDeadlineExceeded); }

}  // namespace vd
