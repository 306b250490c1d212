#include "cmd/validatorctl/main_command.h"

#include <fmt/format.h>

#include <algorithm>

#include "cmd/validatorctl/command.h"
#include "cmd/validatorctl/output.h"

namespace vd::validatorctl {
namespace {

constexpr char kConfigUsage[] = "Path to configuration file (default: search standard locations)";

flag::FlagSet programFlags() {
  flag::FlagSet flags("validatorctl");
  std::string header =
      "Usage: validatorctl [-config PATH] COMMAND [options]\n\n"
      "Answers an operator's questions about a running validator service from its\n"
      "configuration and its store, which it reads as the service does.\n\nCommands:\n";
  size_t width = 4;  // "help"
  for (const Command& command : Commands()) width = std::max(width, command.name.size());
  for (const Command& command : Commands()) {
    header += fmt::format("  {:<{}}  {}\n", command.name, width, command.summary);
  }
  header +=
      fmt::format("  {:<{}}  {}\n", "help", width, "Show this text, or a command's (help COMMAND)");
  header +=
      "\nRun \"validatorctl COMMAND -h\" for the options of a command.\n"
      "Exit status: 0 when all is well, 1 on a failure or a passed threshold, 2 for a\n"
      "malformed command line.\n\nOptions:\n";
  flags.SetHeader(std::move(header));
  flags.String("config", kConfigUsage);
  return flags;
}

flag::FlagSet commandFlags(const Command& command) {
  flag::FlagSet flags("validatorctl " + std::string(command.name));
  flags.SetHeader(fmt::format("Usage: validatorctl {} {}\n\n{}\n\nOptions:\n", command.name,
                              command.synopsis, command.description));
  flags.String("config", kConfigUsage);
  if (command.define != nullptr) command.define(flags);
  return flags;
}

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

int runCommand(const Context& ctx, const Command& command, std::span<const std::string> args,
               const std::string& program_config) {
  const flag::FlagSet flags = commandFlags(command);
  flag::ParseResult parsed = flags.Parse(args);
  if (parsed.outcome != flag::ParseResult::Outcome::kOk) {
    WriteErr(parsed.output);
    return parsed.ExitStatus();
  }
  std::string config_path =
      parsed.values.contains("config") ? parsed.Value("config") : program_config;
  Session session(ctx, flags, std::move(parsed), std::move(config_path));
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
  if (parsed.outcome != flag::ParseResult::Outcome::kOk) {
    WriteErr(parsed.output);
    return parsed.ExitStatus();
  }
  if (parsed.rest.empty()) return usageError(program, "no command given");
  const std::string& name = parsed.rest.front();
  const std::span<const std::string> rest = std::span(parsed.rest).subspan(1);
  if (name == "help") return help(program, rest);
  const Command* command = findCommand(name);
  if (command == nullptr) return usageError(program, fmt::format("unknown command: {}", name));
  return runCommand(ctx, *command, rest, parsed.Value("config"));
}

}  // namespace vd::validatorctl
