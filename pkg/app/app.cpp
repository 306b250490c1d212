#include "pkg/app/app.h"

#include <chrono>
#include <condition_variable>

#include "pkg/log/log.h"
#include "platform/worker/worker.h"

namespace vd::app {

// Counts running tasks; Wait blocks until the count is zero.
struct App::WaitGroup {
  std::mutex mu;
  std::condition_variable cv;
  int count = 0;  // guarded by mu

  void Add() {
    std::lock_guard lock(mu);
    ++count;
  }
  void Done() {
    {
      std::lock_guard lock(mu);
      --count;
    }
    cv.notify_all();
  }
  void Wait() {
    std::unique_lock lock(mu);
    cv.wait(lock, [this] { return count == 0; });
  }
  bool Idle() {
    std::lock_guard lock(mu);
    return count == 0;
  }
};

Result<std::unique_ptr<App>> App::New(const config::Config* config, Loop validator,
                                      std::unique_ptr<Service> interchain,
                                      std::shared_ptr<database::types::Database> db) {
  if (config == nullptr) return Fail("config is required");
  if (!validator) return Fail("validator is required");
  return std::unique_ptr<App>(new App(std::move(validator), std::move(interchain), std::move(db)));
}

App::App(Loop validator, std::unique_ptr<Service> interchain,
         std::shared_ptr<database::types::Database> db)
    : validator_(std::make_shared<Loop>(std::move(validator))),
      interchain_service_(std::move(interchain)),
      db_(std::move(db)),
      ctx_(Context::WithCancel(Context::Background())),
      wg_(std::make_shared<WaitGroup>()) {}

App::~App() {
  if (!task_.joinable()) return;
  // A task that outlived its deadline holds its own references; it is left behind.
  if (wg_->Idle()) {
    task_.join();
  } else {
    task_.detach();
  }
}

Status App::Start() {
  std::lock_guard lock(mu_);
  if (started_ || stopped_) return {};
  log::Info("Starting validator service...");
  if (interchain_service_) {
    interchain_service_->Start();
    log::Info("Interchain service started");
  } else {
    log::Info("Interchain service not enabled");
  }

  wg_->Add();
  task_ = worker::StartWorker([loop = validator_, ctx = ctx_, wg = wg_] {
    Status result = (*loop)(ctx);
    if (!result && !result.error().Is(ErrorKind::kCanceled)) {
      log::Error("Validator error: {}", result.error());
    }
    wg->Done();
  });

  started_ = true;
  log::Info("Validator service started successfully");
  return {};
}

Status App::Stop(const Context& shutdown) {
  {
    std::lock_guard lock(mu_);
    if (!started_) return {};
  }
  log::Info("Stopping validator service...");
  ctx_.Cancel();

  // The wait runs on a small task of its own so that it can be abandoned at the deadline:
  // `finished` ends when the loop's task has ended, or with `shutdown`, whichever is first.
  const Context finished = Context::WithCancel(shutdown);
  std::thread waiter = worker::StartWorker([wg = wg_, finished] {
    wg->Wait();
    finished.Cancel();
  });
  finished.WaitUntil(Context::Clock::now() + std::chrono::hours(24 * 365));
  if (!wg_->Idle()) {
    waiter.detach();
    log::Warning("Shutdown timeout exceeded, forcing exit");
    return Fail(shutdown.Err().value_or(DeadlineExceeded()));
  }
  // Both threads are past their last step, so the joins are short. An earlier stop that
  // failed after this point has joined the task already.
  waiter.join();
  if (task_.joinable()) task_.join();
  log::Info("All application tasks stopped cleanly");

  if (interchain_service_) {
    interchain_service_->Stop();
    if (!interchain_service_->Wait(shutdown)) {
      log::Warning("Shutdown timeout exceeded, forcing exit");
      return Fail(shutdown.Err().value_or(DeadlineExceeded()));
    }
  }
  if (db_) {
    if (Status closed = db_->Close(); !closed) {
      log::Error("Error closing database: {}", closed.error());
      return Fail("close database", std::move(closed.error()));
    }
    log::Info("Database closed");
  }

  {
    std::lock_guard lock(mu_);
    started_ = false;
    stopped_ = true;
  }
  log::Info("Validator service stopped successfully");
  return {};
}

}  // namespace vd::app
