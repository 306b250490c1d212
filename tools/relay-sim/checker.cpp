/*
 * Compares what verifiers hand back with what they were last given. OnAnswer stores an answer's
 * blocks under the verifier id; that verifier's next OnRequest takes them out, checks fields and
 * order on the calling thread, and queues one job per block for the worker, which checks the
 * signature. For one verifier the calls must therefore alternate, each request before its own
 * answer. mu_ guards the exchange history and jobs_mu_ the queue, and no code here holds both at
 * once.
 */
#include "tools/relay-sim/checker.h"

#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>

#include "platform/hex/hex.h"
#include "shared/crypto/crypto.h"
#include "tools/relay-sim/signature_form.h"

namespace vd::relaysim {

namespace {

constexpr long long kClockSlackSeconds = 24 * 3600;

// Accepts plain decimal digits only: the digit test turns away the signs and blanks that atoll
// would take, and a leading zero is refused so that a time has one spelling. A time exactly 86400
// seconds from now, before or after, still passes.
bool isUnixSeconds(const std::string& text) {
  if (text.empty() || text.size() > 19 || (text[0] == '0' && text.size() > 1)) return false;
  if (!std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; }))
    return false;
  const long long now = std::chrono::duration_cast<std::chrono::seconds>(
                            std::chrono::system_clock::now().time_since_epoch())
                            .count();
  return std::llabs(std::atoll(text.c_str()) - now) <= kClockSlackSeconds;
}

// 66 characters are 33 bytes: a prefix byte 02 or 03 and the 32-byte x coordinate. This looks at
// the text only; whether it names a real key is found out in checkSignature.
bool isKeyHex(const std::string& text) {
  return text.size() == 66 && (text.starts_with("02") || text.starts_with("03")) &&
         std::all_of(text.begin(), text.end(),
                     [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

std::string blockName(std::string_view chain_id, std::string_view block_id) {
  return fmt::format("{:?}:{:?}", chain_id, block_id);
}

}  // namespace

Checker::Checker(Tally& tally, bool accept_resent, bool remember_answers)
    : tally_(tally),
      accept_resent_(accept_resent),
      remember_answers_(remember_answers),
      worker_([this] { work(); }) {}

// Jobs still queued are checked before the join returns, because work() leaves its loop only on an
// empty queue. The tally must therefore outlive this object.
Checker::~Checker() {
  {
    // Setting the flag under the lock keeps it from slipping in between the worker's test of its
    // condition and its sleep, where the notification would be lost.
    std::lock_guard lock(jobs_mu_);
    stopping_ = true;
  }
  jobs_cv_.notify_all();
  worker_.join();
}

void Checker::OnRequest(const ReceivedRequest& request) {
  for (const auto& problem : request.problems) tally_.Mismatch("request form", problem);
  if (!isKeyHex(request.verifier_id)) {
    tally_.Mismatch("verifier id",
                    fmt::format("{:?} is not 66 lower-case hex digits of a compressed key",
                                request.verifier_id));
  }

  // Taking the entry out means an answer is compared with one request only, and it marks the
  // verifier as back for Settled().
  std::vector<Handed> handed;
  {
    std::lock_guard lock(mu_);
    if (auto it = last_answer_.find(request.verifier_id); it != last_answer_.end()) {
      handed = std::move(it->second);
      last_answer_.erase(it);
    }
  }
  // A re-sent request leaves here, before its blocks can count as received or be measured against
  // an answer the verifier never got.
  if (resent(request, handed)) return;
  tally_.Received(request.blocks.size());
  checkCycle(request, handed);
  std::vector<Job> jobs;
  for (std::size_t i = 0; i < request.blocks.size(); ++i) {
    const auto& vb = request.blocks[i];
    std::string where =
        fmt::format("verification block {} for {}", i, blockName(vb.PrimeChainId, vb.PrimeBlockId));
    // The verdict travels with the job: a block that fails here still gets its signature checked,
    // but cannot count as valid.
    const bool ok = checkBlock(request, vb, handed, where);
    if (remember_answers_) checkAnsweredAgain(vb, where);
    jobs.push_back(Job{vb, ok, std::move(where)});
  }
  {
    std::lock_guard lock(jobs_mu_);
    for (auto& job : jobs) jobs_.push_back(std::move(job));
  }
  jobs_cv_.notify_one();
}

bool Checker::resent(const ReceivedRequest& request, const std::vector<Handed>& handed) {
  if (!accept_resent_) return false;
  {
    std::lock_guard lock(mu_);
    auto& previous = last_request_[request.verifier_id];
    // An empty request never counts as re-sent, yet it replaces the stored one. With requests A,
    // A, empty, A, the second is re-sent and the fourth is checked afresh.
    if (request.blocks.empty() || request.blocks != previous) {
      previous = request.blocks;
      return false;
    }
  }
  tally_.Resent(request.blocks.size());
  const auto lost = static_cast<std::size_t>(std::count_if(
      handed.begin(), handed.end(), [](const Handed& h) { return ExpectsAnswer(h.kind); }));
  if (lost > 0) tally_.DroppedCycle(lost);
  return true;
}

bool Checker::checkBlock(const ReceivedRequest& request, const models::VerificationBlock& vb,
                         const std::vector<Handed>& handed, const std::string& where) {
  bool ok = true;
  auto mismatch = [&](const std::string& reason, const std::string& detail) {
    tally_.Mismatch(reason, fmt::format("{}: {}", where, detail));
    ok = false;
  };
  if (vb.Version != "1") mismatch("version", fmt::format("version {:?}, want \"1\"", vb.Version));
  if (vb.VerifierPublicKey != request.verifier_id) {
    mismatch("verifier key", fmt::format("verifierPublicKey {:?} differs from verifierId {:?}",
                                         vb.VerifierPublicKey, request.verifier_id));
  }
  if (!isUnixSeconds(vb.Timestamp)) {
    mismatch("timestamp",
             fmt::format("timestamp {:?} is not the Unix seconds of now", vb.Timestamp));
  }
  auto it = std::find_if(handed.begin(), handed.end(), [&](const Handed& h) {
    return h.chain_id == vb.PrimeChainId && h.block_id == vb.PrimeBlockId;
  });
  if (it == handed.end()) {
    mismatch("unknown block", "answers no block of the previous answer");
  } else if (!ExpectsAnswer(it->kind)) {
    mismatch("answered invalid block", fmt::format("answers a {} block", KindName(it->kind)));
  } else if (vb.PrimeBlockProof != it->proof) {
    mismatch("proof",
             fmt::format("zrId {:?} is not the block's proof {:?}", vb.PrimeBlockProof, it->proof));
  }
  return ok;
}

void Checker::checkAnsweredAgain(const models::VerificationBlock& vb, const std::string& where) {
  std::pair<std::string, std::string> given;
  {
    std::lock_guard lock(mu_);
    // try_emplace keeps the first answer for good, so a third one is also compared with the first
    // and not with the second.
    auto [it, first] =
        answers_.try_emplace({vb.VerifierPublicKey, vb.PrimeChainId, vb.PrimeBlockId}, vb.Timestamp,
                             vb.VerifierSignature);
    if (first) return;
    given = it->second;
  }
  tally_.AnsweredAgain();
  if (given != std::pair{vb.Timestamp, vb.VerifierSignature}) {
    tally_.Mismatch(
        "answer changed",
        fmt::format("{}: timestamp {:?} and signature {:?}, given before {:?} and {:?}", where,
                    vb.Timestamp, vb.VerifierSignature, given.first, given.second));
  }
}

void Checker::checkCycle(const ReceivedRequest& request, const std::vector<Handed>& handed) {
  std::vector<const Handed*> want;
  for (const auto& h : handed) {
    if (ExpectsAnswer(h.kind)) want.push_back(&h);
  }
  if (request.blocks.empty()) {
    if (!want.empty()) tally_.DroppedCycle(want.size());
    return;
  }
  // The four-iterator form of std::equal also compares lengths. If A, B and C were handed out and
  // B expects no answer, only the request [A, C] matches; [A], [C, A] and [A, B, C] do not.
  const bool same =
      std::equal(want.begin(), want.end(), request.blocks.begin(), request.blocks.end(),
                 [](const Handed* h, const models::VerificationBlock& vb) {
                   return h->chain_id == vb.PrimeChainId && h->block_id == vb.PrimeBlockId;
                 });
  if (!same) {
    tally_.Mismatch(
        "cycle", fmt::format("request carries {} answers, want the {} valid blocks of the previous "
                             "answer in their order",
                             request.blocks.size(), want.size()));
  }
}

void Checker::OnAnswer(const std::string& verifier_id, const std::vector<IssuedBlock>& blocks) {
  std::vector<Handed> handed;
  handed.reserve(blocks.size());
  for (const auto& b : blocks) handed.push_back(Handed{b.kind, b.chain_id, b.block_id, b.proof});
  std::lock_guard lock(mu_);
  if (handed.empty()) {
    last_answer_.erase(verifier_id);
  } else {
    last_answer_[verifier_id] = std::move(handed);
  }
}

std::size_t Checker::Awaited() const {
  std::lock_guard lock(mu_);
  std::size_t n = 0;
  for (const auto& [verifier, handed] : last_answer_) {
    n += static_cast<std::size_t>(std::count_if(
        handed.begin(), handed.end(), [](const Handed& h) { return ExpectsAnswer(h.kind); }));
  }
  return n;
}

// Stricter than Awaited() == 0: after an answer holding only blocks that expect no answer,
// Awaited() is 0, but this stays false until the verifier's next request.
bool Checker::Settled() const {
  std::lock_guard lock(mu_);
  return last_answer_.empty();
}

void Checker::Drain() {
  std::unique_lock lock(jobs_mu_);
  // An empty queue is not enough, as the last job may be out of the queue and still being checked.
  jobs_cv_.wait(lock, [&] { return jobs_.empty() && busy_ == 0; });
}

void Checker::work() {
  std::unique_lock lock(jobs_mu_);
  for (;;) {
    jobs_cv_.wait(lock, [&] { return stopping_ || !jobs_.empty(); });
    if (jobs_.empty()) return;  // stopping, and nothing left
    Job job = std::move(jobs_.front());
    jobs_.pop_front();
    // Raised under the same lock as the pop, so Drain() cannot see an empty queue and no busy
    // worker while this job is open.
    ++busy_;
    lock.unlock();
    checkSignature(job);
    lock.lock();
    --busy_;
    jobs_cv_.notify_all();
  }
}

void Checker::checkSignature(const Job& job) {
  const auto& vb = job.block;
  // A key that fails to parse stays cached as an empty optional, so each later block under it is
  // reported without parsing again.
  auto [it, fresh] = keys_.try_emplace(vb.VerifierPublicKey);
  if (fresh) {
    if (auto bytes = hex::Decode(vb.VerifierPublicKey); bytes && bytes->size() == 33) {
      if (auto key = crypto::ParsePublicKey(crypto::EncodeBase58(*bytes))) it->second = *key;
    }
  }
  if (!it->second) {
    tally_.Mismatch("signature", fmt::format("{}: verifierPublicKey {:?} is no public key",
                                             job.where, vb.VerifierPublicKey));
    return;
  }
  auto verified =
      crypto::VerifyDigest(*it->second, crypto::HashVerificationBlock(vb), vb.VerifierSignature);
  if (!verified || !*verified) {
    tally_.Mismatch("signature",
                    fmt::format("{}: verifierSignature {:?} {}", job.where, vb.VerifierSignature,
                                verified ? "does not verify" : verified.error().message()));
    return;
  }
  // Runs after verification, so the reason "signature form" means that the signature verified but
  // its encoding or its s value was refused.
  auto scalars = ParseStrictSignature(vb.VerifierSignature);
  if (!scalars || !IsLowS(scalars->s)) {
    tally_.Mismatch("signature form",
                    fmt::format("{}: verifierSignature {:?} is not strict DER in low-S form",
                                job.where, vb.VerifierSignature));
    return;
  }
  if (job.form_ok) tally_.Valid();
}

}  // namespace vd::relaysim
