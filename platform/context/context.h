#ifndef VD_PLATFORM_CONTEXT_CONTEXT_H_
#define VD_PLATFORM_CONTEXT_CONTEXT_H_

#include <chrono>
#include <memory>
#include <optional>

#include "platform/errors/error.h"

namespace vd {

// Cancellation and deadlines for blocking work, passed as the first argument of every
// blocking call. A Context is a cheap handle to shared state: copies see the same
// cancellation. Children made by WithCancel/WithTimeout end when their parent ends, never
// the other way round. All members are safe to call from any thread.
//
// Blocking code either waits with WaitUntil, or polls Done() at short intervals where a
// library offers only a callback (libcurl's progress function, SQLite's progress handler).
class Context {
 public:
  using Clock = std::chrono::steady_clock;

  // A context that is never cancelled and has no deadline.
  static Context Background();
  // A child that ends when Cancel() is called on it (or any copy) or its parent ends.
  static Context WithCancel(const Context& parent);
  // A child that also ends `timeout` from now; its error is then DeadlineExceeded(). A
  // timeout past the clock's range sets no deadline of its own.
  static Context WithTimeout(const Context& parent, Clock::duration timeout);

  // Ends this context and its children with Canceled(). Later calls change nothing.
  // Background() ignores it.
  void Cancel() const;

  // True once the context is cancelled or its deadline has passed. Never blocks.
  bool Done() const;

  // Why the context ended: Canceled() or DeadlineExceeded(); nullopt while it runs.
  std::optional<Error> Err() const;

  // Blocks until the context is done or `until` comes, whichever is first. Returns true
  // when the context is done. Clock::time_point::max() waits for the context alone.
  bool WaitUntil(Clock::time_point until) const;
  bool WaitFor(Clock::duration d) const { return WaitUntil(After(d)); }

  // Now plus `d`, saturated at the clock's range: a duration too long for the clock gives
  // Clock::time_point::max() ("never"), one too far back gives min(). The plain sum would
  // wrap and turn an endless wait into one that is already over.
  static Clock::time_point After(Clock::duration d);

  // The deadline inherited from the parents or set here, if any.
  std::optional<Clock::time_point> Deadline() const;

  struct State;

 private:
  explicit Context(std::shared_ptr<State> state) : state_(std::move(state)) {}
  std::shared_ptr<State> state_;
};

}  // namespace vd

#endif  // VD_PLATFORM_CONTEXT_CONTEXT_H_
