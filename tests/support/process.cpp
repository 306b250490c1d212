/*
 * Starts a child with fork() and execve() and collects its two output streams through pipes. The
 * constructor returns once the exec has succeeded or throws the child's errno, which arrives over
 * a third pipe. From then on a reader thread appends output to the buffers under `mu_` and signals
 * `changed_`, on which the waiting methods sleep. The exit status is fetched separately, by
 * waitpid() on the caller's thread, and kept in `exit_`, which also marks the pid as no longer
 * usable.
 */
#include "tests/support/process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <map>
#include <system_error>

extern char** environ;

namespace vd::tests {
namespace {

[[noreturn]] void throwErrno(const std::string& what) {
  throw std::system_error(errno, std::generic_category(), what);
}

// The order decides: a name in both `unset_env` and `env` ends up set, and a later `env` entry
// replaces an earlier one. The map keeps each name once. Entries are split at the first "=", so
// A=b=c is the name A with the value b=c.
std::vector<std::string> childEnvironment(const ProcessOptions& options) {
  std::map<std::string, std::string> vars;
  if (options.inherit_env) {
    for (char** entry = environ; *entry != nullptr; ++entry) {
      std::string_view item(*entry);
      size_t eq = item.find('=');
      if (eq != std::string_view::npos) vars[std::string(item.substr(0, eq))] = item.substr(eq + 1);
    }
  }
  for (const std::string& name : options.unset_env) vars.erase(name);
  for (const auto& [name, value] : options.env) vars[name] = value;
  std::vector<std::string> out;
  for (const auto& [name, value] : vars) out.push_back(name + "=" + value);
  return out;
}

// The pointers lead into the strings of `items`, which must stay alive and unchanged until
// execve() has used them. The closing null is how execve() finds the end of the list.
std::vector<char*> pointers(std::vector<std::string>& items) {
  std::vector<char*> out;
  for (std::string& item : items) out.push_back(item.data());
  out.push_back(nullptr);
  return out;
}

ExitInfo decode(int status) {
  if (WIFSIGNALED(status)) return {-1, WTERMSIG(status)};
  return {WEXITSTATUS(status), 0};
}

}  // namespace

Process::Process(const ProcessOptions& options) {
  int out[2], err[2], report[2];
  // Close-on-exec matters most for the report pipe: a successful execve() closes the child's write
  // end, and the parent reads end of file instead of an errno.
  if (pipe2(out, O_CLOEXEC) != 0 || pipe2(err, O_CLOEXEC) != 0 || pipe2(report, O_CLOEXEC) != 0) {
    throwErrno("pipe");
  }
  // Everything the child needs is prepared before fork(): between fork() and exec() only
  // async-signal-safe calls are allowed.
  std::vector<std::string> argv_items{options.program};
  argv_items.insert(argv_items.end(), options.args.begin(), options.args.end());
  std::vector<std::string> env_items = childEnvironment(options);
  std::vector<char*> argv = pointers(argv_items);
  std::vector<char*> envp = pointers(env_items);
  const char* cwd = options.cwd.empty() ? nullptr : options.cwd.c_str();
  const pid_t parent = getpid();

  pid_ = fork();
  if (pid_ < 0) throwErrno("fork");
  if (pid_ == 0) {
    // The parent may have ended between fork() and prctl(); then nobody would be told.
    if (options.kill_with_parent &&
        (prctl(PR_SET_PDEATHSIG, SIGKILL) != 0 || getppid() != parent)) {
      _exit(127);
    }
    int null_fd = open("/dev/null", O_RDONLY);
    // The copies made by dup2() do not inherit close-on-exec, so descriptors 0, 1 and 2 survive
    // the exec while the originals close.
    if (null_fd < 0 || dup2(null_fd, 0) < 0 || dup2(out[1], 1) < 0 || dup2(err[1], 2) < 0 ||
        (cwd != nullptr && chdir(cwd) != 0)) {
      int e = errno;
      (void)!write(report[1], &e, sizeof e);
      _exit(127);
    }
    execve(argv[0], argv.data(), envp.data());
    int e = errno;
    (void)!write(report[1], &e, sizeof e);
    _exit(127);
  }
  // The parent has to drop its write ends, or its reads would never see end of file, not even
  // after the child has gone.
  close(out[1]);
  close(err[1]);
  close(report[1]);
  int child_errno = 0;
  ssize_t n;
  do {
    // Blocks until the exec succeeds (0 bytes) or the child reports an errno.
    n = read(report[0], &child_errno, sizeof child_errno);
  } while (n < 0 && errno == EINTR);
  close(report[0]);
  if (n > 0) {
    close(out[0]);
    close(err[0]);
    int status = 0;
    // A child that could not start is reaped here, because the destructor does not run after a
    // throwing constructor.
    waitpid(pid_, &status, 0);
    pid_ = -1;
    // The calls above may have changed errno, and throwErrno() reads it.
    errno = child_errno;
    throwErrno("start " + options.program);
  }
  // The thread takes over both read ends and closes them itself.
  reader_ = std::jthread([this, o = out[0], e = err[0]] { readOutput(o, e); });
}

// After this body the members go in reverse order, so `reader_`, declared last, is joined while
// the mutex and the buffers it uses still exist.
Process::~Process() {
  if (pid_ > 0 && !exit_) {
    kill(pid_, SIGKILL);
    int status = 0;
    waitpid(pid_, &status, 0);
  }
}

void Process::readOutput(int out_fd, int err_fd) {
  pollfd fds[2] = {{out_fd, POLLIN, 0}, {err_fd, POLLIN, 0}};
  std::string* sinks[2] = {&out_, &err_};
  int open_count = 2;
  char buffer[65536];
  while (open_count > 0) {
    if (poll(fds, 2, -1) < 0) {
      if (errno == EINTR) continue;
      break;
    }
    for (int i = 0; i < 2; ++i) {
      // Any event counts, not just POLLIN, since a closed pipe may report only a hang-up. The
      // read() then returns 0 and the descriptor is closed.
      if (fds[i].fd < 0 || fds[i].revents == 0) continue;
      ssize_t n = read(fds[i].fd, buffer, sizeof buffer);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) {
        close(fds[i].fd);
        // poll() skips negative descriptors, so the other pipe can be drained alone.
        fds[i].fd = -1;
        --open_count;
        continue;
      }
      std::lock_guard lock(mu_);
      sinks[i]->append(buffer, static_cast<size_t>(n));
      changed_.notify_all();
    }
  }
  for (pollfd& fd : fds) {
    if (fd.fd >= 0) close(fd.fd);
  }
  std::lock_guard lock(mu_);
  output_done_ = true;
  changed_.notify_all();
}

void Process::Signal(int signal) {
  // Once reaped, the pid may belong to another process, so it must not be signalled.
  if (pid_ > 0 && !exit_) kill(pid_, signal);
}

std::optional<ExitInfo> Process::Wait(std::chrono::milliseconds timeout) {
  // One deadline covers both stages, the child's end and the rest of its output. If something else
  // still holds a pipe open, the result is nullopt although the child has ended; `exit_` is kept,
  // so a later call skips waitpid().
  auto deadline = std::chrono::steady_clock::now() + timeout;
  while (!exit_) {
    int status = 0;
    pid_t r = waitpid(pid_, &status, WNOHANG);
    if (r == pid_) {
      exit_ = decode(status);
      break;
    }
    if (r < 0 && errno != EINTR) throwErrno("waitpid");
    if (std::chrono::steady_clock::now() >= deadline) return std::nullopt;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  std::unique_lock lock(mu_);
  if (!changed_.wait_until(lock, deadline, [&] { return output_done_; })) return std::nullopt;
  return exit_;
}

std::string Process::Stdout() const {
  std::lock_guard lock(mu_);
  return out_;
}

std::string Process::Stderr() const {
  std::lock_guard lock(mu_);
  return err_;
}

bool Process::waitFor(const std::string& stream, std::string_view text,
                      std::chrono::milliseconds timeout) {
  std::unique_lock lock(mu_);
  // The end of the output also ends the wait, as no more text can come. The text is therefore
  // searched for once more, still under the lock, to tell the two cases apart.
  return changed_.wait_for(lock, timeout, [&] {
    return stream.find(text) != std::string::npos || output_done_;
  }) && stream.find(text) != std::string::npos;
}

bool Process::WaitForStdout(std::string_view text, std::chrono::milliseconds timeout) {
  return waitFor(out_, text, timeout);
}

bool Process::WaitForStderr(std::string_view text, std::chrono::milliseconds timeout) {
  return waitFor(err_, text, timeout);
}

Finished RunProcess(const ProcessOptions& options, std::chrono::milliseconds timeout) {
  Process process(options);
  // At a timeout the output is copied while the child may still be running; it is killed when
  // `process` goes out of scope.
  std::optional<ExitInfo> exit = process.Wait(timeout);
  return {exit, process.Stdout(), process.Stderr()};
}

std::vector<std::string> Lines(std::string_view text) {
  std::vector<std::string> lines;
  // "a\nb" and "a\nb\n" both give two lines, "a\n\n" gives "a" and an empty line, and empty text
  // gives none.
  while (!text.empty()) {
    size_t end = text.find('\n');
    lines.emplace_back(text.substr(0, end));
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
  return lines;
}

std::string WithoutTimestamp(std::string_view line) {
  // "2025/03/01 09:05:07 " : digits everywhere but at the separators.
  constexpr std::string_view kLayout = "dddd/dd/dd dd:dd:dd ";
  if (line.size() < kLayout.size()) return std::string(line);
  for (size_t i = 0; i < kLayout.size(); ++i) {
    bool digit = line[i] >= '0' && line[i] <= '9';
    // A "d" in the layout accepts any digit without a check of its range, so month 99 passes;
    // other characters must match exactly. The layout is 20 characters long, and what follows them
    // is returned.
    if (kLayout[i] == 'd' ? !digit : line[i] != kLayout[i]) return std::string(line);
  }
  return std::string(line.substr(kLayout.size()));
}

}  // namespace vd::tests
