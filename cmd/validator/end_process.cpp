/*
 * Turns the final Status into the process's exit status, logging an error before _exit().
 */
#include "cmd/validator/end_process.h"

#include <unistd.h>

#include <cstdlib>

#include "pkg/log/log.h"

namespace vd::cmd {

void EndProcess(const Status& result) {
  if (result) std::exit(0);
  log::Error("Error: {}", result.error());
  _exit(1);
}

}  // namespace vd::cmd
