#include <string>
#include <vector>

#include "cmd/validator/fault_guard.h"
#include "cmd/validator/run.h"
#include "pkg/log/log.h"

int main(int argc, char** argv) {
  vd::cmd::ArmFaultGuard();
  std::vector<std::string> args(argv + 1, argv + argc);
  vd::Status result = vd::cmd::run(vd::Context::Background(), args);
  if (!result) {
    vd::log::Error("Error: {}", result.error());
    return 1;
  }
  return 0;
}
