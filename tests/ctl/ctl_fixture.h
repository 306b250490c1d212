#ifndef VD_TESTS_CTL_CTL_FIXTURE_H_
#define VD_TESTS_CTL_CTL_FIXTURE_H_

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "tests/support/process.h"
#include "tests/support/temp_dir.h"

namespace vd::tests {

using Env = std::vector<std::pair<std::string, std::string>>;

// Runs build/bin/validatorctl ARGS in `cwd` with a minimal environment (PATH, HOME = `cwd`,
// TZ=UTC) and `env` over it, so that no VALIDATOR_ variable of the test's own leaks in.
Finished RunCtl(const std::string& cwd, std::vector<std::string> args, Env env = {});

// Expects status 1, nothing on standard output and the one line "Error: MESSAGE".
void ExpectOneError(const Finished& f, const std::string& message);

// validatorctl in a fresh folder.
class CtlTest : public ::testing::Test {
 protected:
  Finished Ctl(std::vector<std::string> args, Env env = {}) const {
    return RunCtl(dir_.str(), std::move(args), std::move(env));
  }
  // Writes validator.yaml into the folder; returns its path.
  std::string WriteConfig(const std::string& yaml) const {
    return dir_.Write("validator.yaml", yaml).string();
  }

  TempDir dir_;
};

}  // namespace vd::tests

#endif  // VD_TESTS_CTL_CTL_FIXTURE_H_
