/*
 * Reads the benchmarks' block count and times a child process from start to exit. BlockCount's
 * empty result tells main to end with the status left in `exit`. TimeCtl keeps the durations of
 * all runs but only the last output.
 */
#include "bench/ctl/ctl_runs.h"

#include <fmt/format.h>

#include <algorithm>
#include <charconv>
#include <chrono>
#include <iostream>
#include <stdexcept>
#include <string_view>

#include "tests/support/process.h"

namespace vd::bench {

std::optional<std::int64_t> BlockCount(int argc, char** argv, const char* program, int* exit) {
  std::int64_t n = 1'000'000;
  if (argc > 2 || (argc == 2 && std::string_view(argv[1]) == "--help")) {
    std::cerr << "Usage: " << program << " [N]   (default: 1000000 validator blocks)\n";
    *exit = argc == 2 ? 0 : 2;
    return std::nullopt;
  }
  if (argc == 2) {
    const std::string_view text = argv[1];
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), n);
    // The whole text must be a positive number: "12x" stops before the x and is refused, as are
    // "0" and a value too large for 64 bits.
    if (ec != std::errc() || end != text.data() + text.size() || n <= 0) {
      std::cerr << program << ": not a block count: " << text << "\n";
      *exit = 2;
      return std::nullopt;
    }
  }
  return n;
}

void TimeCtl(const std::vector<std::string>& args, int runs, int decimals) {
  using Clock = std::chrono::steady_clock;
  std::vector<double> seconds;
  std::string out;
  for (int i = 0; i < runs; ++i) {
    const auto start = Clock::now();
    tests::Finished f = tests::RunProcess(
        tests::ProcessOptions{.program = std::string(VD_BINARY_DIR) + "/bin/validatorctl",
                              .args = args},
        std::chrono::minutes(10));
    seconds.push_back(std::chrono::duration<double>(Clock::now() - start).count());
    // No exit status counts as a failure too, so an unfinished run never enters the figures.
    if (!f.exit || f.exit->code != 0) {
      throw std::runtime_error(fmt::format("{} failed: {}{}", args.front(), f.out, f.err));
    }
    out = f.out;
  }
  // Sorting puts the median in the middle and the slowest last; `runs` must be at least 1.
  std::sort(seconds.begin(), seconds.end());
  std::cout << fmt::format("  validatorctl {}: median {:.{}f} s, slowest {:.{}f} s ({} runs)\n",
                           args.front(), seconds[seconds.size() / 2], decimals, seconds.back(),
                           decimals, runs);
  std::cout << out;
}

}  // namespace vd::bench
