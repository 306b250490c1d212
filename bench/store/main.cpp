// The store benchmarks for each back end built in:
//   build/bin/vd_store_bench [--benchmark_filter=sqlite/...]
// PostgreSQL runs against the server that `eval "$(scripts/pg-test-server.sh start)"` sets
// up, and is skipped without one.
// The SQLite files live in a temporary folder (under $TMPDIR, default /tmp), removed at
// the end; point TMPDIR at the disk to measure.

#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "bench/store/anchoring_bench.h"
#include "bench/store/journal_modes.h"
#include "bench/store/postgresql_subject.h"
#include "bench/store/sqlite_subject.h"
#include "bench/support/benchmark_main.h"

namespace {

constexpr char kAbout[] =
    "Usage: vd_store_bench [flags]\n\n"
    "The store benchmarks: SQLite in a temporary folder under $TMPDIR, PostgreSQL against the\n"
    "test server of scripts/pg-test-server.sh when its variables are set.\n\n";

}  // namespace

int main(int argc, char** argv) {
  if (auto status = vd::bench::ReadBenchmarkFlags(argc, argv, kAbout)) return *status;
  std::string dir = (std::filesystem::temp_directory_path() / "vd-store-bench-XXXXXX").string();
  if (mkdtemp(dir.data()) == nullptr) return 1;

  vd::bench::store::RegisterStoreBenchmarks(
      "sqlite", [dir] { return vd::bench::store::OpenSqliteSubject(dir); });
  vd::bench::store::RegisterAnchoringBenchmarks(
      "sqlite", [dir] { return vd::bench::store::OpenSqliteSubject(dir); });
  vd::bench::store::RegisterJournalModeBenchmarks(dir);
  // PostgreSQL against the test server of scripts/pg-test-server.sh, when one is set.
  if (auto server = vd::database::postgresql::testing::TestServer::FromEnvironment()) {
    vd::bench::store::RegisterStoreBenchmarks(
        "postgresql", [server] { return vd::bench::store::OpenPostgresqlSubject(*server); });
    vd::bench::store::RegisterAnchoringBenchmarks(
        "postgresql", [server] { return vd::bench::store::OpenPostgresqlSubject(*server); });
  } else {
    std::fprintf(stderr, "postgresql: skipped, %s\n", vd::database::postgresql::testing::kNoServer);
  }

  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  std::filesystem::remove_all(dir);
  return 0;
}
