/*
 * Arms the fault guard before any other work, then passes run()'s outcome to EndProcess, which
 * never returns.
 */
#include <string>
#include <vector>

#include "cmd/validator/end_process.h"
#include "cmd/validator/fault_guard.h"
#include "cmd/validator/run.h"

int main(int argc, char** argv) {
  vd::cmd::ArmFaultGuard();
  std::vector<std::string> args(argv + 1, argv + argc);
  vd::cmd::EndProcess(vd::cmd::run(vd::Context::Background(), args));
}
