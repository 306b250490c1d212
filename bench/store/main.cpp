// The store benchmarks for each back end built in:
//   build/bin/vd_store_bench [--benchmark_filter=sqlite/...]
// The SQLite files live in a temporary folder (under $TMPDIR, default /tmp), removed at
// the end; point TMPDIR at the disk to measure.

#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <filesystem>
#include <string>

#include "bench/store/sqlite_subject.h"

int main(int argc, char** argv) {
  std::string dir = (std::filesystem::temp_directory_path() / "vd-store-bench-XXXXXX").string();
  if (mkdtemp(dir.data()) == nullptr) return 1;

  vd::bench::store::RegisterStoreBenchmarks(
      "sqlite", [dir] { return vd::bench::store::OpenSqliteSubject(dir); });

  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  std::filesystem::remove_all(dir);
  return 0;
}
