#ifndef VD_TESTS_CTL_CTL_FIXTURE_H_
#define VD_TESTS_CTL_CTL_FIXTURE_H_

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "tests/support/process.h"
#include "tests/support/temp_dir.h"

namespace vd::tests {

// Runs build/bin/validatorctl in a fresh folder, with no VALIDATOR_ variable of the test's
// own environment, as an operator runs it.
class CtlTest : public ::testing::Test {
 protected:
  // validatorctl ARGS with `env` added to a minimal environment.
  Finished Ctl(std::vector<std::string> args,
               std::vector<std::pair<std::string, std::string>> env = {}) const;
  // Writes validator.yaml into the folder; returns its path.
  std::string WriteConfig(const std::string& yaml) const;

  // Expects status 1, nothing on standard output and the one line "Error: MESSAGE".
  static void ExpectOneError(const Finished& f, const std::string& message);

  TempDir dir_;
};

}  // namespace vd::tests

#endif  // VD_TESTS_CTL_CTL_FIXTURE_H_
