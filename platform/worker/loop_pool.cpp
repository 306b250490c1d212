#include "platform/worker/loop_pool.h"

#include "platform/worker/worker.h"

namespace vd::worker {

LoopPool::LoopPool(unsigned helpers) {
  helpers_.reserve(helpers);
  for (unsigned i = 0; i < helpers; ++i) helpers_.push_back(StartWorker([this] { help(); }));
}

LoopPool::~LoopPool() {
  {
    std::lock_guard lock(mu_);
    stopping_ = true;
  }
  started_.notify_all();
  for (std::thread& helper : helpers_) helper.join();
}

void LoopPool::For(std::size_t n, const std::function<void(std::size_t)>& fn) {
  if (helpers_.empty() || n <= 1) {
    for (std::size_t i = 0; i < n; ++i) fn(i);
    return;
  }
  {
    std::lock_guard lock(mu_);
    fn_ = &fn;
    n_ = n;
    next_.store(0);
    ++loop_;
  }
  started_.notify_all();
  take(fn, n);
  std::unique_lock lock(mu_);
  // Every iteration is taken by now; those that helpers took are done once they are out.
  // A helper that wakes for this loop only after it ended finds no loop to help with.
  finished_.wait(lock, [this] { return helping_ == 0; });
  fn_ = nullptr;
}

void LoopPool::help() {
  std::uint64_t seen = 0;
  std::unique_lock lock(mu_);
  for (;;) {
    started_.wait(lock, [&] { return stopping_ || loop_ != seen; });
    if (stopping_) return;
    seen = loop_;
    if (fn_ == nullptr) continue;  // the loop ended before this helper woke
    const std::function<void(std::size_t)>& fn = *fn_;
    const std::size_t n = n_;
    ++helping_;
    lock.unlock();
    take(fn, n);
    lock.lock();
    if (--helping_ == 0) finished_.notify_all();
  }
}

void LoopPool::take(const std::function<void(std::size_t)>& fn, std::size_t n) {
  for (std::size_t i = next_.fetch_add(1); i < n; i = next_.fetch_add(1)) fn(i);
}

}  // namespace vd::worker
