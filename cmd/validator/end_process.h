#ifndef VD_CMD_VALIDATOR_END_PROCESS_H_
#define VD_CMD_VALIDATOR_END_PROCESS_H_

#include "platform/errors/error.h"

namespace vd::cmd {

// Ends the process with the outcome of run(). No error: status 0, through exit(), so the
// static destructors run; a clean run has ended every thread of its own by then. An error:
// the ERROR line "Error: <text>", then status 1 through _exit(), without running static
// destructors or exit handlers, since threads may still be at work: a stop that passed
// its deadline leaves the validator loop, its waiter and the store's threads behind, and
// the destructors of the process's statics (the background context, the libraries'
// global state behind the HTTP and PostgreSQL clients) would run under them. Log lines
// are written unbuffered, so nothing is lost.
[[noreturn]] void EndProcess(const Status& result);

}  // namespace vd::cmd

#endif  // VD_CMD_VALIDATOR_END_PROCESS_H_
