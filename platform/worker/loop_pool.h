#ifndef VD_PLATFORM_WORKER_LOOP_POOL_H_
#define VD_PLATFORM_WORKER_LOOP_POOL_H_

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace vd::worker {

// Threads that stand ready to share the iterations of one loop with the thread that runs it,
// for work of many independent pieces of a few microseconds each, where a thread started per
// loop would cost more than the pieces. The threads are started by StartWorker.
class LoopPool {
 public:
  // `helpers` threads beside the caller's own; with 0, every loop runs on the caller's thread.
  explicit LoopPool(unsigned helpers);
  LoopPool(const LoopPool&) = delete;
  LoopPool& operator=(const LoopPool&) = delete;
  ~LoopPool();

  // Calls fn(i) once for every i in [0, n), on the helpers and the calling thread, and returns
  // once every call has returned. `fn` must not throw. One thread at a time calls For.
  void For(std::size_t n, const std::function<void(std::size_t)>& fn);

 private:
  void help();
  // Runs iterations of the current loop until none is left to take.
  void take(const std::function<void(std::size_t)>& fn, std::size_t n);

  std::mutex mu_;
  std::condition_variable started_;
  std::condition_variable finished_;
  const std::function<void(std::size_t)>* fn_ = nullptr;  // guarded by mu_
  std::size_t n_ = 0;                                     // guarded by mu_
  std::uint64_t loop_ = 0;            // guarded by mu_: counts the loops started
  std::size_t helping_ = 0;           // guarded by mu_: helpers inside a loop
  bool stopping_ = false;             // guarded by mu_
  std::atomic<std::size_t> next_{0};  // the next iteration to take
  std::vector<std::thread> helpers_;  // last: started after the state above exists
};

}  // namespace vd::worker

#endif  // VD_PLATFORM_WORKER_LOOP_POOL_H_
