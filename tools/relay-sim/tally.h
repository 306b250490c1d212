#ifndef VD_TOOLS_RELAY_SIM_TALLY_H_
#define VD_TOOLS_RELAY_SIM_TALLY_H_

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <map>
#include <mutex>
#include <optional>
#include <string>

#include "tools/relay-sim/block_kind.h"

namespace vd::relaysim {

// The counts of one run, printed as the summary at exit. Every member is safe to call from
// any thread.
class Tally {
 public:
  // Details of the first this many mismatches go to standard error as they happen.
  static constexpr int kMismatchDetails = 100;

  void Request();
  void FaultServed();
  void HandedOut(BlockKind kind);
  void Received(std::size_t blocks);
  void Valid();
  // A request that carried again the `blocks` of the one before (--accept-resent).
  void Resent(std::size_t blocks);
  void DroppedCycle(std::size_t answers);
  // A verification block for a block that the verifier answered before (--hand-out-again).
  void AnsweredAgain();
  // One mismatch, counted under `reason`; `detail` names the block or request.
  void Mismatch(const std::string& reason, const std::string& detail);

  std::uint64_t mismatches() const;
  // Mismatches counted under `reason` so far.
  std::uint64_t mismatches(const std::string& reason) const;
  std::uint64_t received() const;
  std::uint64_t valid() const;
  std::uint64_t resent() const;

  // The summary, one "name: value" line each:
  //   requests, faults served, blocks handed out (then one line per kind, indented),
  //   verification blocks received, verification blocks valid, verification blocks re-sent
  //   (--accept-resent), verification blocks answered again (--hand-out-again), cycles not
  //   handed back and
  //   their answers, answers awaited at exit, mismatches (then one line per reason).
  // With `elapsed` (the benchmark mode) two more lines: "elapsed seconds" and
  // "verification blocks per second".
  void Print(std::FILE* out, std::size_t awaited,
             std::optional<std::chrono::duration<double>> elapsed) const;

 private:
  mutable std::mutex mu_;
  std::uint64_t requests_ = 0;                     // guarded by mu_
  std::uint64_t faults_ = 0;                       // guarded by mu_
  std::map<BlockKind, std::uint64_t> handed_out_;  // guarded by mu_
  std::uint64_t received_ = 0;                     // guarded by mu_
  std::uint64_t valid_ = 0;                        // guarded by mu_
  std::uint64_t resent_ = 0;                       // guarded by mu_
  std::uint64_t answered_again_ = 0;               // guarded by mu_
  std::uint64_t dropped_cycles_ = 0;               // guarded by mu_
  std::uint64_t dropped_answers_ = 0;              // guarded by mu_
  std::uint64_t mismatches_ = 0;                   // guarded by mu_
  std::map<std::string, std::uint64_t> reasons_;   // guarded by mu_
};

}  // namespace vd::relaysim

#endif  // VD_TOOLS_RELAY_SIM_TALLY_H_
