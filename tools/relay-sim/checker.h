#ifndef VD_TOOLS_RELAY_SIM_CHECKER_H_
#define VD_TOOLS_RELAY_SIM_CHECKER_H_

#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <tuple>
#include <utility>
#include <vector>

#include "shared/crypto/keys.h"
#include "shared/models/models.h"
#include "tools/relay-sim/block_factory.h"
#include "tools/relay-sim/request_reader.h"
#include "tools/relay-sim/tally.h"

namespace vd::relaysim {

// Checks the verification blocks that verifiers hand back, counting every deviation as a
// mismatch in the tally:
// - the request's raw form (member order, the seven members of each block);
// - each block: version "1", verifierPublicKey equal to the request's verifierId, a
//   timestamp of decimal Unix seconds within a day of now, that it answers a block of the
//   previous answer to this verifier that carried a valid proof, with that block's proof;
// - the cycle: the request carries the answers to exactly the valid blocks of the previous
//   answer, in their order. A request that carries none at all after an answer with valid
//   blocks is counted as a cycle not handed back (a verifier that restarted or whose
//   exchange failed), not as a mismatch;
// - the signature: strict DER in low-S form, valid under verifierPublicKey over the first
//   six fields. Signatures are checked on a worker thread, so that answering the relay's
//   exchange never waits for them; Drain() waits for the last one.
// With `accept_resent`, a request that carries again exactly the blocks of the verifier's
// previous request (a verifier that tries an exchange again after it lost the answer) is
// counted as re-sent and not checked again; the blocks of the answer it lost, if any, count
// as a cycle not handed back.
// With `remember_answers` (--hand-out-again), every verification block received is kept, and
// one that answers a block its verifier answered before counts as answered again; it must be
// the same block as the first time (timestamp and signature), else it is a mismatch.
// Thread safety: every member may be called from any thread.
class Checker {
 public:
  explicit Checker(Tally& tally, bool accept_resent = false, bool remember_answers = false);
  ~Checker();
  Checker(const Checker&) = delete;
  Checker& operator=(const Checker&) = delete;

  void OnRequest(const ReceivedRequest& request);
  // Records what the answer to `verifier_id`'s request handed out.
  void OnAnswer(const std::string& verifier_id, const std::vector<IssuedBlock>& blocks);
  // Blocks with valid proofs in the last answer to each verifier, not yet answered.
  std::size_t Awaited() const;
  // True when every verifier has come back after the last answer that handed it blocks.
  bool Settled() const;
  // Waits until every queued signature has been checked. Later requests are still checked.
  void Drain();

 private:
  struct Handed {
    BlockKind kind;
    std::string chain_id, block_id, proof;
  };
  struct Job {
    models::VerificationBlock block;
    bool form_ok;  // every check but the signature passed
    std::string where;
  };

  // Checks one block of a request against what the previous answer handed out; true when
  // it passes.
  bool checkBlock(const ReceivedRequest& request, const models::VerificationBlock& vb,
                  const std::vector<Handed>& handed, const std::string& where);
  void checkCycle(const ReceivedRequest& request, const std::vector<Handed>& handed);
  // With remember_answers_: compares `vb` with the answer given before to the same block.
  void checkAnsweredAgain(const models::VerificationBlock& vb, const std::string& where);
  void work();
  void checkSignature(const Job& job);

  // True when `request` carries again the blocks of its verifier's previous request; then
  // counts them, and the lost answer, in the tally.
  bool resent(const ReceivedRequest& request, const std::vector<Handed>& handed);

  Tally& tally_;
  const bool accept_resent_;
  const bool remember_answers_;

  mutable std::mutex mu_;
  std::map<std::string, std::vector<Handed>> last_answer_;  // by verifier id; guarded by mu_
  // The blocks of each verifier's previous request, kept with accept_resent_ only.
  std::map<std::string, std::vector<models::VerificationBlock>> last_request_;  // guarded by mu_
  // Each answer received, by verifier id, chain id and block id, kept with remember_answers_
  // only: its timestamp and signature.
  std::map<std::tuple<std::string, std::string, std::string>, std::pair<std::string, std::string>>
      answers_;  // guarded by mu_

  std::mutex jobs_mu_;
  std::condition_variable jobs_cv_;
  std::deque<Job> jobs_;   // guarded by jobs_mu_
  std::size_t busy_ = 0;   // jobs taken but not finished; guarded by jobs_mu_
  bool stopping_ = false;  // guarded by jobs_mu_
  // Parsed verifier keys by their hex text; only the worker touches it.
  std::map<std::string, std::optional<crypto::PublicKey>> keys_;
  std::thread worker_;  // last: starts once everything above exists
};

}  // namespace vd::relaysim

#endif  // VD_TOOLS_RELAY_SIM_CHECKER_H_
