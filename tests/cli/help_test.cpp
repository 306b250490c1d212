// Every program besides the service that people run by hand (tools, benchmarks, scripts)
// answers --help with its usage and refuses a bad argument with a message and status 2.
#include <gtest/gtest.h>

#include <string>

#include "tests/support/process.h"

namespace vd::tests {
namespace {

struct Program {
  std::string path;     // the executable
  std::string usage;    // the start of its help text
  std::string bad_arg;  // an argument it must refuse
};

const std::string kBin = std::string(VD_BINARY_DIR) + "/";
const std::string kScripts = std::string(VD_SOURCE_DIR) + "/scripts/";

const Program kPrograms[] = {
    {kBin + "bin/relay-sim", "Usage: relay-sim", "--bogus"},
    {kBin + "bin/vd_service_bench", "Usage: vd_service_bench", "ten"},
    {kBin + "bin/vd_service_bench", "Usage: vd_service_bench", "-x"},
    {kBin + "bin/vd_store_bench", "Usage: vd_store_bench", "--bogus"},
    {kBin + "bin/vd_answer_bench", "Usage: vd_answer_bench", "big"},
    {kBin + "bench/vd_crypto_bench", "Usage: vd_crypto_bench", "--bogus"},
    {std::string(VD_SOURCE_DIR) + "/bench/journal_volume.sh", "How much journal", "ten"},
    {kScripts + "build.sh", "Builds the project.", "bogus"},
    {kScripts + "demo", "The demo:", "bogus"},
    {kScripts + "fuzz.sh", "Runs every fuzz target", "bogus"},
    {kScripts + "install-deps.sh", "Installs every Debian package", "bogus"},
    {kScripts + "package.sh", "Builds the Debian package", "--bogus"},
    {kScripts + "pg-test-server.sh", "A throwaway PostgreSQL", "bogus"},
    {kScripts + "test.sh", "The whole test suite", "bogus"},
};

Finished run(const Program& program, std::string arg) {
  return RunProcess({.program = program.path, .args = {std::move(arg)}});
}

TEST(ProgramHelp, HelpAndBadArguments) {
  for (const Program& program : kPrograms) {
    SCOPED_TRACE(program.path + " " + program.bad_arg);
    const Finished help = run(program, "--help");
    ASSERT_TRUE(help.exit);
    EXPECT_EQ(help.exit->signal, 0);
    EXPECT_EQ(help.exit->code, 0);
    EXPECT_TRUE(help.out.starts_with(program.usage)) << help.out;

    const Finished bad = run(program, program.bad_arg);
    ASSERT_TRUE(bad.exit);
    EXPECT_EQ(bad.exit->signal, 0);
    EXPECT_EQ(bad.exit->code, 2);
    EXPECT_NE(bad.err.find(program.bad_arg), std::string::npos) << bad.err;
  }
}

}  // namespace
}  // namespace vd::tests
