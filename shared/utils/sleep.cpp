#include "shared/utils/sleep.h"

namespace vd::utils {

Status SleepContext(const Context& ctx, std::chrono::nanoseconds d) {
  const auto until = Context::Clock::now() + std::chrono::duration_cast<Context::Clock::duration>(d);
  if (ctx.WaitUntil(until)) return Fail(*ctx.Err());
  return {};
}

}  // namespace vd::utils
