/*
 * Runs the option parser over tables of argument lists and compares outcome, exit status, values,
 * remaining arguments and the complete output text. The tables of accepted and refused forms use
 * the same set with a single text option; other tests build their own sets for boolean options, a
 * custom header and an option named h. The table loops put the arguments in the trace, so a
 * failure shows which row caused it.
 */
#include "platform/flag/flag.h"

#include <gtest/gtest.h>

namespace vd::flag {
namespace {

// Help and errors print this text in full, so a change to the usage layout shows up in
// HelpAndErrors as well as in UsageText.
constexpr char kUsage[] =
    "Usage of validator:\n"
    "  -config string\n"
    "    \tPath to configuration file (default: search standard locations)\n";

FlagSet validatorFlags() {
  FlagSet flags("validator");
  flags.String("config", "Path to configuration file (default: search standard locations)");
  return flags;
}

TEST(FlagSet, UsageText) { EXPECT_EQ(validatorFlags().Usage(), kUsage); }

// The line break inside the second usage text must be followed by the same indent as its first
// line.
TEST(FlagSet, UsageOfShortNameAndMultiLineText) {
  FlagSet flags("tool");
  flags.String("v", "level");
  flags.String("out", "first\nsecond");
  EXPECT_EQ(flags.Usage(),
            "Usage of tool:\n  -v string\n    \tlevel\n  -out string\n    \tfirst\n    \tsecond\n");
}

struct Accepted {
  std::vector<std::string> args;
  std::string config;  // "" when -config is absent or empty
  std::vector<std::string> rest;
};

TEST(FlagSet, AcceptedForms) {
  // Three rules meet here: the last occurrence wins, parsing stops at the first non-option, and --
  // is dropped while a lone - is kept. In the last row x ends the options, so -y lands in rest and
  // is not reported as unknown.
  const Accepted cases[] = {
      {{}, "", {}},
      {{"-config", "a.yaml"}, "a.yaml", {}},
      {{"-config=a.yaml"}, "a.yaml", {}},
      {{"--config", "a.yaml"}, "a.yaml", {}},
      {{"--config=a.yaml"}, "a.yaml", {}},
      {{"-config="}, "", {}},
      {{"-config", ""}, "", {}},
      {{"-config=a=b"}, "a=b", {}},
      {{"-config", "-x"}, "-x", {}},  // the value is taken as it stands
      {{"-config", "a", "-config", "b"}, "b", {}},
      {{"--", "-x"}, "", {"-x"}},
      {{"-config", "a", "--", "-config", "b"}, "a", {"-config", "b"}},
      {{"serve", "-config", "b"}, "", {"serve", "-config", "b"}},
      {{"-", "-config", "b"}, "", {"-", "-config", "b"}},
      {{"-config", "a", "x", "-y"}, "a", {"x", "-y"}},
  };
  FlagSet flags = validatorFlags();
  for (const Accepted& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.args));
    // Parse is const and returns a fresh result, so no row can see values from an earlier one.
    ParseResult r = flags.Parse(c.args);
    ASSERT_EQ(r.outcome, ParseResult::Outcome::kOk) << r.output;
    EXPECT_EQ(r.ExitStatus(), 0);
    EXPECT_EQ(r.Value("config"), c.config);
    EXPECT_EQ(r.rest, c.rest);
  }
}

struct Refused {
  std::vector<std::string> args;
  ParseResult::Outcome outcome;
  std::string output;
};

TEST(FlagSet, HelpAndErrors) {
  using enum ParseResult::Outcome;
  const std::string usage = kUsage;
  // Rows with two reasons to stop pin down the order: arguments are read from the left and the
  // first stop decides. In -config a -h -x help is returned before the unknown -x is reached, and
  // in -x ---y the unknown option is reported, not the bad syntax. The message for an unknown
  // option shows one dash and no value, so --x=1 is reported as -x.
  const Refused cases[] = {
      {{"-h"}, kHelp, usage},
      {{"-help"}, kHelp, usage},
      {{"--h"}, kHelp, usage},
      {{"--help"}, kHelp, usage},
      {{"-config", "a", "-h", "-x"}, kHelp, usage},
      {{"-h=1"}, kHelp, usage},
      {{"-x"}, kError, "flag provided but not defined: -x\n" + usage},
      {{"--x=1"}, kError, "flag provided but not defined: -x\n" + usage},
      {{"-Config", "a"}, kError, "flag provided but not defined: -Config\n" + usage},
      {{"-config"}, kError, "flag needs an argument: -config\n" + usage},
      {{"--config"}, kError, "flag needs an argument: -config\n" + usage},
      {{"---config"}, kError, "bad flag syntax: ---config\n" + usage},
      {{"-=a"}, kError, "bad flag syntax: -=a\n" + usage},
      {{"--=a"}, kError, "bad flag syntax: --=a\n" + usage},
      {{"-x", "---y"}, kError, "flag provided but not defined: -x\n" + usage},
  };
  FlagSet flags = validatorFlags();
  for (const Refused& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.args));
    ParseResult r = flags.Parse(c.args);
    EXPECT_EQ(r.outcome, c.outcome);
    EXPECT_EQ(r.ExitStatus(), c.outcome == kHelp ? 0 : 2);
    EXPECT_EQ(r.output, c.output);
  }
}

// Help is the fallback for an undefined name, so here -h takes the next argument as its value.
TEST(FlagSet, DefinedHelpOptionIsAnOrdinaryOption) {
  FlagSet flags("tool");
  flags.String("h", "host");
  ParseResult r = flags.Parse(std::vector<std::string>{"-h", "example"});
  ASSERT_EQ(r.outcome, ParseResult::Outcome::kOk);
  EXPECT_EQ(r.Value("h"), "example");
}

TEST(FlagSet, BooleanOptions) {
  FlagSet flags("tool");
  flags.Bool("json", "as JSON");
  flags.String("n", "count");
  flags.SetHeader("Usage: tool [options]\n");
  const std::string usage =
      "Usage: tool [options]\n  -json\n    \tas JSON\n  -n string\n    \tcount\n";
  EXPECT_EQ(flags.Usage(), usage);

  struct Case {
    std::vector<std::string> args;
    std::string json;  // "" when absent
    std::vector<std::string> rest;
  };
  const Case accepted[] = {
      {{"-json"}, "true", {}},
      {{"--json", "x"}, "true", {"x"}},  // never takes the next argument
      {{"-json=false", "-n", "2"}, "false", {}},
      {{"-json=0"}, "false", {}},
      {{"-json=T"}, "true", {}},
      {{"-json", "-json=False"}, "false", {}},
      {{"-n", "-json"}, "", {}},  // a text option takes what follows
  };
  for (const Case& c : accepted) {
    SCOPED_TRACE(::testing::PrintToString(c.args));
    ParseResult r = flags.Parse(c.args);
    ASSERT_EQ(r.outcome, ParseResult::Outcome::kOk) << r.output;
    EXPECT_EQ(r.Value("json"), c.json);
    // Bool is false for an absent option as well as for an explicit false; only Value tells the
    // two apart.
    EXPECT_EQ(r.Bool("json"), c.json == "true");
    EXPECT_EQ(r.rest, c.rest);
  }

  ParseResult bad = flags.Parse(std::vector<std::string>{"-json=yes"});
  EXPECT_EQ(bad.outcome, ParseResult::Outcome::kError);
  EXPECT_EQ(bad.output, "invalid boolean value \"yes\" for -json: parse error\n" + usage);
  ParseResult help = flags.Parse(std::vector<std::string>{"-h"});
  EXPECT_EQ(help.outcome, ParseResult::Outcome::kHelp);
  EXPECT_EQ(help.output, usage);
}

}  // namespace
}  // namespace vd::flag
