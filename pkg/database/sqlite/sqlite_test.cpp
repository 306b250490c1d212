/*
 * Runs the SQLite store on real files in temporary folders. Its tests mostly call the store and
 * then read the same file through a separate raw connection, or write unusual rows through that
 * connection and read them with the store. The shared contract suite is hooked in through two
 * callbacks that find the current file in one static record, so a file must be opened before its
 * rows are read back. The fixture opens and initializes a store before its tests and closes it
 * after them. Tests outside the fixture build their own pool, connection or store.
 */
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/fsuid.h>
#include <unistd.h>

#include <filesystem>
#include <thread>

#include "pkg/database/sqlite/connection.h"
#include "pkg/database/sqlite/pool.h"
#include "pkg/database/sqlite/schema.h"
#include "pkg/database/sqlite/sqlite_db.h"
#include "pkg/database/types/testing/assert_ok.h"
#include "pkg/database/types/testing/contract_suite.h"
#include "tests/support/sqlite_file.h"
#include "tests/support/temp_dir.h"

namespace vd::database::sqlite {
namespace {

using namespace std::chrono_literals;
using tests::SqliteFile;
using tests::TempDir;
using types::InterchainTransaction;
using types::PrimeBlock;
using types::ValidatorBlock;
using types::testing::StoreContractParam;
using types::testing::StoreContractTest;

// Nanoseconds in a second. The first argument of timestamp::Time is in nanoseconds, so a Unix time
// in seconds is multiplied by this.
constexpr std::int64_t kSec = 1'000'000'000;

// The contract suite, each test on a new file in a folder of its own.
struct ContractFiles {
  // Holds the folder that path points into, so path is of use only until the next open replaces
  // it.
  std::unique_ptr<TempDir> dir;
  std::string path;
};
// The callbacks of the contract parameter capture nothing and meet only through this static. It
// has no lock, so it serves one contract test at a time.
ContractFiles& contractFiles() {
  static ContractFiles files;
  return files;
}

StoreContractParam sqliteContract() {
  return StoreContractParam{
      .name = "SQLite",
      .open = []() -> Result<std::unique_ptr<types::Database>> {
        // A reference, not a copy: read_prime_blocks later looks up the path stored here.
        ContractFiles& files = contractFiles();
        files.dir = std::make_unique<TempDir>();
        files.path = (files.dir->path() / "validator.db").string();
        auto db = SQLiteDB::New(files.path);
        if (!db) return Fail(std::move(db.error()));
        // Turns the owner of a SQLiteDB into an owner of the interface the suite works with.
        // Initialize has not been called at this point.
        return std::unique_ptr<types::Database>(std::move(*db));
      },
      .read_prime_blocks = []() -> Result<std::vector<PrimeBlock>> {
        SqliteFile raw(contractFiles().path);
        sqlite3_stmt* stmt = nullptr;
        // The sixth column, typeof(block_data), is there because reading a value as a blob works
        // for TEXT too and would hide which of the two the store wrote.
        sqlite3_prepare_v2(raw.get(),
                           "SELECT zr_id, block_id, fetched_at, verified, block_data, "
                           "typeof(block_data) FROM prime_block",
                           -1, &stmt, nullptr);
        std::vector<PrimeBlock> rows;
        while (sqlite3_step(stmt) == SQLITE_ROW) {
          // Copies by pointer and length, so a zero byte inside a value does not cut it short. The
          // pointer is fetched before the length, the order SQLite advises when a column may be
          // converted. It is null for NULL and for an empty blob, and both become an empty string.
          auto text = [&](int i) {
            const void* p = sqlite3_column_blob(stmt, i);
            return p ? std::string(static_cast<const char*>(p),
                                   static_cast<std::size_t>(sqlite3_column_bytes(stmt, i)))
                     : std::string();
          };
          auto fetched_at = timestamp::Parse(text(2));
          // One bad row fails the whole read, so the suite cannot pass on a partial list. The
          // statement is finalized on this path too, since an open statement would keep the raw
          // connection from closing.
          if (!fetched_at || text(5) != "blob") {
            sqlite3_finalize(stmt);
            return Fail(Error("unexpected prime_block row: " + text(2) + " " + text(5)));
          }
          rows.push_back(PrimeBlock{text(0), text(1), *fetched_at,
                                    sqlite3_column_int64(stmt, 3) == 1, text(4)});
        }
        sqlite3_finalize(stmt);
        return rows;
      },
      .time_resolution = std::chrono::nanoseconds(1),
  };
}

INSTANTIATE_TEST_SUITE_P(SQLite, StoreContractTest, ::testing::Values(sqliteContract()),
                         types::testing::StoreContractParamName);

class SQLiteTest : public ::testing::Test {
 protected:
  // A fatal failure here makes gtest skip the test body, so tests may use db_ without checking it.
  void SetUp() override { ASSERT_OK(Open()); }
  void TearDown() override {
    // db_ is null when New failed, or when a test has closed and reset the store itself.
    if (db_) ASSERT_OK(db_->Close());
  }

  // Also serves to reopen: a store that is already there is closed first, with its result ignored,
  // and a new one is started on the same file, whose rows stay.
  Status Open() {
    if (db_) (void)db_->Close();
    auto db = SQLiteDB::New(path_);
    if (!db) return Fail(std::move(db.error()));
    db_ = std::move(*db);
    return db_->Initialize(ctx_);
  }

  // Only the block id and the signature depend on n; chain and verifier key are fixed. Two blocks
  // with the same n are therefore the same block to the store, and the later save replaces the
  // earlier one. An ic of 0 leaves the block unanchored.
  static ValidatorBlock Block(int n, timestamp::Time saved_at, std::int64_t ic = 0) {
    const std::string id = std::to_string(n);
    return ValidatorBlock{"1",    "chain",     "block-" + id, "proof", "1740834309",
                          "02ab", "sig-" + id, saved_at,      ic};
  }

  // Returns the signatures in the store's own order, which the tests compare too. A failed read is
  // recorded as a test failure and gives an empty list. One page of 1000 from offset 0 is far more
  // than the tests here save.
  std::vector<std::string> UnanchoredSignatures() {
    std::vector<std::string> out;
    auto blocks = db_->GetValidatorBlocksWithoutInterchainIdPaged(ctx_, 1000, 0);
    EXPECT_TRUE(blocks.has_value()) << blocks.error().message();
    for (const ValidatorBlock& b : blocks.value_or(std::vector<ValidatorBlock>{})) {
      out.push_back(b.VerifierSignature);
    }
    return out;
  }

  // The order of these members matters: path_ is built from dir_, and on destruction db_ goes
  // first, while its folder is still held.
  TempDir dir_;
  std::string path_ = (dir_.path() / "validator.db").string();
  Context ctx_ = Context::Background();
  std::unique_ptr<SQLiteDB> db_;
};

TEST_F(SQLiteTest, InitializeOnAFileWithDataKeepsEveryRow) {
  InterchainTransaction tx{0,     "1", "1740834309",         "1",
                           "0xh", "7", std::string(64, 'a'), timestamp::Time::Now()};
  // The save puts the new row's id into tx, which started at 0. The block saved next refers to
  // that id, and the raw query below reads it back as 1.
  ASSERT_OK(db_->SaveInterchainTransaction(ctx_, tx));
  ASSERT_OK(db_->SaveValidatorBlock(ctx_, Block(1, timestamp::Time::Now(), tx.Id)));
  ASSERT_OK(db_->SaveValidatorBlock(ctx_, Block(2, timestamp::Time::Now())));
  ASSERT_OK(db_->SavePrimeBlock(ctx_, PrimeBlock{"z", "b", timestamp::Time::Now(), true, "{}"}));

  // Initialize runs here on a file that already has tables and rows, and the next line runs it
  // again on the same open store. Neither may drop or double anything.
  ASSERT_OK(Open());
  ASSERT_OK(db_->Initialize(ctx_));
  SqliteFile raw(path_);
  EXPECT_EQ(raw.Query("SELECT count(*) FROM prime_block"), "1");
  EXPECT_EQ(raw.Query("SELECT count(*) FROM interchain_transaction"), "1");
  // Sorted by block id, block-1 gives its transaction's id and block-2, saved without one, gives
  // NULL.
  EXPECT_EQ(raw.Query("SELECT ic_trans_id FROM validator_block ORDER BY prime_block_id"), "1|NULL");
  // Pins the complete set of named indexes, so adding or renaming one in the schema means changing
  // this list. The automatic indexes of primary keys have other names and are not matched.
  EXPECT_EQ(raw.Query("SELECT name FROM sqlite_master WHERE type = 'index' AND name LIKE 'idx_%' "
                      "ORDER BY name"),
            "idx_interchain_stretch_unstamped|idx_prime_block_fetched_at|idx_prime_block_verified|"
            "idx_validator_block_ic_trans_id|"
            "idx_validator_block_saved_at|idx_validator_block_unanchored|"
            "idx_validator_block_verifier");
}

// Ids of 0 and below stand for no transaction and must be stored as NULL. With foreign keys on, a
// stored 0 or -1 would count as a reference to a row that does not exist.
TEST_F(SQLiteTest, AbsentAnchoringReferenceIsNull) {
  InterchainTransaction tx{0, "1", "1", "1", "", "", std::string(64, 'a'), timestamp::Time::Now()};
  ASSERT_OK(db_->SaveInterchainTransaction(ctx_, tx));
  ASSERT_OK(db_->SaveValidatorBlock(ctx_, Block(1, timestamp::Time::Now(), 0)));
  ASSERT_OK(db_->SaveValidatorBlock(ctx_, Block(2, timestamp::Time::Now(), -1)));
  ASSERT_OK(db_->SaveValidatorBlock(ctx_, Block(3, timestamp::Time::Now(), tx.Id)));
  SqliteFile raw(path_);
  // quote() spells out a NULL as text, so it cannot be mistaken for an empty string, which would
  // show as two quotes.
  EXPECT_EQ(raw.Query("SELECT quote(ic_trans_id) FROM validator_block ORDER BY prime_block_id"),
            "NULL|NULL|1");
}

// No transaction has been saved, so 999 points nowhere. The expected message is the store's own
// prefix followed by SQLite's text.
TEST_F(SQLiteTest, ReferenceToAMissingTransactionIsRefused) {
  auto saved = db_->SaveValidatorBlock(ctx_, Block(1, timestamp::Time::Now(), 999));
  ASSERT_FALSE(saved.has_value());
  EXPECT_EQ(saved.error().message(),
            "failed to save validator block: FOREIGN KEY constraint failed");
}

TEST_F(SQLiteTest, StoresTimesInTheStoredLayout) {
  const std::int64_t march = 1740834309LL * kSec;  // 2025-03-01 13:05:09 UTC
  struct Case {
    timestamp::Time saved_at;
    const char* text;
  };
  // The text shows local time with its offset: 13:05:09 UTC at an offset of 3600 seconds becomes
  // 14:05:09+01:00. The fraction loses its trailing zeros, so 250,000,000 ns is .25, zero has no
  // fraction at all, and 1 ns needs all nine digits.
  const Case cases[] = {
      {timestamp::Time(march + 250'000'000, 3600), "2025-03-01 14:05:09.25+01:00"},
      {timestamp::Time(march, 0), "2025-03-01 13:05:09+00:00"},
      {timestamp::Time(march + 1, -5 * 3600), "2025-03-01 08:05:09.000000001-05:00"},
  };
  SqliteFile raw(path_);
  for (const Case& c : cases) {
    // Each pass saves the same block, so the table keeps a single row and the queries need no
    // WHERE. A second row would add its text to the result after a "|".
    ASSERT_OK(db_->SaveValidatorBlock(ctx_, Block(1, c.saved_at)));
    EXPECT_EQ(raw.Query("SELECT saved_at FROM validator_block"), c.text);
    EXPECT_EQ(raw.Query("SELECT typeof(saved_at) FROM validator_block"), "text");
    ASSERT_OK(db_->SavePrimeBlock(ctx_, PrimeBlock{"z", "b", c.saved_at, false, "x"}));
    EXPECT_EQ(raw.Query("SELECT fetched_at FROM prime_block"), c.text);
  }
}

TEST_F(SQLiteTest, ReadsEveryTimeLayoutBack) {
  const std::int64_t march = 1740834309LL * kSec;
  struct Case {
    const char* text;
    timestamp::Time want;
  };
  // A text without an offset is read as UTC. Without seconds, 13:05 is 9 seconds before 13:05:09.
  // A date alone is midnight: 1740834309 less 47109 seconds (13 h 5 min 9 s) is 1740787200.
  const Case cases[] = {
      {"2025-03-01 14:05:09.25+01:00", timestamp::Time(march + 250'000'000, 3600)},
      {"2025-03-01T14:05:09+01:00", timestamp::Time(march, 3600)},
      {"2025-03-01 13:05:09.5", timestamp::Time(march + 500'000'000, 0)},
      {"2025-03-01T13:05:09Z", timestamp::Time(march, 0)},
      {"2025-03-01 13:05", timestamp::Time(march - 9 * kSec, 0)},
      {"2025-03-01", timestamp::Time(1740787200LL * kSec, 0)},
  };
  SqliteFile raw(path_);
  for (const Case& c : cases) {
    // Leaves one row per table in each pass, so the size check and the latest-transaction lookup
    // can only see the current case.
    raw.Exec("DELETE FROM validator_block; DELETE FROM interchain_transaction;");
    // Written directly because the store itself writes just one layout. The closing NULL keeps the
    // block unanchored, so the query below finds it.
    raw.Exec(std::string("INSERT INTO validator_block VALUES ('1','c','b','p','t','k','s','") +
             c.text + "',NULL)");
    raw.Exec(std::string("INSERT INTO interchain_transaction (version, timestamp, chain_id, "
                         "trans_hash, block_id, bloom_hash, saved_at) VALUES "
                         "('1','t','1','h','b','f','") +
             c.text + "')");
    auto blocks = db_->GetValidatorBlocksWithoutInterchainIdPaged(ctx_, 10, 0);
    ASSERT_TRUE(blocks.has_value()) << c.text << ": " << blocks.error().message();
    ASSERT_EQ(blocks->size(), 1u);
    EXPECT_EQ((*blocks)[0].SavedAt, c.want) << c.text;
    auto tx = db_->GetLatestInterchainTransactionByChainId(ctx_, "1");
    // Two layers: the read must succeed, and it must also have found a transaction.
    ASSERT_TRUE(tx.has_value() && tx->has_value()) << c.text;
    EXPECT_EQ((*tx)->SavedAt, c.want) << c.text;
  }
}

// One unreadable time fails the whole call instead of skipping the row. Text that does not parse
// and a value that is not text, here a bare integer, are told apart by their messages.
TEST_F(SQLiteTest, TextThatFitsNoLayoutFailsTheRead) {
  SqliteFile raw(path_);
  raw.Exec("INSERT INTO validator_block VALUES ('1','c','b','p','t','k','s','yesterday',NULL)");
  raw.Exec(
      "INSERT INTO interchain_transaction (version, timestamp, chain_id, trans_hash, "
      "block_id, bloom_hash, saved_at) VALUES ('1','t','1','h','b','f', 1740834309)");
  auto blocks = db_->GetValidatorBlocksWithoutInterchainIdPaged(ctx_, 10, 0);
  ASSERT_FALSE(blocks.has_value());
  EXPECT_EQ(blocks.error().message(),
            "failed to scan validator block: saved_at: cannot parse \"yesterday\" as a time");
  auto tx = db_->GetLatestInterchainTransactionByChainId(ctx_, "1");
  ASSERT_FALSE(tx.has_value());
  EXPECT_EQ(tx.error().message(),
            "failed to get latest interchain transaction: saved_at holds no time text");
}

// Across the end of summer time the texts, not the instants, give the order: 02:30+02:00
// comes before 02:15+01:00 in time, but after it as text.
TEST_F(SQLiteTest, TimesCompareAsTextAcrossAnOffsetChange) {
  // Dereferences without a check, so pass it only literals that parse.
  auto at = [](const char* text) { return *timestamp::Parse(text); };
  ASSERT_OK(db_->SaveValidatorBlock(ctx_, Block(1, at("2025-10-26 02:30:00+02:00"))));
  ASSERT_OK(db_->SaveValidatorBlock(ctx_, Block(2, at("2025-10-26 02:15:00+01:00"))));
  // In UTC these are 00:30 and 01:15, so block 1 really is the earlier one.
  ASSERT_LT(at("2025-10-26 02:30:00+02:00").UnixNanos(),
            at("2025-10-26 02:15:00+01:00").UnixNanos());
  // As text 02:15 sorts before 02:30, so block 2 comes first although it was saved later in time.
  EXPECT_EQ(UnanchoredSignatures(), (std::vector<std::string>{"sig-2", "sig-1"}));

  InterchainTransaction tx{0, "1", "1", "1", "", "", std::string(64, 'a'), timestamp::Time::Now()};
  ASSERT_OK(db_->SaveInterchainTransaction(ctx_, tx));
  // A range that holds block 2's instant but, as text, only block 1.
  ASSERT_OK(db_->UpdateValidatorBlocksInterchainIdByTimeRange(
      ctx_, at("2025-10-26 02:20:00+02:00"), at("2025-10-26 03:20:00+02:00"), tx.Id));
  // As instants the range is 00:20 to 01:20 UTC and would take both blocks. As text it starts at
  // 02:20, so block 1 at 02:30 is anchored and block 2 at 02:15 is left.
  EXPECT_EQ(UnanchoredSignatures(), std::vector<std::string>{"sig-2"});
}

TEST_F(SQLiteTest, FileUsesWalAndTheAnchoringQueriesThePartialIndex) {
  SqliteFile raw(path_);
  // The journal mode is kept in the file, so another connection sees what the store set.
  EXPECT_EQ(raw.Query("PRAGMA journal_mode"), "wal");
  // Statistics of a table whose blocks are all unanchored make the plain saved_at index look
  // as good as the partial one; the queries must not take it.
  for (int n = 0; n < 50; ++n)
    ASSERT_OK(db_->SaveValidatorBlock(ctx_, Block(n, timestamp::Time::Now())));
  raw.Exec("ANALYZE");
  // Each query walks the index in its order, with no sort and no pass over anchored blocks.
  struct Case {
    const char* sql;
    // A part of the plan that must appear. SCAN walks the whole index, while SEARCH jumps to a
    // range of it, as paging and anchoring by time need.
    const char* want;
  } cases[] = {
      {schema::kUnanchoredValidatorBlocks,
       "SCAN validator_block USING INDEX idx_validator_block_unanchored"},
      {schema::kFirstUnanchoredValidatorBlocks,
       "SCAN validator_block USING INDEX idx_validator_block_unanchored"},
      {schema::kNextUnanchoredValidatorBlocks,
       "SEARCH validator_block USING INDEX idx_validator_block_unanchored "
       "((saved_at,prime_chain_id,prime_block_id,verifier_public_key)>(?,?,?,?))"},
      {schema::kAnchorValidatorBlocksChunk,
       "SEARCH validator_block USING INDEX idx_validator_block_unanchored "
       "(saved_at>? AND saved_at<?)"},
  };
  for (const Case& c : cases) {
    sqlite3_stmt* stmt = nullptr;
    // The statement is only explained, not run, so its parameters can stay unbound.
    ASSERT_EQ(sqlite3_prepare_v2(raw.get(), (std::string("EXPLAIN QUERY PLAN ") + c.sql).c_str(),
                                 -1, &stmt, nullptr),
              SQLITE_OK)
        << c.sql;
    std::string plan;
    while (sqlite3_step(stmt) == SQLITE_ROW) {
      // Column 3 of EXPLAIN QUERY PLAN holds the readable description of the step.
      plan += reinterpret_cast<const char*>(sqlite3_column_text(stmt, 3));
      plan += "\n";
    }
    sqlite3_finalize(stmt);
    EXPECT_NE(plan.find(c.want), std::string::npos) << c.sql << "\n" << plan;
    // SQLite reports a separate sort as a temporary B-tree; none may appear if the index already
    // gives the order.
    EXPECT_EQ(plan.find("TEMP B-TREE"), std::string::npos) << plan;
  }
}

// The store copies its log into the database file itself, soon after a commit, rather than
// leaving it to the commit that fills the log: the file alone (without its log) then holds
// the saved row.
TEST_F(SQLiteTest, CommitsReachTheDatabaseFileSoonAfterTheirSave) {
  ASSERT_OK(db_->SaveValidatorBlock(ctx_, Block(1, timestamp::Time::Now())));
  const std::string copy = (dir_.path() / "copy.db").string();
  std::string rows;
  // Polls, since the copying happens in the background: at most 200 rounds of 50 ms, about 10
  // seconds, ending at the first copy that shows the row.
  for (int attempt = 0; attempt < 200 && rows != "1"; ++attempt) {
    std::this_thread::sleep_for(50ms);
    std::filesystem::copy_file(path_, copy, std::filesystem::copy_options::overwrite_existing);
    // Opening an earlier copy may have left a log beside it, which must not be applied to the new
    // one.
    std::filesystem::remove(copy + "-wal");
    try {
      rows = SqliteFile(copy).Query("SELECT count(*) FROM validator_block");
    } catch (const std::runtime_error&) {
      rows.clear();  // the table itself is still only in the log
    }
  }
  EXPECT_EQ(rows, "1");
}

TEST(SQLitePoolTest, EveryConnectionHasForeignKeysOnAndSynchronousNormal) {
  TempDir dir;
  Pool pool((dir.path() / "validator.db").string(), 4);
  const Context ctx = Context::Background();
  // Keeping all leases at once forces the pool to hand out four different connections. Given back
  // in between, the same one could be lent and checked again. Declared after the pool, they are
  // also returned before it goes if an assertion ends the test early.
  std::vector<Pool::Lease> leases;
  for (int i = 0; i < 4; ++i) {
    auto lease = pool.Acquire(ctx);
    ASSERT_TRUE(lease.has_value()) << lease.error().message();
    leases.push_back(std::move(*lease));
  }
  for (Pool::Lease& lease : leases) {
    auto stmt = lease->Prepare(ctx, "PRAGMA foreign_keys");
    ASSERT_TRUE(stmt.has_value());
    ASSERT_TRUE(stmt->Step().value_or(false));
    EXPECT_EQ(stmt->Int64(0), 1);
    auto sync = lease->Prepare(ctx, "PRAGMA synchronous");
    ASSERT_TRUE(sync.has_value());
    ASSERT_TRUE(sync->Step().value_or(false));
    EXPECT_EQ(sync->Int64(0), 1);  // NORMAL
  }
  // All four are lent: a fifth caller waits, and gives up with its context.
  auto waited = pool.Acquire(Context::WithTimeout(ctx, 30ms));
  ASSERT_FALSE(waited.has_value());
  EXPECT_TRUE(waited.error().Is(ErrorKind::kDeadlineExceeded));
  // Gives the connections back before the pool is closed; after that, Acquire must fail with an
  // error of its own instead of waiting.
  leases.clear();
  ASSERT_OK(pool.Close());
  auto closed = pool.Acquire(ctx);
  ASSERT_FALSE(closed.has_value());
  EXPECT_EQ(closed.error().message(), "database is closed");
}

TEST(SQLiteConnectionTest, CancellingInterruptsARunningStatement) {
  TempDir dir;
  const Context root = Context::Background();
  auto conn = Connection::Open((dir.path() / "validator.db").string(), root);
  ASSERT_TRUE(conn.has_value()) << conn.error().message();
  Context ctx = Context::WithCancel(root);
  // The lambda's copy of ctx shares its cancellation with the original. A jthread joins when it
  // goes out of scope, so an early return is fine as well.
  std::jthread canceller([ctx] {
    std::this_thread::sleep_for(50ms);
    ctx.Cancel();
  });
  const auto started = std::chrono::steady_clock::now();
  // The recursion has no end condition, so this statement can end only by being interrupted.
  Status st = (*conn)->Exec(ctx,
                            "WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM c) "
                            "SELECT count(*) FROM c");
  ASSERT_FALSE(st.has_value());
  EXPECT_TRUE(st.error().Is(ErrorKind::kCanceled)) << st.error().message();
  // The cancel comes after 50 ms; the wide margin allows for a slow machine.
  EXPECT_LT(std::chrono::steady_clock::now() - started, 3s);
}

TEST_F(SQLiteTest, WriterWaitsForTheLockAndGivesUpWithItsContext) {
  SqliteFile other(path_);
  // Takes the write lock at once, where a plain BEGIN would wait for the first write.
  other.Exec("BEGIN IMMEDIATE");
  auto saved =
      db_->SaveValidatorBlock(Context::WithTimeout(ctx_, 100ms), Block(1, timestamp::Time::Now()));
  ASSERT_FALSE(saved.has_value());
  EXPECT_TRUE(saved.error().Is(ErrorKind::kDeadlineExceeded)) << saved.error().message();

  // A lock released within the busy time-out only delays the write.
  std::jthread release([&other] {
    std::this_thread::sleep_for(200ms);
    // The main thread leaves this connection alone in the meantime, and the thread is joined
    // before the connection is destroyed, being declared after it.
    other.Exec("COMMIT");
  });
  ASSERT_OK(db_->SaveValidatorBlock(ctx_, Block(2, timestamp::Time::Now())));
  // Block 1 is absent, so the save that gave up left nothing behind.
  EXPECT_EQ(UnanchoredSignatures(), std::vector<std::string>{"sig-2"});
}

// New succeeds without opening the file. The first statement, the one that turns foreign keys on,
// has to open it, so the error carries that statement's prefix. SQLite creates a missing file but
// not a missing folder.
TEST(SQLiteOpenTest, MissingFolderFailsAtTheFirstStatement) {
  TempDir dir;
  auto db = SQLiteDB::New((dir.path() / "missing/validator.db").string());
  ASSERT_TRUE(db.has_value());
  Status st = (*db)->Initialize(Context::Background());
  ASSERT_FALSE(st.has_value());
  EXPECT_EQ(st.error().message(),
            "failed to enable foreign_keys: unable to open database file: No such file or "
            "directory");
}

// Once its pages are copied into the file, the log is cut back to the store's limit at the
// next commit, rather than keeping the largest size a burst of saves gave it.
TEST_F(SQLiteTest, LogShrinksToItsLimitAfterABurst) {
  const std::string wal = path_ + "-wal";
  SqliteFile reader(path_);
  // BEGIN alone reads nothing; the SELECT after it fixes the snapshot. While that snapshot is in
  // use, the log cannot start over from its beginning and has to grow.
  reader.Exec("BEGIN");
  ASSERT_EQ(reader.Query("SELECT count(*) FROM prime_block"), "0");  // holds the log back
  const std::string data(64 * 1024, 'x');
  // 200 rows of 64 KiB make 12.5 MiB of data, just over the 12 MiB checked below.
  for (int i = 0; i < 200; ++i) {
    ASSERT_OK(db_->SavePrimeBlock(
        ctx_, PrimeBlock{"chain", std::to_string(i), timestamp::Time::Now(), true, data}));
  }
  ASSERT_GT(std::filesystem::file_size(wal), 12u * 1024 * 1024);
  reader.Exec("COMMIT");

  std::uintmax_t size = 0;
  // Each round commits again because the log is cut only when a commit starts it over, which must
  // wait until its pages have been copied. The pause gives that copying time, and the loop allows
  // about 5 seconds in all.
  for (int i = 0; i < 100; ++i) {
    ASSERT_OK(db_->SavePrimeBlock(ctx_, PrimeBlock{"chain", "after-" + std::to_string(i),
                                                   timestamp::Time::Now(), true, "x"}));
    std::this_thread::sleep_for(50ms);
    size = std::filesystem::file_size(wal);
    if (size <= kJournalSizeLimit) break;
  }
  EXPECT_LE(size, kJournalSizeLimit);
}

// A file the service's user may read but not write (mode 444, or a read-only mount):
// SQLite would open it read-only and every later save would fail, so the start refuses it.
TEST_F(SQLiteTest, ReadOnlyFileIsRefusedAtStart) {
  // The store must let go of the file before its mode changes. The reset also tells TearDown that
  // there is nothing left to close.
  ASSERT_OK(db_->Close());
  db_.reset();
  namespace fs = std::filesystem;
  fs::permissions(path_, fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
  fs::permissions(dir_.path(), fs::perms::all);  // the log and its index may still be made

  Status st;
  // Root writes any file whatever its mode; the thread then takes the file-system identity of
  // "nobody", which drops that right for the files it opens.
  std::thread([&] {
    // On Linux this identity belongs to the calling thread alone, so the rest of the test keeps
    // its rights and nothing has to be restored.
    if (geteuid() == 0) setfsuid(65534);
    auto db = SQLiteDB::New(path_);
    // The join below makes st ready to read. The store itself is local to the thread and is
    // destroyed there.
    st = db ? (*db)->Initialize(ctx_) : Fail(std::move(db.error()));
  }).join();
  ASSERT_FALSE(st.has_value());
  EXPECT_EQ(st.error().message(), "the database is read-only");
}

}  // namespace
}  // namespace vd::database::sqlite
