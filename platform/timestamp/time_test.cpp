/*
 * Checks the timestamp functions against fixed tables: text written from known instants, text read
 * back into Times, and texts that must be refused. The tests of Now, FromLocalWallClock and
 * InLocalZone run in a fixture that sets TZ, which is state of the whole process, and puts the old
 * value back afterwards. Their zones are POSIX strings that spell out offsets and change dates, so
 * no zone database is needed.
 */
#include "platform/timestamp/time.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <ctime>
#include <limits>
#include <vector>

namespace vd::timestamp {
namespace {

// Nanoseconds in a second, 64 bits wide so that products with it are computed in 64 bits; offsets
// count seconds instead.
constexpr std::int64_t kSec = 1'000'000'000;
constexpr std::int32_t kHour = 3600;
// 2025-03-01 13:05:09 UTC.
constexpr std::int64_t kMarchFirst = 1740834309LL * kSec;

TEST(FormatTest, WritesTheStoredLayout) {
  struct Case {
    Time time;
    const char* text;
  };
  // In the first row 13:05:09 UTC plus 3600 s reads 14:05:09, and 250000000 ns is trimmed to .25.
  // The last two rows sit at the ends of int64, where adding the offset to the nanosecond count
  // would overflow.
  const Case cases[] = {
      {Time(kMarchFirst + 250'000'000, kHour), "2025-03-01 14:05:09.25+01:00"},
      {Time(kMarchFirst, 0), "2025-03-01 13:05:09+00:00"},
      {Time(kMarchFirst + 1, 0), "2025-03-01 13:05:09.000000001+00:00"},
      {Time(kMarchFirst + 123'456'789, 0), "2025-03-01 13:05:09.123456789+00:00"},
      {Time(kMarchFirst, -(9 * kHour + 30 * 60)), "2025-03-01 03:35:09-09:30"},
      {Time(kMarchFirst, 5 * kHour + 45 * 60), "2025-03-01 18:50:09+05:45"},
      {Time(0, 0), "1970-01-01 00:00:00+00:00"},
      {Time(-1, 0), "1969-12-31 23:59:59.999999999+00:00"},
      {Time(951782400LL * kSec, 0), "2000-02-29 00:00:00+00:00"},
      // The first and last instants a Time holds, also shifted by an offset.
      {Time(std::numeric_limits<std::int64_t>::min(), -kHour),
       "1677-09-20 23:12:43.145224192-01:00"},
      {Time(std::numeric_limits<std::int64_t>::max(), kHour),
       "2262-04-12 00:47:16.854775807+01:00"},
  };
  for (const Case& c : cases) EXPECT_EQ(Format(c.time), c.text);
}

// To the second, rounded down also before 1970, with "T" and the offset as asked.
TEST(FormatTest, Rfc3339ToTheSecond) {
  struct Case {
    Time time;
    ZeroOffset zero;
    const char* text;
  };
  // One nanosecond before 1970 has to read 23:59:59; rounding toward zero would give
  // 1970-01-01T00:00:00. kZ matters only for the offset zero, as the first and last rows show.
  const Case cases[] = {
      {Time(kMarchFirst + 999'999'999, kHour), ZeroOffset::kZ, "2025-03-01T14:05:09+01:00"},
      {Time(kMarchFirst + 250'000'000, 0), ZeroOffset::kZ, "2025-03-01T13:05:09Z"},
      {Time(kMarchFirst + 250'000'000, 0), ZeroOffset::kNumeric, "2025-03-01T13:05:09+00:00"},
      {Time(-1, 0), ZeroOffset::kZ, "1969-12-31T23:59:59Z"},
      {Time(-kSec, -(9 * kHour + 30 * 60)), ZeroOffset::kZ, "1969-12-31T14:29:59-09:30"},
  };
  for (const Case& c : cases) EXPECT_EQ(FormatRfc3339(c.time, c.zero), c.text);
}

TEST(ParseTest, ReadsEveryLayout) {
  struct Case {
    const char* text;
    Time want;
  };
  // 13:05:09 less nine seconds is 13:05:00, which is what a text without seconds means.
  const std::int64_t minute = kMarchFirst - 9 * kSec;
  const std::int64_t midnight = 1740787200LL * kSec;
  // A tenth fraction digit does not fail the text: .1234567891 reads as 123456789 ns.
  const Case cases[] = {
      {"2025-03-01 14:05:09.25+01:00", Time(kMarchFirst + 250'000'000, kHour)},
      {"2025-03-01T14:05:09.25+01:00", Time(kMarchFirst + 250'000'000, kHour)},
      {"2025-03-01 14:05:09+01:00", Time(kMarchFirst, kHour)},
      {"2025-03-01 03:35:09-09:30", Time(kMarchFirst, -(9 * kHour + 30 * 60))},
      {"2025-03-01 13:05:09.25", Time(kMarchFirst + 250'000'000, 0)},
      {"2025-03-01T13:05:09.000000001", Time(kMarchFirst + 1, 0)},
      {"2025-03-01 13:05:09", Time(kMarchFirst, 0)},
      {"2025-03-01T13:05:09", Time(kMarchFirst, 0)},
      {"2025-03-01 13:05:09Z", Time(kMarchFirst, 0)},
      {"2025-03-01T13:05:09.5Z", Time(kMarchFirst + 500'000'000, 0)},
      {"2025-03-01 13:05:09.1234567891", Time(kMarchFirst + 123'456'789, 0)},
      {"2025-03-01 13:05", Time(minute, 0)},
      {"2025-03-01T13:05", Time(minute, 0)},
      {"2025-03-01T13:05Z", Time(minute, 0)},
      {"2025-03-01", Time(midnight, 0)},
      {"2025-03-01Z", Time(midnight, 0)},
      {"2024-02-29", Time(1709164800LL * kSec, 0)},
  };
  for (const Case& c : cases) {
    auto got = Parse(c.text);
    // This assertion ends the test, because a failed Result has no value for the comparison below.
    ASSERT_TRUE(got.has_value()) << c.text << ": " << got.error().message();
    EXPECT_EQ(*got, c.want) << c.text;
  }
}

TEST(ParseTest, RejectsTextsThatFitNoLayout) {
  // The last instant a Time holds is 2262-04-11 23:47:16.854775807 UTC, so midnight of the 12th is
  // too late; the first is 1677-09-21 00:12:43.145224192, so that second without its fraction is
  // too early.
  const char* cases[] = {
      "",
      "Z",
      "yesterday",
      "2025-3-01",
      "2025-03-01 ",
      "2025-03-01 14",
      "2025-03-01 14:05+01:00",  // an offset needs the seconds
      "2025-03-01 14:05:09.",
      "2025-03-01 14:05:09+0100",
      "2025-03-01 14:05:09+01",
      "2025-03-01 14:05:09 +01:00",
      "2025-03-01x14:05:09",
      "2025-03-01 14:05:09.25+01:00junk",
      "2025-13-01",
      "2025-02-29",
      "2025-03-01 24:00:00",
      "2025-03-01 14:60:00",
      "2025-03-01 14:05:60",
      "2025-03-01 14:05:09+24:00",
      // Fit a layout, but lie outside what a Time holds.
      "2262-04-12",
      "9999-12-31 23:59:59",
      "1677-09-21 00:12:43",
      "0001-01-01",
  };
  for (const char* text : cases) {
    auto got = Parse(text);
    EXPECT_FALSE(got.has_value()) << text;
  }
  EXPECT_EQ(Parse("yesterday").error().message(), "cannot parse \"yesterday\" as a time");
  EXPECT_EQ(Parse("9999-12-31").error().message(), "time \"9999-12-31\" is out of range");
}

TEST(ParseTest, RoundTripsFormat) {
  // The third instant is 1969-12-30 23:59:59.999999997 UTC, shown at +14:00 as 13:59:59.999999997
  // on the 31st: a negative count, a full fraction and a date moved by the offset at once.
  const Time times[] = {Time(kMarchFirst + 1, kHour), Time(kMarchFirst + 120'000'000, -7 * kHour),
                        Time(-86'400 * kSec - 3, 14 * kHour),
                        Time(4102444799LL * kSec + 999'999'999, 0)};
  for (const Time& t : times) {
    auto back = Parse(Format(t));
    ASSERT_TRUE(back.has_value()) << Format(t);
    EXPECT_EQ(*back, t) << Format(t);
  }
}

class LocalZoneTest : public ::testing::Test {
 protected:
  // setenv changes only the environment; tzset makes the C library take up the new zone.
  void SetZone(const char* tz) {
    setenv("TZ", tz, 1);
    tzset();
  }
  // Runs also after a failed assertion, so the zone does not stay set for later tests.
  void TearDown() override {
    if (saved_) {
      setenv("TZ", saved_->c_str(), 1);
    } else {
      unsetenv("TZ");
    }
    tzset();
  }

 private:
  // Initialized with the fixture, before a test body can call SetZone, and copied because a later
  // setenv may change what the pointer from getenv refers to.
  std::optional<std::string> saved_ = [] {
    const char* tz = std::getenv("TZ");
    return tz ? std::optional<std::string>(tz) : std::nullopt;
  }();
};

TEST_F(LocalZoneTest, NowCarriesTheHostOffset) {
  SetZone("UTC0");
  Time utc = Time::Now();
  EXPECT_EQ(utc.OffsetSeconds(), 0);
  EXPECT_TRUE(Format(utc).ends_with("+00:00"));

  SetZone("XYZ-5:30");  // POSIX sign: five and a half hours east of UTC
  Time east = Time::Now();
  EXPECT_EQ(east.OffsetSeconds(), 5 * kHour + 30 * 60);
  EXPECT_TRUE(Format(east).ends_with("+05:30"));
  // A zone must not move the instant: with the offset added to the count, the difference would be
  // about 19800 s, far over the minute allowed.
  EXPECT_GE(east.UnixNanos(), utc.UnixNanos());
  EXPECT_LT(east.UnixNanos() - utc.UnixNanos(), 60 * kSec);
}

// A wall-clock reading gives back the instant that shows it, with the offset in force; the
// stored text of the result is the reading, also where a change of offset repeats or skips
// it.
TEST_F(LocalZoneTest, WallClockReadingsGiveTheirInstantInTheHostZone) {
  // 2025-10-26 02:30:00.5 as a reading (counted as if UTC), and 2025-03-30 02:30:00.
  const std::int64_t repeated = 1761445800LL * kSec + kSec / 2;
  const std::int64_t skipped = 1743301800LL * kSec;
  // The repeated 02:30 is shown at 00:30 UTC (+2 h) and again at 01:30 UTC (+1 h), and either is
  // accepted. The skipped one falls in the jump from 02:00 to 03:00.
  struct Case {
    const char* tz;
    std::int64_t wall;
    std::vector<std::int32_t> offsets;  // the one the reading may get
  } cases[] = {
      {"UTC0", repeated, {0}},
      {"XYZ-5:30", repeated, {5 * kHour + 30 * 60}},
      {"XYZ+7", repeated, {-7 * kHour}},
      {"CET-1CEST,M3.5.0,M10.5.0/3", repeated, {kHour, 2 * kHour}},
      {"CET-1CEST,M3.5.0,M10.5.0/3", skipped, {kHour, 2 * kHour}},
      {"CET-1CEST,M3.5.0,M10.5.0/3", repeated + 30LL * 24 * 3600 * kSec, {kHour}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.tz);
    SetZone(c.tz);
    const Time t = FromLocalWallClock(c.wall);
    const auto reading = [](const Time& x) {  // the text without its offset
      const std::string text = Format(x);
      // An offset takes six characters, as in +01:00.
      return text.substr(0, text.size() - 6);
    };
    EXPECT_EQ(reading(t), reading(Time(c.wall, 0)));
    EXPECT_EQ(t.UnixNanos() + std::int64_t{t.OffsetSeconds()} * kSec, c.wall);
    EXPECT_NE(std::find(c.offsets.begin(), c.offsets.end(), t.OffsetSeconds()), c.offsets.end())
        << t.OffsetSeconds();
    // A skipped reading would not pass this: 02:30 taken with +1 h is 01:30 UTC, when the zone is
    // already at +2 h.
    if (c.offsets.size() == 1) {
      EXPECT_EQ(InLocalZone(t.UnixNanos()), t);
    }
  }
}

}  // namespace
}  // namespace vd::timestamp
