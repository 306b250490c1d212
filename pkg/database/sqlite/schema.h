#ifndef VD_PKG_DATABASE_SQLITE_SCHEMA_H_
#define VD_PKG_DATABASE_SQLITE_SCHEMA_H_

// The statements of the SQLite store, one place for the schema and its queries.

namespace vd::database::sqlite::schema {

inline constexpr const char* kEnableForeignKeys = "PRAGMA foreign_keys = ON;";

inline constexpr const char* kCreatePrimeBlock =
    "CREATE TABLE IF NOT EXISTS prime_block ( zr_id TEXT NOT NULL, block_id TEXT NOT NULL, "
    "fetched_at TIMESTAMP NOT NULL, verified BOOLEAN NOT NULL, block_data BLOB NOT NULL, "
    "PRIMARY KEY (zr_id, block_id) );"
    "CREATE INDEX IF NOT EXISTS idx_prime_block_fetched_at ON prime_block(fetched_at);"
    "CREATE INDEX IF NOT EXISTS idx_prime_block_verified ON prime_block(verified);";

inline constexpr const char* kCreateInterchainTransaction =
    "CREATE TABLE IF NOT EXISTS interchain_transaction ( id INTEGER PRIMARY KEY AUTOINCREMENT, "
    "version TEXT NOT NULL, timestamp TEXT NOT NULL, chain_id TEXT NOT NULL, "
    "trans_hash TEXT NOT NULL, block_id TEXT NOT NULL, bloom_hash TEXT NOT NULL, "
    "saved_at TIMESTAMP NOT NULL );";

// The partial index serves the anchoring task's walk over unanchored blocks in the order
// of saved_at and the key, and its stamping, independent of how many blocks were anchored
// long ago: the plain saved_at index would pass them all. It replaces an earlier one on
// saved_at alone, which it covers. The index of the anchored blocks by their anchoring
// finds the blocks of one anchoring (to count or free them, or walk them in digest order)
// without a pass over the table; unanchored blocks stay out of it, so the validator's
// saves do not maintain it.
inline constexpr const char* kCreateValidatorBlock =
    "CREATE TABLE IF NOT EXISTS validator_block ( version TEXT NOT NULL, "
    "prime_chain_id TEXT NOT NULL, prime_block_id TEXT NOT NULL, "
    "prime_block_proof TEXT NOT NULL, timestamp TEXT NOT NULL, "
    "verifier_public_key TEXT NOT NULL, verifier_signature TEXT NOT NULL, "
    "saved_at TIMESTAMP NOT NULL, ic_trans_id INTEGER REFERENCES interchain_transaction(id), "
    "PRIMARY KEY (prime_chain_id, prime_block_id, verifier_public_key) );"
    "CREATE INDEX IF NOT EXISTS idx_validator_block_saved_at ON validator_block(saved_at);"
    "CREATE INDEX IF NOT EXISTS idx_validator_block_verifier ON "
    "validator_block(verifier_public_key);"
    "CREATE INDEX IF NOT EXISTS idx_validator_block_unanchored ON validator_block(saved_at, "
    "prime_chain_id, prime_block_id, verifier_public_key) WHERE ic_trans_id IS NULL;"
    "DROP INDEX IF EXISTS idx_validator_block_unanchored_saved_at;"
    "CREATE INDEX IF NOT EXISTS idx_validator_block_ic_trans_id ON "
    "validator_block(ic_trans_id, saved_at) WHERE ic_trans_id IS NOT NULL;";

// One row per verifier key: what its validator loop last reported of itself. Not among
// kTables, so that tools still read a store that an older service set up.
inline constexpr const char* kCreateHeartbeat =
    "CREATE TABLE IF NOT EXISTS validator_heartbeat ( verifier_public_key TEXT PRIMARY KEY, "
    "version TEXT NOT NULL, state TEXT NOT NULL, started_at TIMESTAMP NOT NULL, "
    "updated_at TIMESTAMP NOT NULL, last_exchange_at TIMESTAMP, "
    "exchanges_failed_in_a_row INTEGER NOT NULL, exchanges_failed INTEGER NOT NULL, "
    "saves_failed INTEGER NOT NULL, prime_blocks_received INTEGER NOT NULL );";

inline constexpr const char* kSaveHeartbeat =
    "INSERT OR REPLACE INTO validator_heartbeat (verifier_public_key, version, state, "
    "started_at, updated_at, last_exchange_at, exchanges_failed_in_a_row, exchanges_failed, "
    "saves_failed, prime_blocks_received) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?)";

inline constexpr const char* kHeartbeats =
    "SELECT verifier_public_key, version, state, started_at, updated_at, last_exchange_at, "
    "exchanges_failed_in_a_row, exchanges_failed, saves_failed, prime_blocks_received "
    "FROM validator_heartbeat ORDER BY verifier_public_key";

// The stretch of each anchoring, written with its record before the broadcast; `stamped`
// turns 1 once its stamping has run to its end. A validator block's save counter is its
// row id: each save of the single writer takes one above every row id in the table.
inline constexpr const char* kCreateInterchainStretch =
    "CREATE TABLE IF NOT EXISTS interchain_stretch ( "
    "interchain_id INTEGER PRIMARY KEY REFERENCES interchain_transaction(id), "
    "first_saved_at TIMESTAMP NOT NULL, last_saved_at TIMESTAMP NOT NULL, "
    "block_count INTEGER NOT NULL, save_bound INTEGER NOT NULL, "
    "stamped INTEGER NOT NULL DEFAULT 0 );"
    "CREATE INDEX IF NOT EXISTS idx_interchain_stretch_unstamped ON "
    "interchain_stretch(interchain_id) WHERE stamped = 0;";

// The store's tables in the order Initialize makes them; ListMissingTables looks for each.
inline constexpr const char* kTables[] = {"prime_block", "interchain_transaction",
                                          "validator_block"};

inline constexpr const char* kTableExists =
    "SELECT 1 FROM sqlite_master WHERE type = 'table' AND name = ?";

inline constexpr const char* kSavePrimeBlock =
    "INSERT OR REPLACE INTO prime_block (zr_id, block_id, fetched_at, verified, block_data) "
    "VALUES (?, ?, ?, ?, ?)";

inline constexpr const char* kSaveValidatorBlock =
    "INSERT OR REPLACE INTO validator_block (version, prime_chain_id, prime_block_id, "
    "prime_block_proof, timestamp, verifier_public_key, verifier_signature, saved_at, "
    "ic_trans_id) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?)";

// SaveBlocks' form: an anchored block stays as it is (and the statement changes no row).
// A block it replaces takes a new row id above all others, as INSERT OR REPLACE gives it:
// the row id is the save counter of the anchoring's stretch.
inline constexpr const char* kSaveValidatorBlockUnlessAnchored =
    "INSERT INTO validator_block (version, prime_chain_id, prime_block_id, prime_block_proof, "
    "timestamp, verifier_public_key, verifier_signature, saved_at, ic_trans_id) "
    "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?) "
    "ON CONFLICT (prime_chain_id, prime_block_id, verifier_public_key) DO UPDATE SET "
    "version = excluded.version, prime_block_proof = excluded.prime_block_proof, "
    "timestamp = excluded.timestamp, verifier_signature = excluded.verifier_signature, "
    "saved_at = excluded.saved_at, ic_trans_id = excluded.ic_trans_id, "
    "rowid = (SELECT MAX(rowid) + 1 FROM validator_block) "
    "WHERE validator_block.ic_trans_id IS NULL";

inline constexpr const char* kBegin = "BEGIN IMMEDIATE";
inline constexpr const char* kCommit = "COMMIT";
inline constexpr const char* kRollback = "ROLLBACK";

inline constexpr const char* kSaveInterchainTransaction =
    "INSERT INTO interchain_transaction (version, timestamp, chain_id, trans_hash, block_id, "
    "bloom_hash, saved_at) VALUES (?, ?, ?, ?, ?, ?, ?)";

inline constexpr const char* kLatestInterchainTransaction =
    "SELECT id, version, timestamp, chain_id, trans_hash, block_id, bloom_hash, saved_at "
    "FROM interchain_transaction WHERE chain_id = ? ORDER BY saved_at DESC, id DESC LIMIT 1";

// Names its index, as the keyset walk below does.
inline constexpr const char* kUnanchoredValidatorBlocks =
    "SELECT version, prime_chain_id, prime_block_id, prime_block_proof, timestamp, "
    "verifier_public_key, verifier_signature, saved_at, ic_trans_id FROM validator_block "
    "INDEXED BY idx_validator_block_unanchored WHERE ic_trans_id IS NULL "
    "ORDER BY saved_at ASC LIMIT ? OFFSET ?";

// The keyset walk: the first page, then the pages after the last block of the one before.
// They name their index: statistics gathered while few blocks were anchored make the plain
// saved_at index look as good, and it would pass every block anchored since.
inline constexpr const char* kFirstUnanchoredValidatorBlocks =
    "SELECT version, prime_chain_id, prime_block_id, prime_block_proof, timestamp, "
    "verifier_public_key, verifier_signature, saved_at, ic_trans_id FROM validator_block "
    "INDEXED BY idx_validator_block_unanchored WHERE ic_trans_id IS NULL "
    "ORDER BY saved_at, prime_chain_id, prime_block_id, verifier_public_key LIMIT ?";

inline constexpr const char* kNextUnanchoredValidatorBlocks =
    "SELECT version, prime_chain_id, prime_block_id, prime_block_proof, timestamp, "
    "verifier_public_key, verifier_signature, saved_at, ic_trans_id FROM validator_block "
    "INDEXED BY idx_validator_block_unanchored WHERE ic_trans_id IS NULL "
    "AND (saved_at, prime_chain_id, prime_block_id, verifier_public_key) > (?, ?, ?, ?) "
    "ORDER BY saved_at, prime_chain_id, prime_block_id, verifier_public_key LIMIT ?";

// One chunk of the stamping: marked blocks leave the partial index, so each chunk starts
// where the last one ended without passing them (with the plain saved_at index, which
// statistics can make the planner prefer, each chunk would pass all the earlier ones).
inline constexpr const char* kAnchorValidatorBlocksChunk =
    "UPDATE validator_block SET ic_trans_id = ? WHERE rowid IN (SELECT rowid FROM "
    "validator_block INDEXED BY idx_validator_block_unanchored WHERE ic_trans_id IS NULL "
    "AND saved_at >= ? AND saved_at <= ? LIMIT ?)";

inline constexpr const char* kSaveInterchainStretch =
    "INSERT INTO interchain_stretch (interchain_id, first_saved_at, last_saved_at, "
    "block_count, save_bound) VALUES (?, ?, ?, ?, ?)";

inline constexpr const char* kClearInterchainTransactionHash =
    "UPDATE interchain_transaction SET trans_hash = '' WHERE id = ?";

inline constexpr const char* kValidatorBlockSaveBound =
    "SELECT COALESCE(MAX(rowid), 0) FROM validator_block";

// One chunk of stamping a stretch: as kAnchorValidatorBlocksChunk, but only the blocks
// saved before the stretch's digest was made.
inline constexpr const char* kStampStretchChunk =
    "UPDATE validator_block SET ic_trans_id = ?1 WHERE rowid IN (SELECT rowid FROM "
    "validator_block INDEXED BY idx_validator_block_unanchored WHERE ic_trans_id IS NULL "
    "AND saved_at >= ?2 AND saved_at <= ?3 AND rowid <= ?4 LIMIT ?5)";

inline constexpr const char* kStretchStamped =
    "UPDATE interchain_stretch SET stamped = 1 WHERE interchain_id = ?";

#define VD_STRETCH_COLUMNS "s.first_saved_at, s.last_saved_at, s.block_count, s.save_bound "

inline constexpr const char* kUnfinishedStampings =
    "SELECT t.id, t.version, t.timestamp, t.chain_id, t.trans_hash, t.block_id, t.bloom_hash, "
    "t.saved_at, " VD_STRETCH_COLUMNS
    "FROM interchain_stretch s JOIN interchain_transaction t ON t.id = s.interchain_id "
    "WHERE s.stamped = 0 AND t.trans_hash <> '' ORDER BY t.id";

inline constexpr const char* kStretchOf =
    "SELECT " VD_STRETCH_COLUMNS "FROM interchain_stretch s WHERE s.interchain_id = ?";

#undef VD_STRETCH_COLUMNS

inline constexpr const char* kSetInterchainTransactionBlockId =
    "UPDATE interchain_transaction SET block_id = ? WHERE id = ?";

// Each figure is a subquery of its own, so that each walks the index that serves it.
inline constexpr const char* kStoreSummary =
    "SELECT (SELECT COUNT(*) FROM prime_block WHERE verified = 1), "
    "(SELECT COUNT(*) FROM prime_block WHERE verified = 0), "
    "(SELECT COUNT(*) FROM validator_block), "
    "(SELECT COUNT(*) FROM validator_block WHERE ic_trans_id IS NULL), "
    "(SELECT MIN(saved_at) FROM validator_block WHERE ic_trans_id IS NULL), "
    "(SELECT MAX(saved_at) FROM validator_block), "
    "(SELECT COUNT(*) FROM validator_block WHERE saved_at >= ?1), "
    "(SELECT COUNT(*) FROM validator_block WHERE saved_at >= ?2)";

inline constexpr const char* kAnchoringSummary =
    "SELECT (SELECT COUNT(*) FROM interchain_transaction t WHERE t.chain_id = ?1 "
    "AND t.trans_hash <> '' AND t.block_id = '' "
    "AND EXISTS (SELECT 1 FROM validator_block v WHERE v.ic_trans_id = t.id)), "
    "(SELECT COUNT(*) FROM interchain_transaction WHERE chain_id = ?1 AND trans_hash = '' "
    "AND saved_at >= ?2)";

inline constexpr const char* kPendingAnchorings =
    "SELECT t.id, t.version, t.timestamp, t.chain_id, t.trans_hash, t.block_id, t.bloom_hash, "
    "t.saved_at, (SELECT COUNT(*) FROM validator_block v WHERE v.ic_trans_id = t.id) "
    "FROM interchain_transaction t WHERE t.block_id = '' "
    "AND EXISTS (SELECT 1 FROM validator_block v WHERE v.ic_trans_id = t.id) "
    "ORDER BY t.saved_at DESC, t.id DESC LIMIT ?";

inline constexpr const char* kInterchainTransactionById =
    "SELECT id, version, timestamp, chain_id, trans_hash, block_id, bloom_hash, saved_at "
    "FROM interchain_transaction WHERE id = ?";

inline constexpr const char* kClearValidatorBlocksInterchainId =
    "UPDATE validator_block SET ic_trans_id = NULL WHERE rowid IN "
    "(SELECT rowid FROM validator_block WHERE ic_trans_id = ?1 LIMIT ?2)";
inline constexpr const char* kInterchainTransactions =
    "SELECT id, version, timestamp, chain_id, trans_hash, block_id, bloom_hash, saved_at "
    "FROM interchain_transaction ORDER BY id";

// The walks over the blocks of one anchoring in digest order. The plain saved_at bound
// beside the row comparison lets the index start the page where the last one ended.
#define VD_VALIDATOR_BLOCK_SELECT                                                  \
  "SELECT version, prime_chain_id, prime_block_id, prime_block_proof, timestamp, " \
  "verifier_public_key, verifier_signature, saved_at, ic_trans_id FROM validator_block "
#define VD_DIGEST_ORDER \
  " ORDER BY saved_at, prime_chain_id, prime_block_id, verifier_public_key LIMIT ?"
#define VD_AFTER_CURSOR                                                                      \
  " AND saved_at >= ?2 AND (saved_at, prime_chain_id, prime_block_id, verifier_public_key) " \
  "> (?2, ?3, ?4, ?5)"

inline constexpr const char* kStampedBlocksFirst =
    VD_VALIDATOR_BLOCK_SELECT "WHERE ic_trans_id = ?1" VD_DIGEST_ORDER "2";
inline constexpr const char* kStampedBlocksAfter =
    VD_VALIDATOR_BLOCK_SELECT "WHERE ic_trans_id = ?1" VD_AFTER_CURSOR VD_DIGEST_ORDER "6";

inline constexpr const char* kValidatorBlockByKey = VD_VALIDATOR_BLOCK_SELECT
    "WHERE prime_chain_id = ? AND prime_block_id = ? AND verifier_public_key = ?";

inline constexpr const char* kBlocksOfPrimeBlock = VD_VALIDATOR_BLOCK_SELECT
    "WHERE prime_chain_id = ? AND prime_block_id = ? ORDER BY verifier_public_key";

#undef VD_AFTER_CURSOR
#undef VD_DIGEST_ORDER
#undef VD_VALIDATOR_BLOCK_SELECT

inline constexpr const char* kCountStamps =
    "SELECT 0, COUNT(*) FROM validator_block WHERE ic_trans_id IS NULL HAVING COUNT(*) > 0 "
    "UNION ALL SELECT ic_trans_id, COUNT(*) FROM validator_block WHERE ic_trans_id IS NOT NULL "
    "GROUP BY ic_trans_id ORDER BY 1";

}  // namespace vd::database::sqlite::schema

#endif  // VD_PKG_DATABASE_SQLITE_SCHEMA_H_
