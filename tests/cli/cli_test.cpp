/*
 * Runs the built validator as a child process and compares its exit status, standard output and
 * standard error with exact texts. The cases cover the command line and the failures to load a
 * configuration, so the program is expected to end by itself in each of them. Status 0 stands for
 * help and version, 2 for a malformed command line and 1 for a failed start.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "tests/support/build_version.h"
#include "tests/support/process.h"
#include "tests/support/temp_dir.h"

namespace vd::tests {
namespace {

// Compared byte for byte, including the four spaces and the tab before each description.
constexpr char kUsage[] =
    "Usage of validator:\n"
    "  -config string\n"
    "    \tPath to configuration file (default: search standard locations)\n"
    "  -version\n"
    "    \tPrint the version and exit\n";
constexpr char kSystemConfig[] = "/opt/quorvex/validator/config";

// The validator in a fresh working directory, with no VALIDATOR_ variable set.
class Cli : public ::testing::Test {
 protected:
  // The environment is not inherited, so settings of the developer's shell cannot change a result.
  // HOME and the working directory are the same temporary directory.
  Finished run(std::vector<std::string> args) {
    ProcessOptions options{.program = std::string(VD_BINARY_DIR) + "/bin/validator",
                           .args = std::move(args),
                           .cwd = dir_.str(),
                           .inherit_env = false,
                           .env = {{"PATH", "/usr/bin:/bin"}, {"HOME", dir_.str()}}};
    return RunProcess(options);
  }

  // The single ERROR line of a failed start, without its time stamp.
  static void expectOneError(const Finished& f, const std::string& message) {
    // A failed ASSERT leaves only this helper, not the test that called it; here it also guards
    // the dereference of the exit status.
    ASSERT_TRUE(f.exit);
    EXPECT_EQ(f.exit->code, 1);
    EXPECT_EQ(f.out, "");
    std::vector<std::string> lines = Lines(f.err);
    ASSERT_EQ(lines.size(), 1u) << f.err;
    EXPECT_EQ(WithoutTimestamp(lines[0]), "[ERROR] Error: " + message);
  }

  // GoogleTest builds a new fixture for each test, so a file written by one test is not seen by
  // another; the runs within one test share the directory.
  TempDir dir_;
};

TEST_F(Cli, HelpPrintsTheUsageAndSucceeds) {
  for (const char* help : {"-h", "-help", "--help"}) {
    Finished f = run({help});
    ASSERT_TRUE(f.exit);
    EXPECT_EQ(f.exit->code, 0) << help;
    EXPECT_EQ(f.out, "");
    EXPECT_EQ(f.err, kUsage);
  }
}

// Without any configuration to find: the version comes before it.
TEST_F(Cli, VersionPrintsTheBuildsVersionAndSucceeds) {
  for (const char* version : {"-version", "--version", "-version=true"}) {
    Finished f = run({version});
    ASSERT_TRUE(f.exit);
    EXPECT_EQ(f.exit->code, 0) << version;
    EXPECT_EQ(f.out, "validator " + BuildVersion() + "\n");
    EXPECT_EQ(f.err, "");
  }
}

TEST_F(Cli, MalformedCommandLinesEndWithStatusTwo) {
  // Each message is followed by the full usage on standard error. A third dash and an empty name
  // before the equals sign are syntax errors, not unknown flags.
  const std::pair<std::vector<std::string>, std::string> cases[] = {
      {{"-x"}, "flag provided but not defined: -x\n"},
      {{"-config"}, "flag needs an argument: -config\n"},
      {{"---config", "a"}, "bad flag syntax: ---config\n"},
      {{"-=a"}, "bad flag syntax: -=a\n"},
  };
  for (const auto& [args, message] : cases) {
    Finished f = run(args);
    ASSERT_TRUE(f.exit);
    EXPECT_EQ(f.exit->code, 2) << args[0];
    EXPECT_EQ(f.out, "");
    EXPECT_EQ(f.err, message + kUsage);
  }
}

TEST_F(Cli, MissingExplicitFile) {
  expectOneError(run({"-config", "conf/missing.yaml"}),
                 "parse config: config file not found: conf/missing.yaml");
}

TEST_F(Cli, NoFileInEitherSearchDirectory) {
  // The second search directory is outside the test's control, and a file there could be found
  // instead of giving the error.
  if (std::filesystem::exists(kSystemConfig)) {
    GTEST_SKIP() << kSystemConfig << " exists on this machine";
  }
  const std::string want =
      "parse config: load config: config file not found: Config File \"validator.yaml\" Not "
      "Found in \"[" +
      dir_.str() + " " + kSystemConfig + "]\"";
  expectOneError(run({}), want);
  expectOneError(run({"-config="}), want);    // an empty value counts as no option
  expectOneError(run({"rest", "-x"}), want);  // the first non-option ends the options
}

TEST_F(Cli, BadDurationOfAnEnabledChain) {
  // The file lies in the working directory, the first place searched. It sets neither a key nor a
  // database, yet the duration is the error reported.
  dir_.Write("validator.yaml",
             "interchain:\n  enabled: true\n  eth:\n    enabled: true\n"
             "    timeout: 5x\n");
  expectOneError(run({}),
                 "parse config: load config: error parsing eth durations: error parsing "
                 "timeout: invalid duration format: 5x");
}

}  // namespace
}  // namespace vd::tests
