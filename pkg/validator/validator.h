#ifndef VD_PKG_VALIDATOR_VALIDATOR_H_
#define VD_PKG_VALIDATOR_VALIDATOR_H_

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "pkg/database/types/types.h"
#include "pkg/relay/client.h"
#include "pkg/validator/store_wait.h"
#include "platform/context/context.h"
#include "platform/errors/error.h"
#include "platform/systemd/notifier.h"
#include "platform/worker/loop_pool.h"
#include "shared/crypto/crypto.h"
#include "shared/models/models.h"

namespace vd::validator {

// The most threads that verify and sign the blocks of one answer, the loop's own among them.
inline constexpr unsigned kMostCheckThreads = 8;
// The count asked for in every exchange when New is given 0.
inline constexpr int kDefaultQueueSize = 5;
// The pause after an answer without prime blocks.
inline constexpr std::chrono::seconds kEmptyQueuePause{10};
// How often at most the loop writes its heartbeat row into the store.
inline constexpr std::chrono::seconds kHeartbeatInterval{5};
// The pause after a failed exchange: the first, doubled after each further failure in a row
// up to the longest.
inline constexpr std::chrono::seconds kFirstRetryPause{1};
inline constexpr std::chrono::seconds kLongestRetryPause{60};

// The validator loop: polls the relay, verifies every prime block against the key its
// header names, records every block in the store, answers each verified block with a
// signed verification block and hands those over with the next exchange.
//
// Built once at start-up; Run is called once, on one thread. The store, when there is one,
// is shared with the other parts of the service (it is safe for concurrent use).
class Validator {
 public:
  // Reads the private key (`encoding` is "hex", "base58" or "base64"; errors are
  // "parse private key: %w", a key that comes out as zero included), logs INFO "Public Key:
  // %s" and "Relay host: %s" (the address as passed), and makes the relay client.
  // `db` may be null: nothing is recorded then. A `queue_size` of 0 becomes 5; a negative
  // one is refused. `notifier`, when given, hears WATCHDOG=1 after every exchange and
  // during the pauses, and a STATUS= line when the relay stops or starts answering again.
  // `store_retry` says how long a store call that fails for a reason that may pass is made
  // again (tests shorten it).
  [[nodiscard]] static Result<std::unique_ptr<Validator>> New(
      std::string_view private_key, std::string_view encoding, std::string relay_host,
      std::shared_ptr<database::types::Database> db, int queue_size,
      std::shared_ptr<systemd::Notifier> notifier = nullptr, StoreRetry store_retry = {});

  Validator(const Validator&) = delete;
  Validator& operator=(const Validator&) = delete;

  // Runs cycles until `ctx` is cancelled, and returns the context's error, or an error that
  // wraps it, as "fetch queue: enqueue request failed: POST <url>: context canceled" when
  // the cancellation comes during an exchange.
  //
  // A failed exchange does not end the run: it is logged as ERROR "Validator error: fetch
  // queue: %v", and the same pending verification blocks go with the next exchange, after a
  // pause of kFirstRetryPause that doubles with every further failure in a row up to
  // kLongestRetryPause. The first exchange that succeeds after failures logs INFO "Relay
  // answered again after %d failed exchanges over %s" (from the first failure to it).
  //
  // With a store, the loop keeps its heartbeat row there (database::types::Heartbeat): at the
  // start, when its state changes (running, waiting after a failed exchange, stopped at
  // the end of Run) and otherwise at most every kHeartbeatInterval, pauses included. A
  // heartbeat that cannot be saved is logged as WARNING "Error saving heartbeat to
  // database: %v".
  //
  // A block that cannot be processed is logged as ERROR "Error processing block: %v" (a
  // null element of the answer as "prime block is null") and the loop goes on. A
  // cancellation is noticed at the start of a cycle, in the exchange, in the pauses and
  // between two blocks of a batch; a store call that fails only because of it is not
  // reported.
  //
  // The evidence: a valid block that this verifier answered before (the store holds its
  // verification block for the same chain id and block id) is answered with the stored
  // verification block, and nothing is written, when the proof is the same; when the proof
  // differs, the stored block is replaced as the upsert says, unless it is anchored: then it
  // stays, is handed over, and a WARNING names the block and the anchoring. A store call
  // that fails for a reason that may pass is made again (see StoreRetry) before its failure
  // is logged, so that no verification block is handed over while the store may still take
  // it. A damaged store (kDataLoss) ends the run with "store unusable: %w".
  [[nodiscard]] Status Run(const Context& ctx);

  // Lower-case hex of the compressed public key: the verifier id sent to the relay.
  const std::string& PublicKeyHex() const { return public_key_str_; }

 private:
  Validator(crypto::PrivateKey private_key, crypto::PublicKey public_key,
            std::string public_key_str, std::unique_ptr<relay::Client> relay,
            std::shared_ptr<database::types::Database> db, int queue_size,
            std::shared_ptr<systemd::Notifier> notifier, StoreRetry store_retry);

  // Waits `d`, or less when `ctx` ends first (its error then), telling the watchdog that
  // the loop lives at least every half of its interval meanwhile.
  [[nodiscard]] Status pause(const Context& ctx, std::chrono::nanoseconds d);
  // The watchdog's WATCHDOG=1, and STATUS=`status` when it differs from the last one sent.
  void alive(const std::string& status);
  // The cycles of Run, until `ctx` ends.
  [[nodiscard]] Status cycles(const Context& ctx);
  // Writes the heartbeat row when `now` is true or kHeartbeatInterval has passed since the
  // last write.
  void beat(const Context& ctx, bool now);

  // What the loop's own work makes of one prime block: whether its proof holds and, when it
  // does, the signed verification block that answers it.
  struct Verdict {
    bool verified = false;
    models::VerificationBlock answer;
  };
  // Verifies the block and signs its answer, or fails for a block that cannot be read or
  // signed. Touches nothing of the loop's, so any thread may run it.
  [[nodiscard]] Result<Verdict> check(const models::PrimeBlock& block) const;
  // Logs the verdict, records the block and gives the verification block to hand over: the
  // stored one for a block answered before (storedAnswer), the verdict's for a new one,
  // nullopt for a block that did not verify.
  [[nodiscard]] std::optional<models::VerificationBlock> answerBlock(
      const models::PrimeBlock& block, Verdict verdict);
  // WaitForStore with this loop's retry and pause.
  [[nodiscard]] Status waitForStore(const Context& ctx, std::string_view done,
                                    const std::function<Status()>& call);
  // The verification block to hand over again for a valid block that this verifier has
  // answered before: the stored one when it answers the same proof, or when it answers
  // another proof but is anchored (WARNING); nullopt when the block is to be answered anew,
  // also when the stored answers could not be read (ERROR).
  [[nodiscard]] std::optional<models::VerificationBlock> storedAnswer(
      const models::PrimeBlock& block);
  // Reads this verifier's stored answers to `blocks` in one go into answered_, waiting for a
  // store that fails for a reason that may pass; the error of a read that fails for good is
  // kept there. Fails only with the context's error or "store unusable: %w".
  [[nodiscard]] Status readAnswered(const Context& ctx,
                                    const std::vector<std::optional<models::PrimeBlock>>& blocks);
  // Adds the block's record to the cycle's records.
  void recordPrimeBlock(const models::PrimeBlock& block, bool verified);
  // Saves the cycle's records in one transaction, waiting for a store that fails for a
  // reason that may pass; when that fails for good, saves them one by one, logging the
  // records that fail. Fails only with the context's error or "store unusable: %w".
  [[nodiscard]] Status saveCycle(const Context& ctx,
                                 std::vector<models::VerificationBlock>& answers);
  // SaveBlocks of `records`, waited for; an answer whose block turned out to be anchored is
  // replaced in `answers` by the stored one, or taken out (ERROR) when that cannot be read. Errors
  // as waitForStore's, a damaged store's as "store unusable: %w".
  [[nodiscard]] Status saveRecords(const Context& ctx, const database::types::BlockRecords& records,
                                   std::vector<models::VerificationBlock>& answers,
                                   std::string_view done);

  crypto::PrivateKey private_key_;
  crypto::PublicKey public_key_;
  std::string public_key_str_;
  std::unique_ptr<relay::Client> relay_;
  std::shared_ptr<database::types::Database> db_;
  int queue_size_;
  std::shared_ptr<systemd::Notifier> notifier_;  // may be null
  // What Run reports; only Run's thread touches these.
  std::string status_;  // the last STATUS= text sent
  database::types::Heartbeat heartbeat_;
  std::chrono::steady_clock::time_point last_beat_{};
  StoreRetry store_retry_;
  database::types::BlockRecords cycle_;  // the records of the cycle under way; Run's thread
  // This verifier's stored answers to the blocks of the cycle under way, by (chain, block):
  // Run's thread.
  using AnsweredBlocks =
      std::map<std::pair<std::string, std::string>, database::types::ValidatorBlock>;
  Result<AnsweredBlocks> answered_;
  worker::LoopPool checkers_;  // runs check for the blocks of one answer at once
};

}  // namespace vd::validator

#endif  // VD_PKG_VALIDATOR_VALIDATOR_H_
