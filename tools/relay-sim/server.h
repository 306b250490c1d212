#ifndef VD_TOOLS_RELAY_SIM_SERVER_H_
#define VD_TOOLS_RELAY_SIM_SERVER_H_

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "platform/errors/error.h"
#include "tools/relay-sim/block_source.h"
#include "tools/relay-sim/checker.h"
#include "tools/relay-sim/options.h"
#include "tools/relay-sim/tally.h"

namespace httplib {
class Server;
}  // namespace httplib

namespace vd::relaysim {

// The relay's queue endpoint, POST /api/v1/prime-block/queue, on cpp-httplib. Each request
// is read and checked, then answered with the next blocks of the source, or with the fault
// that the options ask for. Requests are handled one at a time (under one lock), as a
// verifier makes them; a --delay wait happens outside the lock.
class RelayServer {
 public:
  RelayServer(const Options& options, BlockSource& source, Checker& checker, Tally& tally);
  ~RelayServer();
  RelayServer(const RelayServer&) = delete;
  RelayServer& operator=(const RelayServer&) = delete;

  // Binds options.host and options.port and gives the port (the chosen one for port 0).
  [[nodiscard]] Result<int> Bind();
  // Serves until Stop; call once, after Bind, on a thread of its own.
  void Serve();
  // Ends Serve and cuts a --delay wait short. Safe from any thread, more than once. Serve
  // returns only once every client has closed its connection or left it idle for 15 s.
  void Stop();

  // True once the --exit-when-done condition holds: every block handed out, and every
  // verifier back with its next request (and so with the answers) after its last blocks.
  bool Done() const;
  // From the first request to Done (for the benchmark); nullopt before.
  std::optional<std::chrono::duration<double>> Elapsed() const;

 private:
  struct Answer {
    int status = 200;
    std::string body;
  };
  Answer handle(const std::string& body);
  Answer faultAnswer() const;
  // Waits for the --delay; false when Stop came first.
  bool waitDelay();

  const Options& options_;
  BlockSource& source_;
  Checker& checker_;
  Tally& tally_;
  std::unique_ptr<httplib::Server> http_;

  mutable std::mutex mu_;
  std::condition_variable stop_cv_;
  bool stopping_ = false;                                                 // guarded by mu_
  std::uint64_t requests_ = 0;                                            // guarded by mu_
  bool done_ = false;                                                     // guarded by mu_
  std::optional<std::chrono::steady_clock::time_point> first_, done_at_;  // guarded by mu_
};

}  // namespace vd::relaysim

#endif  // VD_TOOLS_RELAY_SIM_SERVER_H_
