#ifndef VD_TESTS_SUPPORT_LOOPBACK_H_
#define VD_TESTS_SUPPORT_LOOPBACK_H_

#include <chrono>

namespace vd::tests {

// A loopback port that was free a moment ago. Another process may take it before the
// caller's server does; callers that start a server on it try again with another. Throws
// std::runtime_error when the system hands out none.
int FreeLoopbackPort();

// Whether something takes TCP connections on 127.0.0.1:`port` within `timeout`, trying
// every 50 ms.
bool WaitForListener(int port, std::chrono::milliseconds timeout);

}  // namespace vd::tests

#endif  // VD_TESTS_SUPPORT_LOOPBACK_H_
