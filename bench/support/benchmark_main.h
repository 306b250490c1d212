#ifndef VD_BENCH_SUPPORT_BENCHMARK_MAIN_H_
#define VD_BENCH_SUPPORT_BENCHMARK_MAIN_H_

#include <optional>
#include <string_view>

namespace vd::bench {

// Reads a Google Benchmark program's command line, as benchmark::Initialize does, with
// the answers every program of ours gives: -h, -help or --help print `about` and the
// library's flags on standard output (status 0); an argument that is no flag of the
// library is refused on standard error (status 2). Returns the status to exit with at
// once, or nullopt to go on and run the benchmarks. Removes the flags it read from argv.
std::optional<int> ReadBenchmarkFlags(int& argc, char** argv, std::string_view about);

}  // namespace vd::bench

#endif  // VD_BENCH_SUPPORT_BENCHMARK_MAIN_H_
