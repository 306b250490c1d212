#ifndef VD_BENCH_CTL_CTL_RUNS_H_
#define VD_BENCH_CTL_CTL_RUNS_H_

// What the validatorctl benchmarks share: their command line and the timed runs of the
// built build/bin/validatorctl.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace vd::bench {

// The block count of "PROGRAM [N]" (default 1000000). Prints the usage or the error and
// gives the exit status to end with (0 for --help, 2 for a bad command line) in `exit`.
std::optional<std::int64_t> BlockCount(int argc, char** argv, const char* program, int* exit);

// Runs validatorctl with `args` `runs` times, end to end (process start, configuration,
// store, output), each expected to end with status 0; prints "  validatorctl WHAT: median
// ..., slowest ..." and then the last run's output. Throws std::runtime_error on a failure.
void TimeCtl(const std::vector<std::string>& args, int runs, int decimals);

}  // namespace vd::bench

#endif  // VD_BENCH_CTL_CTL_RUNS_H_
