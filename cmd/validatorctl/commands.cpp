#include "cmd/validatorctl/command.h"

namespace vd::validatorctl {

// One function per subcommand, each in its own file.
Command KeysCommand();

std::span<const Command> Commands() {
  static const Command commands[] = {
      KeysCommand(),
  };
  return commands;
}

}  // namespace vd::validatorctl
