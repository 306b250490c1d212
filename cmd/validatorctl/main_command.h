#ifndef VD_CMD_VALIDATORCTL_MAIN_COMMAND_H_
#define VD_CMD_VALIDATORCTL_MAIN_COMMAND_H_

#include <span>
#include <string>

#include "platform/context/context.h"

namespace vd::validatorctl {

// Runs `validatorctl ARGS...` (ARGS without the program's name) and returns the exit
// status: `[-config PATH] COMMAND [options] [arguments]`, where -config may also follow
// the command (the later one wins). `help` and `help COMMAND` print to standard output;
// -h prints the same to standard error, as the service's parser does; no command, an
// unknown command or a malformed option prints the message and the usage to standard
// error with status 2. A failing command writes one line "Error: TEXT" to standard error
// and ends with status 1.
int Main(const Context& ctx, std::span<const std::string> args);

}  // namespace vd::validatorctl

#endif  // VD_CMD_VALIDATORCTL_MAIN_COMMAND_H_
