#include <gtest/gtest.h>

#include "tests/ctl/ctl_fixture.h"

namespace vd::tests {
namespace {

constexpr char kKey[] = "8c1d6a4f0e3b2a19d7c5e4f3a2b1c0d9e8f7a6b5c4d3e2f1a0b9c8d7e6f5a4b3";

using CtlCli = CtlTest;

TEST_F(CtlCli, HelpListsTheCommandsOnStandardOutput) {
  Finished help = Ctl({"help"});
  ASSERT_TRUE(help.exit);
  EXPECT_EQ(help.exit->code, 0);
  EXPECT_EQ(help.err, "");
  EXPECT_TRUE(help.out.starts_with("Usage: validatorctl [-config PATH] COMMAND [options]\n"))
      << help.out;
  for (const char* command : {"\n  keys ", "\n  help "}) {
    EXPECT_NE(help.out.find(command), std::string::npos) << command;
  }

  // -h gives the same text on standard error, as the service's parser does.
  Finished dash_h = Ctl({"-h"});
  ASSERT_TRUE(dash_h.exit);
  EXPECT_EQ(dash_h.exit->code, 0);
  EXPECT_EQ(dash_h.out, "");
  EXPECT_EQ(dash_h.err, help.out);

  Finished keys = Ctl({"help", "keys"});
  ASSERT_TRUE(keys.exit);
  EXPECT_EQ(keys.exit->code, 0);
  EXPECT_TRUE(keys.out.starts_with("Usage: validatorctl keys [options]\n")) << keys.out;
  EXPECT_NE(keys.out.find("\n  -config string\n"), std::string::npos) << keys.out;
  Finished keys_h = Ctl({"keys", "--help"});
  ASSERT_TRUE(keys_h.exit);
  EXPECT_EQ(keys_h.exit->code, 0);
  EXPECT_EQ(keys_h.err, keys.out);
}

TEST_F(CtlCli, MalformedCommandLinesEndWithStatusTwo) {
  const std::pair<std::vector<std::string>, std::string> cases[] = {
      {{}, "no command given\nUsage: validatorctl [-config PATH]"},
      {{"stat"}, "unknown command: stat\nUsage: validatorctl [-config PATH]"},
      {{"help", "stat"}, "unknown command: stat\nUsage: validatorctl [-config PATH]"},
      {{"-x", "keys"}, "flag provided but not defined: -x\nUsage: validatorctl [-config PATH]"},
      {{"keys", "-x"}, "flag provided but not defined: -x\nUsage: validatorctl keys"},
      {{"keys", "-config"}, "flag needs an argument: -config\nUsage: validatorctl keys"},
      {{"keys", "---x"}, "bad flag syntax: ---x\nUsage: validatorctl keys"},
  };
  for (const auto& [args, start] : cases) {
    SCOPED_TRACE(::testing::PrintToString(args));
    Finished f = Ctl(args);
    ASSERT_TRUE(f.exit);
    EXPECT_EQ(f.exit->code, 2);
    EXPECT_EQ(f.out, "");
    EXPECT_TRUE(f.err.starts_with(start)) << f.err;
  }
}

TEST_F(CtlCli, FindsTheConfigurationAsTheServiceDoes) {
  ExpectOneError(Ctl({"keys"}),
                 "parse config: load config: config file not found: Config File "
                 "\"validator.yaml\" Not Found in \"[" +
                     dir_.str() + " /opt/quorvex/validator/config]\"");
  ExpectOneError(Ctl({"keys", "-config", "elsewhere.yaml"}),
                 "parse config: config file not found: elsewhere.yaml");

  // The working directory's file, a -config before or after the command (the later one
  // wins), and the environment over the file.
  WriteConfig(
      "validator:\n  privateKey: "
      "\"0000000000000000000000000000000000000000000000000000000000000001\"\n");
  dir_.Write("other.yaml", std::string("validator:\n  privateKey: \"") + kKey + "\"\n");
  const std::string one =
      "verifier public key: "
      "0279be667ef9dcbbac55a06295ce870b07029bfcdb2dce28d959f2815b16f81798\n";
  struct Case {
    std::vector<std::string> args;
    std::vector<std::pair<std::string, std::string>> env;
    bool first_key;
  };
  const Case cases[] = {
      {{"keys"}, {}, true},
      {{"-config", "other.yaml", "keys"}, {}, false},
      {{"-config", "other.yaml", "keys", "-config", "validator.yaml"}, {}, true},
      {{"keys", "-config=other.yaml"}, {}, false},
      {{"keys"}, {{"VALIDATOR_VALIDATOR_PRIVATEKEY", kKey}}, false},
  };
  Finished other = Ctl({"keys", "-config", "other.yaml"});
  ASSERT_TRUE(other.exit);
  ASSERT_EQ(other.exit->code, 0) << other.err;
  ASSERT_NE(other.out, one);
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.args));
    Finished f = Ctl(c.args, c.env);
    ASSERT_TRUE(f.exit);
    EXPECT_EQ(f.exit->code, 0) << f.err;
    EXPECT_EQ(f.out, c.first_key ? one : other.out);
    EXPECT_EQ(f.out.find(kKey), std::string::npos);
  }
}

}  // namespace
}  // namespace vd::tests
