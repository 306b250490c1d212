/*
 * Implements a tree of cancellable states behind the Context handles. A parent holds weak
 * references to its children, so cancellation runs down the tree without keeping unused children
 * alive, while deadlines are copied into a child when it is made. Each state has its own mutex,
 * and the code never holds two of them at once.
 */
#include "platform/context/context.h"

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <vector>

namespace vd {

// Cancellation travels down eagerly (a parent's Cancel reaches every live child), while a
// deadline is read lazily: each state knows the earliest deadline of its ancestors, and
// waits never sleep past it.
struct Context::State {
  const bool cancellable;
  const std::optional<Clock::time_point> deadline;

  mutable std::mutex mu;
  mutable std::condition_variable cv;
  std::optional<Error> err;                    // guarded by mu; set once
  std::vector<std::weak_ptr<State>> children;  // guarded by mu

  State(bool c, std::optional<Clock::time_point> d) : cancellable(c), deadline(d) {}

  void cancel(const Error& why) {
    std::vector<std::weak_ptr<State>> kids;
    {
      std::lock_guard lock(mu);
      // The first reason stands, and a repeated cancel stops here without walking the children
      // again.
      if (err) return;
      err = why;
      // Taking the list out lets the children be cancelled after the lock is released. It stays
      // empty from here on, as makeChild adds nothing once `err` is set.
      kids.swap(children);
    }
    cv.notify_all();
    for (auto& weak : kids) {
      if (auto kid = weak.lock()) kid->cancel(why);
    }
  }

  std::optional<Error> error() const {
    {
      std::lock_guard lock(mu);
      if (err) return err;
    }
    // A passed deadline is worked out from the clock on each call and not stored in `err`.
    if (deadline && Clock::now() >= *deadline) return DeadlineExceeded();
    return std::nullopt;
  }
};

namespace {

std::shared_ptr<Context::State> makeChild(const std::shared_ptr<Context::State>& parent,
                                          std::optional<Context::Clock::time_point> deadline) {
  if (parent->deadline)
    deadline = deadline ? std::min(*deadline, *parent->deadline) : parent->deadline;
  auto child = std::make_shared<Context::State>(true, deadline);
  // A parent that cannot be cancelled has nothing to pass on, so the shared background state does
  // not collect children.
  if (!parent->cancellable) return child;
  std::optional<Error> parent_err;
  {
    // Checking `err` and adding the child happen under one lock; a cancel falling between them
    // would otherwise miss the child.
    std::lock_guard lock(parent->mu);
    if (parent->err) {
      parent_err = parent->err;
    } else {
      // Drop children that are gone, so a long-lived parent does not grow without bound.
      std::erase_if(parent->children, [](const auto& w) { return w.expired(); });
      parent->children.push_back(child);
    }
  }
  if (parent_err) child->cancel(*parent_err);
  return child;
}

}  // namespace

Context Context::Background() {
  static const auto background = std::make_shared<State>(false, std::nullopt);
  return Context(background);
}

Context Context::WithCancel(const Context& parent) {
  return Context(makeChild(parent.state_, std::nullopt));
}

Context Context::WithTimeout(const Context& parent, Clock::duration timeout) {
  const Clock::time_point deadline = After(timeout);
  // max() means the sum overflowed. The child gets no deadline of its own but still inherits the
  // parent's.
  if (deadline == Clock::time_point::max()) return Context(makeChild(parent.state_, std::nullopt));
  return Context(makeChild(parent.state_, deadline));
}

Context::Clock::time_point Context::After(Clock::duration d) {
  Clock::rep sum = 0;
  if (__builtin_add_overflow(Clock::now().time_since_epoch().count(), d.count(), &sum)) {
    return d.count() > 0 ? Clock::time_point::max() : Clock::time_point::min();
  }
  return Clock::time_point(Clock::duration(sum));
}

void Context::Cancel() const {
  if (state_->cancellable) state_->cancel(Canceled());
}

bool Context::Done() const { return state_->error().has_value(); }

std::optional<Error> Context::Err() const { return state_->error(); }

std::optional<Context::Clock::time_point> Context::Deadline() const { return state_->deadline; }

bool Context::WaitUntil(Clock::time_point until) const {
  // Nothing signals `cv` when a deadline passes, so the wait itself has to end by then.
  if (state_->deadline) until = std::min(until, *state_->deadline);
  std::unique_lock lock(state_->mu);
  // Tested before sleeping and after each wakeup, so an earlier cancel returns at once and a
  // spurious wakeup keeps waiting.
  const auto ended = [&] { return state_->err.has_value(); };
  if (until == Clock::time_point::max()) {
    state_->cv.wait(lock, ended);
  } else {
    state_->cv.wait_until(lock, until, ended);
  }
  // Done() locks the same mutex, which is not recursive, so holding it here would deadlock.
  lock.unlock();
  return Done();
}

}  // namespace vd
