#ifndef VD_PKG_DATABASE_SQLITE_CHECKPOINTER_H_
#define VD_PKG_DATABASE_SQLITE_CHECKPOINTER_H_

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>

namespace vd::database::sqlite {

// Copies the write-ahead log into the database file on a thread of its own, a little after
// each burst of commits, so that no save waits for it. Left to itself, SQLite runs that copy
// (with two file syncs) inside whichever commit fills the log past a thousand pages, which
// costs the writers more than all their own work. It also bounds what a power loss can take
// back: only the commits since the last copy, a fraction of a second while the service
// writes.
//
// The copy is passive: it never waits for readers or writers. Every connection keeps a far
// larger automatic checkpoint as the fallback, so the log stays bounded even if this thread
// fell behind. Wrote and Stop may be called from any thread; the destructor from the owner.
class Checkpointer {
 public:
  // How long after a commit the copy runs at the latest.
  static constexpr std::chrono::milliseconds kInterval{100};

  // Starts the thread (with SIGTERM and SIGINT blocked); it opens its own connection to
  // `path` only once something was written, so an unused path is never created.
  explicit Checkpointer(std::string path);
  ~Checkpointer();
  Checkpointer(const Checkpointer&) = delete;
  Checkpointer& operator=(const Checkpointer&) = delete;

  // Notes that a commit went into the log.
  void Wrote() { pending_.store(true, std::memory_order_release); }

  // Ends the thread after the copy under way, if any, and returns once it has ended, in
  // every caller: concurrent and later calls wait for the first one.
  void Stop();

 private:
  void run();

  const std::string path_;
  std::atomic<bool> pending_{false};
  std::mutex mu_;
  std::condition_variable wake_;
  bool stopping_ = false;   // guarded by mu_
  std::once_flag stopped_;  // the join, done once
  std::thread thread_;      // last: started once everything it reads exists
};

}  // namespace vd::database::sqlite

#endif  // VD_PKG_DATABASE_SQLITE_CHECKPOINTER_H_
