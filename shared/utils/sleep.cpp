/*
 * Sleeps in the context's own timed wait, whose true result means an ended context.
 */
#include "shared/utils/sleep.h"

namespace vd::utils {

Status SleepContext(const Context& ctx, std::chrono::nanoseconds d) {
  if (ctx.WaitFor(std::chrono::duration_cast<Context::Clock::duration>(d))) return Fail(*ctx.Err());
  return {};
}

}  // namespace vd::utils
