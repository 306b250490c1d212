#ifndef VD_PKG_AUDIT_SIGNATURE_POOL_H_
#define VD_PKG_AUDIT_SIGNATURE_POOL_H_

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

#include "pkg/audit/audit.h"
#include "shared/models/models.h"

namespace vd::audit {

// Verifies verification blocks' signatures on worker threads. One thread hands in batches
// in order (Add blocks while the queue is full, so the reader never runs far ahead);
// Finish waits for the workers and returns a "signature" finding per block that does not
// verify, in the order the blocks were added.
class SignaturePool {
 public:
  struct Item {
    models::VerificationBlock Block;
    std::int64_t Record = 0;  // the id it is stamped with, for the finding
  };

  explicit SignaturePool(unsigned threads);
  SignaturePool(const SignaturePool&) = delete;
  SignaturePool& operator=(const SignaturePool&) = delete;
  ~SignaturePool();

  void Add(std::vector<Item> batch);
  // Call once; the pool takes no more batches afterwards.
  std::vector<Finding> Finish();
  std::int64_t Verified() const;

 private:
  struct Batch {
    std::uint64_t seq;
    std::vector<Item> items;
  };
  struct Result {
    std::uint64_t seq;
    std::size_t index;
    Finding finding;
  };
  void work();

  mutable std::mutex mu_;
  std::condition_variable changed_;
  std::deque<Batch> queue_;      // guarded by mu_
  std::vector<Result> results_;  // guarded by mu_
  std::int64_t verified_ = 0;    // guarded by mu_
  std::uint64_t next_seq_ = 0;   // only the adding thread
  bool closed_ = false;          // guarded by mu_
  std::size_t max_queued_;
  std::vector<std::thread> workers_;  // last: started after the state above exists
};

}  // namespace vd::audit

#endif  // VD_PKG_AUDIT_SIGNATURE_POOL_H_
