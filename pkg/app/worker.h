#ifndef VD_PKG_APP_WORKER_H_
#define VD_PKG_APP_WORKER_H_

#include <functional>
#include <thread>

namespace vd::app {

// Starts `fn` on a new thread with SIGTERM and SIGINT blocked, so that only the service
// host's thread ever takes them (see pkg/servicehost). The calling thread's own signal mask
// is unchanged afterwards. Every thread of the service's parts is started this way; a
// thread made by a library from one of them inherits the blocked mask.
std::thread StartWorker(std::function<void()> fn);

}  // namespace vd::app

#endif  // VD_PKG_APP_WORKER_H_
