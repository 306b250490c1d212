/*
 * Checks ParseDuration with two tables: texts that must give an exact nanosecond count, and texts
 * that must be refused with an exact message. The range limits are tested from both sides: 106751d
 * is accepted and 106752d refused, and the same holds for the largest nanosecond count and the one
 * after it. A new case needs only a row in the table for its outcome.
 */
#include <gtest/gtest.h>

#include "pkg/config/config.h"

namespace vd::config {
namespace {

using std::chrono::hours;
using std::chrono::microseconds;
using std::chrono::milliseconds;
using std::chrono::minutes;
using std::chrono::nanoseconds;
using std::chrono::seconds;

// 2562047h47m16.854775807s must add up to exactly INT64_MAX, so an error of one nanosecond in the
// fraction, either way, fails its row.
TEST(ParseDuration, Accepted) {
  const std::pair<std::string_view, Duration> cases[] = {
      {"", Duration{0}},
      {"   ", Duration{0}},
      {"10m", minutes(10)},
      {"600", seconds(600)},
      {"2d", hours(48)},
      {" \t15s\n", seconds(15)},
      {"\xc2\xa0"
       "15s\xe3\x80\x80",
       seconds(15)},  // Unicode spaces are trimmed too
      {"90", seconds(90)},
      {"1.5", milliseconds(1500)},
      {"1h30", hours(1) + seconds(30)},
      {"2h45m", hours(2) + minutes(45)},
      {"1.5h", minutes(90)},
      {"-5m", -minutes(5)},
      {"+3s", seconds(3)},
      {".5s", milliseconds(500)},
      {"5.s", seconds(5)},
      {"1µs", microseconds(1)},  // micro sign
      {"1μs", microseconds(1)},  // Greek mu
      {"1us", microseconds(1)},
      {"3ns", nanoseconds(3)},
      {"250ms", milliseconds(250)},
      {"1h1m1s1ms1us1ns", hours(1) + minutes(1) + seconds(1) + nanoseconds(1001001)},
      {"0", Duration{0}},
      {"-0", Duration{0}},
      {"1.5d", hours(24)},  // what follows the day count is ignored
      {"-1d", -hours(24)},
      {"+2d", hours(48)},
      {"1xd", hours(24)},
      {"0.000000001s", nanoseconds(1)},
      {"1.0000000000000000000000001s", seconds(1)},  // digits beyond precision are dropped
      {"9223372036854775807ns", nanoseconds(INT64_MAX)},
      {"-9223372036854775808ns", nanoseconds(INT64_MIN)},
      {"2562047h47m16.854775807s", nanoseconds(INT64_MAX)},
      {"106751d", hours(24 * 106751)},
  };
  // The streamed text is evaluated only when the assertion fails, so error() is not called on a
  // successful result.
  for (const auto& [text, want] : cases) {
    auto got = ParseDuration(text);
    ASSERT_TRUE(got) << text << ": " << got.error().message();
    EXPECT_EQ(got->count(), want.count()) << text;
  }
}

// The second field is the text as the message quotes it: trimmed, and with "s" added when the last
// character is a digit.
TEST(ParseDuration, Refused) {
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"d", "d"},
      {" 5x ", "5x"},
      {"1.5.2", "1.5.2s"},  // the appended "s" is shown
      {"1H", "1H"},
      {"1 h", "1 h"},
      {"h", "h"},
      {".s", ".s"},
      {"-", "-"},
      {"+", "+"},
      {"--5s", "--5s"},
      {"1sm", "1sm"},
      {"1Ms", "1Ms"},
      {"-d", "-d"},
      {"+-1d", "+-1d"},
      {"xd", "xd"},
      {"9223372036854775808ns", "9223372036854775808ns"},
      {"-9223372036854775809ns", "-9223372036854775809ns"},
      {"2562048h", "2562048h"},
      {"9223372036854775807s", "9223372036854775807s"},
      {"99999999999999999999", "99999999999999999999s"},
      {"106752d", "106752d"},  // 24 h times the count leaves the range
      {"-106752d", "-106752d"},
      {"99999999999999999999d", "99999999999999999999d"},
      {"2562047h47m16.854775808s", "2562047h47m16.854775808s"},
  };
  for (const auto& [text, shown] : cases) {
    auto got = ParseDuration(text);
    ASSERT_FALSE(got) << text << " gave " << got->count();
    EXPECT_EQ(got.error().message(), fmt::format("invalid duration format: {}", shown));
  }
}

}  // namespace
}  // namespace vd::config
