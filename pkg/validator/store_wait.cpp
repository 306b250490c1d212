/*
 * Repeats a store call while it fails as unavailable, with growing pauses in between, and hands
 * any other result back at once.
 */
#include "pkg/validator/store_wait.h"

#include <algorithm>

#include "pkg/log/log.h"
#include "platform/text/duration.h"

namespace vd::validator {

Status WaitForStore(const Context& ctx, const StoreRetry& retry, std::string_view done,
                    const std::function<Status()>& call,
                    const std::function<Status(const Context&, std::chrono::nanoseconds)>& pause) {
  using Clock = std::chrono::steady_clock;
  Status result = call();
  if (result || !result.error().Is(ErrorKind::kUnavailable)) return result;
  const Clock::time_point first_failure = Clock::now();
  std::chrono::milliseconds wait = retry.first;
  int failed = 1;
  // Checked before the pause, not after it, so one more try follows a pause that runs past the
  // limit: with the defaults it can start about 5 s after the 60 s.
  while (Clock::now() - first_failure < retry.limit) {
    if (Status slept = pause(ctx, wait); !slept) return slept;
    wait = std::min(wait * 2, retry.longest);
    result = call();
    if (result) {
      log::Info("{} after {} failed tries over {}", done, failed,
                text::FormatAge(Clock::now() - first_failure));
      return result;
    }
    if (!result.error().Is(ErrorKind::kUnavailable)) return result;
    ++failed;
  }
  return result;
}

}  // namespace vd::validator
