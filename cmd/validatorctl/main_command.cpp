/*
 * Turns a command line into the run of one subcommand and an exit status. Main parses the
 * program's own options, answers help and version itself and looks up other names in the table of
 * Commands(). runCommand then parses the remaining words with a flag set made for that command,
 * settles the configuration path and the time limit, and gives the command a Session. Help texts
 * and parsing use the same flag sets, so the two agree.
 */
#include "cmd/validatorctl/main_command.h"

#include <fmt/format.h>

#include <algorithm>

#include "cmd/validatorctl/command.h"
#include "cmd/validatorctl/format.h"
#include "cmd/validatorctl/output.h"
#include "pkg/version/version.h"

namespace vd::validatorctl {
namespace {

constexpr char kConfigUsage[] = "Path to configuration file (default: search standard locations)";

std::string versionLine() { return fmt::format("validatorctl {}\n", version::Text()); }

flag::FlagSet programFlags() {
  flag::FlagSet flags("validatorctl");
  std::string header =
      "Usage: validatorctl [-config PATH] COMMAND [options]\n\n"
      "Answers an operator's questions about a running validator service from its\n"
      "configuration and its store, which it reads as the service does.\n\nCommands:\n";
  // The names form one column as wide as the longest of them. "help" and "version" are not in the
  // table, so the width starts at the longer of these two.
  size_t width = 7;  // "version"
  for (const Command& command : Commands()) width = std::max(width, command.name.size());
  for (const Command& command : Commands()) {
    header += fmt::format("  {:<{}}  {}\n", command.name, width, command.summary);
  }
  header +=
      fmt::format("  {:<{}}  {}\n", "help", width, "Show this text, or a command's (help COMMAND)");
  header += fmt::format("  {:<{}}  {}\n", "version", width, "Print the version");
  header +=
      "\nRun \"validatorctl COMMAND -h\" for the options of a command.\n"
      "Exit status: 0 when all is well, 1 on a failure or a passed threshold, 2 for a\n"
      "malformed command line.\n\nOptions:\n";
  flags.SetHeader(std::move(header));
  flags.String("config", kConfigUsage);
  flags.Bool("version", "Print the version and exit");
  return flags;
}

// Makes the flag set that both parses the command's options and prints its help. -timeout exists
// only for a command that names a default; a default of zero is worded as no limit.
flag::FlagSet commandFlags(const Command& command) {
  flag::FlagSet flags("validatorctl " + std::string(command.name));
  flags.SetHeader(fmt::format("Usage: validatorctl {} {}\n\n{}\n\nOptions:\n", command.name,
                              command.synopsis, command.description));
  flags.String("config", kConfigUsage);
  if (command.timeout) {
    flags.String("timeout",
                 command.timeout->count() == 0
                     ? "Give up on the store and the nodes after this duration (default: no limit)"
                     : fmt::format("Give up on the store and the nodes after this duration "
                                   "(default {}s; 0: no limit)",
                                   command.timeout->count()));
  }
  if (command.define != nullptr) command.define(flags);
  return flags;
}

// The pointer leads into the static table and stays valid; null means that there is no such
// command.
const Command* findCommand(std::string_view name) {
  for (const Command& command : Commands()) {
    if (command.name == name) return &command;
  }
  return nullptr;
}

int usageError(const flag::FlagSet& flags, std::string_view message) {
  WriteErr(fmt::format("{}\n{}", message, flags.Usage()));
  return kExitUsage;
}

// `help` or `help COMMAND`, on standard output.
int help(const flag::FlagSet& program, std::span<const std::string> args) {
  if (args.empty()) {
    WriteOut(program.Usage());
    return kExitOk;
  }
  const Command* command = findCommand(args.front());
  if (command == nullptr) {
    return usageError(program, fmt::format("unknown command: {}", args.front()));
  }
  WriteOut(commandFlags(*command).Usage());
  return kExitOk;
}

// A command line that did not parse, or asked for help: help goes to standard output, as
// people pipe it into a pager, a malformed line to standard error.
int parseFailure(const flag::ParseResult& parsed) {
  if (parsed.outcome == flag::ParseResult::Outcome::kHelp) {
    WriteOut(parsed.output);
  } else {
    WriteErr(parsed.output);
  }
  return parsed.ExitStatus();
}

// Parses the command's own options, then runs it. An error from `run` becomes one line and
// kExitFailed; otherwise the status that the command chose is passed on.
int runCommand(const Context& ctx, const Command& command, std::span<const std::string> args,
               const std::string& program_config) {
  const flag::FlagSet flags = commandFlags(command);
  flag::ParseResult parsed = flags.Parse(args);
  if (parsed.outcome != flag::ParseResult::Outcome::kOk) return parseFailure(parsed);
  // A -config after the command replaces the one before it: "-config a keys -config b" reads b.
  std::string config_path =
      parsed.values.contains("config") ? parsed.Value("config") : program_config;
  std::chrono::nanoseconds timeout = command.timeout.value_or(std::chrono::seconds(0));
  if (parsed.values.contains("timeout")) {
    std::string error;
    auto given = ParseDurationOption("timeout", parsed.Value("timeout"), &error);
    // Returns before the Session exists, so the command never starts with a bad limit.
    if (!given) return usageError(flags, error);
    timeout = *given;
  }
  // A limit of zero must leave the context as it is, since a deadline of zero would have passed at
  // once. The Session keeps a reference to `flags`, which therefore has to outlive it; `parsed` is
  // moved in last, after its values were read above.
  Session session(timeout.count() > 0 ? Context::WithTimeout(ctx, timeout) : ctx, timeout, flags,
                  std::move(parsed), std::move(config_path));
  Result<int> status = command.run(session);
  if (!status) {
    WriteErr(fmt::format("Error: {}\n", status.error()));
    return kExitFailed;
  }
  return *status;
}

}  // namespace

int Main(const Context& ctx, std::span<const std::string> args) {
  const flag::FlagSet program = programFlags();
  flag::ParseResult parsed = program.Parse(args);
  if (parsed.outcome != flag::ParseResult::Outcome::kOk) return parseFailure(parsed);
  // Looked at before the command name, so "-version" works alone and wins over a command that
  // follows it.
  if (parsed.Bool("version")) {
    WriteOut(versionLine());
    return kExitOk;
  }
  if (parsed.rest.empty()) return usageError(program, "no command given");
  const std::string& name = parsed.rest.front();
  // A view into `parsed.rest`, valid while `parsed` lives, which is until Main returns.
  const std::span<const std::string> rest = std::span(parsed.rest).subspan(1);
  // "help" and "version" are answered before the table is searched, so a table entry with either
  // name would never be reached.
  if (name == "help") return help(program, rest);
  if (name == "version") {
    if (!rest.empty()) return usageError(program, "version takes no arguments: " + rest.front());
    WriteOut(versionLine());
    return kExitOk;
  }
  const Command* command = findCommand(name);
  if (command == nullptr) return usageError(program, fmt::format("unknown command: {}", name));
  return runCommand(ctx, *command, rest, parsed.Value("config"));
}

}  // namespace vd::validatorctl
