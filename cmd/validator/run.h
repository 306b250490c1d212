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

// The configuration named by `path`, or the standard one when `path` is empty:
// "validator.yaml" searched in the working directory, then in
// "/opt/quorvex/validator/config". A named file is searched for in its own directory
// only, as the loader searches any name: with each of its extensions appended, then as it
// stands (so "validator" alone means ./validator.json, ..., ./validator). `more_dirs` are
// searched after the standard two when `path` is empty (a tool adds the packaged
// /etc/validator there). Errors:
// "config file not found: PATH" when nothing exists at `path`;
// "get working directory: ..."; "load config: ..." around config::Load's error.
[[nodiscard]] Result<config::Config> parseConfig(const std::string& path,
                                                 const std::vector<std::string>& more_dirs = {});

}  // namespace vd::cmd

#endif  // VD_CMD_VALIDATOR_RUN_H_
