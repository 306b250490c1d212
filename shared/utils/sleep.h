#ifndef VD_SHARED_UTILS_SLEEP_H_
#define VD_SHARED_UTILS_SLEEP_H_

#include <chrono>

#include "platform/context/context.h"

namespace vd::utils {

// Waits until `d` has passed or `ctx` is done, whichever comes first. Returns success when
// the time is up, and the context's error at once when the context ends first.
[[nodiscard]] Status SleepContext(const Context& ctx, std::chrono::nanoseconds d);

}  // namespace vd::utils

#endif  // VD_SHARED_UTILS_SLEEP_H_
