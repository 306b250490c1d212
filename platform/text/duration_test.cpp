/*
 * Checks FormatAge against a table of ages around the edges of its units.
 */
#include "platform/text/duration.h"

#include <gtest/gtest.h>

namespace vd::text {
namespace {

using namespace std::chrono_literals;

// 59.999 s must read "59s", as fractions are dropped and not rounded; 60 s is the first age with
// two units and keeps its zero.
TEST(FormatAge, WholeSecondsInAtMostTwoUnits) {
  const struct {
    std::chrono::nanoseconds age;
    const char* text;
  } cases[] = {
      {-5s, "-5s"},
      {999ms, "0s"},
      {45s, "45s"},
      {59s + 999ms, "59s"},
      {60s, "1m0s"},
      {8min + 9s, "8m9s"},
      {2h + 5min + 59s, "2h5m"},
      {3 * 24h + 4h + 1min, "3d4h"},
  };
  for (const auto& c : cases) EXPECT_EQ(FormatAge(c.age), c.text) << c.age.count();
}

}  // namespace
}  // namespace vd::text
