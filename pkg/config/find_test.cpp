#include "pkg/config/config.h"

#include <gtest/gtest.h>

#include "tests/support/scoped_env.h"
#include "tests/support/temp_dir.h"

namespace vd::config {
namespace {

// Find with -config values, in a temporary working directory.
TEST(FindConfig, ExplicitPaths) {
  tests::TempDir tmp;
  tests::ScopedEnv env;
  env.Chdir(tmp.str());
  tmp.Write("validator", "validator: {privateKey: bare}");
  tmp.Write("etc/app.conf", "validator: {privateKey: conf}");
  tmp.Write("etc/app.conf.yml", "validator: {privateKey: yml}");
  tmp.Write("file", "");

  const std::pair<std::string, std::string> found[] = {
      {"validator", "bare"},    // a bare name is looked for in the working directory
      {"etc/app.conf", "yml"},  // the extension list comes before the name itself
      {tmp.str() + "/etc//app.conf", "yml"},
  };
  for (const auto& [path, key] : found) {
    auto cfg = Find(path);
    ASSERT_TRUE(cfg) << path << ": " << cfg.error().message();
    EXPECT_EQ(cfg->Validator.PrivateKey, key) << path;
  }

  const std::pair<std::string, std::string> refused[] = {
      {"missing.yaml", "config file not found: missing.yaml"},
      {"./etc/../nope/x", "config file not found: ./etc/../nope/x"},
      // Something is there, but not a file that the loader can take.
      {"file/x", "load config: config file not found: Config File \"x\" Not Found in \"[" +
                     tmp.str() + "/file]\""},
      {"etc/", "load config: config file not found: Config File \"\" Not Found in \"[" + tmp.str() +
                   "/etc]\""},
  };
  for (const auto& [path, message] : refused) {
    auto cfg = Find(path);
    ASSERT_FALSE(cfg) << path;
    EXPECT_EQ(cfg.error().message(), message);
  }
}

TEST(FindConfig, WorkingDirectoryRemoved) {
  tests::ScopedEnv env;
  {
    tests::TempDir gone;
    env.Chdir(gone.str());
  }
  auto cfg = Find("");
  ASSERT_FALSE(cfg);
  EXPECT_EQ(cfg.error().message(), "get working directory: no such file or directory");
}

}  // namespace
}  // namespace vd::config
