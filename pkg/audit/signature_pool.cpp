/*
 * Spreads signature checks over worker threads and puts the failures back into the order in which
 * the blocks were added. Numbered batches pass through a bounded queue; a worker takes one, checks
 * it without the lock, then adds its count and failures to the shared results under it. Closing
 * the pool lets the workers drain the queue before they return, so Finish joins them first and
 * sorts afterwards.
 */
#include "pkg/audit/signature_pool.h"

#include <fmt/format.h>

#include <algorithm>
#include <string>
#include <unordered_map>

#include "platform/worker/worker.h"
#include "shared/crypto/crypto.h"

namespace vd::audit {
namespace {

// A store seldom holds more than a few verifier keys; parsing one costs a square root, so
// each worker keeps the ones it met.
class KeyCache {
 public:
  // The reference holds until a later Get clears the map, so use it before asking for another key.
  // Failed parses are kept too, which spares parsing a bad key again for each block that carries
  // it.
  const vd::Result<crypto::PublicKey>& Get(const std::string& hex) {
    auto it = keys_.find(hex);
    if (it != keys_.end()) return it->second;
    if (keys_.size() >= kMaxKeys) keys_.clear();
    return keys_.emplace(hex, crypto::ParseVerifierPublicKey(hex)).first->second;
  }

 private:
  static constexpr std::size_t kMaxKeys = 64;
  std::unordered_map<std::string, vd::Result<crypto::PublicKey>> keys_;
};

// The problem with one block's signature, or nullopt when it verifies.
std::optional<std::string> problemOf(KeyCache& keys, const models::VerificationBlock& block) {
  const auto& key = keys.Get(block.VerifierPublicKey);
  if (!key) return fmt::format("its verifier public key cannot be read: {}", key.error());
  // An error here means the signature could not be read; false means it was read and does not
  // match.
  auto verified =
      crypto::VerifyDigest(*key, crypto::HashVerificationBlock(block), block.VerifierSignature);
  if (!verified) return fmt::format("its signature cannot be read: {}", verified.error());
  if (!*verified) return "its signature does not verify against its verifier public key";
  return std::nullopt;
}

}  // namespace

SignaturePool::SignaturePool(unsigned threads) {
  // hardware_concurrency may return 0, and with no workers the queue limit would be 0 and Add
  // would wait forever.
  if (threads == 0) threads = std::max(1u, std::thread::hardware_concurrency());
  // The limit counts batches, not blocks: 4 threads allow 8 waiting batches.
  max_queued_ = 2 * threads;
  workers_.reserve(threads);
  for (unsigned i = 0; i < threads; ++i) {
    workers_.push_back(worker::StartWorker([this] { work(); }));
  }
}

SignaturePool::~SignaturePool() {
  {
    std::lock_guard lock(mu_);
    closed_ = true;
  }
  changed_.notify_all();
  for (std::thread& t : workers_) {
    // After Finish the threads are already joined; without it, the batches still queued are
    // verified before this returns.
    if (t.joinable()) t.join();
  }
}

void SignaturePool::Add(std::vector<Item> batch) {
  std::unique_lock lock(mu_);
  changed_.wait(lock, [&] { return queue_.size() < max_queued_; });
  queue_.push_back({next_seq_++, std::move(batch)});
  lock.unlock();
  // The adding thread and the workers wait on the same variable, so waking just one could pick the
  // wrong side.
  changed_.notify_all();
}

std::vector<Finding> SignaturePool::Finish() {
  {
    std::lock_guard lock(mu_);
    closed_ = true;
  }
  changed_.notify_all();
  for (std::thread& t : workers_) t.join();
  std::lock_guard lock(mu_);
  // Workers finish in any order: a failure at batch 1, index 0 may arrive before one at batch 0,
  // index 5, but belongs after it.
  std::sort(results_.begin(), results_.end(), [](const Result& a, const Result& b) {
    return a.seq != b.seq ? a.seq < b.seq : a.index < b.index;
  });
  std::vector<Finding> findings;
  findings.reserve(results_.size());
  for (Result& r : results_) findings.push_back(std::move(r.finding));
  results_.clear();
  return findings;
}

std::int64_t SignaturePool::Verified() const {
  std::lock_guard lock(mu_);
  return verified_;
}

void SignaturePool::work() {
  KeyCache keys;
  while (true) {
    Batch batch;
    {
      std::unique_lock lock(mu_);
      changed_.wait(lock, [&] { return closed_ || !queue_.empty(); });
      if (queue_.empty()) return;  // closed and drained
      batch = std::move(queue_.front());
      queue_.pop_front();
    }
    changed_.notify_all();  // room for the adding thread
    std::vector<Result> found;
    for (std::size_t i = 0; i < batch.items.size(); ++i) {
      const Item& item = batch.items[i];
      std::optional<std::string> problem = problemOf(keys, item.Block);
      if (!problem) continue;
      BlockRef ref{item.Block.PrimeChainId, item.Block.PrimeBlockId, item.Block.VerifierPublicKey};
      Finding finding{.Kind = "signature",
                      .Record = item.Record,
                      .Block = ref,
                      .Message = fmt::format("block {}: {}", BlockName(ref), *problem)};
      found.push_back({batch.seq, i, std::move(finding)});
    }
    std::lock_guard lock(mu_);
    // Counts every block checked, including those whose signature failed.
    verified_ += static_cast<std::int64_t>(batch.items.size());
    for (Result& r : found) results_.push_back(std::move(r));
  }
}

}  // namespace vd::audit
