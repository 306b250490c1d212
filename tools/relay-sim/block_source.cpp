/*
 * Makes blocks on demand and limits how many each Take gives out. Take narrows the requested count
 * by the run's total, the pause before a second round and the rate, then fills it with repeats,
 * pre-made blocks or new ones. made_ runs ahead of handed_ while pre-made blocks wait in ready_,
 * and stands still during the second round.
 */
#include "tools/relay-sim/block_source.h"

#include <algorithm>

namespace vd::relaysim {

BlockSource::BlockSource(std::unique_ptr<BlockFactory> factory, const Options& options,
                         Tally& tally)
    : factory_(std::move(factory)), options_(options), tally_(tally) {}

IssuedBlock BlockSource::next() {
  // With three kinds, blocks 0, 3 and 6 get the first one; the list must not be empty, or the
  // remainder divides by zero.
  const BlockKind kind = options_.kinds[made_ % options_.kinds.size()];
  ++made_;
  return factory_->Make(kind);
}

std::uint64_t BlockSource::limit() const {
  return options_.hand_out_again ? 2 * options_.blocks : options_.blocks;
}

void BlockSource::Pregenerate() {
  while (made_ < options_.blocks) ready_.push_back(next());
}

std::vector<IssuedBlock> BlockSource::Take(std::size_t max) {
  const auto now = std::chrono::steady_clock::now();
  if (!start_) start_ = now;
  std::uint64_t room = max;
  if (options_.blocks > 0) room = std::min(room, limit() - handed_);
  const bool again = options_.hand_out_again.has_value();
  if (again && handed_ >= options_.blocks) {
    // The pause is counted from the first Take that finds the first round finished, not from the
    // moment its last block went out.
    if (!again_from_) again_from_ = now + *options_.hand_out_again;
    if (now < *again_from_) room = 0;
  }
  // The first round ends with its last block: the second one comes in answers of its own.
  if (again && handed_ < options_.blocks) room = std::min(room, options_.blocks - handed_);
  if (options_.rate > 0) {
    const double seconds = std::chrono::duration<double>(now - *start_).count();
    // One block at once, then the rate: a verifier that asks first gets something.
    const auto allowed = static_cast<std::uint64_t>(1 + seconds * options_.rate);
    // At a rate of 10, 2.5 seconds after the start, 26 blocks are allowed; with 20 handed out, 6
    // remain. The comparison keeps the unsigned subtraction from wrapping.
    room = std::min(room, allowed > handed_ ? allowed - handed_ : 0);
  }
  std::vector<IssuedBlock> out;
  out.reserve(room);
  for (std::uint64_t i = 0; i < room; ++i) {
    if (again && handed_ + i >= options_.blocks) {
      // With a limit of 5 and 7 already handed out, this repeats the block at index 2, in the
      // original order.
      out.push_back(first_round_[handed_ + i - options_.blocks]);
    } else if (ready_.empty()) {
      out.push_back(next());
    } else {
      out.push_back(std::move(ready_.front()));
      ready_.pop_front();
    }
    if (options_.hand_out_again && handed_ + i < options_.blocks)
      first_round_.push_back(out.back());
    tally_.HandedOut(out.back().kind);
  }
  handed_ += room;
  return out;
}

bool BlockSource::Exhausted() const { return options_.blocks > 0 && handed_ >= limit(); }

}  // namespace vd::relaysim
