#include "bench/support/benchmark_main.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>

namespace vd::bench {

std::optional<int> ReadBenchmarkFlags(int& argc, char** argv, std::string_view about) {
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (arg == "-h" || arg == "-help" || arg == "--help") {
      std::fwrite(about.data(), 1, about.size(), stdout);
      // The library prints its flags and ends the process itself (status 0).
      std::string help = "--help";
      char* help_argv[] = {argv[0], help.data(), nullptr};
      int help_argc = 2;
      benchmark::Initialize(&help_argc, help_argv);
      return 0;
    }
  }
  benchmark::Initialize(&argc, argv);
  // Prints "error: unrecognized command-line flag: ARG" on standard error.
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 2;
  return std::nullopt;
}

}  // namespace vd::bench
