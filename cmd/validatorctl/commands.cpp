/*
 * Keeps the one table of subcommands that dispatch and the help text both read. The table is built
 * on the first call and lives until the program ends, so spans and pointers into it stay valid.
 */
#include "cmd/validatorctl/command.h"

namespace vd::validatorctl {

// One function per subcommand, each in its own file.
Command StatusCommand();
Command MetricsCommand();
Command KeysCommand();
Command PendingCommand();
Command AuditCommand();
Command ProofCommand();
Command VerifyProofCommand();
Command CheckConfigCommand();

std::span<const Command> Commands() {
  static const Command commands[] = {
      StatusCommand(), MetricsCommand(), KeysCommand(),        PendingCommand(),
      AuditCommand(),  ProofCommand(),   VerifyProofCommand(), CheckConfigCommand(),
  };
  return commands;
}

}  // namespace vd::validatorctl
