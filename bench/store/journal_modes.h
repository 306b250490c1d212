#ifndef VD_BENCH_STORE_JOURNAL_MODES_H_
#define VD_BENCH_STORE_JOURNAL_MODES_H_

#include <string>

namespace vd::bench::store {

// The reason for the SQLite store's journal setting: one upsert of a validator block in the
// rollback journal, in WAL with synchronous FULL and in WAL with synchronous NORMAL,
// named "sqlite-journal/<mode>/<synchronous>", on files in `dir`.
void RegisterJournalModeBenchmarks(const std::string& dir);

}  // namespace vd::bench::store

#endif  // VD_BENCH_STORE_JOURNAL_MODES_H_
