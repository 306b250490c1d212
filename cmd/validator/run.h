#ifndef VD_CMD_VALIDATOR_RUN_H_
#define VD_CMD_VALIDATOR_RUN_H_

#include <span>
#include <string>
#include <vector>

#include "pkg/config/config.h"
#include "platform/context/context.h"
#include "platform/errors/error.h"

namespace vd::cmd {

// The start-up road of the service with the program's arguments (without the program's
// name). A malformed command line, and -h, end the process here: the parser's text goes
// to standard error and the status is 2 (0 for -h); -version writes "validator VERSION"
// to standard output and ends it with status 0, without reading any configuration. Every other
// failure is returned, wrapped with the step that failed ("parse config: ...").
[[nodiscard]] Status run(const Context& ctx, std::span<const std::string> args);

}  // namespace vd::cmd

#endif  // VD_CMD_VALIDATOR_RUN_H_
