/*
 * Cuts an age to whole seconds and prints its largest unit together with the next smaller one.
 */
#include "platform/text/duration.h"

#include <fmt/format.h>

#include <cstdint>

namespace vd::text {

std::string FormatAge(std::chrono::nanoseconds age) {
  const std::int64_t s = std::chrono::duration_cast<std::chrono::seconds>(age).count();
  // Negative ages of any size end here too: -90 seconds gives "-90s".
  if (s < 60) return fmt::format("{}s", s);
  if (s < 3600) return fmt::format("{}m{}s", s / 60, s % 60);
  if (s < 86400) return fmt::format("{}h{}m", s / 3600, s % 3600 / 60);
  return fmt::format("{}d{}h", s / 86400, s % 86400 / 3600);
}

}  // namespace vd::text
