#include "tools/relay-sim/tally.h"

#include <fmt/format.h>

namespace vd::relaysim {

void Tally::Request() {
  std::lock_guard lock(mu_);
  ++requests_;
}

void Tally::FaultServed() {
  std::lock_guard lock(mu_);
  ++faults_;
}

void Tally::HandedOut(BlockKind kind) {
  std::lock_guard lock(mu_);
  ++handed_out_[kind];
}

void Tally::Received(std::size_t blocks) {
  std::lock_guard lock(mu_);
  received_ += blocks;
}

void Tally::Valid() {
  std::lock_guard lock(mu_);
  ++valid_;
}

void Tally::AnsweredAgain() {
  std::lock_guard lock(mu_);
  ++answered_again_;
}

void Tally::Resent(std::size_t blocks) {
  std::lock_guard lock(mu_);
  resent_ += blocks;
}

void Tally::DroppedCycle(std::size_t answers) {
  std::lock_guard lock(mu_);
  ++dropped_cycles_;
  dropped_answers_ += answers;
}

void Tally::Mismatch(const std::string& reason, const std::string& detail) {
  std::uint64_t n = 0;
  {
    std::lock_guard lock(mu_);
    n = ++mismatches_;
    ++reasons_[reason];
  }
  if (n <= kMismatchDetails) fmt::print(stderr, "relay-sim: mismatch: {}: {}\n", reason, detail);
}

std::uint64_t Tally::mismatches() const {
  std::lock_guard lock(mu_);
  return mismatches_;
}

std::uint64_t Tally::mismatches(const std::string& reason) const {
  std::lock_guard lock(mu_);
  auto it = reasons_.find(reason);
  return it == reasons_.end() ? 0 : it->second;
}

std::uint64_t Tally::received() const {
  std::lock_guard lock(mu_);
  return received_;
}

std::uint64_t Tally::valid() const {
  std::lock_guard lock(mu_);
  return valid_;
}

std::uint64_t Tally::resent() const {
  std::lock_guard lock(mu_);
  return resent_;
}

void Tally::Print(std::FILE* out, std::size_t awaited,
                  std::optional<std::chrono::duration<double>> elapsed) const {
  std::lock_guard lock(mu_);
  std::uint64_t handed = 0;
  for (const auto& [kind, n] : handed_out_) handed += n;
  std::string text = "relay-sim summary\n";
  text += fmt::format("requests: {}\n", requests_);
  text += fmt::format("faults served: {}\n", faults_);
  text += fmt::format("blocks handed out: {}\n", handed);
  for (BlockKind kind : kAllKinds) {
    if (auto it = handed_out_.find(kind); it != handed_out_.end()) {
      text += fmt::format("  {}: {}\n", KindName(kind), it->second);
    }
  }
  text += fmt::format("verification blocks received: {}\n", received_);
  text += fmt::format("verification blocks valid: {}\n", valid_);
  text += fmt::format("verification blocks re-sent: {}\n", resent_);
  text += fmt::format("verification blocks answered again: {}\n", answered_again_);
  text +=
      fmt::format("cycles not handed back: {} ({} answers)\n", dropped_cycles_, dropped_answers_);
  text += fmt::format("answers awaited at exit: {}\n", awaited);
  text += fmt::format("mismatches: {}\n", mismatches_);
  for (const auto& [reason, n] : reasons_) text += fmt::format("  {}: {}\n", reason, n);
  if (elapsed) {
    text += fmt::format("elapsed seconds: {:.3f}\n", elapsed->count());
    const double rate = elapsed->count() > 0 ? static_cast<double>(valid_) / elapsed->count() : 0.0;
    text += fmt::format("verification blocks per second: {:.0f}\n", rate);
  }
  std::fputs(text.c_str(), out);
  std::fflush(out);
}

}  // namespace vd::relaysim
