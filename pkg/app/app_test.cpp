#include "pkg/app/app.h"

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <sstream>
#include <string>
#include <vector>

#include "pkg/config/config.h"

namespace vd::app {
namespace {

using namespace std::chrono_literals;

// The store's only part that App uses is Close; a failing Close cannot be had from a real
// store on demand.
class StoreStandIn : public database::types::Database {
 public:
  // Without an argument Close succeeds; with an error, each Close fails with that error.
  explicit StoreStandIn(std::optional<Error> close_error = std::nullopt)
      : close_error_(std::move(close_error)) {}
  // Counts calls of Close, failed ones included, because the counter is raised before the outcome
  // is chosen.
  std::atomic<int> closes{0};

  Status Close() override {
    ++closes;
    // The stored error is passed on and kept, so a second Close fails in the same way as the
    // first.
    if (close_error_) return Fail(*close_error_);
    return {};
  }
  // This override and the ones below only make the class complete: App calls none of them. Each
  // returns a success with an empty, zero or null value.
  Result<std::optional<database::types::InterchainTransaction>>
  GetLatestInterchainTransactionByChainId(const Context&, std::string_view) override {
    return std::nullopt;
  }
  Result<std::vector<database::types::ValidatorBlock>> GetValidatorBlocksWithoutInterchainIdPaged(
      const Context&, std::int64_t, std::int64_t) override {
    return std::vector<database::types::ValidatorBlock>{};
  }
  Status Initialize(const Context&) override { return {}; }
  Result<std::vector<std::string>> ListMissingTables(const Context&) override {
    return std::vector<std::string>{};
  }
  Status SaveInterchainTransaction(const Context&,
                                   database::types::InterchainTransaction&) override {
    return {};
  }
  Status SaveAnchoring(const Context&, database::types::InterchainTransaction&,
                       const database::types::AnchoringStretch&) override {
    return {};
  }
  Status ClearInterchainTransactionHash(const Context&, std::int64_t) override { return {}; }
  Result<std::int64_t> GetValidatorBlockSaveBound(const Context&) override { return 0; }
  // The result is a success that holds a null lock pointer, not a failure.
  Result<std::unique_ptr<database::types::AnchoringLock>> TryLockAnchoring(
      const Context&) override {
    return std::unique_ptr<database::types::AnchoringLock>();
  }
  Result<std::int64_t> StampAnchoring(const Context&, std::int64_t,
                                      const database::types::AnchoringStretch&) override {
    return 0;
  }
  Result<std::vector<database::types::UnfinishedStamping>> GetUnfinishedStampings(
      const Context&) override {
    return std::vector<database::types::UnfinishedStamping>{};
  }
  Result<std::optional<database::types::AnchoringStretch>> GetAnchoringStretch(
      const Context&, std::int64_t) override {
    return std::nullopt;
  }
  Status SavePrimeBlock(const Context&, const database::types::PrimeBlock&) override { return {}; }
  Status SaveValidatorBlock(const Context&, const database::types::ValidatorBlock&) override {
    return {};
  }
  Result<std::vector<database::types::ValidatorBlock>> GetValidatorBlocksWithoutInterchainIdAfter(
      const Context&, std::int64_t, const database::types::ValidatorBlock*) override {
    return std::vector<database::types::ValidatorBlock>{};
  }
  Result<std::int64_t> UpdateValidatorBlocksInterchainIdByTimeRange(const Context&,
                                                                    const timestamp::Time&,
                                                                    const timestamp::Time&,
                                                                    std::int64_t) override {
    return 0;
  }
  Status UpdateInterchainTransactionBlockId(const Context&, std::int64_t,
                                            std::string_view) override {
    return {};
  }
  Result<database::types::StoreSummary> GetStoreSummary(const Context&, const timestamp::Time&,
                                                        const timestamp::Time&) override {
    return database::types::StoreSummary{};
  }
  Result<database::types::AnchoringSummary> GetAnchoringSummary(const Context&, std::string_view,
                                                                const timestamp::Time&) override {
    return database::types::AnchoringSummary{};
  }
  Result<std::vector<database::types::PendingAnchoring>> GetPendingAnchorings(
      const Context&, std::int64_t) override {
    return std::vector<database::types::PendingAnchoring>{};
  }
  Result<std::optional<database::types::InterchainTransaction>> GetInterchainTransaction(
      const Context&, std::int64_t) override {
    return std::nullopt;
  }
  Result<std::int64_t> ClearValidatorBlocksInterchainId(const Context&, std::int64_t,
                                                        std::int64_t) override {
    return 0;
  }
  Result<std::vector<database::types::InterchainTransaction>> GetInterchainTransactions(
      const Context&) override {
    return std::vector<database::types::InterchainTransaction>{};
  }
  Result<std::vector<database::types::ValidatorBlock>> GetValidatorBlocksByInterchainId(
      const Context&, std::int64_t, std::int64_t, const database::types::ValidatorBlock*) override {
    return std::vector<database::types::ValidatorBlock>{};
  }
  Result<std::vector<database::types::StampCount>> CountValidatorBlocksByInterchainId(
      const Context&) override {
    return std::vector<database::types::StampCount>{};
  }
  Status SaveHeartbeat(const Context&, const database::types::Heartbeat&) override { return {}; }
  Result<std::optional<std::vector<database::types::Heartbeat>>> GetHeartbeats(
      const Context&) override {
    return std::nullopt;
  }
  Result<std::vector<std::size_t>> SaveBlocks(const Context&,
                                              const database::types::BlockRecords&) override {
    return std::vector<std::size_t>{};
  }
  Result<std::optional<database::types::ValidatorBlock>> GetValidatorBlock(
      const Context&, std::string_view, std::string_view, std::string_view) override {
    return std::nullopt;
  }
  Result<std::vector<database::types::ValidatorBlock>> GetValidatorBlocks(
      const Context&, std::span<const database::types::PrimeBlockKey>, std::string_view) override {
    return std::vector<database::types::ValidatorBlock>{};
  }
  Result<std::vector<database::types::ValidatorBlock>> GetValidatorBlocksOfPrimeBlock(
      const Context&, std::string_view, std::string_view) override {
    return std::vector<database::types::ValidatorBlock>{};
  }

 private:
  std::optional<Error> close_error_;
};

// Writes each call into a list owned by the test, so one comparison checks both which calls came
// and in what order. The list needs no lock, because App calls Start, Stop and Wait on the thread
// that calls its own Start and Stop, not on the loop's thread.
class ServiceStandIn : public Service {
 public:
  // `busy_for`: how long its tasks go on after Stop (an anchoring run finishing its record).
  explicit ServiceStandIn(std::vector<std::string>* events,
                          std::chrono::milliseconds busy_for = std::chrono::milliseconds(0))
      : events_(events), busy_for_(busy_for) {}
  void Start() override { events_->push_back("interchain start"); }
  void Stop() override { events_->push_back("interchain stop"); }
  bool Wait(const Context& until) override {
    // WaitFor gives true when `until` is done before the time has passed, so the negation means
    // that the whole busy time fitted in. With a deadline of 1 s, 100 ms counts as ended, while
    // 5000 ms is cut off at the deadline and counts as still busy.
    const bool ended = !until.WaitFor(busy_for_);
    events_->push_back(ended ? "interchain ended" : "interchain still busy");
    return ended;
  }

 private:
  // Not owned; the list must outlive the App that holds this service.
  std::vector<std::string>* events_;
  std::chrono::milliseconds busy_for_;
};

// A well-behaved loop: runs until its context is cancelled, as the validator loop does.
Status loopUntilCancelled(const Context& ctx, std::atomic<int>* runs) {
  // Lets a test prove that a second Start did not run the loop again.
  ++*runs;
  // The hour is only an upper bound; the loop is expected to be woken by the cancellation long
  // before.
  ctx.WaitUntil(Context::Clock::now() + 1h);
  // The context's error is read without a check, so this line relies on the context being done.
  // The cancellation is wrapped twice here, and App must still recognise it through Is(kCanceled);
  // otherwise it would log a validator error that the tests do not expect.
  return Fail("fetch queue", Error::Wrap("enqueue request failed", *ctx.Err()));
}

// Log lines without their time stamps, stdout and stderr each in order.
struct Captured {
  std::vector<std::string> out, err;
};
// Cuts the first 20 characters off each line. A line shorter than that makes substr throw
// std::out_of_range, so all captured output must come from the logger. Empty text gives an empty
// list, and the final newline adds no extra line.
std::vector<std::string> stripStamps(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line.substr(20));
  return lines;
}
// Runs `f` with both streams redirected and returns what was written meanwhile, by the loop's
// thread as well. GoogleTest allows one capture of a stream at a time, so calls must not be
// nested. What a test does outside `capture`, such as a plain Start, does not appear in the
// result.
template <typename F>
Captured capture(F&& f) {
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  f();
  Captured c;
  c.out = stripStamps(testing::internal::GetCapturedStdout());
  c.err = stripStamps(testing::internal::GetCapturedStderr());
  return c;
}

using Lines = std::vector<std::string>;
// A default config is enough, since App::New only compares the pointer with null.
const config::Config kConfig;

TEST(AppTest, NewRequiresConfigThenValidator) {
  // Both required arguments are missing here, so the message shows which check comes first. The
  // null validator becomes an empty std::function.
  auto no_config = App::New(nullptr, nullptr, nullptr, nullptr);
  ASSERT_FALSE(no_config);
  EXPECT_EQ(no_config.error().message(), "config is required");
  auto no_validator = App::New(&kConfig, nullptr, nullptr, nullptr);
  ASSERT_FALSE(no_validator);
  EXPECT_EQ(no_validator.error().message(), "validator is required");
  // The interchain service and the store are both null here, and that is accepted.
  EXPECT_TRUE(App::New(
      &kConfig, [](const Context&) -> Status { return {}; }, nullptr, nullptr));
}

TEST(AppTest, CleanLifecycleInFixedOrderAndIdempotentCalls) {
  std::atomic<int> runs{0};
  std::vector<std::string> events;
  auto store = std::make_shared<StoreStandIn>();
  auto app = App::New(
      &kConfig, [&](const Context& ctx) { return loopUntilCancelled(ctx, &runs); },
      std::make_unique<ServiceStandIn>(&events), store);
  ASSERT_TRUE(app);

  // Stop before any Start returns at its first check, before it logs or cancels anything. Had it
  // cancelled the context, the loop started below would end at once.
  auto before = capture([&] { EXPECT_TRUE((*app)->Stop(Context::Background())); });
  EXPECT_EQ(before.out, Lines{});

  // Two calls but one set of three lines: the second Start sees started_ and returns before its
  // first log line.
  auto start = capture([&] {
    EXPECT_TRUE((*app)->Start());
    EXPECT_TRUE((*app)->Start());
  });
  EXPECT_EQ(start.out,
            (Lines{"[INFO] Starting validator service...", "[INFO] Interchain service started",
                   "[INFO] Validator service started successfully"}));

  // The second Stop finds started_ false again and returns silently, so the four lines below come
  // from the first call alone.
  auto stop = capture([&] {
    EXPECT_TRUE((*app)->Stop(Context::WithTimeout(Context::Background(), 5s)));
    EXPECT_TRUE((*app)->Stop(Context::WithTimeout(Context::Background(), 5s)));
  });
  EXPECT_EQ(
      stop.out,
      (Lines{"[INFO] Stopping validator service...", "[INFO] All application tasks stopped cleanly",
             "[INFO] Database closed", "[INFO] Validator service stopped successfully"}));
  EXPECT_EQ(stop.err, Lines{}) << "a cancellation is no validator error";

  // A stopped App stays stopped: Start neither aborts (the loop's thread was joined) nor
  // starts anything.
  auto after = capture([&] {
    EXPECT_TRUE((*app)->Start());
    EXPECT_TRUE((*app)->Stop(Context::Background()));
  });
  EXPECT_EQ(after.out, Lines{});
  EXPECT_EQ(after.err, Lines{});
  // Reading the results is free of races here, as the clean Stop has joined the loop's thread.
  EXPECT_EQ(runs, 1);
  EXPECT_EQ(store->closes, 1);
  // The service is asked to end before it is waited for, and the repeated Start and Stop calls
  // leave no trace in the list.
  EXPECT_EQ(events, (Lines{"interchain start", "interchain stop", "interchain ended"}));
}

TEST(AppTest, LoopFailureIsLoggedOnceAndTheAppKeepsRunning) {
  // Set by the loop just before it returns, so that the test stops an App whose loop has really
  // failed by itself rather than been cancelled.
  std::promise<void> returned;
  auto app = App::New(
      &kConfig,
      [&](const Context&) -> Status {
        returned.set_value();
        return Fail("fetch queue", Error("enqueue failed with status 500"));
      },
      nullptr, nullptr);
  ASSERT_TRUE(app);
  auto run = capture([&] {
    EXPECT_TRUE((*app)->Start());
    // This wait alone does not prove that the error line is written, because the loop signals
    // before it returns. The Stop that follows waits for the whole task, logging included, so the
    // line falls inside the capture.
    returned.get_future().wait();
    EXPECT_TRUE((*app)->Stop(Context::WithTimeout(Context::Background(), 5s)));
  });
  // The failure goes to the log only: Stop above still succeeds, and it does not repeat the error.
  EXPECT_EQ(run.err, Lines{"[ERROR] Validator error: fetch queue: enqueue failed with status 500"});
  // With neither service nor store, Stop skips both steps, so there is no line about a closed
  // database.
  EXPECT_EQ(
      run.out,
      (Lines{"[INFO] Starting validator service...", "[INFO] Interchain service not enabled",
             "[INFO] Validator service started successfully",
             "[INFO] Stopping validator service...", "[INFO] All application tasks stopped cleanly",
             "[INFO] Validator service stopped successfully"}));
}

// The one loop that ignores cancellation: it runs until the test lets it go.
TEST(AppTest, DeadlineAbandonsTheWaitAndLeavesEverythingElseRunning) {
  std::promise<void> release;
  // The loop takes its own copy of the shared future, so it does not depend on this local should
  // its thread be left behind.
  std::shared_future<void> released = release.get_future().share();
  std::vector<std::string> events;
  auto store = std::make_shared<StoreStandIn>();
  auto app = App::New(
      &kConfig,
      [released](const Context&) -> Status {
        released.wait();
        return {};
      },
      std::make_unique<ServiceStandIn>(&events), store);
  ASSERT_TRUE(app);
  ASSERT_TRUE((*app)->Start());

  Status stopped;
  const auto began = Context::Clock::now();
  auto stop =
      capture([&] { stopped = (*app)->Stop(Context::WithTimeout(Context::Background(), 200ms)); });
  // The limit is far above the 200 ms deadline so that a slow machine does not fail the test; it
  // only shows that Stop did not wait for the loop.
  EXPECT_LT(Context::Clock::now() - began, 5s);
  ASSERT_FALSE(stopped);
  EXPECT_TRUE(stopped.error().Is(ErrorKind::kDeadlineExceeded));
  EXPECT_EQ(stopped.error().message(), "context deadline exceeded") << "returned unwrapped";
  EXPECT_EQ(stop.err, Lines{"[WARNING] Shutdown timeout exceeded, forcing exit"});
  // Stop returns before it reaches the store or the service, which the loop may still be using;
  // the list therefore holds the start alone.
  EXPECT_EQ(store->closes, 0);
  EXPECT_EQ(events, Lines{"interchain start"});

  // Still started: a later stop waits again, and completes once the loop has ended.
  release.set_value();
  // The first stop has already cancelled the context, so this one differs only in that the loop is
  // now free to end. It then runs the remaining steps: it joins the thread, stops the service and
  // closes the store.
  auto again =
      capture([&] { EXPECT_TRUE((*app)->Stop(Context::WithTimeout(Context::Background(), 5s))); });
  EXPECT_EQ(store->closes, 1);
  EXPECT_EQ(again.out.back(), "[INFO] Validator service stopped successfully");
}

// The store stays open under an anchoring run that is still saving: the stop waits for the
// interchain service's tasks within the same deadline, and closes the store only after.
TEST(AppTest, StoreClosesOnlyAfterTheInterchainTasksEndedWithinTheDeadline) {
  // Both cases stop with a deadline of 1 s. The loop ends on cancellation, so nearly all of that
  // time is left for the service: 100 ms fits, 5000 ms does not.
  struct Case {
    std::chrono::milliseconds busy_for;
    bool in_time;
  } cases[] = {{100ms, true}, {5000ms, false}};
  for (const Case& c : cases) {
    // Adds the busy time in milliseconds to any failure message, to tell the two cases apart.
    SCOPED_TRACE(c.busy_for.count());
    std::atomic<int> runs{0};
    std::vector<std::string> events;
    auto store = std::make_shared<StoreStandIn>();
    auto app = App::New(
        &kConfig, [&](const Context& ctx) { return loopUntilCancelled(ctx, &runs); },
        std::make_unique<ServiceStandIn>(&events, c.busy_for), store);
    ASSERT_TRUE(app);
    ASSERT_TRUE((*app)->Start());
    Status stopped;
    auto stop =
        capture([&] { stopped = (*app)->Stop(Context::WithTimeout(Context::Background(), 1s)); });
    if (c.in_time) {
      EXPECT_TRUE(stopped);
      EXPECT_EQ(events, (Lines{"interchain start", "interchain stop", "interchain ended"}));
      EXPECT_EQ(store->closes, 1);
      EXPECT_EQ(stop.out.back(), "[INFO] Validator service stopped successfully");
    } else {
      // The loop's thread was joined before the service was waited for, so destroying this App,
      // although it is still started, finds nothing to join or detach.
      ASSERT_FALSE(stopped);
      EXPECT_EQ(stopped.error().message(), "context deadline exceeded");
      EXPECT_EQ(stop.err, Lines{"[WARNING] Shutdown timeout exceeded, forcing exit"});
      EXPECT_EQ(events, (Lines{"interchain start", "interchain stop", "interchain still busy"}));
      EXPECT_EQ(store->closes, 0);
    }
  }
}

TEST(AppTest, FailedCloseIsReportedAndKeepsTheAppStarted) {
  auto store = std::make_shared<StoreStandIn>(Error("database is locked"));
  std::atomic<int> runs{0};
  auto app = App::New(
      &kConfig, [&](const Context& ctx) { return loopUntilCancelled(ctx, &runs); }, nullptr, store);
  ASSERT_TRUE(app);
  ASSERT_TRUE((*app)->Start());
  Status stopped;
  auto stop =
      capture([&] { stopped = (*app)->Stop(Context::WithTimeout(Context::Background(), 5s)); });
  ASSERT_FALSE(stopped);
  // The close error keeps its own text behind the prefix "close database", whereas a passed
  // deadline is returned without one.
  EXPECT_EQ(stopped.error().message(), "close database: database is locked");
  EXPECT_EQ(stop.err, Lines{"[ERROR] Error closing database: database is locked"});
  // The last line must not claim success; the steps before the close have logged their own lines
  // as usual.
  EXPECT_NE(stop.out.back(), "[INFO] Validator service stopped successfully");

  // Still started: a second stop, with the loop's thread long joined, tries the close again.
  capture([&] { EXPECT_FALSE((*app)->Stop(Context::WithTimeout(Context::Background(), 5s))); });
  // One close for each stop. The second stop gets this far because started_ stayed true and
  // because Stop joins the thread only if it is still joinable.
  EXPECT_EQ(store->closes, 2);
}

}  // namespace
}  // namespace vd::app
