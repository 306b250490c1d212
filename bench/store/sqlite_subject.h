#ifndef VD_BENCH_STORE_SQLITE_SUBJECT_H_
#define VD_BENCH_STORE_SQLITE_SUBJECT_H_

#include <string>

#include "bench/store/store_bench.h"

namespace vd::bench::store {

// A new SQLite store in a new file inside `dir` (a real folder on disk).
Subject OpenSqliteSubject(const std::string& dir);

}  // namespace vd::bench::store

#endif  // VD_BENCH_STORE_SQLITE_SUBJECT_H_
