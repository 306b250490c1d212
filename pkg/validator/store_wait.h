#ifndef VD_PKG_VALIDATOR_STORE_WAIT_H_
#define VD_PKG_VALIDATOR_STORE_WAIT_H_

#include <chrono>
#include <functional>
#include <string_view>

#include "platform/context/context.h"
#include "platform/errors/error.h"

namespace vd::validator {

// How the loop waits for a store whose call failed for a reason that may pass (an error of
// kind kUnavailable: a server restarting or failing over, a file that another process holds
// locked): the call is made again after `first`, the pause doubling after each failed try
// up to `longest`, for as long as `limit` from the first failure.
struct StoreRetry {
  std::chrono::milliseconds first{100};
  std::chrono::milliseconds longest{5000};
  std::chrono::milliseconds limit{60000};
};

// Makes `call` until it succeeds, fails for a reason that does not pass, `ctx` ends (the
// context's error comes back, unlogged), or a try fails once the retry's limit has passed
// since the first failure; gives the last result. Between tries it waits with `pause`, which
// ends early with the context's error (the loop's own pause, which also feeds the watchdog). Failed
// tries log nothing: the caller logs the failure that comes back, once. A success after failed
// tries logs INFO "%s after %d failed tries over %s" with `done` ("Saved validator block to
// database"), the count and the time from the first failure.
[[nodiscard]] Status WaitForStore(
    const Context& ctx, const StoreRetry& retry, std::string_view done,
    const std::function<Status()>& call,
    const std::function<Status(const Context&, std::chrono::nanoseconds)>& pause);

}  // namespace vd::validator

#endif  // VD_PKG_VALIDATOR_STORE_WAIT_H_
