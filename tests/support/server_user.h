#ifndef VD_TESTS_SUPPORT_SERVER_USER_H_
#define VD_TESTS_SUPPORT_SERVER_USER_H_

#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/process.h"

namespace vd::tests {

// PostgreSQL refuses to run as root, and so do pgbouncer and Patroni's PostgreSQL: a test
// that runs as root starts them as the unprivileged user `postgres` of Debian's postgresql
// package (setpriv, which then runs `program` itself, so that signals reach it), and a test
// that does not runs them as its own user. Both functions throw std::runtime_error when the
// test runs as root and the user is missing.

// The options that start `program` with `args` as that user, killed with the test's thread.
ProcessOptions AsServerUser(const std::string& program, std::vector<std::string> args);

// Gives `path` and everything in it to that user, when the test runs as root.
void GiveToServerUser(const std::filesystem::path& path);

}  // namespace vd::tests

#endif  // VD_TESTS_SUPPORT_SERVER_USER_H_
