#ifndef VD_PLATFORM_WORKER_WORKER_H_
#define VD_PLATFORM_WORKER_WORKER_H_

#include <functional>
#include <thread>

namespace vd::worker {

// Starts `fn` on a new thread with SIGTERM, SIGINT and SIGHUP blocked, so that only the
// thread that waits for them (the service host's) ever takes them. The calling thread's own signal
// mask is unchanged afterwards. Every thread of the service is started this way; a thread made by a
// library from one of them inherits the blocked mask.
std::thread StartWorker(std::function<void()> fn);

}  // namespace vd::worker

#endif  // VD_PLATFORM_WORKER_WORKER_H_
