#ifndef VD_PKG_DATABASE_TYPES_TYPES_H_
#define VD_PKG_DATABASE_TYPES_TYPES_H_

#include <cstdint>
#include <optional>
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

struct SqliteConfig {
  std::string Path;
};

struct PostgresqlConfig {
  std::string Host;
  std::int64_t Port = 0;
  std::string User;
  std::string Password;  // never logged nor put into an error text
  std::string Database;
  std::string SSLMode;
};

// Record constructors; every time they set is Now() in the host's local zone.
// NewPrimeBlock stores the JSON form of `block`.
[[nodiscard]] Result<PrimeBlock> NewPrimeBlock(const models::PrimeBlock& block, bool verified);
ValidatorBlock NewValidatorBlock(const models::VerificationBlock& block);
// Copies Id and the six texts of `source`; SavedAt is now, whatever `source` held.
InterchainTransaction NewInterchainTransaction(const InterchainTransaction& source);

// The store. One object serves the whole process: the validator loop and the anchoring
// loop call it from their own threads at the same time, so every operation is safe for
// concurrent use without a lock of the caller's. Each operation is one statement on its
// own. Every operation but Close takes a context first, and fails with the context's
// error when the context is done.
class Database {
 public:
  virtual ~Database() = default;

  // Releases the store's connections; later operations fail.
  [[nodiscard]] virtual Status Close() = 0;

  // Among the transactions of `chain_id`, the one with the latest SavedAt, the larger Id
  // among equal ones; nullopt when there is none.
  [[nodiscard]] virtual Result<std::optional<InterchainTransaction>>
  GetLatestInterchainTransactionByChainId(const Context& ctx, std::string_view chain_id) = 0;

  // The unanchored validator blocks in increasing SavedAt order, skipping `offset`,
  // at most `limit`; every one has InterchainTransId 0.
  [[nodiscard]] virtual Result<std::vector<ValidatorBlock>>
  GetValidatorBlocksWithoutInterchainIdPaged(const Context& ctx, std::int64_t limit,
                                             std::int64_t offset) = 0;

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

  // Adds the record or replaces the one with the same (ZrId, BlockId).
  [[nodiscard]] virtual Status SavePrimeBlock(const Context& ctx, const PrimeBlock& record) = 0;

  // Adds the record or replaces the one with the same key, anchoring reference included.
  [[nodiscard]] virtual Status SaveValidatorBlock(const Context& ctx,
                                                  const ValidatorBlock& record) = 0;

  // Sets the anchoring reference to `id` on every unanchored block whose SavedAt lies in
  // [start, end]; anchored blocks keep theirs.
  [[nodiscard]] virtual Status UpdateValidatorBlocksInterchainIdByTimeRange(
      const Context& ctx, const timestamp::Time& start, const timestamp::Time& end,
      std::int64_t id) = 0;
};

}  // namespace vd::database::types

#endif  // VD_PKG_DATABASE_TYPES_TYPES_H_
