#ifndef VD_BENCH_CTL_BENCH_STORE_H_
#define VD_BENCH_CTL_BENCH_STORE_H_

// The large SQLite stores of the validatorctl benchmarks: the service's schema, made by the
// store itself, then rows written with plain statements in one transaction, far faster
// than through the store.

#include <sqlite3.h>

#include <memory>
#include <string>

#include "tests/support/sqlite_file.h"

namespace vd::bench {

class BenchStore {
 public:
  using Statement = std::unique_ptr<sqlite3_stmt, decltype(&sqlite3_finalize)>;

  // Makes the schema at `path`, opens the file and begins the transaction. Throws
  // std::runtime_error on a failure.
  explicit BenchStore(const std::string& path);
  BenchStore(const BenchStore&) = delete;
  BenchStore& operator=(const BenchStore&) = delete;

  // Throws std::runtime_error naming `sql` when it cannot be prepared.
  Statement Prepare(const char* sql);
  // Throws std::runtime_error "<what>: <SQLite's message>" unless `rc` is SQLITE_OK,
  // SQLITE_DONE or SQLITE_ROW.
  void Check(int rc, const char* what);
  // Commits and folds the write-ahead log into the file, so that runs read one file.
  void Commit();

 private:
  tests::SqliteFile file_;
};

}  // namespace vd::bench

#endif  // VD_BENCH_CTL_BENCH_STORE_H_
