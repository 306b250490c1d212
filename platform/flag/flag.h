#ifndef VD_PLATFORM_FLAG_FLAG_H_
#define VD_PLATFORM_FLAG_FLAG_H_

#include <map>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace vd::flag {

// The outcome of parsing a command line.
struct ParseResult {
  enum class Outcome {
    kOk,     // options read; `values` and `rest` hold them
    kHelp,   // -h or -help was given; print `output`, exit status 0
    kError,  // a malformed command line; print `output`, exit status 2
  };

  Outcome outcome = Outcome::kOk;
  // For kHelp and kError: the whole text meant for standard error (the message, if any,
  // on its own line, then the usage text).
  std::string output;
  // The options given, by name; the last occurrence of an option wins. Options not
  // given are absent.
  std::map<std::string, std::string> values;
  // The arguments from the first one that is not an option (or after "--") on.
  std::vector<std::string> rest;

  // 0 for kOk and kHelp, 2 for kError.
  int ExitStatus() const { return outcome == Outcome::kError ? 2 : 0; }
  // The value of option `name`, or the empty text when it was not given.
  std::string Value(const std::string& name) const;
  // Whether boolean option `name` was given as true ("-name", "-name=true", ...).
  bool Bool(const std::string& name) const { return Value(name) == "true"; }
};

// A named set of options, parsed with the usual rules:
//   -name value, -name=value, --name value, --name=value for an option with a text value;
//   -name, -name=BOOL (and the two-dash forms) for a boolean one, which never takes the
//   next argument; BOOL is 1, t, T, TRUE, true, True, 0, f, F, FALSE, false or False;
//   parsing stops at "--" or at the first argument that is not an option ("-" alone
//   counts as such an argument);
//   -h, -help (and the two-dash forms) ask for the usage text unless defined as options;
//   "flag provided but not defined: -NAME" for an unknown option,
//   "flag needs an argument: -NAME" when the value is missing,
//   "bad flag syntax: ARG" for "---x", "-=x" and the like,
//   "invalid boolean value "V" for -NAME: parse error" for a boolean given another text.
// Parse() never prints and never exits: the caller writes `output` and ends the process.
// Not thread-safe while options are being added; Parse() is const.
class FlagSet {
 public:
  explicit FlagSet(std::string name) : name_(std::move(name)) {}

  // Defines option `name` (without dashes) with the help text `usage`. Options are
  // listed in the usage text in the order of definition.
  void String(std::string name, std::string usage);
  // Defines boolean option `name`; ParseResult::values holds "true" or "false" for it.
  void Bool(std::string name, std::string usage);

  // Replaces the first line of the usage text ("Usage of NAME:\n") by `header`, which
  // ends in a line break; a program with several commands says there what each does.
  void SetHeader(std::string header) { header_ = std::move(header); }

  ParseResult Parse(std::span<const std::string> args) const;

  // "Usage of NAME:\n" (or the header) then, per option, "  -NAME string\n    \tUSAGE\n"
  // ("  -NAME\n..." for a boolean; line breaks in USAGE are indented the same way).
  std::string Usage() const;

 private:
  struct Option {
    std::string name;
    std::string usage;
    bool boolean = false;
  };

  const Option* find(std::string_view name) const;

  std::string name_;
  std::string header_;  // empty: "Usage of NAME:\n"
  std::vector<Option> options_;
};

}  // namespace vd::flag

#endif  // VD_PLATFORM_FLAG_FLAG_H_
