#ifndef VD_CMD_VALIDATORCTL_COMMAND_H_
#define VD_CMD_VALIDATORCTL_COMMAND_H_

// The subcommands of validatorctl and what each one is given.
//
// Adding a subcommand takes one file and one table entry:
//   1. cmd/validatorctl/NAME.cpp defines `Command NameCommand()` (see status.cpp): its name,
//      synopsis, one-line summary, description, a `define` that adds its options to the
//      flag set (-config is always there), and a `run` that does the work through the
//      Session.
//   2. commands.cpp declares that function and lists it in the table; CMakeLists.txt lists
//      the file.
// `validatorctl help` and `validatorctl NAME -h` are then made from those texts, and a
// malformed command line of the subcommand is refused with status 2 before `run` is called.

#include <chrono>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "pkg/config/config.h"
#include "pkg/database/types/types.h"
#include "platform/context/context.h"
#include "platform/errors/error.h"
#include "platform/flag/flag.h"

namespace vd::validatorctl {

// The exit statuses of every subcommand.
inline constexpr int kExitOk = 0;
inline constexpr int kExitFailed = 1;  // a failure, or a health threshold passed
inline constexpr int kExitUsage = 2;   // a malformed command line

// What a subcommand works with: the context, its parsed options, and the service's
// configuration and store, each made on first use (a subcommand that needs neither never
// touches them). Not thread-safe; one per run.
class Session {
 public:
  // `ctx` ends when `timeout` (-timeout) has passed since the start; a zero timeout is none.
  Session(Context ctx, std::chrono::nanoseconds timeout, const flag::FlagSet& flags,
          flag::ParseResult options, std::string config_path);
  ~Session();
  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;

  const Context& ctx() const { return ctx_; }
  // -timeout; zero: none.
  std::chrono::nanoseconds timeout() const { return timeout_; }
  const flag::ParseResult& options() const { return options_; }
  // Positional arguments after the options.
  const std::vector<std::string>& args() const { return options_.rest; }

  // The configuration, found and loaded exactly as the service does it (-config, the
  // standard search, VALIDATOR_ variables, defaults). Errors: "parse config: ...".
  [[nodiscard]] Result<const config::Config*> Config();

  // The service's store, opened through the same factory but never initialised: a missing
  // SQLite file or missing tables are refused. On PostgreSQL each statement, and each wait
  // for a lock, is also limited on the server to the session's timeout, so that a table
  // that another session holds fails the command instead of blocking it. Errors:
  // "open store: ...".
  [[nodiscard]] Result<database::types::Database*> Store();

  // Writes to standard output, as it is.
  void Print(std::string_view text) const;

  // A command line that parsed but makes no sense (a bad duration, a missing argument):
  // writes `message` and the usage text to standard error and gives kExitUsage.
  int UsageError(std::string_view message) const;

 private:
  Context ctx_;
  std::chrono::nanoseconds timeout_;
  const flag::FlagSet& flags_;
  flag::ParseResult options_;
  std::string config_path_;
  std::optional<config::Config> config_;
  std::unique_ptr<database::types::Database> store_;
};

struct Command {
  std::string_view name;
  std::string_view synopsis;     // after "validatorctl NAME ", e.g. "[options]"
  std::string_view summary;      // one line in `validatorctl help`
  std::string_view description;  // the paragraphs of `validatorctl NAME -h`
  // Adds the subcommand's own options; may be null when it has none.
  void (*define)(flag::FlagSet& flags);
  // Does the work; returns the exit status. An error is written as one line
  // "Error: TEXT" on standard error, with status kExitFailed.
  Result<int> (*run)(Session& session);
  // The default of the option -timeout, which bounds the whole run (zero: no limit); none
  // for a command that waits for no store and no node, which then has no such option.
  std::optional<std::chrono::seconds> timeout;
};

// The time limit of commands that read a few figures: a health check that hangs is worse
// than one that fails.
inline constexpr std::chrono::seconds kDefaultTimeout{10};

// Every subcommand, in the order `help` lists them.
std::span<const Command> Commands();

}  // namespace vd::validatorctl

#endif  // VD_CMD_VALIDATORCTL_COMMAND_H_
