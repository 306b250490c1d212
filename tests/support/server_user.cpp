/*
 * Chooses how a server is started and who owns its files by whether the effective user is root. As
 * root, the command is wrapped in setpriv and paths are handed over with chown; otherwise the
 * command runs as given and ownership stays as it is.
 */
#include "tests/support/server_user.h"

#include <pwd.h>
#include <unistd.h>

#include <stdexcept>

namespace vd::tests {
namespace {

constexpr const char* kServerUser = "postgres";

const passwd& serverUser() {
  // The record sits in storage owned by getpwnam that another passwd lookup may overwrite, so the
  // returned reference must not be kept across one.
  const passwd* user = getpwnam(kServerUser);
  if (user == nullptr) {
    throw std::runtime_error(std::string("no user ") + kServerUser +
                             " to run the server as (install Debian's postgresql)");
  }
  return *user;
}

}  // namespace

ProcessOptions AsServerUser(const std::string& program, std::vector<std::string> args) {
  if (geteuid() != 0) {
    return ProcessOptions{.program = program, .args = std::move(args), .kill_with_parent = true};
  }
  // Called just for its exception: a missing user is reported here instead of as a setpriv error
  // in the child.
  serverUser();
  // The "--" ends setpriv's own options, so arguments of the program that begin with a dash are
  // left to the program.
  std::vector<std::string> all = {std::string("--reuid=") + kServerUser,
                                  std::string("--regid=") + kServerUser, "--init-groups", "--",
                                  program};
  all.insert(all.end(), args.begin(), args.end());
  return ProcessOptions{
      .program = "/usr/bin/setpriv", .args = std::move(all), .kill_with_parent = true};
}

void GiveToServerUser(const std::filesystem::path& path) {
  if (geteuid() != 0) return;
  const passwd& user = serverUser();
  if (chown(path.c_str(), user.pw_uid, user.pw_gid) != 0) {
    throw std::runtime_error("chown " + path.string());
  }
  // A plain file is finished here; the iterator below would throw on it.
  if (!std::filesystem::is_directory(path)) return;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(path)) {
    if (chown(entry.path().c_str(), user.pw_uid, user.pw_gid) != 0) {
      throw std::runtime_error("chown " + entry.path().string());
    }
  }
}

}  // namespace vd::tests
