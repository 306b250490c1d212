#include "pkg/validator/validator.h"

#include <algorithm>
#include <ctime>
#include <thread>
#include <utility>
#include <vector>

#include "pkg/log/log.h"
#include "pkg/validator/store_wait.h"
#include "pkg/version/version.h"
#include "platform/text/duration.h"
#include "platform/timestamp/time.h"
#include "shared/utils/sleep.h"

namespace vd::validator {
namespace {

// A store call that failed because the run is being stopped is no failure to report: the
// loop ends at the next block, and the block's answer is never handed over.
bool stoppedBy(const Context& ctx, const Error& err) {
  return ctx.Done() && err.Is(ErrorKind::kCanceled);
}

// The verification block that a stored validator block records.
models::VerificationBlock answerOf(database::types::ValidatorBlock stored) {
  return models::VerificationBlock{
      .Version = std::move(stored.Version),
      .PrimeChainId = std::move(stored.PrimeChainId),
      .PrimeBlockId = std::move(stored.PrimeBlockId),
      .PrimeBlockProof = std::move(stored.PrimeBlockProof),
      .Timestamp = std::move(stored.Timestamp),
      .VerifierPublicKey = std::move(stored.VerifierPublicKey),
      .VerifierSignature = std::move(stored.VerifierSignature),
  };
}

// Threads beside the loop's own for the checks of one answer: one per block it may hold,
// up to the cores there are.
unsigned checkHelpers(int queue_size) {
  const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
  return std::min({cores, static_cast<unsigned>(queue_size), kMostCheckThreads}) - 1;
}

void warnKept(const database::types::ValidatorBlock& stored) {
  log::Warning(
      "{}:{} was delivered again with another proof; its verification block is anchored by "
      "interchain transaction {} and stays as it is",
      stored.PrimeChainId, stored.PrimeBlockId, stored.InterchainTransId);
}

}  // namespace

Result<std::unique_ptr<Validator>> Validator::New(std::string_view private_key,
                                                  std::string_view encoding, std::string relay_host,
                                                  std::shared_ptr<database::types::Database> db,
                                                  int queue_size,
                                                  std::shared_ptr<systemd::Notifier> notifier,
                                                  StoreRetry store_retry) {
  if (queue_size < 0) return Fail(fmt::format("invalid queue size: {}", queue_size));
  auto keys = crypto::ParsePrivateKey(private_key, encoding);
  if (!keys) return Fail("parse private key", std::move(keys.error()));
  std::string public_key_str = crypto::PublicKeyHex(keys->Public);
  log::Info("Public Key: {}", public_key_str);
  auto relay = relay::NewClient(relay_host, public_key_str);
  log::Info("Relay host: {}", relay_host);
  return std::unique_ptr<Validator>(new Validator(
      std::move(keys->Private), keys->Public, std::move(public_key_str), std::move(relay),
      std::move(db), queue_size == 0 ? kDefaultQueueSize : queue_size, std::move(notifier),
      store_retry));
}

Validator::Validator(crypto::PrivateKey private_key, crypto::PublicKey public_key,
                     std::string public_key_str, std::unique_ptr<relay::Client> relay,
                     std::shared_ptr<database::types::Database> db, int queue_size,
                     std::shared_ptr<systemd::Notifier> notifier, StoreRetry store_retry)
    : private_key_(std::move(private_key)),
      public_key_(std::move(public_key)),
      public_key_str_(std::move(public_key_str)),
      relay_(std::move(relay)),
      db_(std::move(db)),
      queue_size_(queue_size),
      notifier_(std::move(notifier)),
      store_retry_(store_retry),
      checkers_(checkHelpers(queue_size)) {
  heartbeat_.VerifierPublicKey = public_key_str_;
  heartbeat_.Version = std::string(version::Text());
  heartbeat_.State = database::types::kHeartbeatRunning;
  heartbeat_.StartedAt = timestamp::Time::Now();  // built once at start-up
}

Status Validator::pause(const Context& ctx, std::chrono::nanoseconds d) {
  const auto watchdog = notifier_ ? notifier_->WatchdogInterval() : std::nullopt;
  // Short enough for the watchdog and the heartbeat.
  const std::chrono::nanoseconds slice =
      std::min<std::chrono::nanoseconds>(watchdog ? *watchdog / 2 : d, kHeartbeatInterval);
  const auto until = std::chrono::steady_clock::now() + d;
  for (;;) {
    const auto left = until - std::chrono::steady_clock::now();
    if (left <= std::chrono::nanoseconds(0)) return {};
    if (Status slept = utils::SleepContext(ctx, std::min<std::chrono::nanoseconds>(left, slice));
        !slept) {
      return slept;
    }
    if (notifier_) notifier_->Watchdog();
    beat(ctx, false);
  }
}

void Validator::alive(const std::string& status) {
  if (!notifier_) return;
  notifier_->Watchdog();
  if (status == status_) return;
  status_ = status;
  notifier_->Status(status);
}

void Validator::beat(const Context& ctx, bool now) {
  if (!db_) return;
  const auto at = std::chrono::steady_clock::now();
  if (!now && at - last_beat_ < kHeartbeatInterval) return;
  last_beat_ = at;
  heartbeat_.UpdatedAt = timestamp::Time::Now();
  if (Status saved = db_->SaveHeartbeat(ctx, heartbeat_);
      !saved && !stoppedBy(ctx, saved.error())) {
    log::Warning("Error saving heartbeat to database: {}", saved.error());
  }
}

Status Validator::Run(const Context& ctx) {
  beat(ctx, true);
  Status result = cycles(ctx);
  // The run context is done by now; the last row gets a moment of its own.
  heartbeat_.State = database::types::kHeartbeatStopped;
  beat(Context::WithTimeout(Context::Background(), std::chrono::seconds(2)), true);
  return result;
}

Status Validator::cycles(const Context& ctx) {
  using Clock = std::chrono::steady_clock;
  namespace types = database::types;
  std::vector<models::VerificationBlock> pending;
  pending.reserve(static_cast<size_t>(queue_size_));
  int failed = 0;  // exchanges failed in a row
  Clock::time_point failing_since;
  std::chrono::seconds retry_pause = kFirstRetryPause;
  for (;;) {
    if (auto err = ctx.Err()) return Fail(*err);

    // The blocks of the previous cycle travel with this request, and with every request
    // after it until one succeeds: a relay that did not answer may never have seen them.
    auto answer = relay_->PostAndFetchQueue(ctx, queue_size_, pending);
    if (!answer) {
      if (ctx.Done()) return Fail("fetch queue", std::move(answer.error()));
      log::Error("Validator error: fetch queue: {}", answer.error());
      if (failed++ == 0) failing_since = Clock::now();
      ++heartbeat_.ExchangesFailed;
      heartbeat_.ExchangesFailedInARow = failed;
      heartbeat_.State = types::kHeartbeatWaiting;
      beat(ctx, failed == 1);
      alive(fmt::format("Relay not answering: {} failed exchanges in a row, next try in {}", failed,
                        text::FormatAge(retry_pause)));
      if (Status slept = pause(ctx, retry_pause); !slept) return slept;
      retry_pause = std::min(retry_pause * 2, kLongestRetryPause);
      continue;
    }
    alive("Verifying the prime blocks of the relay");
    heartbeat_.LastExchangeAt = timestamp::Time::Now();
    heartbeat_.ExchangesFailedInARow = 0;
    heartbeat_.PrimeBlocksReceived += static_cast<std::int64_t>(answer->PrimeBlocks.size());
    heartbeat_.State = types::kHeartbeatRunning;
    beat(ctx, failed > 0);
    if (failed > 0) {
      log::Info("Relay answered again after {} failed exchanges over {}", failed,
                text::FormatAge(Clock::now() - failing_since));
      failed = 0;
      retry_pause = kFirstRetryPause;
    }
    pending.clear();

    const auto& blocks = answer->PrimeBlocks;
    if (blocks.empty()) {
      if (Status slept = pause(ctx, kEmptyQueuePause); !slept) return slept;
      continue;
    }
    log::Info("Processing {} blocks", blocks.size());
    if (Status read = readAnswered(ctx, blocks); !read) return read;
    // Verifying and signing, the loop's own work, runs on several cores at once; what follows
    // from each verdict (its log line, its records, its answer) keeps the blocks' order.
    std::vector<Result<Verdict>> verdicts(blocks.size());
    checkers_.For(blocks.size(), [&](std::size_t i) {
      verdicts[i] = blocks[i] ? check(*blocks[i]) : Fail("prime block is null");
    });
    for (std::size_t i = 0; i < blocks.size(); ++i) {
      // A stop ends the batch between two blocks: the rest would only fail to be saved, and
      // the answers of this cycle are never handed over anyway (the relay hands the blocks
      // out again).
      if (auto err = ctx.Err()) return Fail(*err);
      if (!verdicts[i]) {
        log::Error("Error processing block: {}", verdicts[i].error());
      } else if (auto answered = answerBlock(*blocks[i], std::move(*verdicts[i]))) {
        pending.push_back(std::move(*answered));
      }
    }
    // The answers go to the relay only once the cycle's records are in the store.
    if (Status saved = saveCycle(ctx, pending); !saved) return saved;
  }
}

Status Validator::saveCycle(const Context& ctx, std::vector<models::VerificationBlock>& answers) {
  database::types::BlockRecords records = std::exchange(cycle_, {});
  if (!db_ || (records.PrimeBlocks.empty() && records.ValidatorBlocks.empty())) return {};
  Status saved = saveRecords(
      ctx, records, answers,
      fmt::format("Saved the records of {} blocks to database", records.PrimeBlocks.size()));
  if (saved || saved.error().Is(ErrorKind::kDataLoss) || stoppedBy(ctx, saved.error())) {
    return saved;
  }
  // One record at a time, as the loop saved them before there were cycles: a record that
  // the store refuses costs its own line, and the others are kept. A store that did not come
  // back within the wait is not waited for again, record by record.
  const bool gone = saved.error().Is(ErrorKind::kUnavailable);
  const auto saveOne = [&](database::types::BlockRecords one, std::string_view done) -> Status {
    if (gone) return saved;
    return saveRecords(ctx, one, answers, done);
  };
  for (auto& prime : records.PrimeBlocks) {
    Status one = saveOne({.PrimeBlocks = {std::move(prime)}, .ValidatorBlocks = {}},
                         "Saved prime block to database");
    if (!one && (one.error().Is(ErrorKind::kDataLoss) || stoppedBy(ctx, one.error()))) return one;
    if (!one) log::Error("Error saving prime block to database: {}", one.error());
  }
  for (auto& block : records.ValidatorBlocks) {
    Status one = saveOne({.PrimeBlocks = {}, .ValidatorBlocks = {std::move(block)}},
                         "Saved validator block to database");
    if (!one && (one.error().Is(ErrorKind::kDataLoss) || stoppedBy(ctx, one.error()))) return one;
    if (!one) {
      log::Error("Error saving validator block to database: {}", one.error());
      ++heartbeat_.SavesFailed;
    }
  }
  return {};
}

Status Validator::saveRecords(const Context& ctx, const database::types::BlockRecords& records,
                              std::vector<models::VerificationBlock>& answers,
                              std::string_view done) {
  std::vector<std::size_t> kept;
  Status saved = waitForStore(ctx, done, [&]() -> Status {
    auto result = db_->SaveBlocks(ctx, records);
    if (!result) return Fail(std::move(result.error()));
    kept = std::move(*result);
    return {};
  });
  if (!saved) {
    if (stoppedBy(ctx, saved.error())) return Fail(*ctx.Err());
    if (saved.error().Is(ErrorKind::kDataLoss)) return Fail("store unusable", saved.error());
    return saved;
  }
  // A block anchored between its read and this save (the anchoring task runs beside the
  // loop) kept its stored answer, which goes to the relay instead.
  for (std::size_t i : kept) {
    const database::types::ValidatorBlock& mine = records.ValidatorBlocks[i];
    const auto answers_it = [&mine](const models::VerificationBlock& answer) {
      return answer.PrimeChainId == mine.PrimeChainId && answer.PrimeBlockId == mine.PrimeBlockId;
    };
    auto stored =
        db_->GetValidatorBlock(ctx, mine.PrimeChainId, mine.PrimeBlockId, mine.VerifierPublicKey);
    if (!stored || !*stored) {
      // Ours is not the answer on record, and the one on record cannot be read: none goes
      // out, and the relay hands the block out again.
      log::Error("Error reading validator block from database: {}",
                 stored ? Error(fmt::format("{}:{} is no longer stored", mine.PrimeChainId,
                                            mine.PrimeBlockId))
                        : stored.error());
      std::erase_if(answers, answers_it);
      continue;
    }
    warnKept(**stored);
    const models::VerificationBlock on_record = answerOf(std::move(**stored));
    std::replace_if(answers.begin(), answers.end(), answers_it, on_record);
  }
  return {};
}

Result<Validator::Verdict> Validator::check(const models::PrimeBlock& block) const {
  const auto& header = block.Header;
  auto chain_key = crypto::ParsePublicKey(header.ZrId);
  if (!chain_key) return Fail("parse public key", std::move(chain_key.error()));
  auto verified = crypto::VerifyPrimeBlock(*chain_key, block);
  if (!verified) return Fail("verify prime block", std::move(verified.error()));
  if (!*verified) return Verdict{};
  Verdict verdict{
      .verified = true,
      .answer =
          {
              .Version = "1",
              .PrimeChainId = header.ZrId,
              .PrimeBlockId = header.BlockId,
              .PrimeBlockProof = block.Proof.Proof,
              .Timestamp = std::to_string(std::time(nullptr)),
              .VerifierPublicKey = public_key_str_,
              .VerifierSignature = {},
          },
  };
  if (Status signed_ = crypto::SignVerificationBlock(private_key_, verdict.answer); !signed_) {
    return Fail("sign verification block", std::move(signed_.error()));
  }
  return verdict;
}

std::optional<models::VerificationBlock> Validator::answerBlock(const models::PrimeBlock& block,
                                                                Verdict verdict) {
  const auto& header = block.Header;
  log::Info("{}:{} {}", header.ZrId, header.BlockId,
            verdict.verified ? "Verified" : "Not Verified");
  if (verdict.verified) {
    if (auto stored = storedAnswer(block)) return stored;
  }
  recordPrimeBlock(block, verdict.verified);
  if (!verdict.verified) return std::nullopt;
  if (db_) cycle_.ValidatorBlocks.push_back(database::types::NewValidatorBlock(verdict.answer));
  return std::move(verdict.answer);
}

Status Validator::waitForStore(const Context& ctx, std::string_view done,
                               const std::function<Status()>& call) {
  return WaitForStore(ctx, store_retry_, done, call,
                      [this](const Context& c, std::chrono::nanoseconds d) { return pause(c, d); });
}

std::optional<models::VerificationBlock> Validator::storedAnswer(const models::PrimeBlock& block) {
  if (!db_) return std::nullopt;
  const auto& header = block.Header;
  // The same block twice in one cycle: the first answer, whose records are not saved yet.
  for (const auto& mine : cycle_.ValidatorBlocks) {
    if (mine.PrimeChainId == header.ZrId && mine.PrimeBlockId == header.BlockId &&
        mine.PrimeBlockProof == block.Proof.Proof) {
      return answerOf(mine);
    }
  }
  if (!answered_) {
    // Answered as a block seen for the first time; its saves will tell whether the store
    // works, and they keep an anchored record as it is.
    log::Error("Error reading validator block from database: {}", answered_.error());
    return std::nullopt;
  }
  auto found = answered_->find({header.ZrId, header.BlockId});
  if (found == answered_->end()) return std::nullopt;
  const database::types::ValidatorBlock& stored = found->second;
  // The same block again: the relay gets the answer it was given before, and the store,
  // whose record may be anchored by now, stays as it is.
  const bool same_block = stored.PrimeBlockProof == block.Proof.Proof;
  if (!same_block && stored.InterchainTransId == 0) return std::nullopt;
  if (!same_block) warnKept(stored);
  return answerOf(stored);
}

Status Validator::readAnswered(const Context& ctx,
                               const std::vector<std::optional<models::PrimeBlock>>& blocks) {
  answered_ = AnsweredBlocks{};
  if (!db_) return {};
  std::vector<database::types::PrimeBlockKey> keys;
  keys.reserve(blocks.size());
  for (const auto& block : blocks) {
    if (block) keys.push_back({block->Header.ZrId, block->Header.BlockId});
  }
  std::vector<database::types::ValidatorBlock> stored;
  Status read = waitForStore(ctx, "Read validator blocks from database", [&]() -> Status {
    auto found = db_->GetValidatorBlocks(ctx, keys, public_key_str_);
    if (!found) return Fail(std::move(found.error()));
    stored = std::move(*found);
    return {};
  });
  if (!read) {
    if (stoppedBy(ctx, read.error())) return Fail(*ctx.Err());
    if (read.error().Is(ErrorKind::kDataLoss)) return Fail("store unusable", read.error());
    answered_ = std::unexpected(std::move(read.error()));
    return {};
  }
  for (auto& block : stored) {
    std::pair key(block.PrimeChainId, block.PrimeBlockId);
    answered_->emplace(std::move(key), std::move(block));
  }
  return {};
}

void Validator::recordPrimeBlock(const models::PrimeBlock& block, bool verified) {
  if (!db_) return;
  auto record = database::types::NewPrimeBlock(block, verified);
  if (!record) {
    log::Error("Error creating prime block record: {}", record.error());
    return;
  }
  cycle_.PrimeBlocks.push_back(std::move(*record));
}

}  // namespace vd::validator
