/*
 * Converts between instants, calendar dates and written times. A Time pairs nanoseconds since 1970
 * in UTC with an offset in seconds, which changes how the instant is written but not which instant
 * it is. The offset comes from the system's zone in InLocalZone, from a clock reading in
 * FromLocalWallClock and from the text in Parse. Format and Parse do their calendar arithmetic
 * with the helpers here and so do not depend on the system's zone. Instants before 1970 are
 * negative, so seconds and days are rounded down, not toward zero.
 */
#include "platform/timestamp/time.h"

#include <time.h>

#include <array>
#include <cstdio>

namespace vd::timestamp {
namespace {

constexpr std::int64_t kNanosPerSecond = 1'000'000'000;
constexpr std::int64_t kSecondsPerDay = 86'400;

// Days since 1970-01-01 of a proleptic Gregorian date, and back (H. Hinnant's algorithms).
constexpr std::int64_t daysFromCivil(std::int64_t y, unsigned m, unsigned d) {
  // Years are counted from March, which puts the leap day at the end of a year; January and
  // February belong to the year before.
  y -= m <= 2;
  // The calendar repeats every 400 years, or 146097 days. Subtracting 399 makes the division round
  // down for negative years.
  const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
  const auto yoe = static_cast<unsigned>(y - era * 400);
  // Day of the year counted from 1 March as 0: 1 May gives (153 * 2 + 2) / 5 = 61, the 31 days of
  // March and 30 of April.
  const unsigned doy = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  // The constant moves day 0 from 0000-03-01 to 1970-01-01: that date has era 4 and doe 135080,
  // and 584388 + 135080 - 719468 is 0.
  return era * 146097 + static_cast<std::int64_t>(doe) - 719468;
}

struct CivilDate {
  std::int64_t year;
  unsigned month;
  unsigned day;
};

constexpr CivilDate civilFromDays(std::int64_t z) {
  z += 719468;
  const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const auto doe = static_cast<unsigned>(z - era * 146097);
  // Takes out the leap days before dividing, or the last days of an era would fall into a year
  // 400: doe 146096 becomes 145999, which gives year 399.
  const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const unsigned mp = (5 * doy + 2) / 153;
  const unsigned d = doy - (153 * mp + 2) / 5 + 1;
  // mp counts months from March as 0, so 10 and 11 are January and February, for which the year
  // below goes up by one.
  const unsigned m = mp < 10 ? mp + 3 : mp - 9;
  return {static_cast<std::int64_t>(yoe) + era * 400 + (m <= 2), m, d};
}

constexpr bool isLeap(std::int64_t y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

constexpr unsigned daysInMonth(std::int64_t y, unsigned m) {
  constexpr std::array<unsigned, 12> kDays = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  // The month indexes the table and must be 1 to 12; Parse tests it first.
  return m == 2 && isLeap(y) ? 29 : kDays[m - 1];
}

// Rounds down where the built-in division rounds toward zero: -1 divided by 1000000000 gives -1,
// not 0.
std::int64_t floorDiv(std::int64_t a, std::int64_t b) {
  std::int64_t q = a / b;
  return (a % b != 0 && (a < 0) != (b < 0)) ? q - 1 : q;
}

// A cursor over the text being parsed; every reader consumes only on success.
class Scanner {
 public:
  explicit Scanner(std::string_view text) : text_(text) {}

  bool AtEnd() const { return pos_ == text_.size(); }
  bool Peek(char c) const { return pos_ < text_.size() && text_[pos_] == c; }
  bool Accept(char c) {
    if (!Peek(c)) return false;
    ++pos_;
    return true;
  }
  // Exactly `width` decimal digits.
  bool Digits(std::size_t width, unsigned& out) {
    // pos_ never passes the end, so this subtraction cannot wrap.
    if (text_.size() - pos_ < width) return false;
    unsigned v = 0;
    for (std::size_t i = 0; i < width; ++i) {
      const char c = text_[pos_ + i];
      if (c < '0' || c > '9') return false;
      v = v * 10 + static_cast<unsigned>(c - '0');
    }
    pos_ += width;
    out = v;
    return true;
  }
  // One or more digits of a fraction of a second, as nanoseconds; digits past the ninth
  // are dropped.
  bool Fraction(std::int64_t& nanos) {
    std::size_t n = 0;
    std::int64_t v = 0;
    while (pos_ < text_.size() && text_[pos_] >= '0' && text_[pos_] <= '9') {
      // Stopping at nine digits keeps the value below one second and free of overflow however long
      // the fraction is.
      if (n < 9) v = v * 10 + (text_[pos_] - '0');
      ++n;
      ++pos_;
    }
    if (n == 0) return false;
    // Scales a short fraction to nanoseconds: ".5" has one digit, and eight more factors of ten
    // make it 500000000.
    for (std::size_t i = n; i < 9; ++i) v *= 10;
    nanos = v;
    return true;
  }

 private:
  std::string_view text_;
  std::size_t pos_ = 0;
};

Error badTime(std::string_view text) {
  return Error(fmt::format("cannot parse {:?} as a time", text));
}

Error outOfRange(std::string_view text) {
  return Error(fmt::format("time {:?} is out of range", text));
}

}  // namespace

Time Time::Now() {
  timespec ts{};
  clock_gettime(CLOCK_REALTIME, &ts);
  return InLocalZone(static_cast<std::int64_t>(ts.tv_sec) * kNanosPerSecond + ts.tv_nsec);
}

Time InLocalZone(std::int64_t unix_nanos) {
  tm local{};
  const time_t secs = static_cast<time_t>(floorDiv(unix_nanos, kNanosPerSecond));
  localtime_r(&secs, &local);
  // tm_gmtoff is the offset east of UTC in force at this instant, daylight saving included.
  return Time(unix_nanos, static_cast<std::int32_t>(local.tm_gmtoff));
}

// Takes a local clock reading counted as if it were UTC. A reading of 12:00 that mktime places at
// 10:00 UTC gives an offset of 43200 - 36000 = 7200 seconds.
Time FromLocalWallClock(std::int64_t wall_nanos) {
  const std::int64_t wall_secs = floorDiv(wall_nanos, kNanosPerSecond);
  const std::int64_t days = floorDiv(wall_secs, kSecondsPerDay);
  const std::int64_t secs_of_day = wall_secs - days * kSecondsPerDay;
  const CivilDate date = civilFromDays(days);
  tm reading{};
  reading.tm_year = static_cast<int>(date.year - 1900);
  reading.tm_mon = static_cast<int>(date.month) - 1;
  reading.tm_mday = static_cast<int>(date.day);
  reading.tm_hour = static_cast<int>(secs_of_day / 3600);
  reading.tm_min = static_cast<int>(secs_of_day / 60 % 60);
  reading.tm_sec = static_cast<int>(secs_of_day % 60);
  reading.tm_isdst = -1;  // let the zone's rules say
  const std::int64_t instant_secs = mktime(&reading);
  // The offset is what lies between the reading and the instant, so that Format gives the
  // reading back also where mktime moved a skipped reading across the gap.
  const std::int64_t offset = wall_secs - instant_secs;
  return Time(wall_nanos - offset * kNanosPerSecond, static_cast<std::int32_t>(offset));
}

std::string Format(const Time& t) {
  // Whole seconds and the fraction apart, so that no instant a Time holds overflows.
  std::int64_t unix_secs = t.UnixNanos() / kNanosPerSecond;
  std::int64_t fraction = t.UnixNanos() % kNanosPerSecond;
  // The remainder of a negative count is negative, so it borrows a second: -1 ns becomes second -1
  // with fraction 999999999.
  if (fraction < 0) {
    fraction += kNanosPerSecond;
    --unix_secs;
  }
  auto nanos = static_cast<std::uint32_t>(fraction);
  const std::int64_t local_secs = unix_secs + t.OffsetSeconds();
  const std::int64_t days = floorDiv(local_secs, kSecondsPerDay);
  const std::int64_t secs_of_day = local_secs - days * kSecondsPerDay;
  const CivilDate date = civilFromDays(days);

  std::string out =
      fmt::format("{:04}-{:02}-{:02} {:02}:{:02}:{:02}", date.year, date.month, date.day,
                  secs_of_day / 3600, secs_of_day / 60 % 60, secs_of_day % 60);
  // Trailing zeros are dropped and leading ones kept: 5000000 shrinks to 5 with width 3 and prints
  // ".005". Zero must stay out, as the loop would never end on it.
  if (nanos != 0) {
    int width = 9;
    while (nanos % 10 == 0) {
      nanos /= 10;
      --width;
    }
    out += fmt::format(".{:0{}}", nanos, width);
  }
  const std::int32_t offset = t.OffsetSeconds();
  const std::int32_t abs_minutes = (offset < 0 ? -offset : offset) / 60;
  out += fmt::format("{}{:02}:{:02}", offset < 0 ? '-' : '+', abs_minutes / 60, abs_minutes % 60);
  return out;
}

// The layouts share one shape, so one grammar reads them all:
//   date [("T" | " ") hh:mm [":" ss ["." fraction] [offset]]]
// where the offset is allowed only after the seconds, as in the stored layout.
Result<Time> Parse(std::string_view text) {
  std::string_view body = text;
  // A final Z changes nothing about the offset, since a text that names none is read with offset
  // zero.
  if (!body.empty() && body.back() == 'Z') body.remove_suffix(1);

  Scanner s(body);
  unsigned year = 0, month = 0, day = 0;
  if (!s.Digits(4, year) || !s.Accept('-') || !s.Digits(2, month) || !s.Accept('-') ||
      !s.Digits(2, day)) {
    return Fail(badTime(text));
  }
  unsigned hour = 0, minute = 0, second = 0;
  std::int64_t nanos = 0;
  std::int32_t offset = 0;
  // A date alone stands for midnight with offset zero.
  if (!s.AtEnd()) {
    if (!(s.Accept(' ') || s.Accept('T')) || !s.Digits(2, hour) || !s.Accept(':') ||
        !s.Digits(2, minute)) {
      return Fail(badTime(text));
    }
    if (s.Accept(':')) {
      if (!s.Digits(2, second)) return Fail(badTime(text));
      if (s.Accept('.') && !s.Fraction(nanos)) return Fail(badTime(text));
      const bool east = s.Peek('+');
      if (east || s.Peek('-')) {
        s.Accept(east ? '+' : '-');
        unsigned oh = 0, om = 0;
        if (!s.Digits(2, oh) || !s.Accept(':') || !s.Digits(2, om) || oh > 23 || om > 59) {
          return Fail(badTime(text));
        }
        offset = static_cast<std::int32_t>(oh * 3600 + om * 60) * (east ? 1 : -1);
      }
    }
    if (!s.AtEnd()) return Fail(badTime(text));
  }
  // The month is checked before daysInMonth uses it as an index. A second of 60 is refused.
  if (month < 1 || month > 12 || day < 1 || day > daysInMonth(year, month) || hour > 23 ||
      minute > 59 || second > 59) {
    return Fail(outOfRange(text));
  }

  const std::int64_t local_secs = daysFromCivil(year, month, day) * kSecondsPerDay +
                                  std::int64_t{hour} * 3600 + std::int64_t{minute} * 60 + second;
  // A Time spans the years 1677 to 2262; a text beyond them fits a layout but no Time.
  std::int64_t unix_nanos = 0;
  // The offset is subtracted to get from local time to UTC: 12:00+02:00 is 10:00 UTC.
  if (__builtin_mul_overflow(local_secs - offset, kNanosPerSecond, &unix_nanos) ||
      __builtin_add_overflow(unix_nanos, nanos, &unix_nanos)) {
    return Fail(outOfRange(text));
  }
  return Time(unix_nanos, offset);
}

Time WholeSeconds(const Time& t) {
  // Rounds down before 1970 as well: -1 ns has fraction 999999999 and becomes -1 s.
  std::int64_t fraction = t.UnixNanos() % kNanosPerSecond;
  if (fraction < 0) fraction += kNanosPerSecond;
  return Time(t.UnixNanos() - fraction, t.OffsetSeconds());
}

std::string FormatRfc3339(const Time& t, ZeroOffset zero) {
  // With the fraction gone, Format writes the offset right after the seconds, and the years a Time
  // can hold have four digits, so the blank is at index 10.
  std::string text = Format(WholeSeconds(t));
  text[10] = 'T';  // after "YYYY-MM-DD"
  switch (zero) {
    case ZeroOffset::kNumeric:
      break;
    case ZeroOffset::kZ:
      if (text.ends_with("+00:00")) text.replace(text.size() - 6, 6, "Z");
      break;
  }
  return text;
}

}  // namespace vd::timestamp
