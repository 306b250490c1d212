#include "platform/worker/worker.h"

#include <pthread.h>
#include <signal.h>

namespace vd::worker {

std::thread StartWorker(std::function<void()> fn) {
  sigset_t stop_signals;
  sigemptyset(&stop_signals);
  sigaddset(&stop_signals, SIGTERM);
  sigaddset(&stop_signals, SIGINT);
  sigaddset(&stop_signals, SIGHUP);
  // A new thread inherits the mask of the thread that creates it, so block around creation.
  struct MaskGuard {
    sigset_t previous;
    explicit MaskGuard(const sigset_t& block) { pthread_sigmask(SIG_BLOCK, &block, &previous); }
    ~MaskGuard() { pthread_sigmask(SIG_SETMASK, &previous, nullptr); }
  } guard(stop_signals);
  return std::thread(std::move(fn));
}

}  // namespace vd::worker
