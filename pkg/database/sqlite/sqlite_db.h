#ifndef VD_PKG_DATABASE_SQLITE_SQLITE_DB_H_
#define VD_PKG_DATABASE_SQLITE_SQLITE_DB_H_

#include <memory>
#include <string>

#include "pkg/database/sqlite/write_turns.h"
#include "pkg/database/types/types.h"

namespace vd::database::sqlite {

class Checkpointer;
class Connection;
class Pool;

// The store in one SQLite file. Thread-safe: calls from any number of threads share a
// small pool of connections, each call holding one connection for its one statement.
// Writers are serialised by the file's lock; a writer that finds it taken waits up to
// 5000 ms (or until its context ends) before failing with "database is locked", an error of
// kind kUnavailable (the call may succeed when made again). A file whose pages are damaged,
// or that is no database, makes calls fail with kind kDataLoss and a text that names the
// file: "damaged database file /path/validator.db: database disk image is malformed".
//
// Durability: the file uses the WAL journal with synchronous NORMAL, and a thread of the
// store's copies the log into the file shortly after each burst of commits. A row whose
// call returned survives the process being killed at any moment; a power loss or a crash
// of the host can take back the commits of the last moments (never corrupting the file).
//
// Points in time are stored as text in the layout of timestamp::Format, so the order of
// saved_at is the order of those texts.
//
// The store's own writes take turns, first come first served, before they take the file's
// lock, so that a long piece of work split into chunks (the stamping) lets a save that
// waits in the meantime go next, instead of leaving it to SQLite's busy retries to find
// the file free between two chunks.
class SQLiteDB final : public types::Database {
 public:
  // Prepares the store for `path`, handed to SQLite unchanged; the file is opened (and
  // created when missing) only by the first statement, so a bad path fails there.
  // Initialize refuses a file that this process may not write: "the database is read-only".
  [[nodiscard]] static Result<std::unique_ptr<SQLiteDB>> New(const std::string& path);

  // The store's tables that the file at `path` lacks, read over a read-only connection
  // that changes nothing (no journal mode, no settings), so that a tool can look at a file
  // before the store's own connections set it up. Fails when the file cannot be opened or
  // is not a database.
  [[nodiscard]] static Result<std::vector<std::string>> MissingTablesAt(const std::string& path);

  ~SQLiteDB() override;

  [[nodiscard]] Status Close() override;
  [[nodiscard]] Result<std::optional<types::InterchainTransaction>>
  GetLatestInterchainTransactionByChainId(const Context& ctx, std::string_view chain_id) override;
  [[nodiscard]] Result<std::vector<types::ValidatorBlock>>
  GetValidatorBlocksWithoutInterchainIdPaged(const Context& ctx, std::int64_t limit,
                                             std::int64_t offset) override;
  [[nodiscard]] Status Initialize(const Context& ctx) override;
  [[nodiscard]] Result<std::vector<std::string>> ListMissingTables(const Context& ctx) override;
  [[nodiscard]] Status SaveInterchainTransaction(const Context& ctx,
                                                 types::InterchainTransaction& record) override;
  [[nodiscard]] Status SaveAnchoring(const Context& ctx, types::InterchainTransaction& record,
                                     const types::AnchoringStretch& stretch) override;
  [[nodiscard]] Status ClearInterchainTransactionHash(const Context& ctx, std::int64_t id) override;
  [[nodiscard]] Result<std::int64_t> GetValidatorBlockSaveBound(const Context& ctx) override;
  [[nodiscard]] Result<std::unique_ptr<types::AnchoringLock>> TryLockAnchoring(
      const Context& ctx) override;
  [[nodiscard]] Result<std::int64_t> StampAnchoring(
      const Context& ctx, std::int64_t id, const types::AnchoringStretch& stretch) override;
  [[nodiscard]] Result<std::vector<types::UnfinishedStamping>> GetUnfinishedStampings(
      const Context& ctx) override;
  [[nodiscard]] Result<std::optional<types::AnchoringStretch>> GetAnchoringStretch(
      const Context& ctx, std::int64_t id) override;
  [[nodiscard]] Status SavePrimeBlock(const Context& ctx, const types::PrimeBlock& record) override;
  [[nodiscard]] Status SaveValidatorBlock(const Context& ctx,
                                          const types::ValidatorBlock& record) override;
  [[nodiscard]] Result<std::vector<std::size_t>> SaveBlocks(
      const Context& ctx, const types::BlockRecords& records) override;
  [[nodiscard]] Result<std::vector<types::ValidatorBlock>>
  GetValidatorBlocksWithoutInterchainIdAfter(const Context& ctx, std::int64_t limit,
                                             const types::ValidatorBlock* after) override;
  [[nodiscard]] Result<std::int64_t> UpdateValidatorBlocksInterchainIdByTimeRange(
      const Context& ctx, const timestamp::Time& start, const timestamp::Time& end,
      std::int64_t id) override;
  [[nodiscard]] Status UpdateInterchainTransactionBlockId(const Context& ctx, std::int64_t id,
                                                          std::string_view block_id) override;
  [[nodiscard]] Result<types::StoreSummary> GetStoreSummary(
      const Context& ctx, const timestamp::Time& hour_bound,
      const timestamp::Time& day_bound) override;
  [[nodiscard]] Result<types::AnchoringSummary> GetAnchoringSummary(
      const Context& ctx, std::string_view chain_id, const timestamp::Time& failed_since) override;
  [[nodiscard]] Result<std::vector<types::PendingAnchoring>> GetPendingAnchorings(
      const Context& ctx, std::int64_t limit) override;
  [[nodiscard]] Result<std::optional<types::InterchainTransaction>> GetInterchainTransaction(
      const Context& ctx, std::int64_t id) override;
  [[nodiscard]] Result<std::int64_t> ClearValidatorBlocksInterchainId(const Context& ctx,
                                                                      std::int64_t id,
                                                                      std::int64_t limit) override;
  [[nodiscard]] Result<std::vector<types::InterchainTransaction>> GetInterchainTransactions(
      const Context& ctx) override;
  [[nodiscard]] Result<std::vector<types::ValidatorBlock>> GetValidatorBlocksByInterchainId(
      const Context& ctx, std::int64_t interchain_id, std::int64_t limit,
      const types::ValidatorBlock* after) override;
  [[nodiscard]] Result<std::vector<types::StampCount>> CountValidatorBlocksByInterchainId(
      const Context& ctx) override;
  [[nodiscard]] Status SaveHeartbeat(const Context& ctx, const types::Heartbeat& record) override;
  [[nodiscard]] Result<std::optional<std::vector<types::Heartbeat>>> GetHeartbeats(
      const Context& ctx) override;
  [[nodiscard]] Result<std::optional<types::ValidatorBlock>> GetValidatorBlock(
      const Context& ctx, std::string_view prime_chain_id, std::string_view prime_block_id,
      std::string_view verifier_public_key) override;
  [[nodiscard]] Result<std::vector<types::ValidatorBlock>> GetValidatorBlocks(
      const Context& ctx, std::span<const types::PrimeBlockKey> keys,
      std::string_view verifier_public_key) override;
  [[nodiscard]] Result<std::vector<types::ValidatorBlock>> GetValidatorBlocksOfPrimeBlock(
      const Context& ctx, std::string_view prime_chain_id,
      std::string_view prime_block_id) override;

 private:
  SQLiteDB(std::string path, std::unique_ptr<Pool> db, std::unique_ptr<Checkpointer> checkpointer);

  const std::string path_;
  // One upsert of a record on `conn`, under the write turn that the caller holds.
  [[nodiscard]] static Status savePrimeBlock(Connection& conn, const Context& ctx,
                                             const types::PrimeBlock& record);
  [[nodiscard]] static Status saveValidatorBlock(Connection& conn, const Context& ctx,
                                                 const char* sql,
                                                 const types::ValidatorBlock& record);

  std::unique_ptr<Pool> db_;
  std::unique_ptr<Checkpointer> checkpointer_;  // stopped before the pool closes
  WriteTurns write_mu_;  // held by each write statement of this store while it runs
};

}  // namespace vd::database::sqlite

#endif  // VD_PKG_DATABASE_SQLITE_SQLITE_DB_H_
