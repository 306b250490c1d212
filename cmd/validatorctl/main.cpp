/*
 * Hands the command line, without the program's name, to Main.
 */
#include <string>
#include <vector>

#include "cmd/validatorctl/main_command.h"

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  return vd::validatorctl::Main(vd::Context::Background(), args);
}
