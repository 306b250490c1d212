#ifndef VD_BENCH_STORE_POSTGRESQL_SUBJECT_H_
#define VD_BENCH_STORE_POSTGRESQL_SUBJECT_H_

#include "bench/store/store_bench.h"
#include "pkg/database/postgresql/testing/test_server.h"

namespace vd::bench::store {

// A new PostgreSQL store over a scratch database of its own on `server`, dropped when the
// Subject goes.
Subject OpenPostgresqlSubject(const database::postgresql::testing::TestServer& server);

}  // namespace vd::bench::store

#endif  // VD_BENCH_STORE_POSTGRESQL_SUBJECT_H_
