/*
 * Runs WaitForStore with a scripted call through a table of outcomes: success, recovery, lasting
 * errors, an outage beyond the limit and a cancelled context. Each case checks the result, the
 * number of calls and the log output.
 */
#include "pkg/validator/store_wait.h"

#include <gtest/gtest.h>

#include <regex>

#include "shared/utils/sleep.h"
#include "tests/support/process.h"

namespace vd::validator {
namespace {

using namespace std::chrono_literals;

// A call that fails `failures` times with `kind`, then succeeds.
struct FlakyCall {
  int failures;
  ErrorKind kind;
  int calls = 0;
  Status operator()() {
    ++calls;
    if (calls <= failures) return Fail(Error("store is away", kind));
    return {};
  }
};

TEST(WaitForStoreTest, WaitsOnlyForFailuresThatMayPassAndOnlyWithinItsLimit) {
  // Pauses run 1, 2, 4, 4 ms and so on, so 200 ms has room for about 53 calls, under the 100 that
  // the endless case allows.
  const StoreRetry retry{.first = 1ms, .longest = 4ms, .limit = 200ms};
  const auto sleep = [](const Context& ctx, std::chrono::nanoseconds d) {
    return utils::SleepContext(ctx, d);
  };
  struct Case {
    const char* name;
    int failures;
    ErrorKind kind;
    bool cancelled;
    bool succeeds;
    int max_calls;       // at most this many calls (the limit is a time)
    const char* logged;  // the INFO line's pattern, or nullptr for none
  } cases[] = {
      {"succeeds at once", 0, ErrorKind::kUnavailable, false, true, 1, nullptr},
      {"comes back", 3, ErrorKind::kUnavailable, false, true, 4,
       R"(\[INFO\] Saved it after 3 failed tries over \d+s)"},
      {"refused for good", 3, ErrorKind::kUnknown, false, false, 1, nullptr},
      {"damaged", 3, ErrorKind::kDataLoss, false, false, 1, nullptr},
      {"never comes back", 1000000, ErrorKind::kUnavailable, false, false, 100, nullptr},
      {"stopped meanwhile", 3, ErrorKind::kUnavailable, true, false, 1, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FlakyCall call{c.failures, c.kind};
    const Context ctx = Context::WithCancel(Context::Background());
    // Cancelled before the first call, which is still made: the context is first looked at in the
    // pause, hence one call.
    if (c.cancelled) ctx.Cancel();
    testing::internal::CaptureStdout();
    // std::function copies its target; without std::ref the copy would do the counting and
    // call.calls would stay 0.
    const Status got = WaitForStore(ctx, retry, "Saved it", std::ref(call), sleep);
    const auto out = tests::Lines(testing::internal::GetCapturedStdout());
    EXPECT_EQ(got.has_value(), c.succeeds);
    EXPECT_LE(call.calls, c.max_calls);
    if (!got) {
      // Only the cancelled case may end with the context's error; the others return the call's
      // own.
      EXPECT_EQ(got.error().Is(ErrorKind::kCanceled), c.cancelled);
    }
    if (c.failures == 1000000) {
      EXPECT_GT(call.calls, 5);  // it did wait, at a growing pace
    }
    ASSERT_EQ(out.size(), c.logged ? 1u : 0u);
    if (c.logged) {
      EXPECT_TRUE(std::regex_match(tests::WithoutTimestamp(out[0]), std::regex(c.logged)))
          << out[0];
    }
  }
}

}  // namespace
}  // namespace vd::validator
