/*
 * Runs the built validatorctl in a given folder, with an environment of three defaults plus the
 * caller's entries, and checks the exact form of a one-line failure.
 */
#include "tests/ctl/ctl_fixture.h"

namespace vd::tests {

Finished RunCtl(const std::string& cwd, std::vector<std::string> args, Env env) {
  // The defaults go in front, so that the caller's entries come after them.
  env.insert(env.begin(), {{"PATH", "/usr/bin:/bin"}, {"HOME", cwd}, {"TZ", "UTC"}});
  return RunProcess(ProcessOptions{.program = std::string(VD_BINARY_DIR) + "/bin/validatorctl",
                                   .args = std::move(args),
                                   .cwd = cwd,
                                   .inherit_env = false,
                                   .env = std::move(env)});
}

void ExpectOneError(const Finished& f, const std::string& message) {
  ASSERT_TRUE(f.exit);
  EXPECT_EQ(f.exit->code, 1) << f.err;
  EXPECT_EQ(f.out, "");
  EXPECT_EQ(f.err, "Error: " + message + "\n");
}

}  // namespace vd::tests
