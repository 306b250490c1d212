#include "pkg/interchain/scheduler.h"

#include <algorithm>
#include <exception>
#include <limits>
#include <utility>
#include <vector>

#include "pkg/interchain/destinations.h"
#include "pkg/log/log.h"
#include "platform/hex/hex.h"
#include "shared/crypto/digest.h"
#include "shared/crypto/encoding.h"
#include "shared/utils/sleep.h"

namespace vd::interchain {
namespace {

using blockchain::types::TxHash;
using blockchain::types::TxStatus;
using database::types::AnchoringStretch;
using database::types::InterchainTransaction;
using database::types::ValidatorBlock;

// How long a chain that was never anchored counts as having waited: 87600 hours.
constexpr std::chrono::nanoseconds kNeverAnchored = std::chrono::hours(87600);

// The text of a fault that reached a guard.
std::string faultText(std::exception_ptr fault) {
  try {
    std::rethrow_exception(std::move(fault));
  } catch (const std::exception& e) {
    return e.what();
  } catch (...) {
    return "unknown fault";
  }
}

// `now` minus `then`, saturated at the range of a nanosecond count.
std::chrono::nanoseconds elapsedSince(const timestamp::Time& now, const timestamp::Time& then) {
  std::int64_t elapsed = 0;
  if (__builtin_sub_overflow(now.UnixNanos(), then.UnixNanos(), &elapsed)) {
    elapsed = then.UnixNanos() < 0 ? std::numeric_limits<std::int64_t>::max()
                                   : std::numeric_limits<std::int64_t>::min();
  }
  return std::chrono::nanoseconds(elapsed);
}

// A duration as Go prints one ("30m0s", "1h0m0s", "10s", "1.5s", "300ms").
std::string goDuration(std::chrono::nanoseconds d) {
  std::int64_t ns = d.count();
  if (ns == 0) return "0s";
  std::string sign = ns < 0 ? "-" : "";
  const std::uint64_t u =
      ns < 0 ? 0 - static_cast<std::uint64_t>(ns) : static_cast<std::uint64_t>(ns);
  // The whole and the fractional part of `value` / `unit`, the fraction's zeros trimmed.
  auto decimal = [](std::uint64_t value, std::uint64_t unit, int digits) {
    std::string text = std::to_string(value / unit);
    std::string fraction = fmt::format("{:0{}}", value % unit, digits);
    while (!fraction.empty() && fraction.back() == '0') fraction.pop_back();
    if (!fraction.empty()) text += "." + fraction;
    return text;
  };
  if (u < 1'000) return sign + std::to_string(u) + "ns";
  if (u < 1'000'000) return sign + decimal(u, 1'000, 3) + "µs";
  if (u < 1'000'000'000) return sign + decimal(u, 1'000'000, 6) + "ms";
  const std::uint64_t hours = u / 3'600'000'000'000;
  const std::uint64_t minutes = u / 60'000'000'000 % 60;
  std::string text = sign;
  if (hours > 0) text += std::to_string(hours) + "h";
  if (hours > 0 || minutes > 0) text += std::to_string(minutes) + "m";
  return text + decimal(u % 60'000'000'000, 1'000'000'000, 9) + "s";
}

}  // namespace

// A transaction signed for one chain and not yet handed to its node.
struct Scheduler::Prepared {
  TxHash hash;  // as the node will name it
  std::function<Result<TxHash>(const Context&)> broadcast;
};

// What one chain is sent, and how its transaction is followed: the chain word of its log
// lines, the preparation of the transaction of the digest bytes and the status query.
struct Scheduler::ChainStep {
  std::string word;  // "ETH", "Base", "BNB", "BTC"
  std::function<Result<Prepared>(const Context&, std::span<const std::uint8_t>)> prepare;
  StatusQuery status;
};

Scheduler::Scheduler(config::Interchain cfg, blockchain::Client chains,
                     std::shared_ptr<database::types::Database> db, Timing timing,
                     Context finishing)
    : cfg_(std::move(cfg)),
      chains_(std::move(chains)),
      db_(std::move(db)),
      timing_(timing),
      finishing_(std::move(finishing)) {}

void Scheduler::Run(const Context& ctx) {
  log::Info("Starting interchain service...");
  try {
    // A stop that came before a pass ends the loop before it asks the store anything.
    while (!ctx.Done()) {
      Pass(ctx);
      if (!utils::SleepContext(ctx, cfg_.InterchainInterval)) return;
    }
  } catch (...) {
    log::Error("Interchain service panicked: {}", faultText(std::current_exception()));
  }
}

void Scheduler::Pass(const Context& ctx) {
  // One pass at a time across every service that shares the store: two that both read the
  // latest record before either saves one would digest the same blocks and both pay.
  auto lock = db_->TryLockAnchoring(ctx);
  if (!lock) {
    // A stop is no failure of the loop that it ends.
    if (!ctx.Done()) log::Error("Failed to take the anchoring lock: {}", lock.error());
    return;
  }
  if (!*lock) {
    log::Info("Another service is anchoring; skipping this pass");
    return;
  }
  FinishStampings();
  if (std::optional<Chain> chain = GetNextChain(ctx)) {
    log::Info("Broadcasting to chain {}", chains::RowOf(*chain).name);
    Broadcast(ctx, *chain);
  } else if (!ctx.Done()) {
    log::Info("No chains eligible for broadcast");
  }
}

std::optional<Chain> Scheduler::GetNextChain(const Context& ctx) {
  // One reading of the clock for the whole choice, so that equal saved times are a tie
  // however long each chain's query takes.
  const timestamp::Time now = timestamp::Time::Now();
  std::optional<Chain> best;
  std::chrono::nanoseconds best_elapsed{0};
  for (const chains::Row& row : chains::kChains) {
    const chains::Settings settings = chains::SettingsOf(cfg_, row.chain);
    if (!settings.enabled) continue;
    const std::string_view chain_id = row.id(cfg_.Testnet);
    auto latest = db_->GetLatestInterchainTransactionByChainId(ctx, chain_id);
    // A stop during the choice ends the pass; the cut read is no fault of the store.
    if (!latest && ctx.Done()) return std::nullopt;
    if (!latest) {
      log::Warning("Error getting latest interchain transaction for chain {}: {}", chain_id,
                   latest.error());
      continue;
    }
    const std::chrono::nanoseconds elapsed =
        *latest ? elapsedSince(now, (*latest)->SavedAt) : kNeverAnchored;
    if (elapsed < settings.broadcast_interval) continue;
    if (!best || elapsed > best_elapsed) {
      best = row.chain;
      best_elapsed = elapsed;
    }
  }
  return best;
}

Result<Sha256Digest> Scheduler::CreateSha256Hash(const Context& ctx) {
  const std::int64_t page_size = cfg_.BloomPageSize;
  Sha256Digest digest;
  // A page size below 1 (which loading the configuration refuses) reads nothing, as a
  // limit of 0 does, so the walk always ends.
  if (page_size < 1) return digest;
  crypto::Sha256 sha;
  std::vector<ValidatorBlock> page;
  while (true) {
    const ValidatorBlock* after = page.empty() ? nullptr : &page.back();
    auto next = db_->GetValidatorBlocksWithoutInterchainIdAfter(ctx, page_size, after);
    if (!next) return Fail("failed to get validator blocks", std::move(next.error()));
    if (next->empty()) break;
    if (digest.count == 0) digest.first = next->front().SavedAt;
    digest.last = next->back().SavedAt;
    for (const ValidatorBlock& block : *next) sha.Add(block.VerifierSignature);
    digest.count += static_cast<std::int64_t>(next->size());
    const bool full = static_cast<std::int64_t>(next->size()) >= page_size;
    page = std::move(*next);
    if (!full) break;
  }
  if (digest.count == 0) return digest;
  digest.hash = hex::Encode(sha.Finish());
  log::Info("Created sha256 hash with {} blocks from {} to {}", digest.count,
            timestamp::FormatRfc3339(digest.first, timestamp::ZeroOffset::kZ),
            timestamp::FormatRfc3339(digest.last, timestamp::ZeroOffset::kZ));
  return digest;
}

Scheduler::ChainStep Scheduler::stepOf(Chain chain) const {
  const chains::Row& row = chains::RowOf(chain);
  switch (row.family) {
    case chains::Family::kEvm:
      return evmStep(row);
    case chains::Family::kBitcoin:
      return btcStep();
  }
  std::unreachable();
}

Scheduler::ChainStep Scheduler::evmStep(const chains::Row& row) const {
  std::shared_ptr<blockchain::evm::Client> client = chains_.*row.client;
  // The node must serve the network that the record will name: the client signs for the
  // chain id the node answers, so a node of another network would get a transaction paid
  // with that network's funds.
  const std::string expected(row.id(cfg_.Testnet));
  return ChainStep{
      .word = std::string(row.word),
      .prepare = [client, expected, value = row.value](
                     const Context& ctx, std::span<const std::uint8_t> data) -> Result<Prepared> {
        auto signed_tx =
            client->PrepareTransfer(ctx, kEvmDestination, blockchain::evm::BigInt(value), data);
        if (!signed_tx) return Fail(std::move(signed_tx.error()));
        if (signed_tx->ChainId.str() != expected) {
          return Fail(fmt::format("node chain id {} differs from {} of the configured network",
                                  signed_tx->ChainId.str(), expected));
        }
        return Prepared{.hash = signed_tx->Hash,
                        .broadcast = [client, raw = std::move(signed_tx->Raw)](const Context& c) {
                          return client->BroadcastTx(c, raw);
                        }};
      },
      .status = [client](const Context& ctx,
                         const TxHash& hash) { return client->GetTxStatus(ctx, hash); },
  };
}

Scheduler::ChainStep Scheduler::btcStep() const {
  std::shared_ptr<blockchain::btc::Client> client = chains_.Btc;
  const std::string destination = cfg_.Testnet ? kBtcTestnetDestination : kBtcDestination;
  return ChainStep{
      .word = std::string(chains::RowOf(Chain::kBtc).word),
      .prepare = [client, destination](const Context& ctx,
                                       std::span<const std::uint8_t> data) -> Result<Prepared> {
        // Amount 0: the client pays the dust threshold of the destination.
        auto signed_tx = client->PrepareLedgerHash(ctx, destination, 0, data);
        if (!signed_tx) return Fail(std::move(signed_tx.error()));
        return Prepared{.hash = signed_tx->Txid,
                        .broadcast = [client, hex = std::move(signed_tx->Hex)](const Context& c) {
                          return client->SendRawTransaction(c, hex);
                        }};
      },
      .status = [client](const Context& ctx,
                         const TxHash& hash) { return client->GetTxStatus(ctx, hash); },
  };
}

void Scheduler::confirm(const Context& ctx, Chain chain, const ChainStep& step,
                        const InterchainTransaction& record) {
  auto block = WaitForConfirmation(ctx, step.status, record.TransHash, chain);
  if (!block) {
    log::Error("Failed to confirm {} transaction: {}", step.word, block.error());
    return;
  }
  // Not bound to the loop's context: once the wait is over, a stop must not cut the
  // record short.
  if (auto saved =
          db_->UpdateInterchainTransactionBlockId(Context::Background(), record.Id, *block);
      !saved) {
    log::Error("Failed to save the block of interchain transaction {}: {}", record.Id,
               saved.error());
  }
  log::Info("{} transaction confirmed in block: {}", step.word, *block);
}

void Scheduler::Broadcast(const Context& ctx, Chain chain) {
  try {
    const chains::Row& row = chains::RowOf(chain);
    const std::string chain_id(row.id(cfg_.Testnet));
    auto digest = CreateSha256Hash(ctx);
    if (!digest) {
      log::Error("Failed to create sha256 hash: {}", digest.error());
      return;
    }
    if (digest->hash.empty()) {
      log::Info("No validator blocks to broadcast for chain {} ({})", row.name, chain_id);
      return;
    }
    // Read after the walk: blocks saved from here on lie past it, wherever their saved
    // time falls, and are left to a later anchoring.
    auto bound = db_->GetValidatorBlockSaveBound(ctx);
    if (!bound) {
      log::Error("Failed to create sha256 hash: {}", bound.error());
      return;
    }
    const AnchoringStretch stretch{
        .First = digest->first, .Last = digest->last, .Blocks = digest->count, .SaveBound = *bound};
    InterchainTransaction record{
        .Id = 0,
        .Version = "1",
        .Timestamp = std::to_string(timestamp::Time::Now().UnixNanos() / 1'000'000'000),
        .ChainId = chain_id,
        .TransHash = "",
        .BlockId = "",
        .BloomHash = digest->hash,
        .SavedAt = {},
    };
    const ChainStep step = stepOf(chain);
    std::optional<Prepared> prepared = prepare(ctx, step, record);
    if (!prepared) {
      // A stop during the preparation ends the run: nothing was sent.
      if (ctx.Done()) return;
      InterchainTransaction saved = database::types::NewInterchainTransaction(record);
      if (auto st = db_->SaveInterchainTransaction(ctx, saved); !st) {
        log::Error("Failed to save interchain transaction: {}", st.error());
        return;
      }
      // The record makes the chain wait out its interval; the blocks are digested again by
      // a later run.
      log::Warning("Validator blocks stay unanchored: no transaction was sent to chain {}",
                   row.name);
      return;
    }
    record.TransHash = prepared->hash;
    // From here to the end of the stamping a stop does not cut the work short (a node keeps
    // a transaction whose sender stopped listening), but `finishing_` ends it before the
    // stop's deadline; whatever is left is finished by the next pass.
    InterchainTransaction saved = database::types::NewInterchainTransaction(record);
    if (auto st = db_->SaveAnchoring(finishing_, saved, stretch); !st) {
      log::Error("Failed to save interchain transaction: {}", st.error());
      return;
    }
    auto answer = prepared->broadcast(finishing_);
    if (!answer) {
      switch (blockchain::types::OutcomeOfFailedSend(answer.error())) {
        case blockchain::types::SendOutcome::kRefused:
          log::Error("Failed to broadcast {} transaction: {}", step.word, answer.error());
          if (auto st = db_->ClearInterchainTransactionHash(finishing_, saved.Id); !st) {
            log::Error("Failed to save interchain transaction: {}", st.error());
          }
          log::Warning("Validator blocks stay unanchored: no transaction was sent to chain {}",
                       row.name);
          return;
        case blockchain::types::SendOutcome::kUnknown:
          // The node may hold it: the blocks are stamped, and the wait (or validatorctl
          // pending --check) tells whether it landed.
          log::Warning("{} transaction {} may have reached the node: {}", step.word,
                       saved.TransHash, answer.error());
          break;
      }
    } else {
      log::Info("{} transaction broadcast successfully: {}", step.word, saved.TransHash);
      if (!answer->empty() && *answer != saved.TransHash) {
        log::Warning("The node names {} transaction {} as {}", step.word, saved.TransHash, *answer);
      }
    }
    stamp(saved.Id, stretch);
    confirm(ctx, chain, step, saved);
  } catch (...) {
    log::Error("Interchain broadcast service panicked: {}", faultText(std::current_exception()));
  }
}

std::optional<Scheduler::Prepared> Scheduler::prepare(const Context& ctx, const ChainStep& step,
                                                      const InterchainTransaction& record) {
  try {
    auto bytes = hex::Decode(record.BloomHash);
    if (!bytes) {
      log::Error("Failed to decode BloomHash for {}: {}", step.word, bytes.error());
      return std::nullopt;
    }
    auto prepared = step.prepare(ctx, *bytes);
    if (!prepared) {
      log::Error("Failed to broadcast {} transaction: {}", step.word, prepared.error());
      return std::nullopt;
    }
    return std::move(*prepared);
  } catch (...) {
    log::Error("Interchain broadcast service panicked: {}", faultText(std::current_exception()));
    return std::nullopt;
  }
}

void Scheduler::stamp(std::int64_t id, const AnchoringStretch& stretch) {
  auto marked = db_->StampAnchoring(finishing_, id, stretch);
  if (!marked) {
    log::Error("Failed to update validator blocks with interchain transaction ID: {}",
               marked.error());
    return;
  }
  log::Info("Updated validator blocks with interchain transaction ID {}", id);
  if (*marked != stretch.Blocks) {
    log::Warning(
        "Stamped {} validator blocks for interchain transaction {}, but its digest "
        "covers {}",
        *marked, id, stretch.Blocks);
  }
}

void Scheduler::FinishStampings() {
  auto unfinished = db_->GetUnfinishedStampings(finishing_);
  if (!unfinished) {
    log::Error("Failed to get unfinished stampings: {}", unfinished.error());
    return;
  }
  for (const database::types::UnfinishedStamping& u : *unfinished) {
    log::Info("Finishing the stamping of interchain transaction {}", u.Record.Id);
    auto marked = db_->StampAnchoring(finishing_, u.Record.Id, u.Stretch);
    if (!marked) {
      log::Error("Failed to update validator blocks with interchain transaction ID: {}",
                 marked.error());
      return;
    }
    log::Info("Updated validator blocks with interchain transaction ID {}", u.Record.Id);
  }
}

Result<std::string> Scheduler::WaitForConfirmation(const Context& ctx, const StatusQuery& status,
                                                   const TxHash& hash, Chain chain_of) {
  const std::string_view chain = chains::RowOf(chain_of).name;
  const Context::Clock::time_point deadline = Context::After(timing_.limit);
  Context::Clock::time_point next_tick = Context::After(timing_.tick);
  while (true) {
    // A tick that falls on the limit is still taken, so that limit / tick queries fit in.
    const bool tick_first = next_tick <= deadline;
    if (ctx.WaitUntil(tick_first ? next_tick : deadline)) {
      return Fail(
          fmt::format("context cancelled while waiting for {} transaction confirmation", chain));
    }
    if (!tick_first) {
      return Fail(fmt::format("timeout waiting for {} transaction confirmation after {}", chain,
                              goDuration(timing_.limit)));
    }
    next_tick = std::max(next_tick + timing_.tick, Context::Clock::now());
    auto got = status(ctx, hash);
    if (!got) {
      log::Warning("Failed to get {} transaction status: {}", chain, got.error());
      continue;
    }
    if (got->Status == blockchain::types::kStatusFailed) {
      return Fail(fmt::format("{} transaction failed", chain));
    }
    if (got->Status == blockchain::types::kStatusPending) {
      log::Info("{} transaction still pending...", chain);
    } else if (got->Status == blockchain::types::kStatusConfirmed) {
      log::Info("{} transaction confirmed in block {}", chain, got->BlockNumber);
      return std::to_string(got->BlockNumber);
    }
  }
}

}  // namespace vd::interchain
