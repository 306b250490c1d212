#ifndef VD_PLATFORM_TEXT_DURATION_H_
#define VD_PLATFORM_TEXT_DURATION_H_

#include <chrono>
#include <string>

namespace vd::text {

// A duration for people, in whole seconds (rounded down) and at most two units: "0s", "45s",
// "8m9s", "2h5m", "3d4h". A negative duration under a minute reads "-5s".
std::string FormatAge(std::chrono::nanoseconds age);

}  // namespace vd::text

#endif  // VD_PLATFORM_TEXT_DURATION_H_
