/*
 * Keeps prime blocks, validator blocks, interchain transactions with their stretches, and
 * heartbeats in one SQLite file. A typical method borrows a pooled connection, prepares a
 * statement from schema.h, binds its values and turns the rows into records through shared readers
 * that rely on the queries' column order. Saves and updates take a connection first, then the
 * write turn of write_mu_, and tell the checkpointer once the write has succeeded. An anchoring
 * spans several calls: the save bound is read, SaveAnchoring records transaction and stretch, and
 * StampAnchoring marks the blocks in chunks. A stamping that was broken off can be found again
 * through GetUnfinishedStampings.
 */
#include "pkg/database/sqlite/sqlite_db.h"

#include <sqlite3.h>

#include <set>
#include <type_traits>
#include <utility>

#include "pkg/database/sqlite/checkpointer.h"
#include "pkg/database/sqlite/connection.h"
#include "pkg/database/sqlite/pool.h"
#include "pkg/database/sqlite/schema.h"
#include "platform/filelock/file_lock.h"

namespace vd::database::sqlite {
namespace {

// Two tasks use the store; a few spare connections let a slow reader never hold up the
// validator's writes, while writers still queue on the file's lock.
constexpr std::size_t kMaxConnections = 4;

// Blocks marked by one statement of the stamping: a few milliseconds of holding the write
// lock, which is all that a save waiting behind it waits.
constexpr std::int64_t kStampChunk = 2000;

// A prepared statement on a pooled connection; the lease is declared first, so the
// statement is reset before its connection goes back.
struct Call {
  Pool::Lease conn;
  Statement stmt;
};

// Borrows a connection and prepares `sql` on it, so that the caller only binds and steps. If
// preparing fails, the local lease gives the connection back; otherwise it moves into the Call,
// and the emptied lease gives nothing back. The connection stays lent as long as the Call lives,
// so a Call kept longer than needed withholds one of the four from other callers.
Result<Call> prepare(Pool& pool, const Context& ctx, const char* sql) {
  auto conn = pool.Acquire(ctx);
  if (!conn) return Fail(std::move(conn.error()));
  auto stmt = (*conn)->Prepare(ctx, sql);
  if (!stmt) return Fail(std::move(stmt.error()));
  return Call{std::move(*conn), std::move(*stmt)};
}

// Runs a statement that yields no rows to its end.
Status run(Statement& stmt) {
  // One step is enough: a statement without result rows does all its work in the first, and a
  // broken constraint or a lock held too long comes back as its error.
  auto step = stmt.Step();
  if (!step) return Fail(std::move(step.error()));
  return {};
}

// Runs the write statement of `call` to its end in the store's write turn, and gives the
// number of rows it changed.
Result<std::int64_t> runWrite(WriteTurns& turns, Call& call) {
  // The connection was taken before this turn, an order the other saves keep too: a writer that
  // waits for the pool then holds up no other writer. The turn only orders the writers that share
  // `turns`; another process is met at the file's own lock, where waiting past the busy time-out
  // is a failure.
  std::lock_guard write(turns);
  if (auto st = run(call.stmt); !st) return Fail(std::move(st.error()));
  // The count belongs to this connection's latest write, so it is read before anything else runs
  // on it. A row that the statement matched counts even when its new value equals the old one.
  return call.conn->Changes();
}

// Times are stored as text, so a NULL or a number in the column is an error here and not some
// default time. `name` goes into both failures, because a row can hold several times and the
// message has to tell which one was bad.
Result<timestamp::Time> readTime(const Statement& stmt, int column, const char* name) {
  if (!stmt.IsText(column)) return Fail(Error(fmt::format("{} holds no time text", name)));
  auto time = timestamp::Parse(stmt.Text(column));
  if (!time) return Fail(name, std::move(time.error()));
  return *time;
}

// Expects id, version, timestamp, chain_id, trans_hash, block_id, bloom_hash and saved_at in
// columns 0 to 7. The queries whose rows come here select them in this order and put further
// columns from 8 on, so a column added to one of them belongs behind these.
Result<types::InterchainTransaction> readTransaction(const Statement& stmt) {
  auto saved_at = readTime(stmt, 7, "saved_at");
  if (!saved_at) return Fail(std::move(saved_at.error()));
  return types::InterchainTransaction{
      .Id = stmt.Int64(0),
      .Version = stmt.Text(1),
      .Timestamp = stmt.Text(2),
      .ChainId = stmt.Text(3),
      .TransHash = stmt.Text(4),
      .BlockId = stmt.Text(5),
      .BloomHash = stmt.Text(6),
      .SavedAt = *saved_at,
  };
}

// The transaction of a query for at most one row, its failures behind `failure`.
Result<std::optional<types::InterchainTransaction>> atMostOneTransaction(Statement& stmt,
                                                                         const char* failure) {
  auto row = stmt.Step();
  if (!row) return Fail(failure, std::move(row.error()));
  // No row is an answer and not a failure: the caller gets an empty optional.
  if (!*row) return std::nullopt;
  auto tx = readTransaction(stmt);
  if (!tx) return Fail(failure, std::move(tx.error()));
  return std::move(*tx);
}

// The four stretch columns from `column` on: first, last, block count, save bound.
Result<types::AnchoringStretch> readStretch(const Statement& stmt, int column) {
  // The stretch columns start at 8 when they follow a transaction and at 0 when they are selected
  // alone, hence the parameter.
  auto first = readTime(stmt, column, "first_saved_at");
  if (!first) return Fail(std::move(first.error()));
  auto last = readTime(stmt, column + 1, "last_saved_at");
  if (!last) return Fail(std::move(last.error()));
  return types::AnchoringStretch{.First = *first,
                                 .Last = *last,
                                 .Blocks = stmt.Int64(column + 2),
                                 .SaveBound = stmt.Int64(column + 3)};
}

// A time column that may be NULL (an aggregate over no rows).
Result<std::optional<timestamp::Time>> readOptionalTime(const Statement& stmt, int column,
                                                        const char* name) {
  // NULL has to be told apart first, because readTime refuses it. It is a valid absence, as for
  // the oldest unanchored block when every block is anchored; a value that is there but is no time
  // still fails.
  if (stmt.IsNull(column)) return std::nullopt;
  auto time = readTime(stmt, column, name);
  if (!time) return Fail(std::move(time.error()));
  return *time;
}

// Expects the nine columns of the validator block queries in their common order, from version at 0
// to ic_trans_id at 8. A NULL in the last becomes 0, the mirror of saveValidatorBlock, which
// writes NULL for an id of 0 or less, so an unanchored block stays unanchored when it is read and
// saved again.
Result<types::ValidatorBlock> readValidatorBlock(const Statement& stmt) {
  auto saved_at = readTime(stmt, 7, "saved_at");
  if (!saved_at) return Fail(std::move(saved_at.error()));
  return types::ValidatorBlock{
      .Version = stmt.Text(0),
      .PrimeChainId = stmt.Text(1),
      .PrimeBlockId = stmt.Text(2),
      .PrimeBlockProof = stmt.Text(3),
      .Timestamp = stmt.Text(4),
      .VerifierPublicKey = stmt.Text(5),
      .VerifierSignature = stmt.Text(6),
      .SavedAt = *saved_at,
      .InterchainTransId = stmt.IsNull(8) ? 0 : stmt.Int64(8),
  };
}

// The outcome of a write to the interchain transaction `id` that changed `changed` rows:
// its failure, or one of kind kNotFound when no transaction has that id.
Status changedTransaction(Result<std::int64_t> changed, std::int64_t id) {
  if (!changed) return Fail(std::move(changed.error()));
  // The updates judged here select by the primary key, so the count is 0 or 1. Repeating an update
  // with the value already stored still counts 1 and is not taken for a missing transaction.
  if (*changed == 0) {
    return Fail(Error(fmt::format("no interchain transaction {}", id), ErrorKind::kNotFound));
  }
  return {};
}

// Every row of `stmt` in order, each made by `read` (which gives a Result); the first
// failure to step or to read a row ends the walk.
template <typename Read>
auto readRows(Statement& stmt, Read read)
    -> Result<std::vector<typename std::invoke_result_t<Read, const Statement&>::value_type>> {
  // The element type is whatever `read` gives inside its Result, so one walk serves transactions,
  // heartbeats and counts. Rows read before a failure are dropped with this vector: the caller
  // gets the whole answer or an error. All rows are held in memory, so a query without a LIMIT
  // costs as much as its table is long.
  std::vector<typename std::invoke_result_t<Read, const Statement&>::value_type> rows;
  while (true) {
    auto row = stmt.Step();
    if (!row) return Fail(std::move(row.error()));
    if (!*row) return rows;
    auto value = read(stmt);
    if (!value) return Fail(std::move(value.error()));
    rows.push_back(std::move(*value));
  }
}

// Reads the columns in the order of kHeartbeats. One unreadable time fails its row and, through
// readRows, the whole list.
Result<types::Heartbeat> readHeartbeat(const Statement& stmt) {
  auto started_at = readTime(stmt, 3, "started_at");
  if (!started_at) return Fail(std::move(started_at.error()));
  auto updated_at = readTime(stmt, 4, "updated_at");
  if (!updated_at) return Fail(std::move(updated_at.error()));
  auto last_exchange_at = readOptionalTime(stmt, 5, "last_exchange_at");
  if (!last_exchange_at) return Fail(std::move(last_exchange_at.error()));
  return types::Heartbeat{
      .VerifierPublicKey = stmt.Text(0),
      .Version = stmt.Text(1),
      .State = stmt.Text(2),
      .StartedAt = *started_at,
      .UpdatedAt = *updated_at,
      .LastExchangeAt = *last_exchange_at,
      .ExchangesFailedInARow = stmt.Int64(6),
      .ExchangesFailed = stmt.Int64(7),
      .SavesFailed = stmt.Int64(8),
      .PrimeBlocksReceived = stmt.Int64(9),
  };
}

// Every row of a query of validator blocks, with the texts of the paged query's failures.
Result<std::vector<types::ValidatorBlock>> readValidatorBlocks(Statement& stmt) {
  // Walks the rows itself where readRows would give a bare error: three different texts tell apart
  // a query that failed, a row that could not be read, and a walk broken off after some rows.
  std::vector<types::ValidatorBlock> blocks;
  while (true) {
    auto row = stmt.Step();
    // The engine reports a failure of the query itself at the first step, and a failure
    // met while walking the rows at a later one.
    if (!row) {
      return Fail(
          blocks.empty() ? "failed to query validator blocks" : "error iterating validator blocks",
          std::move(row.error()));
    }
    if (!*row) break;
    auto block = readValidatorBlock(stmt);
    if (!block) return Fail("failed to scan validator block", std::move(block.error()));
    blocks.push_back(std::move(*block));
  }
  return blocks;
}

}  // namespace

Result<std::unique_ptr<SQLiteDB>> SQLiteDB::New(const std::string& path) {
  // Nothing is opened yet, so nothing can fail here ("failed to open sqlite database"
  // has no path to take): a bad path shows up at the first statement.
  return std::unique_ptr<SQLiteDB>(new SQLiteDB(path, std::make_unique<Pool>(path, kMaxConnections),
                                                std::make_unique<Checkpointer>(path)));
}

SQLiteDB::SQLiteDB(std::string path, std::unique_ptr<Pool> db,
                   std::unique_ptr<Checkpointer> checkpointer)
    : path_(std::move(path)), db_(std::move(db)), checkpointer_(std::move(checkpointer)) {}

// Nobody is left to take a failure, so it is dropped. After an explicit Close this is the second
// one, which the pool answers at once.
SQLiteDB::~SQLiteDB() { (void)Close(); }

Status SQLiteDB::Close() {
  // The checkpointer works on the same path, so it is stopped before the connections close. A
  // connection still lent closes when it comes back: a statement under way can finish, while a
  // method that takes a connection per step, such as StampAnchoring, fails at its next one.
  checkpointer_->Stop();
  return db_->Close();
}

// Makes the tables one step at a time, each with its own failure text. The steps share no
// transaction, so a failure at the third leaves the first two tables in place; since the
// statements say IF NOT EXISTS, a later call passes over what is there and carries on.
Status SQLiteDB::Initialize(const Context& ctx) {
  {
    // Every connection turns foreign keys on as it opens; this step stays for the first
    // connection's error, and is not tied to the caller's context.
    const Context background = Context::Background();
    auto conn = db_->Acquire(background);
    if (!conn) return Fail("failed to enable foreign_keys", std::move(conn.error()));
    // SQLite opens a file it may not write read-only, and every save would fail later.
    if ((*conn)->ReadOnly()) return Fail(Error("the database is read-only"));
    if (auto st = (*conn)->Exec(background, schema::kEnableForeignKeys); !st) {
      return Fail("failed to enable foreign_keys", std::move(st.error()));
    }
  }
  struct Step {
    const char* sql;
    const char* failure;
  };
  const Step steps[] = {
      {schema::kCreatePrimeBlock, "failed to create prime_block table"},
      {schema::kCreateInterchainTransaction, "failed to create interchain_transaction table"},
      {schema::kCreateValidatorBlock, "failed to create validator_block table"},
      {schema::kCreateHeartbeat, "failed to create validator_heartbeat table"},
      {schema::kCreateInterchainStretch, "failed to create interchain_stretch table"},
  };
  // The block above has ended, so its connection is idle again and the first step can reuse it.
  // From here on the caller's context counts: once it is done, the next Acquire ends the loop with
  // that step's text.
  for (const Step& step : steps) {
    auto conn = db_->Acquire(ctx);
    if (!conn) return Fail(step.failure, std::move(conn.error()));
    if (auto st = (*conn)->Exec(ctx, step.sql); !st)
      return Fail(step.failure, std::move(st.error()));
  }
  return {};
}

// Looks into a file without a store object or its pool. The file is opened read-only, so a path
// where none exists is a failure and no empty database comes into being. The answer keeps the
// order of kTables and covers only those three; the tables of heartbeats and stretches are not
// looked for.
Result<std::vector<std::string>> SQLiteDB::MissingTablesAt(const std::string& path) {
  constexpr const char* kFailure = "failed to list tables";
  sqlite3* raw = nullptr;
  const int rc = sqlite3_open_v2(path.c_str(), &raw, SQLITE_OPEN_READONLY, nullptr);
  SqliteHandle db(raw);  // owned before the check, so a failed open is closed too
  if (rc != SQLITE_OK) {
    // A failed open normally still gives a handle, which holds the message. Without one (SQLite
    // had no memory for it) only the result code can be put into words.
    return Fail(kFailure, Error(db ? sqlite3_errmsg(db.get()) : sqlite3_errstr(rc)));
  }
  sqlite3_busy_timeout(db.get(), static_cast<int>(kBusyTimeout.count()));
  sqlite3_stmt* raw_stmt = nullptr;
  const int prepared = sqlite3_prepare_v2(db.get(), schema::kTableExists, -1, &raw_stmt, nullptr);
  StatementHandle stmt(raw_stmt);
  if (prepared != SQLITE_OK) return Fail(kFailure, Error(sqlite3_errmsg(db.get())));
  std::vector<std::string> missing;
  for (const char* table : schema::kTables) {
    // One statement serves all the tables, and SQLite refuses to bind to a statement that was
    // stepped and not reset. On the first pass the reset changes nothing.
    sqlite3_reset(stmt.get());
    // SQLITE_STATIC promises that the text stays put while the statement uses it, which holds for
    // the literals in kTables.
    sqlite3_bind_text(stmt.get(), 1, table, -1, SQLITE_STATIC);
    const int step = sqlite3_step(stmt.get());
    if (step == SQLITE_DONE) {
      missing.emplace_back(table);
    } else if (step != SQLITE_ROW) {
      return Fail(kFailure, Error(sqlite3_errmsg(db.get())));
    }
  }
  return missing;
}

// Asks the same as MissingTablesAt, but over the store's own pool. The Call ends with each pass,
// so the connection goes back between two tables, and the next Acquire looks at `ctx` again.
Result<std::vector<std::string>> SQLiteDB::ListMissingTables(const Context& ctx) {
  constexpr const char* kFailure = "failed to list tables";
  std::vector<std::string> missing;
  for (const char* table : schema::kTables) {
    auto call = prepare(*db_, ctx, schema::kTableExists);
    if (!call) return Fail(kFailure, std::move(call.error()));
    call->stmt.BindText(1, table);
    auto row = call->stmt.Step();
    if (!row) return Fail(kFailure, std::move(row.error()));
    if (!*row) missing.emplace_back(table);
  }
  return missing;
}

// A stored record with the same zr_id and block_id is replaced whole.
Status SQLiteDB::SavePrimeBlock(const Context& ctx, const types::PrimeBlock& record) {
  constexpr const char* kFailure = "failed to save prime block";
  auto conn = db_->Acquire(ctx);
  if (!conn) return Fail(kFailure, std::move(conn.error()));
  {
    // The turn ends with this block, so the next writer need not wait while the checkpointer is
    // told and the connection goes back.
    std::lock_guard write(write_mu_);
    if (auto st = savePrimeBlock(**conn, ctx, record); !st)
      return Fail(kFailure, std::move(st.error()));
  }
  checkpointer_->Wrote();
  return {};
}

// Replaces a stored block of the same chain, block and verifier key even if it is anchored, and
// its anchoring with it: saving such a block with an InterchainTransId of 0 makes it unanchored
// again. SaveBlocks is the form that leaves anchored blocks alone. An id that no interchain
// transaction has is refused by the foreign key.
Status SQLiteDB::SaveValidatorBlock(const Context& ctx, const types::ValidatorBlock& record) {
  constexpr const char* kFailure = "failed to save validator block";
  auto conn = db_->Acquire(ctx);
  if (!conn) return Fail(kFailure, std::move(conn.error()));
  {
    std::lock_guard write(write_mu_);
    if (auto st = saveValidatorBlock(**conn, ctx, schema::kSaveValidatorBlock, record); !st) {
      return Fail(kFailure, std::move(st.error()));
    }
  }
  checkpointer_->Wrote();
  return {};
}

// Saves all the records in one transaction or none of them. The result holds the positions in
// records.ValidatorBlocks of the blocks that were already anchored and so stayed as stored: of
// three blocks with the second one anchored, the first and third are written and the result is
// {1}.
Result<std::vector<std::size_t>> SQLiteDB::SaveBlocks(const Context& ctx,
                                                      const types::BlockRecords& records) {
  constexpr const char* kFailure = "failed to save blocks";
  auto conn = db_->Acquire(ctx);
  if (!conn) return Fail(kFailure, std::move(conn.error()));
  std::vector<std::size_t> kept;
  {
    std::lock_guard write(write_mu_);
    // A BEGIN that fails has opened no transaction, so this way out needs no rollback, unlike the
    // failures inside the lambda.
    if (auto st = (*conn)->Exec(ctx, schema::kBegin); !st)
      return Fail(kFailure, std::move(st.error()));
    // The lambda brings every failure after BEGIN, that of COMMIT included, to one Status, so a
    // single place below rolls back.
    auto saved = [&]() -> Status {
      for (const types::PrimeBlock& record : records.PrimeBlocks) {
        if (auto st = savePrimeBlock(**conn, ctx, record); !st) return st;
      }
      for (std::size_t i = 0; i < records.ValidatorBlocks.size(); ++i) {
        if (auto st = saveValidatorBlock(**conn, ctx, schema::kSaveValidatorBlockUnlessAnchored,
                                         records.ValidatorBlocks[i]);
            !st) {
          return st;
        }
        // Tells of the statement just run: 1 for a block inserted or replaced, 0 when the upsert's
        // WHERE turned the update down. It has to be asked before the next save, which would
        // overwrite it.
        if ((*conn)->Changes() == 0) kept.push_back(i);
      }
      return (*conn)->Exec(ctx, schema::kCommit);
    }();
    if (!saved) {
      // Also when the caller's context ended: the transaction must not stay open on the
      // connection that goes back to the pool.
      (void)(*conn)->Exec(Context::Background(), schema::kRollback);
      return Fail(kFailure, std::move(saved.error()));
    }
  }
  checkpointer_->Wrote();
  return kept;
}

// Expects the caller to hold the write turn and does not take it, because SaveBlocks calls this
// once per record inside one turn and one transaction.
Status SQLiteDB::savePrimeBlock(Connection& conn, const Context& ctx,
                                const types::PrimeBlock& record) {
  auto stmt = conn.Prepare(ctx, schema::kSavePrimeBlock);
  if (!stmt) return Fail(std::move(stmt.error()));
  const std::string fetched_at = timestamp::Format(record.FetchedAt);
  stmt->BindText(1, record.ZrId);
  stmt->BindText(2, record.BlockId);
  stmt->BindText(3, fetched_at);
  // Stored as 1 or 0, the two values by which the store summary counts verified and unverified
  // blocks.
  stmt->BindInt64(4, record.Verified ? 1 : 0);
  stmt->BindBlob(5, record.BlockData);
  return run(*stmt);
}

// `sql` decides what happens to a block that is already stored. Both statements passed here take
// the same nine values in the same order, so a change to the columns of one has to be made in the
// other and in the bindings below. The caller holds the write turn, as for savePrimeBlock.
Status SQLiteDB::saveValidatorBlock(Connection& conn, const Context& ctx, const char* sql,
                                    const types::ValidatorBlock& record) {
  auto stmt = conn.Prepare(ctx, sql);
  if (!stmt) return Fail(std::move(stmt.error()));
  const std::string saved_at = timestamp::Format(record.SavedAt);
  stmt->BindText(1, record.Version);
  stmt->BindText(2, record.PrimeChainId);
  stmt->BindText(3, record.PrimeBlockId);
  stmt->BindText(4, record.PrimeBlockProof);
  stmt->BindText(5, record.Timestamp);
  stmt->BindText(6, record.VerifierPublicKey);
  stmt->BindText(7, record.VerifierSignature);
  stmt->BindText(8, saved_at);
  // Unanchored is NULL in the table and not 0: the queries for unanchored blocks and their partial
  // index ask for IS NULL, and the foreign key would refuse a 0, since the transactions' ids start
  // at 1.
  if (record.InterchainTransId > 0) {
    stmt->BindInt64(9, record.InterchainTransId);
  } else {
    stmt->BindNull(9);
  }
  return run(*stmt);
}

// Inserts a new row at each call, even for a record saved before: the Id in `record` is not read,
// only overwritten on success. No stretch is written, so GetUnfinishedStampings does not list a
// transaction saved this way; SaveAnchoring is the form that can be taken up again.
Status SQLiteDB::SaveInterchainTransaction(const Context& ctx,
                                           types::InterchainTransaction& record) {
  constexpr const char* kFailure = "failed to save interchain transaction";
  auto call = prepare(*db_, ctx, schema::kSaveInterchainTransaction);
  if (!call) return Fail(kFailure, std::move(call.error()));
  const std::string saved_at = timestamp::Format(record.SavedAt);
  Statement& stmt = call->stmt;
  stmt.BindText(1, record.Version);
  stmt.BindText(2, record.Timestamp);
  stmt.BindText(3, record.ChainId);
  stmt.BindText(4, record.TransHash);
  stmt.BindText(5, record.BlockId);
  stmt.BindText(6, record.BloomHash);
  stmt.BindText(7, saved_at);
  {
    std::lock_guard write(write_mu_);
    if (auto st = run(stmt); !st) return Fail(kFailure, std::move(st.error()));
  }
  // Read on the connection that inserted, before it goes back to the pool. The engine
  // cannot fail here, so "failed to get last insert id" has no path to take.
  record.Id = call->conn->LastInsertRowId();
  checkpointer_->Wrote();
  return {};
}

// Writes the transaction and its stretch together, so that a process stopped before its stamping
// ends leaves enough behind to finish it. The stretch row starts with `stamped` at 0, the column's
// default, and StampAnchoring sets it to 1 at its end. That later call needs the Id which this one
// puts into `record`.
Status SQLiteDB::SaveAnchoring(const Context& ctx, types::InterchainTransaction& record,
                               const types::AnchoringStretch& stretch) {
  constexpr const char* kFailure = "failed to save interchain transaction";
  auto conn = db_->Acquire(ctx);
  if (!conn) return Fail(kFailure, std::move(conn.error()));
  const std::string saved_at = timestamp::Format(record.SavedAt);
  const std::string first = timestamp::Format(stretch.First);
  const std::string last = timestamp::Format(stretch.Last);
  std::lock_guard write(write_mu_);
  // Both rows or neither: the write lock is taken at BEGIN, so nothing waits in between.
  if (auto st = (*conn)->Exec(ctx, "BEGIN IMMEDIATE"); !st) {
    return Fail(kFailure, std::move(st.error()));
  }
  auto both = [&]() -> Status {
    auto tx = (*conn)->Prepare(ctx, schema::kSaveInterchainTransaction);
    if (!tx) return Fail(std::move(tx.error()));
    tx->BindText(1, record.Version);
    tx->BindText(2, record.Timestamp);
    tx->BindText(3, record.ChainId);
    tx->BindText(4, record.TransHash);
    tx->BindText(5, record.BlockId);
    tx->BindText(6, record.BloomHash);
    tx->BindText(7, saved_at);
    if (auto st = run(*tx); !st) return st;
    // The stretch refers to its transaction by the id just made, so the two inserts cannot change
    // places.
    const std::int64_t id = (*conn)->LastInsertRowId();
    auto rows = (*conn)->Prepare(ctx, schema::kSaveInterchainStretch);
    if (!rows) return Fail(std::move(rows.error()));
    rows->BindInt64(1, id);
    rows->BindText(2, first);
    rows->BindText(3, last);
    rows->BindInt64(4, stretch.Blocks);
    rows->BindInt64(5, stretch.SaveBound);
    if (auto st = run(*rows); !st) return st;
    if (auto st = (*conn)->Exec(ctx, "COMMIT"); !st) return st;
    // Set only after COMMIT: a failed call leaves the caller's record as it was, and the id of a
    // row that was rolled back does not get out.
    record.Id = id;
    return {};
  };
  if (auto st = both(); !st) {
    // Not bound to `ctx`: a cancelled caller must not leave the transaction open.
    (void)(*conn)->Exec(Context::Background(), "ROLLBACK");
    return Fail(kFailure, std::move(st.error()));
  }
  checkpointer_->Wrote();
  return {};
}

// Changes the hash alone: the transaction's row and its stretch stay, and the blocks keep their
// marks. An id that no transaction has is a failure, through changedTransaction.
Status SQLiteDB::ClearInterchainTransactionHash(const Context& ctx, std::int64_t id) {
  constexpr const char* kFailure = "failed to update interchain transaction";
  auto call = prepare(*db_, ctx, schema::kClearInterchainTransactionHash);
  if (!call) return Fail(kFailure, std::move(call.error()));
  call->stmt.BindInt64(1, id);
  if (Status st = changedTransaction(runWrite(write_mu_, *call), id); !st) {
    return Fail(kFailure, std::move(st.error()));
  }
  checkpointer_->Wrote();
  return {};
}

namespace {

// The anchoring lock of a file-backed store: its lock file, held open.
class FileAnchoringLock final : public types::AnchoringLock {
 public:
  explicit FileAnchoringLock(filelock::FileLock lock) : lock_(std::move(lock)) {}

 private:
  // Not read anywhere: it is here so that the lock lasts as long as the object handed to the
  // caller.
  filelock::FileLock lock_;
};

// An in-memory database is private to its connection, so nothing else can anchor from it.
class NoAnchoringLock final : public types::AnchoringLock {};

}  // namespace

// Does not wait for the lock. There are three answers: a failure, a null pointer when the lock
// could not be had, and a lock that lasts until the caller destroys it. The null pointer comes as
// a success, so a caller has to test the pointer as well as the Result.
Result<std::unique_ptr<types::AnchoringLock>> SQLiteDB::TryLockAnchoring(const Context& ctx) {
  if (auto err = ctx.Err()) return Fail(*err);
  // There is no file here that two processes could share, so the caller gets a lock object that
  // guards nothing and needs no case of its own.
  if (path_.empty() || path_ == ":memory:") {
    return std::unique_ptr<types::AnchoringLock>(std::make_unique<NoAnchoringLock>());
  }
  // The lock file lies beside the store: store.db gives store.db-anchoring.lock. It is separate
  // from SQLite's own locks, so blocks can still be saved while an anchoring holds it.
  auto lock = filelock::TryLock(path_ + "-anchoring.lock");
  if (!lock) return Fail("failed to take the anchoring lock", std::move(lock.error()));
  if (!*lock) return std::unique_ptr<types::AnchoringLock>();
  return std::unique_ptr<types::AnchoringLock>(
      std::make_unique<FileAnchoringLock>(std::move(**lock)));
}

// Gives the highest row id in the table, or 0 when it is empty. A block saved or replaced later
// gets a higher one, so a stretch with this bound leaves it out: if the bound is 120, a block
// replaced afterwards gets 121 or more and StampAnchoring passes it by.
Result<std::int64_t> SQLiteDB::GetValidatorBlockSaveBound(const Context& ctx) {
  constexpr const char* kFailure = "failed to read the save counter";
  auto call = prepare(*db_, ctx, schema::kValidatorBlockSaveBound);
  if (!call) return Fail(kFailure, std::move(call.error()));
  auto row = call->stmt.Step();
  if (!row) return Fail(kFailure, std::move(row.error()));
  // An aggregate gives one row even over an empty table, so only a failure had to be tested.
  return call->stmt.Int64(0);
}

// Marks the blocks of the stretch with `id` in chunks, each a transaction of its own, so that
// saves get their turn in between. With 4500 blocks the chunks change 2000, 2000, 500 and then 0
// rows, and the result is 4500. A call that was broken off can be made again: blocks already
// marked no longer match, and the result counts only those marked by the new call.
Result<std::int64_t> SQLiteDB::StampAnchoring(const Context& ctx, std::int64_t id,
                                              const types::AnchoringStretch& stretch) {
  constexpr const char* kFailure = "failed to update validator blocks";
  // Stored times are text and the statement compares them as text, both ends included, so the
  // bounds have to be written by the same Format as saved_at.
  const std::string first = timestamp::Format(stretch.First);
  const std::string last = timestamp::Format(stretch.Last);
  std::int64_t marked = 0;
  while (true) {
    // A new Call at each pass gives the connection back between chunks and lets a context that is
    // done stop the loop there.
    auto call = prepare(*db_, ctx, schema::kStampStretchChunk);
    if (!call) return Fail(kFailure, std::move(call.error()));
    call->stmt.BindInt64(1, id);
    call->stmt.BindText(2, first);
    call->stmt.BindText(3, last);
    // Keeps out a block saved after the bound was read, even one whose saved_at lies within the
    // stretch.
    call->stmt.BindInt64(4, stretch.SaveBound);
    call->stmt.BindInt64(5, kStampChunk);
    auto changed = runWrite(write_mu_, *call);
    if (!changed) return Fail(kFailure, std::move(changed.error()));
    checkpointer_->Wrote();
    marked += *changed;
    // Only an empty chunk ends the loop; one of 500 is followed by another look, which shows that
    // nothing is left.
    if (*changed == 0) break;
  }
  // This has to come last. Set before the final chunk, `stamped` would hide the stretch from
  // GetUnfinishedStampings while some of its blocks were still unmarked after an interruption.
  // With no block to mark at all, the stretch still counts as stamped.
  auto call = prepare(*db_, ctx, schema::kStretchStamped);
  if (!call) return Fail(kFailure, std::move(call.error()));
  call->stmt.BindInt64(1, id);
  if (auto st = runWrite(write_mu_, *call); !st) return Fail(kFailure, std::move(st.error()));
  checkpointer_->Wrote();
  return marked;
}

// Lists by id the stretches whose stamping has not run to its end, each with its transaction, so
// that a caller can hand Record.Id and Stretch to StampAnchoring. A stretch is listed whether none
// or nearly all of its blocks are marked, as the table does not tell these apart.
Result<std::vector<types::UnfinishedStamping>> SQLiteDB::GetUnfinishedStampings(
    const Context& ctx) {
  constexpr const char* kFailure = "failed to get unfinished stampings";
  auto call = prepare(*db_, ctx, schema::kUnfinishedStampings);
  if (!call) return Fail(kFailure, std::move(call.error()));
  auto unfinished =
      readRows(call->stmt, [](const Statement& stmt) -> Result<types::UnfinishedStamping> {
        auto tx = readTransaction(stmt);
        if (!tx) return Fail(std::move(tx.error()));
        // Columns 0 to 7 are the transaction's, 8 to 11 the stretch's.
        auto stretch = readStretch(stmt, 8);
        if (!stretch) return Fail(std::move(stretch.error()));
        return types::UnfinishedStamping{.Record = std::move(*tx), .Stretch = *stretch};
      });
  if (!unfinished) return Fail(kFailure, std::move(unfinished.error()));
  return unfinished;
}

// Empty when the id is unknown, and also when its transaction was saved by
// SaveInterchainTransaction, which writes no stretch.
Result<std::optional<types::AnchoringStretch>> SQLiteDB::GetAnchoringStretch(const Context& ctx,
                                                                             std::int64_t id) {
  constexpr const char* kFailure = "failed to get the stretch of an anchoring";
  auto call = prepare(*db_, ctx, schema::kStretchOf);
  if (!call) return Fail(kFailure, std::move(call.error()));
  call->stmt.BindInt64(1, id);
  auto row = call->stmt.Step();
  if (!row) return Fail(kFailure, std::move(row.error()));
  if (!*row) return std::nullopt;
  auto stretch = readStretch(call->stmt, 0);
  if (!stretch) return Fail(kFailure, std::move(stretch.error()));
  return *stretch;
}

Result<std::optional<types::InterchainTransaction>>
SQLiteDB::GetLatestInterchainTransactionByChainId(const Context& ctx, std::string_view chain_id) {
  // The latest is the one with the greatest saved_at and, among equal times, the highest id. The
  // query's LIMIT 1 keeps the promise of at most one row that atMostOneTransaction builds on.
  constexpr const char* kFailure = "failed to get latest interchain transaction";
  auto call = prepare(*db_, ctx, schema::kLatestInterchainTransaction);
  if (!call) return Fail(kFailure, std::move(call.error()));
  call->stmt.BindText(1, chain_id);
  return atMostOneTransaction(call->stmt, kFailure);
}

// The offset counts the blocks that are unanchored at the moment of the call. If the first 100 are
// stamped between two pages, an offset of 100 passes over the next 100, so a walk that stamps as
// it goes is better served by GetValidatorBlocksWithoutInterchainIdAfter.
Result<std::vector<types::ValidatorBlock>> SQLiteDB::GetValidatorBlocksWithoutInterchainIdPaged(
    const Context& ctx, std::int64_t limit, std::int64_t offset) {
  auto call = prepare(*db_, ctx, schema::kUnanchoredValidatorBlocks);
  if (!call) return Fail("failed to query validator blocks", std::move(call.error()));
  call->stmt.BindInt64(1, limit);
  call->stmt.BindInt64(2, offset);
  return readValidatorBlocks(call->stmt);
}

// Gives the unanchored blocks that follow `after` in the order of saved_at and then the key, or
// the first ones when it is null. As `after` marks a place and not a count, stamping earlier
// blocks does not shift the pages, and `after` itself may be stamped by then. Blocks with the same
// saved_at are ordered by their key, so a page that ends among them neither repeats nor drops one.
Result<std::vector<types::ValidatorBlock>> SQLiteDB::GetValidatorBlocksWithoutInterchainIdAfter(
    const Context& ctx, std::int64_t limit, const types::ValidatorBlock* after) {
  auto call = prepare(*db_, ctx,
                      after == nullptr ? schema::kFirstUnanchoredValidatorBlocks
                                       : schema::kNextUnanchoredValidatorBlocks);
  if (!call) return Fail("failed to query validator blocks", std::move(call.error()));
  if (after == nullptr) {
    call->stmt.BindInt64(1, limit);
    return readValidatorBlocks(call->stmt);
  }
  // The block was read from its stored text, which Format gives back byte for byte.
  const std::string saved_at = timestamp::Format(after->SavedAt);
  // These four follow the order of the row comparison in the query, which is also the order of its
  // index; the limit comes last.
  call->stmt.BindText(1, saved_at);
  call->stmt.BindText(2, after->PrimeChainId);
  call->stmt.BindText(3, after->PrimeBlockId);
  call->stmt.BindText(4, after->VerifierPublicKey);
  call->stmt.BindInt64(5, limit);
  return readValidatorBlocks(call->stmt);
}

// Works in chunks as StampAnchoring does, but by time alone: there is no save bound, so a block
// replaced during the run is marked too if its new saved_at lies in the range. Both ends are
// included. A stretch recorded for `id` is not set to stamped here.
Result<std::int64_t> SQLiteDB::UpdateValidatorBlocksInterchainIdByTimeRange(
    const Context& ctx, const timestamp::Time& start, const timestamp::Time& end, std::int64_t id) {
  constexpr const char* kFailure = "failed to update validator blocks";
  const std::string start_text = timestamp::Format(start);
  const std::string end_text = timestamp::Format(end);
  std::int64_t marked = 0;
  // Until a chunk finds nothing left: a block replaced between two chunks gets a new row
  // id and is only found by a later one.
  while (true) {
    auto call = prepare(*db_, ctx, schema::kAnchorValidatorBlocksChunk);
    if (!call) return Fail(kFailure, std::move(call.error()));
    call->stmt.BindInt64(1, id);
    call->stmt.BindText(2, start_text);
    call->stmt.BindText(3, end_text);
    call->stmt.BindInt64(4, kStampChunk);
    auto changed = runWrite(write_mu_, *call);
    if (!changed) return Fail(kFailure, std::move(changed.error()));
    checkpointer_->Wrote();
    marked += *changed;
    if (*changed == 0) return marked;
  }
}

// Sets the block id of one transaction and fails when none has `id`. Storing the same block id a
// second time succeeds, so a caller unsure whether its last call got through can repeat it.
Status SQLiteDB::UpdateInterchainTransactionBlockId(const Context& ctx, std::int64_t id,
                                                    std::string_view block_id) {
  constexpr const char* kFailure = "failed to update interchain transaction";
  auto call = prepare(*db_, ctx, schema::kSetInterchainTransactionBlockId);
  if (!call) return Fail(kFailure, std::move(call.error()));
  call->stmt.BindText(1, block_id);
  call->stmt.BindInt64(2, id);
  if (Status st = changedTransaction(runWrite(write_mu_, *call), id); !st) {
    return Fail(kFailure, std::move(st.error()));
  }
  checkpointer_->Wrote();
  return {};
}

// Keeps one row per verifier key and replaces it whole at each save, so `record` has to carry the
// running totals and not just what was added since the last save.
Status SQLiteDB::SaveHeartbeat(const Context& ctx, const types::Heartbeat& record) {
  constexpr const char* kFailure = "failed to save heartbeat";
  auto call = prepare(*db_, ctx, schema::kSaveHeartbeat);
  if (!call) return Fail(kFailure, std::move(call.error()));
  const std::string started_at = timestamp::Format(record.StartedAt);
  const std::string updated_at = timestamp::Format(record.UpdatedAt);
  const std::string last_exchange_at =
      record.LastExchangeAt ? timestamp::Format(*record.LastExchangeAt) : "";
  Statement& stmt = call->stmt;
  stmt.BindText(1, record.VerifierPublicKey);
  stmt.BindText(2, record.Version);
  stmt.BindText(3, record.State);
  stmt.BindText(4, started_at);
  stmt.BindText(5, updated_at);
  // Without a last exchange the column gets NULL, which readOptionalTime turns back into an absent
  // time; a text that is no time would make every later read of the heartbeats fail.
  if (record.LastExchangeAt) {
    stmt.BindText(6, last_exchange_at);
  } else {
    stmt.BindNull(6);
  }
  stmt.BindInt64(7, record.ExchangesFailedInARow);
  stmt.BindInt64(8, record.ExchangesFailed);
  stmt.BindInt64(9, record.SavesFailed);
  stmt.BindInt64(10, record.PrimeBlocksReceived);
  {
    std::lock_guard write(write_mu_);
    if (auto st = run(stmt); !st) return Fail(kFailure, std::move(st.error()));
  }
  checkpointer_->Wrote();
  return {};
}

// Tells two kinds of nothing apart: nullopt when the file has no table of heartbeats, an empty
// list when the table has no rows. The table is looked for first because preparing a query on a
// missing one would fail.
Result<std::optional<std::vector<types::Heartbeat>>> SQLiteDB::GetHeartbeats(const Context& ctx) {
  constexpr const char* kFailure = "failed to read heartbeats";
  {
    // The block gives this connection back before the next one is asked for. Were both held, four
    // callers at once could each have one of the four and wait for a second until their contexts
    // ended.
    auto exists = prepare(*db_, ctx, schema::kTableExists);
    if (!exists) return Fail(kFailure, std::move(exists.error()));
    exists->stmt.BindText(1, "validator_heartbeat");
    auto row = exists->stmt.Step();
    if (!row) return Fail(kFailure, std::move(row.error()));
    if (!*row) return std::nullopt;
  }
  auto call = prepare(*db_, ctx, schema::kHeartbeats);
  if (!call) return Fail(kFailure, std::move(call.error()));
  auto rows = readRows(call->stmt, readHeartbeat);
  if (!rows) return Fail(kFailure, std::move(rows.error()));
  return std::move(*rows);
}

// Takes all the figures in one statement, so they describe a single state of the store even while
// blocks are being saved. The two bounds are included in their counts and are compared as text
// with the stored times.
Result<types::StoreSummary> SQLiteDB::GetStoreSummary(const Context& ctx,
                                                      const timestamp::Time& hour_bound,
                                                      const timestamp::Time& day_bound) {
  constexpr const char* kFailure = "failed to summarise the store";
  auto call = prepare(*db_, ctx, schema::kStoreSummary);
  if (!call) return Fail(kFailure, std::move(call.error()));
  const std::string hour_text = timestamp::Format(hour_bound);
  const std::string day_text = timestamp::Format(day_bound);
  Statement& stmt = call->stmt;
  stmt.BindText(1, hour_text);
  stmt.BindText(2, day_text);
  // A SELECT of subqueries alone gives exactly one row, in an empty store too, where the counts
  // are 0 and both times NULL. So only a failure is tested, and the times are read as optional.
  auto row = stmt.Step();
  if (!row) return Fail(kFailure, std::move(row.error()));
  auto oldest = readOptionalTime(stmt, 4, "oldest unanchored saved_at");
  if (!oldest) return Fail(kFailure, std::move(oldest.error()));
  auto latest = readOptionalTime(stmt, 5, "latest saved_at");
  if (!latest) return Fail(kFailure, std::move(latest.error()));
  return types::StoreSummary{
      .PrimeBlocksVerified = stmt.Int64(0),
      .PrimeBlocksNotVerified = stmt.Int64(1),
      .ValidatorBlocks = stmt.Int64(2),
      .UnanchoredBlocks = stmt.Int64(3),
      .OldestUnanchoredSavedAt = *oldest,
      .LatestSavedAt = *latest,
      .SavedSinceHour = stmt.Int64(6),
      .SavedSinceDay = stmt.Int64(7),
  };
}

// `chain_id` narrows both figures, while `failed_since` bounds only the failed sends; those
// awaiting a block are counted however old they are. The query gives one row in any case, as the
// store summary does.
Result<types::AnchoringSummary> SQLiteDB::GetAnchoringSummary(const Context& ctx,
                                                              std::string_view chain_id,
                                                              const timestamp::Time& failed_since) {
  constexpr const char* kFailure = "failed to summarise the anchorings";
  auto call = prepare(*db_, ctx, schema::kAnchoringSummary);
  if (!call) return Fail(kFailure, std::move(call.error()));
  const std::string since_text = timestamp::Format(failed_since);
  call->stmt.BindText(1, chain_id);
  call->stmt.BindText(2, since_text);
  auto row = call->stmt.Step();
  if (!row) return Fail(kFailure, std::move(row.error()));
  return types::AnchoringSummary{.AwaitingBlock = call->stmt.Int64(0),
                                 .FailedSends = call->stmt.Int64(1)};
}

// Gives the newest first and at most `limit`, each with the number of blocks that carry its id. An
// anchoring that no block carries, for instance after ClearValidatorBlocksInterchainId has freed
// them all, is not listed.
Result<std::vector<types::PendingAnchoring>> SQLiteDB::GetPendingAnchorings(const Context& ctx,
                                                                            std::int64_t limit) {
  constexpr const char* kFailure = "failed to get pending anchorings";
  auto call = prepare(*db_, ctx, schema::kPendingAnchorings);
  if (!call) return Fail(kFailure, std::move(call.error()));
  call->stmt.BindInt64(1, limit);
  auto pending = readRows(call->stmt, [](const Statement& stmt) -> Result<types::PendingAnchoring> {
    auto tx = readTransaction(stmt);
    if (!tx) return Fail(std::move(tx.error()));
    return types::PendingAnchoring{.Record = std::move(*tx), .Blocks = stmt.Int64(8)};
  });
  if (!pending) return Fail(kFailure, std::move(pending.error()));
  return pending;
}

// An unknown id gives an empty optional, where the updates of a transaction treat it as a failure.
Result<std::optional<types::InterchainTransaction>> SQLiteDB::GetInterchainTransaction(
    const Context& ctx, std::int64_t id) {
  constexpr const char* kFailure = "failed to get interchain transaction";
  auto call = prepare(*db_, ctx, schema::kInterchainTransactionById);
  if (!call) return Fail(kFailure, std::move(call.error()));
  call->stmt.BindInt64(1, id);
  return atMostOneTransaction(call->stmt, kFailure);
}

// Frees at most `limit` blocks and leaves the repeating to the caller: 4500 blocks with a limit of
// 2000 take calls that give 2000, 2000, 500 and then 0. Freed blocks are unanchored again and keep
// their row ids. The transaction and its stretch are not touched, so a stretch already stamped
// stays so.
Result<std::int64_t> SQLiteDB::ClearValidatorBlocksInterchainId(const Context& ctx, std::int64_t id,
                                                                std::int64_t limit) {
  constexpr const char* kFailure = "failed to clear the anchoring of validator blocks";
  auto call = prepare(*db_, ctx, schema::kClearValidatorBlocksInterchainId);
  if (!call) return Fail(kFailure, std::move(call.error()));
  call->stmt.BindInt64(1, id);
  call->stmt.BindInt64(2, limit);
  auto changed = runWrite(write_mu_, *call);
  if (!changed) return Fail(kFailure, std::move(changed.error()));
  checkpointer_->Wrote();
  return *changed;
}

// Reads the whole table into memory in the order of the ids, with no limit.
Result<std::vector<types::InterchainTransaction>> SQLiteDB::GetInterchainTransactions(
    const Context& ctx) {
  constexpr const char* kFailure = "failed to get interchain transactions";
  auto call = prepare(*db_, ctx, schema::kInterchainTransactions);
  if (!call) return Fail(kFailure, std::move(call.error()));
  auto records = readRows(call->stmt, readTransaction);
  if (!records) return Fail(kFailure, std::move(records.error()));
  return records;
}

// Pages through the blocks of one anchoring in the order of saved_at and then the key, the same
// order in which the unanchored walk gives them. `after` is the last block of the page before, or
// null for the first page; a page with fewer than `limit` blocks is the last.
Result<std::vector<types::ValidatorBlock>> SQLiteDB::GetValidatorBlocksByInterchainId(
    const Context& ctx, std::int64_t interchain_id, std::int64_t limit,
    const types::ValidatorBlock* after) {
  const char* sql = after ? schema::kStampedBlocksAfter : schema::kStampedBlocksFirst;
  auto call = prepare(*db_, ctx, sql);
  if (!call) return Fail("failed to query validator blocks", std::move(call.error()));
  Statement& stmt = call->stmt;
  stmt.BindInt64(1, interchain_id);
  // The stored text of the cursor's time, so that it compares as the stored values do.
  const std::string saved_at = after ? timestamp::Format(after->SavedAt) : std::string();
  // The two queries number their parameters differently: the cursor takes 2 to 5 and pushes the
  // limit to 6, while on the first page the limit is 2. The cursor's time is bound once although
  // the query uses it twice.
  if (after) {
    stmt.BindText(2, saved_at);
    stmt.BindText(3, after->PrimeChainId);
    stmt.BindText(4, after->PrimeBlockId);
    stmt.BindText(5, after->VerifierPublicKey);
    stmt.BindInt64(6, limit);
  } else {
    stmt.BindInt64(2, limit);
  }
  return readValidatorBlocks(stmt);
}

// Gives one count per anchoring that has blocks, in the order of the ids, with the unanchored
// blocks under id 0. Three unanchored blocks and five of anchoring 2 give {0, 3} and {2, 5}. With
// no unanchored block there is no entry for 0, and an empty table gives an empty list.
Result<std::vector<types::StampCount>> SQLiteDB::CountValidatorBlocksByInterchainId(
    const Context& ctx) {
  constexpr const char* kFailure = "failed to count validator blocks";
  auto call = prepare(*db_, ctx, schema::kCountStamps);
  if (!call) return Fail(kFailure, std::move(call.error()));
  auto counts = readRows(call->stmt, [](const Statement& stmt) -> Result<types::StampCount> {
    return types::StampCount{.InterchainId = stmt.Int64(0), .Blocks = stmt.Int64(1)};
  });
  if (!counts) return Fail(kFailure, std::move(counts.error()));
  return counts;
}

// The three values make up the primary key, so the list read below has one block or none. Going
// through readValidatorBlocks keeps the failure texts the same as those of the other block
// queries.
Result<std::optional<types::ValidatorBlock>> SQLiteDB::GetValidatorBlock(
    const Context& ctx, std::string_view prime_chain_id, std::string_view prime_block_id,
    std::string_view verifier_public_key) {
  auto call = prepare(*db_, ctx, schema::kValidatorBlockByKey);
  if (!call) return Fail("failed to query validator blocks", std::move(call.error()));
  call->stmt.BindText(1, prime_chain_id);
  call->stmt.BindText(2, prime_block_id);
  call->stmt.BindText(3, verifier_public_key);
  auto blocks = readValidatorBlocks(call->stmt);
  if (!blocks) return Fail(std::move(blocks.error()));
  if (blocks->empty()) return std::nullopt;
  return std::move(blocks->front());
}

// A read of the primary key costs no round trip here, so one per key is as good as one
// statement over all.
Result<std::vector<types::ValidatorBlock>> SQLiteDB::GetValidatorBlocks(
    const Context& ctx, std::span<const types::PrimeBlockKey> keys,
    std::string_view verifier_public_key) {
  // Holds views and not copies, which works because `keys` outlives the set.
  std::set<std::pair<std::string_view, std::string_view>> read;
  std::vector<types::ValidatorBlock> blocks;
  for (const types::PrimeBlockKey& key : keys) {
    // A key given twice is read once. The result follows the first appearance of each key and
    // leaves out those without a stored block: for keys A, B, A, C with no block for B it holds
    // the blocks of A and C, so callers have to match by key and not by position.
    if (!read.emplace(key.PrimeChainId, key.PrimeBlockId).second) continue;
    auto block = GetValidatorBlock(ctx, key.PrimeChainId, key.PrimeBlockId, verifier_public_key);
    if (!block) return Fail(std::move(block.error()));
    if (*block) blocks.push_back(std::move(**block));
  }
  return blocks;
}

// Gives one block per verifier that has saved this prime block, in the order of the verifier keys,
// anchored or not; an unknown prime block gives an empty list.
Result<std::vector<types::ValidatorBlock>> SQLiteDB::GetValidatorBlocksOfPrimeBlock(
    const Context& ctx, std::string_view prime_chain_id, std::string_view prime_block_id) {
  auto call = prepare(*db_, ctx, schema::kBlocksOfPrimeBlock);
  if (!call) return Fail("failed to query validator blocks", std::move(call.error()));
  call->stmt.BindText(1, prime_chain_id);
  call->stmt.BindText(2, prime_block_id);
  return readValidatorBlocks(call->stmt);
}

}  // namespace vd::database::sqlite
