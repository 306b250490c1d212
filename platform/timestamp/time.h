#ifndef VD_PLATFORM_TIMESTAMP_TIME_H_
#define VD_PLATFORM_TIMESTAMP_TIME_H_

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/errors/error.h"

namespace vd::timestamp {

// A point in time to the nanosecond, together with the zone offset it is shown in.
// Two Times are equal when both the instant and the offset are equal.
class Time {
 public:
  Time() = default;
  Time(std::int64_t unix_nanos, std::int32_t offset_seconds)
      : unix_nanos_(unix_nanos), offset_seconds_(offset_seconds) {}

  // The host clock's current time, in the host's local zone (as TZ sets it).
  static Time Now();

  std::int64_t UnixNanos() const { return unix_nanos_; }
  std::int32_t OffsetSeconds() const { return offset_seconds_; }

  friend bool operator==(const Time&, const Time&) = default;

 private:
  std::int64_t unix_nanos_ = 0;
  std::int32_t offset_seconds_ = 0;
};

// `unix_nanos` in the host's local zone (as TZ sets it): with the offset in force then.
Time InLocalZone(std::int64_t unix_nanos);

// The time that the host's wall clock (the zone as TZ sets it) reads as the date and time
// which `wall_nanos` counts from 1970-01-01 00:00:00, as if that reading were UTC; Format
// of the result gives that date and time back. A reading that the zone shows twice (when
// its offset goes back) gives one of the two instants; one that it skips (when its offset
// goes forward) gets one of the offsets around the gap.
Time FromLocalWallClock(std::int64_t wall_nanos);

// The stored text: local date and time in the Time's own offset, then the fraction only
// when the nanoseconds are not zero (trailing zeros removed), then the offset, never "Z":
//   2025-03-01 14:05:09.25+01:00
std::string Format(const Time& t);

// `t` with its fraction of a second dropped (rounded down, also before 1970), in its offset.
Time WholeSeconds(const Time& t);

// How FormatRfc3339 writes the offset zero.
enum class ZeroOffset { kNumeric, kZ };  // "+00:00" or "Z"

// RFC 3339 to the second, in the Time's own offset: "2025-03-01T14:05:09+01:00".
std::string FormatRfc3339(const Time& t, ZeroOffset zero);

// Reads the stored layout and the looser ones that databases hand back: a trailing "Z" is
// dropped; "T" or a blank between date and time; with or without offset (none means UTC);
// to the second (with an optional fraction), to the minute, or the date alone. Fails for a
// text that fits none of them, and for a date or time out of range, which includes every
// instant outside the years 1677 to 2262 that a Time can hold.
[[nodiscard]] Result<Time> Parse(std::string_view text);

}  // namespace vd::timestamp

#endif  // VD_PLATFORM_TIMESTAMP_TIME_H_
