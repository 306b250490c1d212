#ifndef VD_CMD_VALIDATORCTL_FORMAT_H_
#define VD_CMD_VALIDATORCTL_FORMAT_H_

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

#include "platform/text/duration.h"
#include "platform/timestamp/time.h"

namespace vd::validatorctl {

using text::FormatAge;

// A count with its noun: "1 block", "2 blocks", "0 blocks".
std::string Plural(std::int64_t n, std::string_view one, std::string_view many);

// A time to the second in its own zone offset: "2025-03-01 14:05:09+01:00".
std::string FormatTime(const timestamp::Time& t);

// The same in RFC 3339: "2025-03-01T14:05:09+01:00".
std::string Rfc3339(const timestamp::Time& t);

class Session;

// The -since option: a time in a stored or RFC 3339 layout, or a duration back from now;
// nullopt when it is not given, or (with `error` set to the usage message) not readable.
std::optional<timestamp::Time> SinceOption(Session& session, std::string* error);

// `text`, the value of duration option `name`, in the service's duration texts ("90s",
// "15m", "2h", "0"): nullopt when it is empty or not a duration of at least zero, in which
// case `error` gets the message for a usage error, which quotes `text`.
std::optional<std::chrono::nanoseconds> ParseDurationOption(std::string_view name,
                                                            const std::string& text,
                                                            std::string* error);

// The same for the option `name` of the session: nullopt also when it was not given.
std::optional<std::chrono::nanoseconds> DurationOption(Session& session, const std::string& name,
                                                       std::string* error);

}  // namespace vd::validatorctl

#endif  // VD_CMD_VALIDATORCTL_FORMAT_H_
