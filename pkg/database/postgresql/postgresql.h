#ifndef VD_PKG_DATABASE_POSTGRESQL_POSTGRESQL_H_
#define VD_PKG_DATABASE_POSTGRESQL_POSTGRESQL_H_

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

#include "pkg/database/types/types.h"

namespace vd::database::postgresql {

class Pool;

// The store in a PostgreSQL database, on libpq: the tables prime_block,
// interchain_transaction and validator_block (made by Initialize).
//
// Thread safety: every operation may be called from several threads at once; each runs
// one statement on a connection of its own from a small pool (at most 4 connections).
// A context that ends while a statement runs cancels it on the server, and the operation
// fails with the context's error. After Close every operation fails; a statement that
// runs while Close is called ends normally. The store must outlive every call.
//
// Times: a record's time is written as its local date and time; the TIMESTAMP columns drop
// the offset, so a stored time is the writer's wall-clock time to the microsecond (the
// server rounds finer fractions). Read back, it is that same date and time on the host's
// wall clock (the zone as TZ sets it), so that the instant is the one written by a host in
// the same zone; its text in the stored layout (timestamp::Format) is the stored value
// exactly, so ranges built from read-back times match the stored rows. Ranges and ordering
// compare the stored values. In the hour that a change of UTC offset repeats, a time
// reads back with one of the two offsets.
//
// Errors are the step's text ("failed to save prime block: ...") around libpq's or the
// server's message; neither the connection text nor the password ever appears in them. A
// failure that may pass when the call is made again (the server unreachable, lost, shutting
// down or starting, a standby that takes no writes, a lost race between transactions) holds
// an error of kind kUnavailable.
class PostgreSQLDB final : public types::Database {
 public:
  // Connects to the server at once (a connection that no caller can cancel) and keeps the
  // connection for the pool. The settings are taken as they are (the store factory fills
  // in the defaults): the hosts are tried in order (Endpoints), each for at most
  // ConnectTimeout, for every new connection; every text reaches the server unchanged,
  // blanks, quotes and backslashes included; `SSLMode` and `TargetSessionAttrs` take
  // libpq's values ("disable", "require", ...; "read-write", "primary", ...); `Pooler`
  // sends every statement unnamed (Pool). A positive `StatementTimeout` is set as the
  // statement_timeout and lock_timeout of every connection, through the startup options; a
  // server that takes no startup options (a pooler such as pgbouncer refuses them) gets
  // connections without, and the caller's contexts alone bound the statements. Fails with "failed
  // to open postgresql database: %w" for ports that do not fit the hosts (Endpoints), and with
  // "failed to ping postgresql database: %w" when no host can be reached or each refuses the login
  // or the session.
  [[nodiscard]] static Result<std::unique_ptr<PostgreSQLDB>> New(
      const types::PostgresqlConfig& settings);

  ~PostgreSQLDB() override;

  [[nodiscard]] Status Close() override;
  [[nodiscard]] Result<std::optional<types::InterchainTransaction>>
  GetLatestInterchainTransactionByChainId(const Context& ctx, std::string_view chain_id) override;
  // A negative limit or offset is refused by the server: "failed to query validator blocks".
  [[nodiscard]] Result<std::vector<types::ValidatorBlock>>
  GetValidatorBlocksWithoutInterchainIdPaged(const Context& ctx, std::int64_t limit,
                                             std::int64_t offset) override;
  [[nodiscard]] Status Initialize(const Context& ctx) override;
  [[nodiscard]] Result<std::vector<std::string>> ListMissingTables(const Context& ctx) override;
  [[nodiscard]] Status SaveInterchainTransaction(const Context& ctx,
                                                 types::InterchainTransaction& record) override;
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
  explicit PostgreSQLDB(std::unique_ptr<Pool> db);

  std::unique_ptr<Pool> db_;
};

}  // namespace vd::database::postgresql

#endif  // VD_PKG_DATABASE_POSTGRESQL_POSTGRESQL_H_
