#ifndef VD_CMD_VALIDATORCTL_FORMAT_H_
#define VD_CMD_VALIDATORCTL_FORMAT_H_

#include <chrono>
#include <string>

#include "platform/timestamp/time.h"

namespace vd::validatorctl {

// An age for people, in whole seconds and at most two units: "0s", "45s", "8m9s", "2h5m",
// "3d4h".
std::string FormatAge(std::chrono::nanoseconds age);

// A time to the second in its own zone offset: "2025-03-01 14:05:09+01:00".
std::string FormatTime(const timestamp::Time& t);

// The same in RFC 3339: "2025-03-01T14:05:09+01:00".
std::string Rfc3339(const timestamp::Time& t);

}  // namespace vd::validatorctl

#endif  // VD_CMD_VALIDATORCTL_FORMAT_H_
