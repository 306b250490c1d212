#ifndef VD_PKG_DATABASE_SQLITE_WRITE_TURNS_H_
#define VD_PKG_DATABASE_SQLITE_WRITE_TURNS_H_

#include <condition_variable>
#include <cstdint>
#include <mutex>

namespace vd::database::sqlite {

// A lock that writers take in the order in which they asked for it. A plain mutex lets the
// thread that just released it take it again before a waiter wakes, so a writer that
// loops over short statements could keep another one waiting throughout; here the waiter
// always goes next. Satisfies BasicLockable (std::lock_guard). Safe for any number of
// threads.
class WriteTurns {
 public:
  void lock() {
    std::unique_lock guard(mu_);
    const std::uint64_t mine = next_++;
    turn_.wait(guard, [&] { return serving_ == mine; });
  }
  void unlock() {
    {
      std::lock_guard guard(mu_);
      ++serving_;
    }
    turn_.notify_all();
  }

 private:
  std::mutex mu_;
  std::condition_variable turn_;
  std::uint64_t next_ = 0;     // guarded by mu_: the ticket of the next writer to ask
  std::uint64_t serving_ = 0;  // guarded by mu_: the ticket that holds the lock
};

}  // namespace vd::database::sqlite

#endif  // VD_PKG_DATABASE_SQLITE_WRITE_TURNS_H_
