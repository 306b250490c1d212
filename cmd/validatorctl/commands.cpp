#include "cmd/validatorctl/command.h"

namespace vd::validatorctl {

// One function per subcommand, each in its own file.
Command StatusCommand();
Command MetricsCommand();
Command KeysCommand();
Command PendingCommand();

std::span<const Command> Commands() {
  static const Command commands[] = {
      StatusCommand(),
      MetricsCommand(),
      KeysCommand(),
      PendingCommand(),
  };
  return commands;
}

}  // namespace vd::validatorctl
