/*
 * Checks path cleaning, variable expansion and directory normalisation with tables of input and
 * expected text. The last two set the environment variables they read, and the normalisation test
 * also changes the working directory, which its relative cases are resolved against.
 */
#include "platform/configloader/paths.h"

#include <gtest/gtest.h>

#include "tests/support/scoped_env.h"
#include "tests/support/temp_dir.h"

namespace vd::configloader {
namespace {

TEST(CleanPath, Table) {
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"", "."},
      {"/", "/"},
      {"//a//b//", "/a/b"},
      {"/a/./b/.", "/a/b"},
      {"/a/b/../c", "/a/c"},
      {"/../..", "/"},
      {"/a/../..", "/"},
      {"a/../..", ".."},
      {"../a/./../b", "../b"},
      {"./", "."},
      {"a/b/", "a/b"},
  };
  // Streaming the input names the failing row, since the loop shares one expectation.
  for (const auto& [in, want] : cases) EXPECT_EQ(CleanPath(in), want) << in;
}

TEST(ExpandEnv, Table) {
  tests::ScopedEnv env;
  env.Set("VD_A", "alpha");
  env.Set("VD_EMPTY", "");
  env.Unset("VD_UNSET");
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"/x/$VD_A/y", "/x/alpha/y"},
      {"/x/${VD_A}y", "/x/alphay"},
      {"$VD_A$VD_A", "alphaalpha"},
      {"/x/$VD_UNSET/y", "/x//y"},
      {"/x/${VD_EMPTY}", "/x/"},
      {"cost$", "cost$"},    // a '$' at the end stays
      {"a$/b", "a$/b"},      // a '$' before a character that starts no name stays
      {"a${}b", "ab"},       // malformed: dropped
      {"a${VD_A", "aVD_A"},  // no closing brace: the brace is dropped
  };
  for (const auto& [in, want] : cases) EXPECT_EQ(ExpandEnv(in), want) << in;
}

TEST(NormalizeDir, HomeVariablesAndRelativeDirectories) {
  tests::TempDir dir;
  tests::ScopedEnv env;
  env.Set("HOME", "/home/op");
  env.Set("VD_CONF", "conf");
  env.Chdir(dir.str());
  // Expected paths are built from this text, so getcwd must report the directory with the same
  // spelling, without a symbolic link resolved differently.
  const std::string cwd = dir.str();
  // The expected side owns its text: cwd + "/sub/dir" is a temporary, and a view of it would
  // dangle once the table is built.
  const std::pair<std::string_view, std::string> cases[] = {
      {"", ""},
      {"$HOME", "/home/op"},
      {"$HOME/", "/home/op"},
      {"$HOME/.config/../validator", "/home/op/validator"},
      {"$HOMEX", cwd},  // not $HOME: the variable HOMEX, unset, leaves "" = the working dir
      {"${HOME}/x", "/home/op/x"},
      {".", cwd},
      {"sub//dir/", cwd + "/sub/dir"},
      {"$VD_CONF/x", cwd + "/conf/x"},
      {"/opt//quorvex/./validator/config/", "/opt/quorvex/validator/config"},
  };
  for (const auto& [in, want] : cases) EXPECT_EQ(NormalizeDir(in), want) << in;
}

}  // namespace
}  // namespace vd::configloader
