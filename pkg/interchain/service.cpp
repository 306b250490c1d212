#include "pkg/interchain/service.h"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <utility>

#include "pkg/interchain/scheduler.h"
#include "pkg/log/log.h"
#include "platform/worker/worker.h"

namespace vd::interchain {
namespace {

// What an anchoring that a stop does not cut short leaves of the stop's deadline, for the
// rest of the shutdown (closing the store).
constexpr std::chrono::seconds kStopMargin(1);

// The gas of a transaction carrying the 32 digest bytes where calldata has its floor price
// (EIP-7623): 21000 + 32 × 10 × 4.
constexpr std::uint64_t kMinAnchoringGas = 22280;

}  // namespace

Result<std::unique_ptr<Service>> Service::New(std::shared_ptr<database::types::Database> db,
                                              const config::Interchain& config, Timing timing) {
  config::Interchain cfg = config;
  if (!cfg.Enabled) return Fail("interchain not enabled");
  bool any = false;
  for (const chains::Row& row : chains::kChains) {
    if (!chains::SettingsOf(cfg, row.chain).enabled) continue;
    any = true;
    // Below this the node refuses the transaction, or keeps it unmined for good while the
    // anchoring waits out its 30 minutes.
    if (row.family == chains::Family::kEvm && (cfg.*row.settings).GasAmount < kMinAnchoringGas) {
      return Fail(Error(fmt::format("invalid interchain.{}.gasAmount: an anchoring of 32 bytes "
                                    "needs at least {} gas, got {}",
                                    row.name, kMinAnchoringGas, (cfg.*row.settings).GasAmount),
                        ErrorKind::kInvalidConfiguration));
    }
  }
  if (!cfg.UnknownChains.empty()) {
    log::Warning("Anchoring ignores interchain.{}: no chain of that name",
                 fmt::join(cfg.UnknownChains, ", interchain."));
  }
  if (!any) log::Warning("Anchoring is enabled, but no chain is: nothing will be anchored");
  auto registry = chains::NewRegistry(cfg);
  if (!registry) return Fail(std::move(registry.error()));
  const Context finishing = Context::WithCancel(Context::Background());
  return std::unique_ptr<Service>(
      new Service(std::make_shared<Scheduler>(std::move(cfg), std::move(*registry), std::move(db),
                                              timing, finishing),
                  finishing));
}

Service::Service(std::shared_ptr<Scheduler> scheduler, Context finishing)
    : scheduler_(std::move(scheduler)), finishing_(std::move(finishing)) {}

Service::~Service() {
  if (!thread_.joinable()) return;
  // A loop that outlived the stop holds its own references; it is left behind.
  if (Wait(Context::WithTimeout(Context::Background(), std::chrono::nanoseconds(0)))) {
    thread_.join();
  } else {
    thread_.detach();
  }
}

void Service::Start() {
  if (thread_.joinable()) return;
  thread_ = worker::StartWorker([scheduler = scheduler_, ctx = ctx_, ended = ended_] {
    scheduler->Run(ctx);
    {
      std::lock_guard lock(ended->mu);
      ended->ended = true;
    }
    ended->cv.notify_all();
  });
}

void Service::Stop() {
  ctx_.Cancel();
  log::Info("Interchain service stopped");
}

bool Service::Wait(const Context& until) {
  if (!thread_.joinable()) return true;
  std::unique_lock lock(ended_->mu);
  // The end of the loop is signalled through the condition variable and the end of
  // `until` only through its own wait, so look at both in short steps.
  const std::optional<Context::Clock::time_point> deadline = until.Deadline();
  while (!ended_->ended) {
    if (until.Done()) return false;
    if (deadline && Context::Clock::now() >= *deadline - kStopMargin) finishing_.Cancel();
    ended_->cv.wait_for(lock, std::chrono::milliseconds(10));
  }
  return true;
}

}  // namespace vd::interchain
