#ifndef VD_TESTS_SUPPORT_PROCESS_H_
#define VD_TESTS_SUPPORT_PROCESS_H_

#include <sys/types.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

namespace vd::tests {

// How a child process ended: its exit code, or the signal that killed it.
struct ExitInfo {
  int code = -1;   // the exit status when it exited, else -1
  int signal = 0;  // the signal that ended it, else 0

  bool exited() const { return signal == 0; }
};

struct ProcessOptions {
  std::string program = {};            // path of the executable
  std::vector<std::string> args = {};  // arguments after the program's name
  std::string cwd = {};                // working directory of the child; empty: the caller's
  // The child's environment: the caller's own when `inherit_env`, without the names in
  // `unset_env`, then the `env` entries (NAME, value) set over it.
  bool inherit_env = true;
  std::vector<std::string> unset_env = {};
  std::vector<std::pair<std::string, std::string>> env = {};
  // Kill the child (SIGKILL) when the thread that started it ends, the test process's
  // crash included, so that a server started by a test never outlives it. Start such a
  // child from a thread that lives as long as it should (the test's own thread).
  bool kill_with_parent = false;
};

// A child process with its standard output and standard error captured separately (its
// standard input is /dev/null). A reader thread drains both pipes at all times, so the
// child never blocks on a full pipe, and the output so far can be read while it runs.
// The destructor kills (SIGKILL) and reaps a child that is still running. Member
// functions may be called from one thread at a time.
class Process {
 public:
  // Starts the child. Throws std::system_error when it cannot be started, including
  // when `cwd` cannot be entered or the program cannot be executed.
  explicit Process(const ProcessOptions& options);
  ~Process();
  Process(const Process&) = delete;
  Process& operator=(const Process&) = delete;

  pid_t pid() const { return pid_; }

  // Sends `signal` to the child, unless it has already been reaped.
  void Signal(int signal);

  // Waits up to `timeout` for the child to end and for its output to be complete.
  // Returns how it ended, or nullopt when it is still running at the timeout.
  std::optional<ExitInfo> Wait(std::chrono::milliseconds timeout);

  // Everything the child wrote so far to standard output / standard error.
  std::string Stdout() const;
  std::string Stderr() const;

  // Waits up to `timeout` until the child's standard output / standard error contains
  // `text`; returns whether it does.
  bool WaitForStdout(std::string_view text, std::chrono::milliseconds timeout);
  bool WaitForStderr(std::string_view text, std::chrono::milliseconds timeout);

 private:
  void readOutput(int out_fd, int err_fd);
  bool waitFor(const std::string& stream, std::string_view text, std::chrono::milliseconds timeout);

  pid_t pid_ = -1;
  std::optional<ExitInfo> exit_;

  mutable std::mutex mu_;
  std::condition_variable changed_;
  std::string out_;           // guarded by mu_
  std::string err_;           // guarded by mu_
  bool output_done_ = false;  // guarded by mu_: both pipes reached end of file
  std::jthread reader_;
};

// The result of RunProcess: how the child ended (nullopt: killed at the timeout) and its output.
struct Finished {
  std::optional<ExitInfo> exit;
  std::string out;
  std::string err;
};

// Runs a child to its end, waiting at most `timeout`.
Finished RunProcess(const ProcessOptions& options,
                    std::chrono::milliseconds timeout = std::chrono::seconds(30));

// `text` split into lines at "\n"; a final line without "\n" is kept as well.
std::vector<std::string> Lines(std::string_view text);

// For a log line "YYYY/MM/DD HH:MM:SS [LEVEL] message": "[LEVEL] message" when the time
// stamp has that layout, otherwise the line unchanged (so that a comparison fails).
std::string WithoutTimestamp(std::string_view line);

}  // namespace vd::tests

#endif  // VD_TESTS_SUPPORT_PROCESS_H_
