#include "tests/ctl/ctl_fixture.h"

namespace vd::tests {

Finished CtlTest::Ctl(std::vector<std::string> args,
                      std::vector<std::pair<std::string, std::string>> env) const {
  env.insert(env.begin(), {{"PATH", "/usr/bin:/bin"}, {"HOME", dir_.str()}, {"TZ", "UTC"}});
  return RunProcess(ProcessOptions{.program = std::string(VD_BINARY_DIR) + "/bin/validatorctl",
                                   .args = std::move(args),
                                   .cwd = dir_.str(),
                                   .inherit_env = false,
                                   .env = std::move(env)});
}

std::string CtlTest::WriteConfig(const std::string& yaml) const {
  return dir_.Write("validator.yaml", yaml).string();
}

void CtlTest::ExpectOneError(const Finished& f, const std::string& message) {
  ASSERT_TRUE(f.exit);
  EXPECT_EQ(f.exit->code, 1) << f.err;
  EXPECT_EQ(f.out, "");
  EXPECT_EQ(f.err, "Error: " + message + "\n");
}

}  // namespace vd::tests
