/*
 * Keeps prime blocks, validator blocks, anchoring records and heartbeats in PostgreSQL, through
 * fixed SQL texts run on a small connection pool. New opens and pings the pool; Initialize then
 * makes the tables that the other statements need. Methods pass their values as parameters in the
 * order of the statement's $ numbers, and the read helpers take rows apart by column position, so
 * a column list and its reader must change together. An anchoring is recorded by SaveAnchoring,
 * its blocks are marked by StampAnchoring, and its block id is set by
 * UpdateInterchainTransactionBlockId. What a stopped stamping left undone stays visible in the
 * tables, where GetUnfinishedStampings finds it. Failures come back as errors with a context text,
 * and a single record that is not there as an empty optional.
 */
#include "pkg/database/postgresql/postgresql.h"

#include <fmt/format.h>
#include <libpq-fe.h>

#include <cstdlib>
#include <map>
#include <set>
#include <span>
#include <string>
#include <tuple>
#include <type_traits>

#include "pkg/database/postgresql/arrays.h"
#include "pkg/database/postgresql/columns.h"
#include "pkg/database/postgresql/connection_text.h"
#include "pkg/database/postgresql/pool.h"

namespace vd::database::postgresql {
namespace {

using types::InterchainTransaction;
using types::PrimeBlock;
using types::ValidatorBlock;

// Two tasks share the store, plus room for a statement that waits on a slow server.
constexpr std::size_t kMaxConnections = 4;

// The transaction-level advisory lock of the schema's creation; its key is the text
// "vdschema" read as a big-endian 64-bit integer, apart from the keys of other locks.
constexpr const char* kLockSchema = "SELECT pg_advisory_xact_lock(8531070464936996193); ";
// The key of the anchoring lock, held by a session for the whole of one anchoring pass.
constexpr const char* kTryLockAnchoring = "SELECT pg_try_advisory_lock(8531070464936996194)";

// Several statements in one text, which PostgreSQL accepts only without parameters; that is why
// Initialize hands it to Execute and not to Query. IF NOT EXISTS lets it run again on a store that
// is already set up.
constexpr const char* kCreatePrimeBlock =
    "CREATE TABLE IF NOT EXISTS prime_block ( zr_id TEXT NOT NULL, block_id TEXT NOT NULL, "
    "fetched_at TIMESTAMP NOT NULL, verified BOOLEAN NOT NULL, block_data BYTEA NOT NULL, "
    "PRIMARY KEY (zr_id, block_id) ); "
    "CREATE INDEX IF NOT EXISTS idx_prime_block_fetched_at ON prime_block(fetched_at); "
    "CREATE INDEX IF NOT EXISTS idx_prime_block_verified ON prime_block(verified);";

// SERIAL numbers the records from 1, which leaves 0 free to mean "not anchored" in the records
// read back from validator_block. An empty trans_hash or block_id stands for one that is not
// known, and the queries on pending and failed anchorings test for exactly that.
constexpr const char* kCreateInterchainTransaction =
    "CREATE TABLE IF NOT EXISTS interchain_transaction ( id SERIAL PRIMARY KEY, "
    "version TEXT NOT NULL, timestamp TEXT NOT NULL, chain_id TEXT NOT NULL, "
    "trans_hash TEXT NOT NULL DEFAULT '', block_id TEXT NOT NULL DEFAULT '', "
    "bloom_hash TEXT NOT NULL, saved_at TIMESTAMP NOT NULL );";

// The partial index serves the anchoring task's walk over unanchored blocks in the order
// of saved_at and the key, and its stamping, independent of how many blocks were anchored
// long ago: the plain saved_at index would pass them all. It replaces an earlier one on
// saved_at alone, which it covers. The index of the anchored blocks by their anchoring
// finds the blocks of one anchoring (to count or free them, or walk them in digest order)
// without a pass over the table; unanchored blocks stay out of it, so the validator's
// saves do not maintain it.
constexpr const char* kCreateValidatorBlock =
    "CREATE TABLE IF NOT EXISTS validator_block ( version TEXT NOT NULL, "
    "prime_chain_id TEXT NOT NULL, prime_block_id TEXT NOT NULL, "
    "prime_block_proof TEXT NOT NULL, timestamp TEXT NOT NULL, "
    "verifier_public_key TEXT NOT NULL, verifier_signature TEXT NOT NULL, "
    "saved_at TIMESTAMP NOT NULL, ic_trans_id INTEGER REFERENCES interchain_transaction(id), "
    "PRIMARY KEY (prime_chain_id, prime_block_id, verifier_public_key) ); "
    "CREATE INDEX IF NOT EXISTS idx_validator_block_saved_at ON validator_block(saved_at); "
    "CREATE INDEX IF NOT EXISTS idx_validator_block_verifier "
    "ON validator_block(verifier_public_key); "
    "CREATE INDEX IF NOT EXISTS idx_validator_block_unanchored ON validator_block(saved_at, "
    "prime_chain_id, prime_block_id, verifier_public_key) WHERE ic_trans_id IS NULL; "
    "DROP INDEX IF EXISTS idx_validator_block_unanchored_saved_at; "
    "CREATE INDEX IF NOT EXISTS idx_validator_block_ic_trans_id "
    "ON validator_block(ic_trans_id, saved_at) WHERE ic_trans_id IS NOT NULL;";

// One row per verifier key: what its validator loop last reported of itself. Not among the
// tables that kMissingTables looks for, so that tools still read a store that an older
// service set up.
constexpr const char* kCreateHeartbeat =
    "CREATE TABLE IF NOT EXISTS validator_heartbeat ( verifier_public_key TEXT PRIMARY KEY, "
    "version TEXT NOT NULL, state TEXT NOT NULL, started_at TIMESTAMP NOT NULL, "
    "updated_at TIMESTAMP NOT NULL, last_exchange_at TIMESTAMP, "
    "exchanges_failed_in_a_row BIGINT NOT NULL, exchanges_failed BIGINT NOT NULL, "
    "saves_failed BIGINT NOT NULL, prime_blocks_received BIGINT NOT NULL );";

// Keeps one row for each verifier key: a later heartbeat replaces every other column. That
// includes last_exchange_at, so a heartbeat without an exchange time sets a stored one back to
// NULL.
constexpr const char* kSaveHeartbeat =
    "INSERT INTO validator_heartbeat (verifier_public_key, version, state, started_at, "
    "updated_at, last_exchange_at, exchanges_failed_in_a_row, exchanges_failed, saves_failed, "
    "prime_blocks_received) VALUES ($1, $2, $3, $4, $5, $6, $7, $8, $9, $10) "
    "ON CONFLICT (verifier_public_key) DO UPDATE SET version = excluded.version, "
    "state = excluded.state, started_at = excluded.started_at, "
    "updated_at = excluded.updated_at, last_exchange_at = excluded.last_exchange_at, "
    "exchanges_failed_in_a_row = excluded.exchanges_failed_in_a_row, "
    "exchanges_failed = excluded.exchanges_failed, saves_failed = excluded.saves_failed, "
    "prime_blocks_received = excluded.prime_blocks_received";

// Whether the search path names the table, as the unqualified names here resolve.
constexpr const char* kHeartbeatTableExists =
    "SELECT CASE WHEN to_regclass('validator_heartbeat') IS NULL THEN 'no' ELSE 'yes' END";
// GetHeartbeats reads these columns by position: three texts from 0, the times at 3, 4 and 5, and
// the four counts from 6.
constexpr const char* kHeartbeats =
    "SELECT verifier_public_key, version, state, started_at, updated_at, last_exchange_at, "
    "exchanges_failed_in_a_row, exchanges_failed, saves_failed, prime_blocks_received "
    "FROM validator_heartbeat ORDER BY verifier_public_key";

// Every save of a validator block takes the next number of one sequence, so that an
// anchoring can tell the blocks saved after its digest whatever their saved_at. Added
// without a table rewrite: blocks kept from before have none and count as saved earlier.
constexpr const char* kCreateSaveCounter =
    "ALTER TABLE validator_block ADD COLUMN IF NOT EXISTS save_seq BIGINT; "
    "CREATE SEQUENCE IF NOT EXISTS validator_block_save_seq OWNED BY validator_block.save_seq; "
    "ALTER TABLE validator_block ALTER COLUMN save_seq "
    "SET DEFAULT nextval('validator_block_save_seq');";

// The stretch of each anchoring, written with its record before the broadcast; `stamped`
// turns true once its stamping has run to its end.
constexpr const char* kCreateInterchainStretch =
    "CREATE TABLE IF NOT EXISTS interchain_stretch ( "
    "interchain_id INTEGER PRIMARY KEY REFERENCES interchain_transaction(id), "
    "first_saved_at TIMESTAMP NOT NULL, last_saved_at TIMESTAMP NOT NULL, "
    "block_count BIGINT NOT NULL, save_bound BIGINT NOT NULL, "
    "stamped BOOLEAN NOT NULL DEFAULT false ); "
    "CREATE INDEX IF NOT EXISTS idx_interchain_stretch_unstamped "
    "ON interchain_stretch(interchain_id) WHERE NOT stamped;";

// The tables that the search path names (as the unqualified names of every statement
// here resolve), in the order Initialize makes them, that are not there.
constexpr const char* kMissingTables =
    "SELECT name FROM unnest(ARRAY['prime_block', 'interchain_transaction', "
    "'validator_block']) WITH ORDINALITY AS t(name, n) WHERE to_regclass(name) IS NULL "
    "ORDER BY n";

// The two upserts, of one row each, or of many rows from arrays in one statement.
#define VD_INSERT_PRIME_BLOCK \
  "INSERT INTO prime_block (zr_id, block_id, fetched_at, verified, block_data) "
// The new row wins in every column outside the key. A block stored as verified therefore turns
// unverified if it is saved again with verified false.
#define VD_ON_PRIME_BLOCK_CONFLICT                                                  \
  " ON CONFLICT (zr_id, block_id) DO UPDATE SET fetched_at = excluded.fetched_at, " \
  "verified = excluded.verified, block_data = excluded.block_data"
// This column order is shared by the $1 to $9 of the single save and the SELECT list of
// SaveBlocks. A column added here needs its value at the same place in both. save_seq is left out
// on purpose, so that its default draws the next number of the sequence.
#define VD_INSERT_VALIDATOR_BLOCK                                                             \
  "INSERT INTO validator_block (version, prime_chain_id, prime_block_id, prime_block_proof, " \
  "timestamp, verifier_public_key, verifier_signature, saved_at, ic_trans_id) "
// Since the insert names no save_seq, excluded.save_seq holds the freshly drawn default. A block
// saved again thus moves to a new number: first saved as 5 and saved again as 9, it lies above a
// save bound of 7 and is not stamped with that anchoring. Without this assignment it would keep 5
// and be stamped although its content changed after the digest.
#define VD_ON_VALIDATOR_BLOCK_CONFLICT                                                 \
  " ON CONFLICT (prime_chain_id, prime_block_id, verifier_public_key) DO UPDATE SET "  \
  "version = excluded.version, prime_block_proof = excluded.prime_block_proof, "       \
  "timestamp = excluded.timestamp, verifier_signature = excluded.verifier_signature, " \
  "saved_at = excluded.saved_at, ic_trans_id = excluded.ic_trans_id, "                 \
  "save_seq = excluded.save_seq"

// The cast-free form for one block: the server takes the type of each parameter from the column
// that it is inserted into.
constexpr const char* kSavePrimeBlock =
    VD_INSERT_PRIME_BLOCK "VALUES ($1, $2, $3, $4, $5)" VD_ON_PRIME_BLOCK_CONFLICT;
// This upsert has no condition on the stored row, so it also replaces a block that is already
// anchored, together with its ic_trans_id. The upsert of kSaveBlocks leaves such a block alone.
constexpr const char* kSaveValidatorBlock = VD_INSERT_VALIDATOR_BLOCK
    "VALUES ($1, $2, $3, $4, $5, $6, $7, $8, $9)" VD_ON_VALIDATOR_BLOCK_CONFLICT;
// SaveBlocks' one statement, of one commit: the prime blocks in $1..$5, the validator blocks
// in $6..$14, each parameter an array of one field. An anchored validator block stays as it
// is; the others come back, so that the caller can tell which were kept.
constexpr const char* kSaveBlocks =
    "WITH prime AS (" VD_INSERT_PRIME_BLOCK
    "SELECT z, b, f::timestamp, v::boolean, d FROM unnest($1::text[], $2::text[], $3::text[], "
    "$4::text[], $5::bytea[]) AS r(z, b, f, v, d)" VD_ON_PRIME_BLOCK_CONFLICT
    ") " VD_INSERT_VALIDATOR_BLOCK
    "SELECT v, c, b, p, t, k, s, a::timestamp, i::integer FROM unnest($6::text[], $7::text[], "
    "$8::text[], $9::text[], $10::text[], $11::text[], $12::text[], $13::text[], $14::text[]) "
    "AS r(v, c, b, p, t, k, s, a, i)" VD_ON_VALIDATOR_BLOCK_CONFLICT
    " WHERE validator_block.ic_trans_id IS NULL "
    "RETURNING prime_chain_id, prime_block_id, verifier_public_key";
#undef VD_ON_VALIDATOR_BLOCK_CONFLICT
#undef VD_INSERT_VALIDATOR_BLOCK
#undef VD_ON_PRIME_BLOCK_CONFLICT
#undef VD_INSERT_PRIME_BLOCK

// RETURNING hands back the id that the server chose, which returnedId reads; the caller has no
// other way to learn it in the same round trip.
constexpr const char* kSaveInterchainTransaction =
    "INSERT INTO interchain_transaction (version, timestamp, chain_id, trans_hash, block_id, "
    "bloom_hash, saved_at) VALUES ($1, $2, $3, $4, $5, $6, $7) RETURNING id";

// Two records may carry the same saved_at, and then the higher id, the later insert, counts as the
// latest. The column order is the one that readInterchainTransaction expects.
constexpr const char* kLatestInterchainTransaction =
    "SELECT id, version, timestamp, chain_id, trans_hash, block_id, bloom_hash, saved_at "
    "FROM interchain_transaction WHERE chain_id = $1 ORDER BY saved_at DESC, id DESC LIMIT 1";

// The columns are those of readValidatorBlock, as in the other queries of validator blocks. OFFSET
// counts from the oldest unanchored block: a limit of 100 with an offset of 200 gives the 201st to
// the 300th.
constexpr const char* kUnanchoredValidatorBlocks =
    "SELECT version, prime_chain_id, prime_block_id, prime_block_proof, timestamp, "
    "verifier_public_key, verifier_signature, saved_at, ic_trans_id FROM validator_block "
    "WHERE ic_trans_id IS NULL ORDER BY saved_at ASC LIMIT $1 OFFSET $2";

// The keyset walk: the first page, then the pages after the last block of the one before.
constexpr const char* kFirstUnanchoredValidatorBlocks =
    "SELECT version, prime_chain_id, prime_block_id, prime_block_proof, timestamp, "
    "verifier_public_key, verifier_signature, saved_at, ic_trans_id FROM validator_block "
    "WHERE ic_trans_id IS NULL "
    "ORDER BY saved_at, prime_chain_id, prime_block_id, verifier_public_key LIMIT $1";

// The row comparison goes column by column and looks at the next one only on a tie. After the
// block (10:00, a, 5, k), the row (10:00, a, 6, b) follows because "6" sorts after "5", whatever
// its verifier key. The four columns are the ORDER BY columns in the same order; if the two lists
// differed, pages would skip or repeat blocks.
constexpr const char* kNextUnanchoredValidatorBlocks =
    "SELECT version, prime_chain_id, prime_block_id, prime_block_proof, timestamp, "
    "verifier_public_key, verifier_signature, saved_at, ic_trans_id FROM validator_block "
    "WHERE ic_trans_id IS NULL "
    "AND (saved_at, prime_chain_id, prime_block_id, verifier_public_key) > ($1, $2, $3, $4) "
    "ORDER BY saved_at, prime_chain_id, prime_block_id, verifier_public_key LIMIT $5";

// One chunk of the stamping: the next unanchored blocks of the range in the order of the
// partial index, found through it, then updated by their row address. Each chunk after the
// first starts after the last block of the one before, so that it never passes the index
// entries that the earlier chunks left behind (a join by key, or a start at the range's
// beginning, made every chunk pass them, or the whole table). The outer test repeats the
// range, so that a row that another writer changed meanwhile is marked only if it still
// qualifies, as with one statement over the whole range. Gives the blocks chosen, the
// blocks marked, and the last block chosen (its saved_at as the server's text).
#define VD_STAMP_CHUNK(AFTER)                                                                   \
  "WITH chunk AS (SELECT ctid, saved_at, prime_chain_id, prime_block_id, verifier_public_key "  \
  "FROM validator_block WHERE ic_trans_id IS NULL AND saved_at >= $2 AND saved_at <= $3 " AFTER \
  "ORDER BY saved_at, prime_chain_id, prime_block_id, verifier_public_key LIMIT $4), "          \
  "marked AS (UPDATE validator_block SET ic_trans_id = $1 "                                     \
  "WHERE ctid = ANY(ARRAY(SELECT ctid FROM chunk)) AND ic_trans_id IS NULL "                    \
  "AND saved_at >= $2 AND saved_at <= $3 RETURNING 1), "                                        \
  "last AS (SELECT saved_at::text, prime_chain_id, prime_block_id, verifier_public_key "        \
  "FROM chunk ORDER BY saved_at DESC, prime_chain_id DESC, prime_block_id DESC, "               \
  "verifier_public_key DESC LIMIT 1) "                                                          \
  "SELECT (SELECT count(*) FROM chunk), (SELECT count(*) FROM marked), last.* "                 \
  "FROM (SELECT 1) AS one LEFT JOIN last ON true"
// Takes $1 to $4 alone: the anchoring's id, the two ends of the range and the chunk size. The
// server refuses a call that passes more parameters than the text uses.
constexpr const char* kAnchorFirstChunk = VD_STAMP_CHUNK("");
// Adds $5 to $8, the saved_at and key of the last block chosen before. They are what the last four
// result columns of the preceding chunk gave.
constexpr const char* kAnchorNextChunk = VD_STAMP_CHUNK(
    "AND (saved_at, prime_chain_id, prime_block_id, verifier_public_key) > ($5, $6, $7, $8) ");
#undef VD_STAMP_CHUNK

// The record and its stretch in one statement, so both or neither are kept.
constexpr const char* kSaveAnchoring =
    "WITH t AS (INSERT INTO interchain_transaction (version, timestamp, chain_id, trans_hash, "
    "block_id, bloom_hash, saved_at) VALUES ($1, $2, $3, $4, $5, $6, $7) RETURNING id), "
    "s AS (INSERT INTO interchain_stretch (interchain_id, first_saved_at, last_saved_at, "
    "block_count, save_bound) SELECT id, $8, $9, $10, $11 FROM t) SELECT id FROM t";

// An empty hash takes the record out of kUnfinishedStampings, so its blocks are not stamped later
// on, and makes kAnchoringSummary count it among the failed sends.
constexpr const char* kClearInterchainTransactionHash =
    "UPDATE interchain_transaction SET trans_hash = '' WHERE id = $1";

// A sequence that was never drawn from already shows last_value 1, with is_called false. Read
// plainly, that would give a bound of 1, and the first block saved afterwards, which gets number
// 1, would seem to have been saved before the bound. The CASE gives 0 instead, which lies below
// every number drawn.
constexpr const char* kValidatorBlockSaveBound =
    "SELECT CASE WHEN is_called THEN last_value ELSE 0 END FROM validator_block_save_seq";

// One chunk of stamping a stretch: the blocks of the range saved up to its bound.
constexpr const char* kStampStretchChunk =
    "UPDATE validator_block SET ic_trans_id = $1 WHERE ctid = ANY(ARRAY("
    "SELECT ctid FROM validator_block WHERE ic_trans_id IS NULL AND saved_at >= $2 "
    "AND saved_at <= $3 AND (save_seq IS NULL OR save_seq <= $4) LIMIT $5)) "
    "AND ic_trans_id IS NULL AND saved_at >= $2 AND saved_at <= $3 "
    "AND (save_seq IS NULL OR save_seq <= $4)";

// Also takes the row out of the partial index on unstamped stretches, which therefore stays as
// small as the number of open stampings.
constexpr const char* kStretchStamped =
    "UPDATE interchain_stretch SET stamped = true WHERE interchain_id = $1";

// The order is fixed by readStretch. The space at the end keeps the last column apart from the
// FROM that both uses put right after it.
#define VD_STRETCH_COLUMNS "s.first_saved_at, s.last_saved_at, s.block_count, s.save_bound "
// Anchorings whose stamping did not run to its end. One with an empty hash is passed over, since
// no transaction is known for it. Columns 0 to 7 make the record and 8 to 11 the stretch.
constexpr const char* kUnfinishedStampings =
    "SELECT t.id, t.version, t.timestamp, t.chain_id, t.trans_hash, t.block_id, t.bloom_hash, "
    "t.saved_at, " VD_STRETCH_COLUMNS
    "FROM interchain_stretch s JOIN interchain_transaction t ON t.id = s.interchain_id "
    "WHERE NOT s.stamped AND t.trans_hash <> '' ORDER BY t.id";
// The same four stretch columns, here from column 0, because no record stands before them.
constexpr const char* kStretchOf =
    "SELECT " VD_STRETCH_COLUMNS "FROM interchain_stretch s WHERE s.interchain_id = $1";
#undef VD_STRETCH_COLUMNS

// The block id comes first and the record's id second, the reverse of the method's arguments.
constexpr const char* kSetInterchainTransactionBlockId =
    "UPDATE interchain_transaction SET block_id = $1 WHERE id = $2";

// Blocks marked by one statement of the stamping, so that no statement holds its row
// locks and its share of the log for long.
constexpr std::int64_t kStampChunk = 10000;

// Gives exactly one row of eight values, also on empty tables: the counts are then 0 and MIN and
// MAX are NULL. As one statement it sees one state of the store, so the numbers agree with each
// other even while blocks are being saved. $1 is the bound of the hour, $2 that of the day.
constexpr const char* kStoreSummary =
    "SELECT (SELECT COUNT(*) FROM prime_block WHERE verified), "
    "(SELECT COUNT(*) FROM prime_block WHERE NOT verified), "
    "(SELECT COUNT(*) FROM validator_block), "
    "(SELECT COUNT(*) FROM validator_block WHERE ic_trans_id IS NULL), "
    "(SELECT MIN(saved_at) FROM validator_block WHERE ic_trans_id IS NULL), "
    "(SELECT MAX(saved_at) FROM validator_block), "
    "(SELECT COUNT(*) FROM validator_block WHERE saved_at >= $1), "
    "(SELECT COUNT(*) FROM validator_block WHERE saved_at >= $2)";

// Two counts for one chain. The first takes records that have a hash but no block id and still
// hold at least one block; one whose blocks were all freed no longer waits for anything. The
// second takes records without a hash, saved at or after $2.
constexpr const char* kAnchoringSummary =
    "SELECT (SELECT COUNT(*) FROM interchain_transaction t WHERE t.chain_id = $1 "
    "AND t.trans_hash <> '' AND t.block_id = '' "
    "AND EXISTS (SELECT 1 FROM validator_block v WHERE v.ic_trans_id = t.id)), "
    "(SELECT COUNT(*) FROM interchain_transaction WHERE chain_id = $1 AND trans_hash = '' "
    "AND saved_at >= $2)";

// Not limited to one chain and not to records with a hash, so it can list more than the first
// count of kAnchoringSummary. EXISTS leaves out records without blocks, which means that the count
// in column 8 is at least 1.
constexpr const char* kPendingAnchorings =
    "SELECT t.id, t.version, t.timestamp, t.chain_id, t.trans_hash, t.block_id, t.bloom_hash, "
    "t.saved_at, (SELECT COUNT(*) FROM validator_block v WHERE v.ic_trans_id = t.id) "
    "FROM interchain_transaction t WHERE t.block_id = '' "
    "AND EXISTS (SELECT 1 FROM validator_block v WHERE v.ic_trans_id = t.id) "
    "ORDER BY t.saved_at DESC, t.id DESC LIMIT $1";

// The column order of readInterchainTransaction again; the id is the primary key, so there is one
// row or none.
constexpr const char* kInterchainTransactionById =
    "SELECT id, version, timestamp, chain_id, trans_hash, block_id, bloom_hash, saved_at "
    "FROM interchain_transaction WHERE id = $1";

// UPDATE has no LIMIT in PostgreSQL, so the subquery picks at most $2 blocks by their primary key
// and the update changes those. Setting NULL, and not 0, puts them back among the unanchored
// blocks and satisfies the foreign key.
constexpr const char* kClearValidatorBlocksInterchainId =
    "UPDATE validator_block SET ic_trans_id = NULL "
    "WHERE (prime_chain_id, prime_block_id, verifier_public_key) IN "
    "(SELECT prime_chain_id, prime_block_id, verifier_public_key FROM validator_block "
    "WHERE ic_trans_id = $1 LIMIT $2)";
// Ordered by id, the order in which the server numbered the records, and not by saved_at.
constexpr const char* kInterchainTransactions =
    "SELECT id, version, timestamp, chain_id, trans_hash, block_id, bloom_hash, saved_at "
    "FROM interchain_transaction ORDER BY id";

// The walks over the blocks of one anchoring in digest order; the plain saved_at bound
// beside the row comparison lets the index start the page where the last one ended.
#define VD_VALIDATOR_BLOCK_SELECT                                                  \
  "SELECT version, prime_chain_id, prime_block_id, prime_block_proof, timestamp, " \
  "verifier_public_key, verifier_signature, saved_at, ic_trans_id FROM validator_block "
// Ends in LIMIT so that each use appends its own parameter number: "$2" for the first page, "$6"
// for a later one. The sort columns equal those of the unanchored walk, so a block has the same
// place before and after its stamping.
#define VD_DIGEST_ORDER \
  " ORDER BY saved_at, prime_chain_id, prime_block_id, verifier_public_key LIMIT "

// The first page needs no position; its $1 and $2 are the anchoring's id and the limit.
constexpr const char* kStampedBlocksFirst =
    VD_VALIDATOR_BLOCK_SELECT "WHERE ic_trans_id = $1" VD_DIGEST_ORDER "$2";
// $2 is used twice, as the plain lower bound and in the row comparison. The bound has to be >= and
// not >, since blocks that share the last saved_at but have a higher key still belong to this
// page.
constexpr const char* kStampedBlocksAfter = VD_VALIDATOR_BLOCK_SELECT
    "WHERE ic_trans_id = $1 AND saved_at >= $2 AND (saved_at, prime_chain_id, prime_block_id, "
    "verifier_public_key) > ($2, $3, $4, $5)" VD_DIGEST_ORDER "$6";
// The three columns are the whole primary key, so this gives one row at most.
constexpr const char* kValidatorBlockByKey = VD_VALIDATOR_BLOCK_SELECT
    "WHERE prime_chain_id = $1 AND prime_block_id = $2 AND verifier_public_key = $3";

// $2 and $3 are arrays of the chain ids and block ids of the prime blocks.
constexpr const char* kValidatorBlocksOfKeys = VD_VALIDATOR_BLOCK_SELECT
    "WHERE verifier_public_key = $1 AND (prime_chain_id, prime_block_id) IN "
    "(SELECT * FROM unnest($2::text[], $3::text[]))";

// The two columns are the front of the primary key, so its index finds the rows; there is one for
// each verifier that saved a block for this prime block.
constexpr const char* kBlocksOfPrimeBlock = VD_VALIDATOR_BLOCK_SELECT
    "WHERE prime_chain_id = $1 AND prime_block_id = $2 ORDER BY verifier_public_key";

#undef VD_DIGEST_ORDER
#undef VD_VALIDATOR_BLOCK_SELECT

// Unanchored blocks are reported under id 0, which no record has. HAVING drops that row when there
// are none, where a bare COUNT would still give a row with 0. The order by id then puts the
// unanchored count first.
constexpr const char* kCountStamps =
    "SELECT 0, COUNT(*) FROM validator_block WHERE ic_trans_id IS NULL HAVING COUNT(*) > 0 "
    "UNION ALL SELECT ic_trans_id, COUNT(*) FROM validator_block WHERE ic_trans_id IS NOT NULL "
    "GROUP BY ic_trans_id ORDER BY 1";

// Reads the texts of columns [first, first + fields.size()) of `row` into `fields`.
Status readTexts(const PGresult* result, int row, int first,
                 std::initializer_list<std::string*> fields) {
  // Columns are read one after the other, so the list of fields has to follow the SELECT list
  // without gaps: from first = 1, six fields take columns 1 to 6.
  int column = first;
  for (std::string* field : fields) {
    auto text = TextAt(result, row, column++);
    // Fields before the failing one are already filled. The callers here drop the record on an
    // error, so a half-read one is not seen.
    if (!text) return Fail(std::move(text.error()));
    *field = std::move(*text);
  }
  return {};
}

// The id of the one row that an INSERT ... RETURNING id gave back.
Result<std::int64_t> returnedId(const PGresult* result) {
  // Anything but one row means that there is no id to trust for the record just written, so it
  // counts as a failure.
  if (PQntuples(result) != 1) return Fail("the insert returned no id");
  auto id = IntegerAt(result, 0, 0);
  if (!id) return Fail(std::move(id.error()));
  // Two different tests: the one above is for a column that could not be read, this one for a
  // column that was read and is NULL.
  if (!*id) return Fail("the insert returned no id");
  return **id;
}

// Expects the id in column 0, six texts in 1 to 6 and saved_at in 7, with any further columns left
// to the caller. The default row 0 is for queries of one record, whose callers first check that a
// row came back.
Result<InterchainTransaction> readInterchainTransaction(const PGresult* result, int row = 0) {
  InterchainTransaction record;
  auto id = IntegerAt(result, row, 0);
  if (!id) return Fail(std::move(id.error()));
  record.Id = id->value_or(0);
  auto texts = readTexts(result, row, 1,
                         {&record.Version, &record.Timestamp, &record.ChainId, &record.TransHash,
                          &record.BlockId, &record.BloomHash});
  if (!texts) return Fail(std::move(texts.error()));
  // The saved_at column is NOT NULL in the table, so it is read as a plain time and not through
  // optionalTimeAt.
  auto saved_at = TimeAt(result, row, 7);
  if (!saved_at) return Fail(std::move(saved_at.error()));
  record.SavedAt = *saved_at;
  return record;
}

// A count or other integer that cannot be NULL.
Result<std::int64_t> countAt(const PGresult* result, int row, int column) {
  // NULL is read as 0 and not as an error; the columns read this way are COUNT results, NOT NULL
  // columns or a CASE that has a value on both branches.
  auto value = IntegerAt(result, row, column);
  if (!value) return Fail(std::move(value.error()));
  return value->value_or(0);
}

// The four stretch columns from `column` on: first, last, block count, save bound.
Result<types::AnchoringStretch> readStretch(const PGresult* result, int row, int column) {
  // Any of the four that cannot be read fails the whole stretch, since a stamping with a wrong end
  // or bound would mark the wrong blocks.
  auto first = TimeAt(result, row, column);
  if (!first) return Fail(std::move(first.error()));
  auto last = TimeAt(result, row, column + 1);
  if (!last) return Fail(std::move(last.error()));
  auto blocks = countAt(result, row, column + 2);
  if (!blocks) return Fail(std::move(blocks.error()));
  auto bound = countAt(result, row, column + 3);
  if (!bound) return Fail(std::move(bound.error()));
  return types::AnchoringStretch{
      .First = *first, .Last = *last, .Blocks = *blocks, .SaveBound = *bound};
}

// A time that is NULL for an aggregate over no rows.
Result<std::optional<timestamp::Time>> optionalTimeAt(const PGresult* result, int row, int column) {
  // NULL has to be told apart before the value is read, because libpq gives an empty text for it,
  // which is no time.
  if (PQgetisnull(result, row, column)) return std::nullopt;
  auto time = TimeAt(result, row, column);
  if (!time) return Fail(std::move(time.error()));
  return *time;
}

// Expects seven texts in columns 0 to 6, saved_at in 7 and ic_trans_id in 8, the order that the
// queries of validator blocks select.
Result<ValidatorBlock> readValidatorBlock(const PGresult* result, int row) {
  ValidatorBlock record;
  auto texts = readTexts(
      result, row, 0,
      {&record.Version, &record.PrimeChainId, &record.PrimeBlockId, &record.PrimeBlockProof,
       &record.Timestamp, &record.VerifierPublicKey, &record.VerifierSignature});
  if (!texts) return Fail(std::move(texts.error()));
  auto saved_at = TimeAt(result, row, 7);
  if (!saved_at) return Fail(std::move(saved_at.error()));
  record.SavedAt = *saved_at;
  auto ic_trans_id = IntegerAt(result, row, 8);
  if (!ic_trans_id) return Fail(std::move(ic_trans_id.error()));
  // NULL becomes 0, the reverse of the saves, which write NULL for any id that is not above 0.
  // Reading a block and saving it again thus keeps it unanchored.
  record.InterchainTransId = ic_trans_id->value_or(0);
  return record;
}

// Runs a query of validator blocks and reads every row, with the paged query's texts.
std::tuple<std::string_view, std::string_view> primeKeyOf(const PrimeBlock& record) {
  // The tuple holds views into the record and copies nothing, so it may be used only while the
  // record lives unchanged.
  return {record.ZrId, record.BlockId};
}

// The columns of the table's primary key, in the order in which kSaveBlocks returns them.
// SaveBlocks compares the two tuples, so a changed order here would make every block look as if it
// had not been written.
std::tuple<std::string_view, std::string_view, std::string_view> validatorKeyOf(
    const ValidatorBlock& record) {
  return {record.PrimeChainId, record.PrimeBlockId, record.VerifierPublicKey};
}

// The records that are the last of their key. One statement may change a row only once, so
// of the records of one key only the last is sent, as the upserts one after the other would
// leave the row.
template <typename Record, typename Key>
std::vector<const Record*> lastOfEachKey(const std::vector<Record>& records, Key key) {
  // Later positions overwrite earlier ones. For the keys A, B, A the map ends as A to 2 and B to
  // 1.
  std::map<std::invoke_result_t<Key, const Record&>, std::size_t> last;
  for (std::size_t i = 0; i < records.size(); ++i) last[key(records[i])] = i;
  std::vector<const Record*> kept;
  kept.reserve(last.size());
  // The second pass keeps a record if its position is the one noted for its key, here B at 1 and
  // the second A at 2. The kept records stay in the order of the input.
  for (std::size_t i = 0; i < records.size(); ++i) {
    if (last[key(records[i])] == i) kept.push_back(&records[i]);
  }
  // The pointers lead into the caller's vector, which must neither be changed nor go away while
  // they are in use.
  return kept;
}

// Runs one query and turns each of its rows into a block. No rows give an empty vector and not an
// error, and one unreadable row fails the whole call, so a caller never gets a shortened page that
// looks complete.
Result<std::vector<ValidatorBlock>> queryValidatorBlocks(Pool& db, const Context& ctx,
                                                         const char* sql,
                                                         std::span<const Param> params) {
  // libpq hands over the whole result at once, so there is no failure after the rows.
  auto result = db.Query(ctx, sql, params);
  if (!result) return Fail("failed to query validator blocks", std::move(result.error()));
  const int rows = PQntuples(result->get());
  std::vector<ValidatorBlock> blocks;
  blocks.reserve(rows);
  for (int row = 0; row < rows; ++row) {
    auto block = readValidatorBlock(result->get(), row);
    if (!block) return Fail("failed to scan validator block", std::move(block.error()));
    blocks.push_back(std::move(*block));
  }
  return blocks;
}

// The startup option that sets the server's limits of one statement and one lock wait, or
// nothing for none.
std::string limitsOption(std::chrono::milliseconds limit) {
  // Zero and negative limits both mean that no limit is asked for. Sending 0 to the server would
  // instead switch off limits that its own configuration sets.
  if (limit.count() <= 0) return "";
  // For 5000 ms this gives " options='-c statement_timeout=5000 -c lock_timeout=5000'". The space
  // in front parts it from the connection text it is added to, and the quotes keep the two
  // settings, which contain spaces, together as one value. PostgreSQL reads the bare numbers as
  // milliseconds.
  return fmt::format(" options='-c statement_timeout={0} -c lock_timeout={0}'", limit.count());
}

}  // namespace

PostgreSQLDB::PostgreSQLDB(std::unique_ptr<Pool> db) : db_(std::move(db)) {}
PostgreSQLDB::~PostgreSQLDB() = default;

// Returns a store whose pool has answered a ping, so a wrong address or password shows here and
// not at the first query. It creates no tables; that is left to Initialize.
Result<std::unique_ptr<PostgreSQLDB>> PostgreSQLDB::New(const types::PostgresqlConfig& settings) {
  // Quoting makes every connection text well formed; libpq reports bad values (an unknown
  // sslmode or target_session_attrs) at the ping.
  auto endpoints = Endpoints(settings);
  if (!endpoints) return Fail("failed to open postgresql database", std::move(endpoints.error()));
  // Builds a pool from the same settings with a given option text. It is a function because a
  // second pool without the limits may be needed below.
  const auto pool = [&](const std::string& options) {
    PoolSettings pool_settings{.endpoints = *endpoints,
                               .connect_timeout = settings.ConnectTimeout,
                               .unnamed_statements = settings.Pooler,
                               .max_connections = kMaxConnections};
    // Each endpoint gets the option, so that the limits hold whichever of the servers a connection
    // ends up on.
    for (Endpoint& endpoint : pool_settings.endpoints) endpoint.text += options;
    return std::make_unique<Pool>(std::move(pool_settings));
  };
  const auto limit = settings.StatementTimeout;
  auto db = pool(limitsOption(limit));
  auto ping = db->Ping();
  // A pooler such as pgbouncer can refuse the options parameter at connection start, with this
  // wording in its error. The text is searched for because the refusal is told from other ping
  // failures by nothing else here. With no limit set, no option was sent, and a second try would
  // be the same as the first.
  if (!ping && limit.count() > 0 &&
      ping.error().message().find("unsupported startup parameter") != std::string::npos) {
    // Replaces the refused pool by one that sends no limits. Statements are then bounded only by
    // what the server or the pooler sets itself, and StatementTimeout has no effect through this
    // option.
    db = pool("");
    ping = db->Ping();
  }
  // Covers both tries: the first ping if there was no second, otherwise the second.
  if (!ping) return Fail("failed to ping postgresql database", std::move(ping.error()));
  return std::unique_ptr<PostgreSQLDB>(new PostgreSQLDB(std::move(db)));
}

Status PostgreSQLDB::Close() { return db_->Close(); }

// The order of the steps follows the references between tables: validator_block and
// interchain_stretch point to interchain_transaction, and the save counter alters validator_block,
// so each has to come after the table it needs. Each step commits by itself. After a failure the
// earlier steps stay, and a later call passes over what is there and goes on.
Status PostgreSQLDB::Initialize(const Context& ctx) {
  // Services that start together on a new database would otherwise create the same table
  // at the same moment, and all but one fail on the catalog's unique keys ("duplicate key
  // value violates unique constraint "pg_type_typname_nsp_index""): IF NOT EXISTS does not
  // see a table that another transaction has not committed yet. Each text runs as one
  // implicit transaction, so the lock taken at its start holds until its end.
  const struct {
    const char* script;
    const char* failure;
  } steps[] = {
      {kCreatePrimeBlock, "failed to create prime_block table"},
      {kCreateInterchainTransaction, "failed to create interchain_transaction table"},
      {kCreateValidatorBlock, "failed to create validator_block table"},
      {kCreateHeartbeat, "failed to create validator_heartbeat table"},
      {kCreateSaveCounter, "failed to create validator_block table"},
      {kCreateInterchainStretch, "failed to create interchain_stretch table"},
  };
  for (const auto& step : steps) {
    // The lock statement goes into the same text as the step. Sent by itself, it would be its own
    // transaction and let go of the lock before the step began.
    const std::string script = std::string(kLockSchema) + step.script;
    if (auto s = db_->Execute(ctx, script.c_str()); !s) {
      return Fail(step.failure, std::move(s.error()));
    }
  }
  return {};
}

// An empty list means that all the tables it looks for are there. It only reads, so it also suits
// a user who may not create tables.
Result<std::vector<std::string>> PostgreSQLDB::ListMissingTables(const Context& ctx) {
  auto result = db_->Query(ctx, kMissingTables, {});
  if (!result) return Fail("failed to list tables", std::move(result.error()));
  std::vector<std::string> missing;
  for (int row = 0; row < PQntuples(result->get()); ++row) {
    auto name = TextAt(result->get(), row, 0);
    if (!name) return Fail("failed to list tables", std::move(name.error()));
    missing.push_back(std::move(*name));
  }
  return missing;
}

// Inserts the block or replaces the stored one of the same zr_id and block_id, in one statement;
// there is no separate look-up that another writer could get in between.
Status PostgreSQLDB::SavePrimeBlock(const Context& ctx, const PrimeBlock& record) {
  const std::string fetched_at = timestamp::Format(record.FetchedAt);
  const std::string verified = record.Verified ? "true" : "false";
  // Positions follow $1 to $5. The block data goes as bytes, since it may hold any value, a zero
  // byte included, which a text parameter cannot carry.
  const Param params[] = {Param::Text(record.ZrId), Param::Text(record.BlockId),
                          Param::Text(fetched_at), Param::Text(verified),
                          Param::Bytes(record.BlockData)};
  auto saved = db_->Query(ctx, kSavePrimeBlock, params);
  if (!saved) return Fail("failed to save prime block", std::move(saved.error()));
  return {};
}

// Inserts or replaces one validator block, also one that is already anchored: the stored anchoring
// id becomes that of the record, or NULL. SaveBlocks is the method that spares anchored blocks.
Status PostgreSQLDB::SaveValidatorBlock(const Context& ctx, const ValidatorBlock& record) {
  const std::string saved_at = timestamp::Format(record.SavedAt);
  // Not anchored is NULL, never 0 or a negative id.
  const std::string ic_trans_id = std::to_string(record.InterchainTransId);
  const Param params[] = {Param::Text(record.Version),
                          Param::Text(record.PrimeChainId),
                          Param::Text(record.PrimeBlockId),
                          Param::Text(record.PrimeBlockProof),
                          Param::Text(record.Timestamp),
                          Param::Text(record.VerifierPublicKey),
                          Param::Text(record.VerifierSignature),
                          Param::Text(saved_at),
                          record.InterchainTransId > 0 ? Param::Text(ic_trans_id) : Param::Null()};
  // The statement also draws a new save number, whether the block is new or replaced, although no
  // parameter here speaks of it.
  auto saved = db_->Query(ctx, kSaveValidatorBlock, params);
  if (!saved) return Fail("failed to save validator block", std::move(saved.error()));
  return {};
}

// Writes all the blocks in one statement, so that either all of it is committed or nothing. The
// result is the positions in records.ValidatorBlocks whose stored block was already anchored and
// was left as it is; an empty list means that every one was written.
Result<std::vector<std::size_t>> PostgreSQLDB::SaveBlocks(const Context& ctx,
                                                          const types::BlockRecords& records) {
  // One array per column, in the statement's order: five of prime blocks, nine of
  // validator blocks.
  std::vector<BinaryArray> columns(14, BinaryArray(BinaryArray::kText));
  // Index 4 is $5, block_data, the one column of bytes; the statement casts the other thirteen
  // from text.
  columns[4] = BinaryArray(BinaryArray::kBytea);
  for (const PrimeBlock* record : lastOfEachKey(records.PrimeBlocks, primeKeyOf)) {
    // Each record adds one value to each of its five columns. The arrays must stay equally long,
    // because unnest puts together the values at the same position and fills a shorter array up
    // with NULL.
    BinaryArray* column = &columns[0];
    column[0].Add(record->ZrId);
    column[1].Add(record->BlockId);
    column[2].Add(timestamp::Format(record->FetchedAt));
    column[3].Add(record->Verified ? "true" : "false");
    column[4].Add(record->BlockData);
  }
  for (const ValidatorBlock* record : lastOfEachKey(records.ValidatorBlocks, validatorKeyOf)) {
    // Index 5 is $6, where the validator blocks begin, so column[8] is $14, the anchoring id.
    BinaryArray* column = &columns[5];
    column[0].Add(record->Version);
    column[1].Add(record->PrimeChainId);
    column[2].Add(record->PrimeBlockId);
    column[3].Add(record->PrimeBlockProof);
    column[4].Add(record->Timestamp);
    column[5].Add(record->VerifierPublicKey);
    column[6].Add(record->VerifierSignature);
    column[7].Add(timestamp::Format(record->SavedAt));
    // Not anchored is NULL, never 0 or a negative id.
    if (record->InterchainTransId > 0) {
      column[8].Add(std::to_string(record->InterchainTransId));
    } else {
      // NULL is added and not left out: a missing entry would move the ids of all later blocks one
      // row up.
      column[8].AddNull();
    }
  }
  // The fourteen arrays become $1 to $14 in the order of the vector. However many blocks there
  // are, the count of parameters stays the same, and so does the statement's text.
  std::vector<Param> params;
  params.reserve(columns.size());
  for (BinaryArray& column : columns) params.push_back(Param::Bytes(column.Encoded()));
  // The insert of the prime blocks is a WITH part that the main statement does not read.
  // PostgreSQL still runs a data-changing WITH part exactly once and to its end.
  auto result = db_->Query(ctx, kSaveBlocks, params);
  if (!result) return Fail("failed to save blocks", std::move(result.error()));

  // std::less<> lets contains compare the stored strings with a tuple of views, so no key has to
  // be copied for the look-up.
  std::set<std::tuple<std::string, std::string, std::string>, std::less<>> written;
  for (int row = 0; row < PQntuples(result->get()); ++row) {
    // The three returned columns belong to the primary key and cannot be NULL, and PostgreSQL text
    // holds no zero byte, so reading them as C strings loses nothing.
    written.emplace(PQgetvalue(result->get(), row, 0), PQgetvalue(result->get(), row, 1),
                    PQgetvalue(result->get(), row, 2));
  }
  // A row that the conflict's WHERE turned away is missing from RETURNING; that is the sign of an
  // anchored block. If positions 0 and 2 share a key, they are judged alike: both are listed if
  // the stored block was anchored and neither if it was written, although only position 2 was
  // sent.
  std::vector<std::size_t> kept;
  for (std::size_t i = 0; i < records.ValidatorBlocks.size(); ++i) {
    if (!written.contains(validatorKeyOf(records.ValidatorBlocks[i]))) kept.push_back(i);
  }
  return kept;
}

// Stores the record alone, without a stretch, so GetAnchoringStretch has nothing for it and
// GetUnfinishedStampings does not list it. SaveAnchoring writes both.
Status PostgreSQLDB::SaveInterchainTransaction(const Context& ctx, InterchainTransaction& record) {
  const std::string saved_at = timestamp::Format(record.SavedAt);
  const Param params[] = {Param::Text(record.Version), Param::Text(record.Timestamp),
                          Param::Text(record.ChainId), Param::Text(record.TransHash),
                          Param::Text(record.BlockId), Param::Text(record.BloomHash),
                          Param::Text(saved_at)};
  auto result = db_->Query(ctx, kSaveInterchainTransaction, params);
  if (!result) return Fail("failed to save interchain transaction", std::move(result.error()));
  auto id = returnedId(result->get());
  if (!id) return Fail("failed to save interchain transaction", std::move(id.error()));
  // Set last, after everything that can fail. The id of the record passed in is ignored and
  // replaced, as the server numbers the records.
  record.Id = *id;
  return {};
}

// Stores the record and its stretch with stamped at its default of false, and gives the record its
// new id. If the process stops after this, the range, the count and the bound are still in the
// store for finishing the stamping. The foreign key of the stretch holds because PostgreSQL checks
// it at the end of the statement, when the record is there.
Status PostgreSQLDB::SaveAnchoring(const Context& ctx, InterchainTransaction& record,
                                   const types::AnchoringStretch& stretch) {
  const std::string saved_at = timestamp::Format(record.SavedAt);
  const std::string first = timestamp::Format(stretch.First);
  const std::string last = timestamp::Format(stretch.Last);
  const std::string blocks = std::to_string(stretch.Blocks);
  const std::string bound = std::to_string(stretch.SaveBound);
  // $1 to $7 are the record, as in SaveInterchainTransaction, and $8 to $11 the stretch.
  const Param params[] = {Param::Text(record.Version), Param::Text(record.Timestamp),
                          Param::Text(record.ChainId), Param::Text(record.TransHash),
                          Param::Text(record.BlockId), Param::Text(record.BloomHash),
                          Param::Text(saved_at),       Param::Text(first),
                          Param::Text(last),           Param::Text(blocks),
                          Param::Text(bound)};
  auto result = db_->Query(ctx, kSaveAnchoring, params);
  if (!result) return Fail("failed to save interchain transaction", std::move(result.error()));
  auto id = returnedId(result->get());
  if (!id) return Fail("failed to save interchain transaction", std::move(id.error()));
  record.Id = *id;
  return {};
}

// Empties the hash of one record and keeps the record itself with its stretch. Clearing a hash
// that is already empty succeeds, because the row is matched all the same.
Status PostgreSQLDB::ClearInterchainTransactionHash(const Context& ctx, std::int64_t id) {
  const std::string id_text = std::to_string(id);
  const Param params[] = {Param::Text(id_text)};
  auto r = db_->Query(ctx, kClearInterchainTransactionHash, params);
  if (!r) return Fail("failed to update interchain transaction", std::move(r.error()));
  // An UPDATE that matches no row is no error for the server. The count of changed rows, given by
  // libpq as text, is what shows that the id does not exist.
  if (std::strtoll(PQcmdTuples(r->get()), nullptr, 10) == 0) {
    return Fail("failed to update interchain transaction",
                Error(fmt::format("no interchain transaction {}", id), ErrorKind::kNotFound));
  }
  return {};
}

namespace {

// The anchoring lock: a session of its own that holds the advisory lock; ending the session
// (here, or the server noticing that its client is gone) releases it.
class SessionAnchoringLock final : public types::AnchoringLock {
 public:
  explicit SessionAnchoringLock(ConnectionHandle session) : session_(std::move(session)) {}

 private:
  // Kept for its lifetime alone: nothing is sent on it after the lock is taken.
  ConnectionHandle session_;
};

}  // namespace

// Has three outcomes: an error if the session or the query failed, a null pointer if another
// session holds the lock, and otherwise an object that holds it. The caller has to test for null
// separately from the error. It does not wait for the other holder.
Result<std::unique_ptr<types::AnchoringLock>> PostgreSQLDB::TryLockAnchoring(const Context& ctx) {
  constexpr const char* kFailure = "failed to take the anchoring lock";
  // A session-level advisory lock belongs to the connection that took it. On a shared pool
  // connection it would outlast the caller's work or be tied to whatever the pool does with that
  // connection, so the lock gets a session of its own.
  auto session = db_->OpenSession(ctx);
  if (!session) return Fail(kFailure, std::move(session.error()));
  ResultHandle taken(PQexec(session->get(), kTryLockAnchoring));
  // PQexec gives null when it cannot even send or has no memory, so that is tested before the
  // status, and the row count before the value is read below.
  if (!taken || PQresultStatus(taken.get()) != PGRES_TUPLES_OK || PQntuples(taken.get()) != 1) {
    return Fail(kFailure, Error(PQerrorMessage(session->get()), ErrorKind::kUnavailable));
  }
  // A boolean arrives as the text "t" or "f". On "f" the session goes out of scope here and is
  // closed, having locked nothing.
  if (std::string_view(PQgetvalue(taken.get(), 0, 0)) != "t") {
    return std::unique_ptr<types::AnchoringLock>();
  }
  return std::unique_ptr<types::AnchoringLock>(
      std::make_unique<SessionAnchoringLock>(std::move(*session)));
}

// The highest save number drawn so far, or 0 if there was none. Blocks saved after this call get
// higher numbers; with a bound of 120, the next save gets 121 or more and StampAnchoring passes it
// over even if its saved_at lies inside the stretch.
Result<std::int64_t> PostgreSQLDB::GetValidatorBlockSaveBound(const Context& ctx) {
  auto r = db_->Query(ctx, kValidatorBlockSaveBound, {});
  if (!r) return Fail("failed to read the save counter", std::move(r.error()));
  auto bound = countAt(r->get(), 0, 0);
  if (!bound) return Fail("failed to read the save counter", std::move(bound.error()));
  return *bound;
}

// Marks the unanchored blocks of the stretch up to its save bound with the id, then notes the
// stretch as stamped. It can be called again after a failure: chunks already marked are committed
// and no longer match, so the work goes on where it stopped. The count returned is that of this
// call alone, not of the whole anchoring.
Result<std::int64_t> PostgreSQLDB::StampAnchoring(const Context& ctx, std::int64_t id,
                                                  const types::AnchoringStretch& stretch) {
  constexpr const char* kFailure = "failed to update validator blocks";
  const std::string id_text = std::to_string(id);
  const std::string first = timestamp::Format(stretch.First);
  const std::string last = timestamp::Format(stretch.Last);
  const std::string bound = std::to_string(stretch.SaveBound);
  const std::string chunk = std::to_string(kStampChunk);
  const Param params[] = {Param::Text(id_text), Param::Text(first), Param::Text(last),
                          Param::Text(bound), Param::Text(chunk)};
  std::int64_t marked = 0;
  // No position is carried from chunk to chunk, because marked blocks drop out of the condition.
  // With 25000 blocks the rounds change 10000, 10000, 5000 and 0.
  while (true) {
    auto r = db_->Query(ctx, kStampStretchChunk, params);
    if (!r) return Fail(kFailure, std::move(r.error()));
    const std::int64_t changed = std::strtoll(PQcmdTuples(r->get()), nullptr, 10);
    marked += changed;
    // Ends at a round that changes nothing and not at the first short one: a chunk can change
    // fewer blocks than it picked when another writer reached some of them first, and others may
    // still be left.
    if (changed == 0) break;
  }
  const Param done[] = {Param::Text(id_text)};
  // Comes after the last chunk on purpose. Set earlier, it would hide a stamping that stopped
  // halfway from GetUnfinishedStampings. If this statement fails, the blocks are marked all the
  // same and a repeated call only has to set it.
  if (auto r = db_->Query(ctx, kStretchStamped, done); !r) {
    return Fail(kFailure, std::move(r.error()));
  }
  return marked;
}

// Gives the record together with its stretch, which is what StampAnchoring needs to finish the
// work, in the order of the ids.
Result<std::vector<types::UnfinishedStamping>> PostgreSQLDB::GetUnfinishedStampings(
    const Context& ctx) {
  constexpr const char* kFailure = "failed to get unfinished stampings";
  auto r = db_->Query(ctx, kUnfinishedStampings, {});
  if (!r) return Fail(kFailure, std::move(r.error()));
  std::vector<types::UnfinishedStamping> unfinished;
  for (int row = 0; row < PQntuples(r->get()); ++row) {
    auto record = readInterchainTransaction(r->get(), row);
    if (!record) return Fail(kFailure, std::move(record.error()));
    // The record's eight columns take 0 to 7, so the stretch begins at 8.
    auto stretch = readStretch(r->get(), row, 8);
    if (!stretch) return Fail(kFailure, std::move(stretch.error()));
    unfinished.push_back({.Record = std::move(*record), .Stretch = *stretch});
  }
  return unfinished;
}

// Empty without an error for an id that has no stretch, which covers both an unknown id and a
// record saved by SaveInterchainTransaction.
Result<std::optional<types::AnchoringStretch>> PostgreSQLDB::GetAnchoringStretch(const Context& ctx,
                                                                                 std::int64_t id) {
  constexpr const char* kFailure = "failed to get the stretch of an anchoring";
  const std::string id_text = std::to_string(id);
  const Param params[] = {Param::Text(id_text)};
  auto r = db_->Query(ctx, kStretchOf, params);
  if (!r) return Fail(kFailure, std::move(r.error()));
  if (PQntuples(r->get()) == 0) return std::nullopt;
  auto stretch = readStretch(r->get(), 0, 0);
  if (!stretch) return Fail(kFailure, std::move(stretch.error()));
  return *stretch;
}

// Empty without an error if the chain has no record yet. A record with an empty hash counts too,
// so the latest one need not have been sent.
Result<std::optional<InterchainTransaction>> PostgreSQLDB::GetLatestInterchainTransactionByChainId(
    const Context& ctx, std::string_view chain_id) {
  const std::string chain(chain_id);
  const Param params[] = {Param::Text(chain)};
  auto result = db_->Query(ctx, kLatestInterchainTransaction, params);
  if (!result) {
    return Fail("failed to get latest interchain transaction", std::move(result.error()));
  }
  // Has to come before the read, which takes row 0 for granted.
  if (PQntuples(result->get()) == 0) return std::nullopt;
  auto record = readInterchainTransaction(result->get());
  if (!record)
    return Fail("failed to get latest interchain transaction", std::move(record.error()));
  return std::move(*record);
}

// Pages by position among the blocks that are unanchored at the moment of the call. Blocks stamped
// between two calls leave that list and move the later ones forward;
// GetValidatorBlocksWithoutInterchainIdAfter goes by the last block instead.
Result<std::vector<ValidatorBlock>> PostgreSQLDB::GetValidatorBlocksWithoutInterchainIdPaged(
    const Context& ctx, std::int64_t limit, std::int64_t offset) {
  const std::string limit_text = std::to_string(limit);
  const std::string offset_text = std::to_string(offset);
  const Param params[] = {Param::Text(limit_text), Param::Text(offset_text)};
  return queryValidatorBlocks(*db_, ctx, kUnanchoredValidatorBlocks, params);
}

// Pages through the unanchored blocks in digest order. The caller passes null for the first page
// and then the last block of the page before; an empty page means that nothing follows. Because
// the position is a key and not a count, blocks that leave the list meanwhile do not shift the
// next page.
Result<std::vector<ValidatorBlock>> PostgreSQLDB::GetValidatorBlocksWithoutInterchainIdAfter(
    const Context& ctx, std::int64_t limit, const ValidatorBlock* after) {
  const std::string limit_text = std::to_string(limit);
  if (after == nullptr) {
    const Param params[] = {Param::Text(limit_text)};
    return queryValidatorBlocks(*db_, ctx, kFirstUnanchoredValidatorBlocks, params);
  }
  // The block's time as read back, whose wall-clock text is the stored value exactly.
  const std::string saved_at = timestamp::Format(after->SavedAt);
  // The position fills $1 to $4 and the limit is $5 here, while the first page has the limit as
  // $1.
  const Param params[] = {Param::Text(saved_at), Param::Text(after->PrimeChainId),
                          Param::Text(after->PrimeBlockId), Param::Text(after->VerifierPublicKey),
                          Param::Text(limit_text)};
  return queryValidatorBlocks(*db_, ctx, kNextUnanchoredValidatorBlocks, params);
}

// Marks every unanchored block with a saved_at from start to end, both included, and returns how
// many it marked. Unlike StampAnchoring it knows no save bound and does not touch
// interchain_stretch. Each chunk commits by itself, so an error midway leaves the earlier chunks
// marked.
Result<std::int64_t> PostgreSQLDB::UpdateValidatorBlocksInterchainIdByTimeRange(
    const Context& ctx, const timestamp::Time& start, const timestamp::Time& end, std::int64_t id) {
  const std::string id_text = std::to_string(id);
  const std::string start_text = timestamp::Format(start);
  const std::string end_text = timestamp::Format(end);
  const std::string chunk_text = std::to_string(kStampChunk);
  std::int64_t marked = 0;
  // The last block of the chunk before: saved_at as the server's text, then the key.
  std::string after[4];
  // Each round begins after the last block chosen in the one before; the position is read at the
  // end of the loop's body.
  for (bool first = true;; first = false) {
    const Param params[] = {Param::Text(id_text),    Param::Text(start_text), Param::Text(end_text),
                            Param::Text(chunk_text), Param::Text(after[0]),   Param::Text(after[1]),
                            Param::Text(after[2]),   Param::Text(after[3])};
    // The first text has no place for a position, so it gets the first four parameters alone; the
    // entries of `after` are not filled yet and are not sent.
    auto r = first ? db_->Query(ctx, kAnchorFirstChunk, std::span(params, 4))
                   : db_->Query(ctx, kAnchorNextChunk, params);
    if (!r) return Fail("failed to update validator blocks", std::move(r.error()));
    // The statement always gives one row: the blocks chosen, the blocks marked, then the last
    // block chosen. On an empty chunk the left join fills the last four with NULL.
    auto chosen = IntegerAt(r->get(), 0, 0);
    auto changed = IntegerAt(r->get(), 0, 1);
    if (!chosen) return Fail("failed to update validator blocks", std::move(chosen.error()));
    if (!changed) return Fail("failed to update validator blocks", std::move(changed.error()));
    marked += changed->value_or(0);
    // The number chosen decides, not the number marked. If 10000 were chosen and 9990 marked,
    // because another writer took ten, the range may still go on. A chunk of fewer than 10000 was
    // the last; with exactly 20000 blocks a third round chooses 0 and ends here, before the NULL
    // position is read.
    if (chosen->value_or(0) < kStampChunk) return marked;
    for (int i = 0; i < 4; ++i) {
      // Columns 2 to 5. The saved_at goes back to the server as the very text it gave, so no
      // conversion can move the position.
      auto text = TextAt(r->get(), 0, 2 + i);
      if (!text) return Fail("failed to update validator blocks", std::move(text.error()));
      after[i] = std::move(*text);
    }
  }
}

// With a block id set, the record no longer counts as awaiting its block and leaves
// GetPendingAnchorings.
Status PostgreSQLDB::UpdateInterchainTransactionBlockId(const Context& ctx, std::int64_t id,
                                                        std::string_view block_id) {
  const std::string block_text(block_id);
  const std::string id_text = std::to_string(id);
  const Param params[] = {Param::Text(block_text), Param::Text(id_text)};
  auto r = db_->Query(ctx, kSetInterchainTransactionBlockId, params);
  if (!r) return Fail("failed to update interchain transaction", std::move(r.error()));
  // Changing no row means that there is no such id, which is reported as not found; setting the
  // same block id again still counts as one row.
  if (std::strtoll(PQcmdTuples(r->get()), nullptr, 10) == 0) {
    return Fail("failed to update interchain transaction",
                Error(fmt::format("no interchain transaction {}", id), ErrorKind::kNotFound));
  }
  return {};
}

// Inserts or replaces the one row of the verifier key, so the table does not grow with the number
// of reports.
Status PostgreSQLDB::SaveHeartbeat(const Context& ctx, const types::Heartbeat& record) {
  const std::string started_at = timestamp::Format(record.StartedAt);
  const std::string updated_at = timestamp::Format(record.UpdatedAt);
  // Without an exchange this text is not sent: the parameter below is NULL then.
  const std::string last_exchange_at =
      record.LastExchangeAt ? timestamp::Format(*record.LastExchangeAt) : "";
  // The order of $7 to $10: failed in a row, failed in all, failed saves, prime blocks received.
  const std::string counts[] = {
      std::to_string(record.ExchangesFailedInARow), std::to_string(record.ExchangesFailed),
      std::to_string(record.SavesFailed), std::to_string(record.PrimeBlocksReceived)};
  const Param params[] = {Param::Text(record.VerifierPublicKey),
                          Param::Text(record.Version),
                          Param::Text(record.State),
                          Param::Text(started_at),
                          Param::Text(updated_at),
                          record.LastExchangeAt ? Param::Text(last_exchange_at) : Param::Null(),
                          Param::Text(counts[0]),
                          Param::Text(counts[1]),
                          Param::Text(counts[2]),
                          Param::Text(counts[3])};
  if (auto r = db_->Query(ctx, kSaveHeartbeat, params); !r) {
    return Fail("failed to save heartbeat", std::move(r.error()));
  }
  return {};
}

// An empty optional means that the store has no heartbeat table, and an empty vector that the
// table is there but no validator has reported. Callers can tell an older store from a silent one.
Result<std::optional<std::vector<types::Heartbeat>>> PostgreSQLDB::GetHeartbeats(
    const Context& ctx) {
  constexpr const char* kFailure = "failed to read heartbeats";
  // Asked first and apart, because a SELECT from a table that does not exist fails as a whole,
  // already when the server resolves the names.
  auto exists = db_->Query(ctx, kHeartbeatTableExists, {});
  if (!exists) return Fail(kFailure, std::move(exists.error()));
  auto flag = TextAt(exists->get(), 0, 0);
  if (!flag) return Fail(kFailure, std::move(flag.error()));
  if (*flag != "yes") return std::nullopt;
  auto result = db_->Query(ctx, kHeartbeats, {});
  if (!result) return Fail(kFailure, std::move(result.error()));
  const PGresult* r = result->get();
  std::vector<types::Heartbeat> rows;
  for (int row = 0; row < PQntuples(r); ++row) {
    types::Heartbeat beat;
    auto texts = readTexts(r, row, 0, {&beat.VerifierPublicKey, &beat.Version, &beat.State});
    if (!texts) return Fail(kFailure, std::move(texts.error()));
    auto started_at = TimeAt(r, row, 3);
    if (!started_at) return Fail(kFailure, std::move(started_at.error()));
    beat.StartedAt = *started_at;
    auto updated_at = TimeAt(r, row, 4);
    if (!updated_at) return Fail(kFailure, std::move(updated_at.error()));
    beat.UpdatedAt = *updated_at;
    // The one column of the row that may be NULL: a validator that has reported but had no
    // exchange yet.
    auto last_exchange_at = optionalTimeAt(r, row, 5);
    if (!last_exchange_at) return Fail(kFailure, std::move(last_exchange_at.error()));
    beat.LastExchangeAt = *last_exchange_at;
    // The pointers stand in the order of columns 6 to 9, so that count i belongs to column 6 + i.
    std::int64_t* counts[] = {&beat.ExchangesFailedInARow, &beat.ExchangesFailed, &beat.SavesFailed,
                              &beat.PrimeBlocksReceived};
    for (int i = 0; i < 4; ++i) {
      auto count = countAt(r, row, 6 + i);
      if (!count) return Fail(kFailure, std::move(count.error()));
      *counts[i] = *count;
    }
    rows.push_back(std::move(beat));
  }
  return rows;
}

// Reads the whole summary from one row. The two bounds are included in their counts, and the
// caller chooses them; nothing here relates them to the current time.
Result<types::StoreSummary> PostgreSQLDB::GetStoreSummary(const Context& ctx,
                                                          const timestamp::Time& hour_bound,
                                                          const timestamp::Time& day_bound) {
  constexpr const char* kFailure = "failed to summarise the store";
  const std::string hour_text = timestamp::Format(hour_bound);
  const std::string day_text = timestamp::Format(day_bound);
  const Param params[] = {Param::Text(hour_text), Param::Text(day_text)};
  auto result = db_->Query(ctx, kStoreSummary, params);
  if (!result) return Fail(kFailure, std::move(result.error()));
  const PGresult* r = result->get();
  types::StoreSummary summary;
  // The order of columns 0 to 3, which the loop fills in turn.
  std::int64_t* counts[] = {&summary.PrimeBlocksVerified, &summary.PrimeBlocksNotVerified,
                            &summary.ValidatorBlocks, &summary.UnanchoredBlocks};
  for (int column = 0; column < 4; ++column) {
    auto count = countAt(r, 0, column);
    if (!count) return Fail(kFailure, std::move(count.error()));
    *counts[column] = *count;
  }
  // NULL when no block is unanchored, and the field then stays empty. The next one is NULL only
  // when there is no validator block at all.
  auto oldest = optionalTimeAt(r, 0, 4);
  if (!oldest) return Fail(kFailure, std::move(oldest.error()));
  summary.OldestUnanchoredSavedAt = *oldest;
  auto latest = optionalTimeAt(r, 0, 5);
  if (!latest) return Fail(kFailure, std::move(latest.error()));
  summary.LatestSavedAt = *latest;
  auto hour = countAt(r, 0, 6);
  if (!hour) return Fail(kFailure, std::move(hour.error()));
  summary.SavedSinceHour = *hour;
  auto day = countAt(r, 0, 7);
  if (!day) return Fail(kFailure, std::move(day.error()));
  summary.SavedSinceDay = *day;
  return summary;
}

// Counts for one chain the anchorings that were sent but have no block id yet and the records
// since failed_since that have no hash. An unknown chain gives 0 and 0.
Result<types::AnchoringSummary> PostgreSQLDB::GetAnchoringSummary(
    const Context& ctx, std::string_view chain_id, const timestamp::Time& failed_since) {
  constexpr const char* kFailure = "failed to summarise the anchorings";
  const std::string chain(chain_id);
  const std::string since_text = timestamp::Format(failed_since);
  const Param params[] = {Param::Text(chain), Param::Text(since_text)};
  auto result = db_->Query(ctx, kAnchoringSummary, params);
  if (!result) return Fail(kFailure, std::move(result.error()));
  auto awaiting = countAt(result->get(), 0, 0);
  if (!awaiting) return Fail(kFailure, std::move(awaiting.error()));
  auto failed = countAt(result->get(), 0, 1);
  if (!failed) return Fail(kFailure, std::move(failed.error()));
  return types::AnchoringSummary{.AwaitingBlock = *awaiting, .FailedSends = *failed};
}

// The newest anchorings without a block id that still hold blocks, at most limit of them, over all
// chains. The list may include records without a hash, which the caller can see in the record.
Result<std::vector<types::PendingAnchoring>> PostgreSQLDB::GetPendingAnchorings(
    const Context& ctx, std::int64_t limit) {
  constexpr const char* kFailure = "failed to get pending anchorings";
  const std::string limit_text = std::to_string(limit);
  const Param params[] = {Param::Text(limit_text)};
  auto result = db_->Query(ctx, kPendingAnchorings, params);
  if (!result) return Fail(kFailure, std::move(result.error()));
  std::vector<types::PendingAnchoring> pending;
  for (int row = 0; row < PQntuples(result->get()); ++row) {
    auto record = readInterchainTransaction(result->get(), row);
    if (!record) return Fail(kFailure, std::move(record.error()));
    // Column 8 follows the eight columns of the record.
    auto blocks = countAt(result->get(), row, 8);
    if (!blocks) return Fail(kFailure, std::move(blocks.error()));
    pending.push_back({.Record = std::move(*record), .Blocks = *blocks});
  }
  return pending;
}

// Empty without an error for an unknown id, where the methods that update a record by its id
// report not found.
Result<std::optional<InterchainTransaction>> PostgreSQLDB::GetInterchainTransaction(
    const Context& ctx, std::int64_t id) {
  constexpr const char* kFailure = "failed to get interchain transaction";
  const std::string id_text = std::to_string(id);
  const Param params[] = {Param::Text(id_text)};
  auto result = db_->Query(ctx, kInterchainTransactionById, params);
  if (!result) return Fail(kFailure, std::move(result.error()));
  if (PQntuples(result->get()) == 0) return std::nullopt;
  auto record = readInterchainTransaction(result->get());
  if (!record) return Fail(kFailure, std::move(record.error()));
  return std::move(*record);
}

// Frees at most limit blocks of the anchoring and returns how many it freed. A caller that wants
// all of them repeats the call until it gives 0: with 25 blocks and a limit of 10 the calls give
// 10, 10, 5 and 0. The freed blocks show up again in the walks over unanchored blocks.
Result<std::int64_t> PostgreSQLDB::ClearValidatorBlocksInterchainId(const Context& ctx,
                                                                    std::int64_t id,
                                                                    std::int64_t limit) {
  constexpr const char* kFailure = "failed to clear the anchoring of validator blocks";
  const std::string id_text = std::to_string(id);
  const std::string limit_text = std::to_string(limit);
  const Param params[] = {Param::Text(id_text), Param::Text(limit_text)};
  auto result = db_->Query(ctx, kClearValidatorBlocksInterchainId, params);
  if (!result) return Fail(kFailure, std::move(result.error()));
  // The command tag's count of changed rows, such as "UPDATE 25".
  const std::string changed = PQcmdTuples(result->get());
  std::int64_t count = 0;
  // Builds the number digit by digit: "25" gives 0 * 10 + 2 = 2, then 2 * 10 + 5 = 25. A text
  // without digits leaves 0.
  for (char c : changed) count = count * 10 + (c - '0');
  return count;
}

// Reads all records at once, without a limit, so its memory grows with the number of anchorings.
Result<std::vector<InterchainTransaction>> PostgreSQLDB::GetInterchainTransactions(
    const Context& ctx) {
  constexpr const char* kFailure = "failed to get interchain transactions";
  auto result = db_->Query(ctx, kInterchainTransactions, {});
  if (!result) return Fail(kFailure, std::move(result.error()));
  const int rows = PQntuples(result->get());
  std::vector<InterchainTransaction> records;
  records.reserve(rows);
  for (int row = 0; row < rows; ++row) {
    auto record = readInterchainTransaction(result->get(), row);
    if (!record) return Fail(kFailure, std::move(record.error()));
    records.push_back(std::move(*record));
  }
  return records;
}

// Pages through the blocks of one anchoring in digest order, with null for the first page and then
// the last block of the page before. An unknown id gives an empty page, just like the end of the
// walk.
Result<std::vector<ValidatorBlock>> PostgreSQLDB::GetValidatorBlocksByInterchainId(
    const Context& ctx, std::int64_t interchain_id, std::int64_t limit,
    const ValidatorBlock* after) {
  const std::string id_text = std::to_string(interchain_id);
  const std::string limit_text = std::to_string(limit);
  if (!after) {
    const Param params[] = {Param::Text(id_text), Param::Text(limit_text)};
    return queryValidatorBlocks(*db_, ctx, kStampedBlocksFirst, params);
  }
  const std::string saved_at = timestamp::Format(after->SavedAt);
  // $2 is the time that serves both as the index bound and in the row comparison, so six
  // parameters cover the id, the four parts of the position and the limit.
  const Param params[] = {Param::Text(id_text),
                          Param::Text(saved_at),
                          Param::Text(after->PrimeChainId),
                          Param::Text(after->PrimeBlockId),
                          Param::Text(after->VerifierPublicKey),
                          Param::Text(limit_text)};
  return queryValidatorBlocks(*db_, ctx, kStampedBlocksAfter, params);
}

// One entry for each anchoring that holds blocks and, under id 0, one for the unanchored blocks if
// there are any. Records without blocks are not listed, so a missing id means a count of 0.
Result<std::vector<types::StampCount>> PostgreSQLDB::CountValidatorBlocksByInterchainId(
    const Context& ctx) {
  constexpr const char* kFailure = "failed to count validator blocks";
  auto result = db_->Query(ctx, kCountStamps, {});
  if (!result) return Fail(kFailure, std::move(result.error()));
  const int rows = PQntuples(result->get());
  std::vector<types::StampCount> counts;
  for (int row = 0; row < rows; ++row) {
    auto id = IntegerAt(result->get(), row, 0);
    if (!id) return Fail(kFailure, std::move(id.error()));
    auto blocks = IntegerAt(result->get(), row, 1);
    if (!blocks) return Fail(kFailure, std::move(blocks.error()));
    counts.push_back({.InterchainId = id->value_or(0), .Blocks = blocks->value_or(0)});
  }
  return counts;
}

// Looks up one block by its whole key and gives an empty optional if there is none.
Result<std::optional<ValidatorBlock>> PostgreSQLDB::GetValidatorBlock(
    const Context& ctx, std::string_view prime_chain_id, std::string_view prime_block_id,
    std::string_view verifier_public_key) {
  const std::string chain(prime_chain_id);
  const std::string block(prime_block_id);
  const std::string verifier(verifier_public_key);
  const Param params[] = {Param::Text(chain), Param::Text(block), Param::Text(verifier)};
  auto blocks = queryValidatorBlocks(*db_, ctx, kValidatorBlockByKey, params);
  // Passed on without a further text, because queryValidatorBlocks has already said what failed.
  if (!blocks) return Fail(std::move(blocks.error()));
  if (blocks->empty()) return std::nullopt;
  return std::move(blocks->front());
}

// Fetches the blocks of one verifier for many prime blocks in one query. Keys without a stored
// block are simply absent, a key given twice yields its block once, and the rows come in no fixed
// order, so the caller has to match them by their key and not by position.
Result<std::vector<ValidatorBlock>> PostgreSQLDB::GetValidatorBlocks(
    const Context& ctx, std::span<const types::PrimeBlockKey> keys,
    std::string_view verifier_public_key) {
  const std::string verifier(verifier_public_key);
  BinaryArray chains(BinaryArray::kText);
  BinaryArray blocks(BinaryArray::kText);
  // Both arrays grow together, since unnest pairs the chain id and the block id found at the same
  // position.
  for (const types::PrimeBlockKey& key : keys) {
    chains.Add(key.PrimeChainId);
    blocks.Add(key.PrimeBlockId);
  }
  const Param params[] = {Param::Text(verifier), Param::Bytes(chains.Encoded()),
                          Param::Bytes(blocks.Encoded())};
  return queryValidatorBlocks(*db_, ctx, kValidatorBlocksOfKeys, params);
}

// All verifiers' blocks for one prime block, in the order of their keys, which keeps the output
// the same from call to call. An unknown prime block gives an empty vector.
Result<std::vector<ValidatorBlock>> PostgreSQLDB::GetValidatorBlocksOfPrimeBlock(
    const Context& ctx, std::string_view prime_chain_id, std::string_view prime_block_id) {
  const std::string chain(prime_chain_id);
  const std::string block(prime_block_id);
  const Param params[] = {Param::Text(chain), Param::Text(block)};
  return queryValidatorBlocks(*db_, ctx, kBlocksOfPrimeBlock, params);
}

}  // namespace vd::database::postgresql
