#ifndef VD_PKG_DATABASE_TYPES_TYPES_H_
#define VD_PKG_DATABASE_TYPES_TYPES_H_

#include <chrono>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/context/context.h"
#include "platform/errors/error.h"
#include "platform/timestamp/time.h"
#include "shared/models/models.h"

namespace vd::database::types {

// A received prime block as stored; identified by (ZrId, BlockId).
struct PrimeBlock {
  std::string ZrId;
  std::string BlockId;
  timestamp::Time FetchedAt;  // when the record was built
  bool Verified = false;
  std::string BlockData;  // bytes: the JSON form of the whole wire block (models/json.h)
};

// The key of a prime block, as the validator blocks that answer it hold it.
struct PrimeBlockKey {
  std::string_view PrimeChainId;
  std::string_view PrimeBlockId;
};

// An issued verification block as stored; identified by
// (PrimeChainId, PrimeBlockId, VerifierPublicKey).
struct ValidatorBlock {
  std::string Version;
  std::string PrimeChainId;
  std::string PrimeBlockId;
  std::string PrimeBlockProof;
  std::string Timestamp;
  std::string VerifierPublicKey;
  std::string VerifierSignature;
  timestamp::Time SavedAt;  // when the record was built
  // Id of the anchoring transaction; 0 means not anchored. Stores write 0 or less as
  // NULL and read NULL back as 0.
  std::int64_t InterchainTransId = 0;
};

// One anchoring of a digest on a public chain.
struct InterchainTransaction {
  std::int64_t Id = 0;  // assigned by the store on save, written back into the record
  std::string Version;
  std::string Timestamp;
  std::string ChainId;
  std::string TransHash;  // empty when the broadcast failed
  std::string BlockId;    // empty when not confirmed
  std::string BloomHash;  // 64 lower-case hex digits
  timestamp::Time SavedAt;
};

// The stretch of validator blocks that one anchoring's digest covers, saved with its record
// before anything is sent, so that a stamping cut short can be finished by a later pass
// and an audit can compare the stamped blocks with what was digested.
struct AnchoringStretch {
  timestamp::Time First;    // SavedAt of the first block digested, as the store returned it
  timestamp::Time Last;     // ... and of the last
  std::int64_t Blocks = 0;  // how many blocks the digest covers
  // The store's save counter when the digest was made (GetValidatorBlockSaveBound): blocks
  // saved later lie past it whatever their SavedAt, which a clock that steps back or a
  // change of the zone offset can put inside [First, Last].
  std::int64_t SaveBound = 0;
};

// An anchoring that was sent (it holds a hash) and whose stamping has not run to its end.
struct UnfinishedStamping {
  InterchainTransaction Record;
  AnchoringStretch Stretch;
};

// The figures of an operator's view of the store (validatorctl status), as of one read.
struct StoreSummary {
  std::int64_t PrimeBlocksVerified = 0;
  std::int64_t PrimeBlocksNotVerified = 0;
  std::int64_t ValidatorBlocks = 0;
  std::int64_t UnanchoredBlocks = 0;
  std::optional<timestamp::Time> OldestUnanchoredSavedAt;  // none when all are anchored
  std::optional<timestamp::Time> LatestSavedAt;            // of any validator block
  std::int64_t SavedSinceHour = 0;  // validator blocks saved at or after the hour bound
  std::int64_t SavedSinceDay = 0;   // ... at or after the day bound
};

// The anchorings of one chain that need an operator's eye.
struct AnchoringSummary {
  // Sent (a hash) but without a block number, and still holding stamped blocks.
  std::int64_t AwaitingBlock = 0;
  // Not sent (no hash), saved at or after the bound given.
  std::int64_t FailedSends = 0;
};

// An anchoring without a block number, with the number of blocks stamped with its id.
struct PendingAnchoring {
  InterchainTransaction Record;
  std::int64_t Blocks = 0;
};

// The number of validator blocks stamped with one anchoring reference (0: not anchored).
struct StampCount {
  std::int64_t InterchainId = 0;
  std::int64_t Blocks = 0;
};

// What one verifier's validator loop reports of itself: one row per verifier public key in
// the store's validator_heartbeat table, written by the loop at most every few seconds,
// so that an operator can tell a quiet relay from a loop that no longer runs.
struct Heartbeat {
  std::string VerifierPublicKey;
  std::string Version;        // of the service that wrote the row
  std::string State;          // kHeartbeatRunning, kHeartbeatWaiting or kHeartbeatStopped
  timestamp::Time StartedAt;  // when the process started
  timestamp::Time UpdatedAt;  // when the row was written
  std::optional<timestamp::Time> LastExchangeAt;  // the last exchange that succeeded
  std::int64_t ExchangesFailedInARow = 0;
  std::int64_t ExchangesFailed = 0;  // since the process started
  std::int64_t SavesFailed = 0;      // verification blocks whose save failed
  std::int64_t PrimeBlocksReceived = 0;
};
inline constexpr char kHeartbeatRunning[] = "running";
inline constexpr char kHeartbeatWaiting[] = "waiting";  // after a failed exchange
inline constexpr char kHeartbeatStopped[] = "stopped";

// The records of one cycle of the validator loop, saved together by SaveBlocks.
struct BlockRecords {
  std::vector<PrimeBlock> PrimeBlocks;
  std::vector<ValidatorBlock> ValidatorBlocks;
};

struct SqliteConfig {
  std::string Path;
};

struct PostgresqlConfig {
  std::string Host;                 // one host, or several separated by commas, tried in order
  std::vector<std::int64_t> Ports;  // one for every host, or one per host
  std::string User;
  std::string Password;  // never logged nor put into an error text
  std::string Database;
  std::string SSLMode;
  // When positive, the server ends any statement, and any wait for a lock, of this store
  // that takes longer (statement_timeout, lock_timeout); zero leaves the server's settings.
  // For tools that must not hang on a table another session holds; the service sets none.
  std::chrono::milliseconds StatementTimeout{0};
  // libpq's target_session_attrs; empty: "read-write" for several hosts, else libpq's default.
  std::string TargetSessionAttrs;
  // How long one host may take to accept a connection before the next is tried; 0: no limit.
  std::chrono::nanoseconds ConnectTimeout{0};
  // A pooler in transaction mode sits in between: statements go unnamed, never prepared.
  bool Pooler = false;
};

// Record constructors; every time they set is Now() in the host's local zone.
// NewPrimeBlock stores the JSON form of `block`.
[[nodiscard]] Result<PrimeBlock> NewPrimeBlock(const models::PrimeBlock& block, bool verified);
ValidatorBlock NewValidatorBlock(const models::VerificationBlock& block);
// Copies Id and the six texts of `source`; SavedAt is now, whatever `source` held.
InterchainTransaction NewInterchainTransaction(const InterchainTransaction& source);

// Held while one anchoring pass runs, across every process that shares the store; released
// when destroyed, and by the store's side itself when the holder dies (its process killed,
// its connection cut).
class AnchoringLock {
 public:
  virtual ~AnchoringLock() = default;
};

// The store. One object serves the whole process: the validator loop and the anchoring
// loop call it from their own threads at the same time, so every operation is safe for
// concurrent use without a lock of the caller's. Each operation is one statement on its
// own. Every operation but Close takes a context first, and fails with the context's
// error when the context is done.
class Database {
 public:
  virtual ~Database() = default;

  // Releases the store's connections; later operations fail. Safe to call from several
  // threads at once and more than once: every call returns once the store is closed.
  [[nodiscard]] virtual Status Close() = 0;

  // Among the transactions of `chain_id`, the one with the latest SavedAt, the larger Id
  // among equal ones; nullopt when there is none.
  [[nodiscard]] virtual Result<std::optional<InterchainTransaction>>
  GetLatestInterchainTransactionByChainId(const Context& ctx, std::string_view chain_id) = 0;

  // The unanchored validator blocks in increasing SavedAt order, skipping `offset`,
  // at most `limit`; every one has InterchainTransId 0. Blocks with equal SavedAt come in
  // no set order, and each page reads past all the blocks it skips: walking every page of
  // n blocks costs O(n^2). Walk with GetValidatorBlocksWithoutInterchainIdAfter instead.
  [[nodiscard]] virtual Result<std::vector<ValidatorBlock>>
  GetValidatorBlocksWithoutInterchainIdPaged(const Context& ctx, std::int64_t limit,
                                             std::int64_t offset) = 0;

  // At most `limit` unanchored validator blocks in the order of SavedAt, then of the key
  // (PrimeChainId, PrimeBlockId, VerifierPublicKey): the first ones when `after` is null,
  // else those that come after `after` in that order (`after` is the last block of the
  // previous page, as this call returned it). Every one has InterchainTransId 0. Served
  // from an index, so walking all pages of n blocks costs O(n); without stamping in
  // between, the walk gives the blocks of the offset walk in the same SavedAt order. The
  // errors are those of GetValidatorBlocksWithoutInterchainIdPaged.
  [[nodiscard]] virtual Result<std::vector<ValidatorBlock>>
  GetValidatorBlocksWithoutInterchainIdAfter(const Context& ctx, std::int64_t limit,
                                             const ValidatorBlock* after) = 0;

  // Creates the missing tables and indexes; keeps existing data. Run on every start.
  [[nodiscard]] virtual Status Initialize(const Context& ctx) = 0;

  // The names of the store's three tables (prime_block, interchain_transaction,
  // validator_block, in this order) that the database does not hold; empty when all are
  // there. Changes nothing, so a tool can refuse a database that the service never set up
  // instead of initialising it.
  [[nodiscard]] virtual Result<std::vector<std::string>> ListMissingTables(const Context& ctx) = 0;

  // Always adds a new record and writes its new Id into `record`.
  [[nodiscard]] virtual Status SaveInterchainTransaction(const Context& ctx,
                                                         InterchainTransaction& record) = 0;

  // The record of an anchoring and the stretch it covers, in one transaction: both or
  // neither. Writes the new Id into `record`. Made before the transaction is broadcast.
  [[nodiscard]] virtual Status SaveAnchoring(const Context& ctx, InterchainTransaction& record,
                                             const AnchoringStretch& stretch) = 0;

  // Empties the TransHash of record `id`: its transaction was refused, nothing was sent.
  // Fails with "failed to update interchain transaction: ..." (kNotFound inside when no
  // record has that id).
  [[nodiscard]] virtual Status ClearInterchainTransactionHash(const Context& ctx,
                                                              std::int64_t id) = 0;

  // Takes the anchoring lock without waiting: nullptr when another holder (this process or
  // another one on the same store) has it. On PostgreSQL a session-level advisory lock on
  // a connection of its own; on SQLite an exclusive lock on the file "<path>-anchoring.lock"
  // beside the database (none is needed for an in-memory one).
  [[nodiscard]] virtual Result<std::unique_ptr<AnchoringLock>> TryLockAnchoring(
      const Context& ctx) = 0;

  // The save counter of the validator blocks: every save (a new block, or one replaced)
  // takes a number above all earlier ones. 0 when there is no block.
  [[nodiscard]] virtual Result<std::int64_t> GetValidatorBlockSaveBound(const Context& ctx) = 0;

  // Stamps with `id` the unanchored blocks of `stretch`: SavedAt in [First, Last] and saved
  // at or before its SaveBound (blocks kept from before the counter existed count as saved
  // before it). Runs in bounded chunks, as UpdateValidatorBlocksInterchainIdByTimeRange;
  // once all are done it notes the stretch as stamped, so GetUnfinishedStampings leaves
  // it out. Returns the blocks it marked; a failure between chunks leaves those before it.
  [[nodiscard]] virtual Result<std::int64_t> StampAnchoring(const Context& ctx, std::int64_t id,
                                                            const AnchoringStretch& stretch) = 0;

  // The anchorings with a hash whose stamping has not been noted as done, oldest first.
  [[nodiscard]] virtual Result<std::vector<UnfinishedStamping>> GetUnfinishedStampings(
      const Context& ctx) = 0;

  // The stretch saved with record `id`; nullopt for a record saved without one.
  [[nodiscard]] virtual Result<std::optional<AnchoringStretch>> GetAnchoringStretch(
      const Context& ctx, std::int64_t id) = 0;

  // Adds the record or replaces the one with the same (ZrId, BlockId).
  [[nodiscard]] virtual Status SavePrimeBlock(const Context& ctx, const PrimeBlock& record) = 0;

  // Adds the record or replaces the one with the same key, anchoring reference included.
  [[nodiscard]] virtual Status SaveValidatorBlock(const Context& ctx,
                                                  const ValidatorBlock& record) = 0;

  // Saves the records of one cycle in one transaction, all or none (one commit, where two
  // per block would each wait for the log to reach the disk): the prime blocks as
  // SavePrimeBlock does, then the validator blocks as SaveValidatorBlock does, except that a
  // stored validator block that is anchored is kept as it is. Gives the positions in
  // `records.ValidatorBlocks` of the blocks so kept, in increasing order (none, as a rule).
  // Fails with the first failing statement's error behind "failed to save blocks".
  [[nodiscard]] virtual Result<std::vector<std::size_t>> SaveBlocks(
      const Context& ctx, const BlockRecords& records) = 0;

  // Sets the anchoring reference to `id` on every unanchored block whose SavedAt lies in
  // [start, end], and returns how many blocks it marked; anchored blocks keep theirs. The
  // work runs in bounded chunks, each a short statement of its own, so that the validator
  // loop's saves never wait long behind it; the blocks marked are those the one statement
  // over the whole range would mark. A failure (or the context's end) between chunks
  // leaves the chunks before it marked.
  [[nodiscard]] virtual Result<std::int64_t> UpdateValidatorBlocksInterchainIdByTimeRange(
      const Context& ctx, const timestamp::Time& start, const timestamp::Time& end,
      std::int64_t id) = 0;

  // Writes `block_id` (the decimal number of the block that confirmed the transaction)
  // into the interchain transaction `id`. Fails with "failed to update interchain
  // transaction: ..." and, when no transaction has that id, with an error of kind
  // kNotFound inside.
  [[nodiscard]] virtual Status UpdateInterchainTransactionBlockId(const Context& ctx,
                                                                  std::int64_t id,
                                                                  std::string_view block_id) = 0;

  // The operator's figures, read in one statement (so they agree with each other). The
  // bounds are compared with the stored saved_at as the range of
  // UpdateValidatorBlocksInterchainIdByTimeRange is.
  [[nodiscard]] virtual Result<StoreSummary> GetStoreSummary(const Context& ctx,
                                                             const timestamp::Time& hour_bound,
                                                             const timestamp::Time& day_bound) = 0;

  // The figures of AnchoringSummary for the records of `chain_id`.
  [[nodiscard]] virtual Result<AnchoringSummary> GetAnchoringSummary(
      const Context& ctx, std::string_view chain_id, const timestamp::Time& failed_since) = 0;

  // The records without a block number (sent and not confirmed, or not sent at all) that
  // still hold at least one stamped block, newest first (SavedAt, then the larger Id), at
  // most `limit`.
  [[nodiscard]] virtual Result<std::vector<PendingAnchoring>> GetPendingAnchorings(
      const Context& ctx, std::int64_t limit) = 0;

  // The record with `id`; nullopt when there is none.
  [[nodiscard]] virtual Result<std::optional<InterchainTransaction>> GetInterchainTransaction(
      const Context& ctx, std::int64_t id) = 0;

  // Makes at most `limit` of the blocks stamped with `id` unanchored again and returns how
  // many it changed (0 once none is left). Bounded, so that a caller freeing a large
  // anchoring in a loop never holds the write lock for long while the service saves.
  [[nodiscard]] virtual Result<std::int64_t> ClearValidatorBlocksInterchainId(
      const Context& ctx, std::int64_t id, std::int64_t limit) = 0;

  // Reads for the operator's audit and proofs; none of them writes.

  // Every interchain transaction, in increasing Id order.
  [[nodiscard]] virtual Result<std::vector<InterchainTransaction>> GetInterchainTransactions(
      const Context& ctx) = 0;

  // The validator blocks stamped with `interchain_id` in the order of the anchor digest,
  // as GetValidatorBlocksWithoutInterchainIdAfter walks the unanchored ones: SavedAt, then
  // (PrimeChainId, PrimeBlockId, VerifierPublicKey). At most `limit` of them, the first ones
  // when `after` is null, else those after it (the last block of the previous page). Served
  // from the index of anchored blocks; an id of no block gives an empty list.
  [[nodiscard]] virtual Result<std::vector<ValidatorBlock>> GetValidatorBlocksByInterchainId(
      const Context& ctx, std::int64_t interchain_id, std::int64_t limit,
      const ValidatorBlock* after) = 0;

  // How many validator blocks carry each anchoring reference, in increasing id order; the
  // unanchored ones are counted under id 0 (absent when there are none).
  [[nodiscard]] virtual Result<std::vector<StampCount>> CountValidatorBlocksByInterchainId(
      const Context& ctx) = 0;

  // The validator block of `verifier_public_key` that answers the prime block
  // (`prime_chain_id`, `prime_block_id`); nullopt when there is none. One read of the
  // primary key, cheap enough for every block the validator loop answers.
  [[nodiscard]] virtual Result<std::optional<ValidatorBlock>> GetValidatorBlock(
      const Context& ctx, std::string_view prime_chain_id, std::string_view prime_block_id,
      std::string_view verifier_public_key) = 0;

  // The validator blocks of `verifier_public_key` that answer the prime blocks of `keys`, in
  // no particular order, one for each key that has one (a key given twice counts once). One
  // read for a whole answer of the relay, where a GetValidatorBlock per block would wait for
  // the store once per block.
  [[nodiscard]] virtual Result<std::vector<ValidatorBlock>> GetValidatorBlocks(
      const Context& ctx, std::span<const PrimeBlockKey> keys,
      std::string_view verifier_public_key) = 0;

  // The validator blocks that answer one prime block, one per verifier key, in key order.
  [[nodiscard]] virtual Result<std::vector<ValidatorBlock>> GetValidatorBlocksOfPrimeBlock(
      const Context& ctx, std::string_view prime_chain_id, std::string_view prime_block_id) = 0;

  // Adds or replaces the heartbeat row of `record.VerifierPublicKey`.
  [[nodiscard]] virtual Status SaveHeartbeat(const Context& ctx, const Heartbeat& record) = 0;

  // Every heartbeat row, in key order; nullopt when the store has no heartbeat table (one
  // that a service of an older version set up and none since). Changes nothing.
  [[nodiscard]] virtual Result<std::optional<std::vector<Heartbeat>>> GetHeartbeats(
      const Context& ctx) = 0;
};

}  // namespace vd::database::types

#endif  // VD_PKG_DATABASE_TYPES_TYPES_H_
