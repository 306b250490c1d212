#include "cmd/validatorctl/command.h"

namespace vd::validatorctl {

// One function per subcommand, each in its own file.
Command StatusCommand();
Command MetricsCommand();
Command KeysCommand();

std::span<const Command> Commands() {
  static const Command commands[] = {
      StatusCommand(),
      MetricsCommand(),
      KeysCommand(),
  };
  return commands;
}

}  // namespace vd::validatorctl
