#ifndef VD_TOOLS_RELAY_SIM_BLOCK_SOURCE_H_
#define VD_TOOLS_RELAY_SIM_BLOCK_SOURCE_H_

#include <chrono>
#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <vector>

#include "tools/relay-sim/block_factory.h"
#include "tools/relay-sim/options.h"
#include "tools/relay-sim/tally.h"

namespace vd::relaysim {

// Hands out the blocks of a run: the kinds of --kinds in turn, at most --blocks in all (with
// --hand-out-again, then each of them once more after its pause) and, with --rate, only as many as
// that rate has made since the first Take (those not taken wait, as in a queue). Not thread-safe:
// the server calls it under its lock.
class BlockSource {
 public:
  BlockSource(std::unique_ptr<BlockFactory> factory, const Options& options, Tally& tally);

  // Makes every block of the run now, so that handing them out costs no signing (for the
  // benchmark). Only with a --blocks limit.
  void Pregenerate();

  // Up to `max` blocks, fewer when the limit or the rate says so; counted in the tally.
  std::vector<IssuedBlock> Take(std::size_t max);

  // True once the --blocks limit has been handed out (never without a limit).
  bool Exhausted() const;

 private:
  IssuedBlock next();
  // The blocks of the run in all: --blocks, twice with --hand-out-again; 0 for no end.
  std::uint64_t limit() const;

  std::unique_ptr<BlockFactory> factory_;
  const Options& options_;
  Tally& tally_;
  std::uint64_t made_ = 0;
  std::uint64_t handed_ = 0;
  std::deque<IssuedBlock> ready_;
  std::vector<IssuedBlock> first_round_;  // with --hand-out-again: the blocks handed out so far
  std::optional<std::chrono::steady_clock::time_point> again_from_;  // the second round's start
  std::optional<std::chrono::steady_clock::time_point> start_;
};

}  // namespace vd::relaysim

#endif  // VD_TOOLS_RELAY_SIM_BLOCK_SOURCE_H_
