#ifndef VD_PLATFORM_HTTP_TESTING_LOOPBACK_SERVER_H_
#define VD_PLATFORM_HTTP_TESTING_LOOPBACK_SERVER_H_

#include <httplib.h>

#include <string>
#include <thread>

namespace vd::http::testing {

// A cpp-httplib server on 127.0.0.1 and a free port, serving on a thread of its own from
// construction to destruction. Register handlers on server() before the first request.
// For tests only.
class LoopbackServer {
 public:
  LoopbackServer() {
    server_.set_tcp_nodelay(true);  // accepted sockets inherit it on Linux
    port_ = server_.bind_to_any_port("127.0.0.1");
    thread_ = std::thread([this] { server_.listen_after_bind(); });
    // stop() before the loop runs would be lost and leave the thread serving forever.
    while (port_ > 0 && !server_.is_running()) std::this_thread::yield();
  }
  ~LoopbackServer() {
    server_.stop();
    thread_.join();
  }
  LoopbackServer(const LoopbackServer&) = delete;
  LoopbackServer& operator=(const LoopbackServer&) = delete;

  httplib::Server& server() { return server_; }
  int port() const { return port_; }
  // "http://127.0.0.1:<port>" followed by `path`.
  std::string url(const std::string& path = "") const {
    return "http://127.0.0.1:" + std::to_string(port_) + path;
  }

 private:
  httplib::Server server_;
  int port_ = -1;
  std::thread thread_;
};

}  // namespace vd::http::testing

#endif  // VD_PLATFORM_HTTP_TESTING_LOOPBACK_SERVER_H_
