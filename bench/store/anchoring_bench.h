#ifndef VD_BENCH_STORE_ANCHORING_BENCH_H_
#define VD_BENCH_STORE_ANCHORING_BENCH_H_

// The store's side of an anchoring run over many unanchored blocks: the digest walk, the
// stamping, and the validator loop's saves while both run beside them.

#include <string>

#include "bench/store/store_bench.h"

namespace vd::bench::store {

// Registers "<backend>/Anchoring/..." for one back end.
void RegisterAnchoringBenchmarks(const std::string& backend, SubjectFactory open);

}  // namespace vd::bench::store

#endif  // VD_BENCH_STORE_ANCHORING_BENCH_H_
