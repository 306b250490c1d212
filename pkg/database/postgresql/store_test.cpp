#include <gtest/gtest.h>
#include <libpq-fe.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <thread>

#include "pkg/database/postgresql/columns.h"
#include "pkg/database/postgresql/connection_text.h"
#include "pkg/database/postgresql/pool.h"
#include "pkg/database/postgresql/postgresql.h"
#include "pkg/database/postgresql/testing/test_server.h"
#include "pkg/database/types/testing/assert_ok.h"
#include "pkg/database/types/testing/contract_suite.h"
#include "tests/support/scoped_env.h"

namespace vd::database::postgresql {
namespace {

using testing::ScratchDatabase;
using testing::TestServer;
using types::InterchainTransaction;
using types::PrimeBlock;
using types::ValidatorBlock;
using types::testing::StoreContractParam;
using types::testing::StoreContractTest;

// The scratch database of the store that the contract suite opened last.
std::unique_ptr<ScratchDatabase>& contractDatabase() {
  static std::unique_ptr<ScratchDatabase> db;
  return db;
}

// Drops the last one while libpq can still connect (not from a static destructor, which
// runs after OpenSSL has been torn down).
class DropContractDatabase : public ::testing::Environment {
 public:
  void TearDown() override { contractDatabase().reset(); }
};
[[maybe_unused]] const auto* const kDropContractDatabase =
    ::testing::AddGlobalTestEnvironment(new DropContractDatabase);

Result<std::unique_ptr<types::Database>> openContractStore() {
  auto server = TestServer::FromEnvironment();
  if (!server) return Fail(testing::kNoServer);
  contractDatabase().reset();
  auto scratch = ScratchDatabase::Create(*server);
  if (!scratch) return Fail(std::move(scratch.error()));
  contractDatabase() = std::move(*scratch);
  auto db = contractDatabase()->Open();
  if (!db) return Fail(std::move(db.error()));
  return std::unique_ptr<types::Database>(std::move(*db));
}

Result<std::vector<PrimeBlock>> readContractPrimeBlocks() {
  auto rows = contractDatabase()->Run(
      "SELECT zr_id, block_id, fetched_at, verified, block_data FROM prime_block");
  if (!rows) return Fail(std::move(rows.error()));
  const PGresult* r = rows->get();
  std::vector<PrimeBlock> blocks;
  for (int row = 0; row < PQntuples(r); ++row) {
    auto zr_id = TextAt(r, row, 0);
    auto block_id = TextAt(r, row, 1);
    auto fetched_at = TimeAt(r, row, 2);
    if (!zr_id || !block_id || !fetched_at) return Fail("unreadable prime block row");
    blocks.push_back(PrimeBlock{
        .ZrId = *zr_id,
        .BlockId = *block_id,
        .FetchedAt = *fetched_at,
        .Verified = PQgetvalue(r, row, 3)[0] != 0,
        .BlockData = std::string(PQgetvalue(r, row, 4), PQgetlength(r, row, 4)),
    });
  }
  return blocks;
}

INSTANTIATE_TEST_SUITE_P(PostgreSQL, StoreContractTest,
                         ::testing::Values(StoreContractParam{
                             .name = "postgresql",
                             .open = openContractStore,
                             .read_prime_blocks = readContractPrimeBlocks,
                             .time_resolution = std::chrono::microseconds(1),
                         }),
                         types::testing::StoreContractParamName);

// 2025-03-01 12:00:00 UTC.
constexpr std::int64_t kNoonNanos = 1740830400LL * 1'000'000'000;

ValidatorBlock block(int n, const timestamp::Time& saved_at) {
  const std::string id = std::to_string(n);
  return ValidatorBlock{.Version = "1",
                        .PrimeChainId = "chain",
                        .PrimeBlockId = "block-" + id,
                        .PrimeBlockProof = "proof",
                        .Timestamp = "1740830400",
                        .VerifierPublicKey = "02ab",
                        .VerifierSignature = "sig-" + id,
                        .SavedAt = saved_at};
}

InterchainTransaction anchoring(const timestamp::Time& saved_at) {
  return InterchainTransaction{.Version = "1",
                               .Timestamp = "1740830400",
                               .ChainId = "1",
                               .TransHash = "",
                               .BlockId = "",
                               .BloomHash = std::string(64, 'a'),
                               .SavedAt = saved_at};
}

// A fresh database with an initialised store on it.
class PostgreSQLStoreTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto scratch = ScratchDatabase::Create(*TestServer::FromEnvironment());
    ASSERT_TRUE(scratch.has_value()) << scratch.error().message();
    scratch_ = std::move(*scratch);
    auto db = scratch_->Open();
    ASSERT_TRUE(db.has_value()) << db.error().message();
    db_ = std::move(*db);
    ASSERT_OK(db_->Initialize(ctx_));
  }
  void TearDown() override {
    if (db_) (void)db_->Close();
  }

  std::vector<ValidatorBlock> unanchored() {
    auto blocks = db_->GetValidatorBlocksWithoutInterchainIdPaged(ctx_, 1000, 0);
    EXPECT_TRUE(blocks.has_value()) << blocks.error().message();
    return blocks.value_or(std::vector<ValidatorBlock>{});
  }

  // How many statements on this database wait for a lock; seen from a connection of its
  // own, since a transaction sees the server's activity as it was at its first look.
  std::int64_t waitingOnLocks() const {
    auto count = scratch_->Run(
        "SELECT count(*) FROM pg_stat_activity WHERE datname = current_database() "
        "AND wait_event_type = 'Lock'");
    EXPECT_TRUE(count.has_value()) << count.error().message();
    return count ? IntegerAt(count->get(), 0, 0).value().value_or(-1) : -1;
  }

  Context ctx_ = Context::Background();
  std::unique_ptr<ScratchDatabase> scratch_;
  std::unique_ptr<PostgreSQLDB> db_;
};

TEST_F(PostgreSQLStoreTest, TransactionIdsComeFromTheSequenceAndAreNeverReused) {
  std::vector<std::int64_t> ids;
  for (int i = 0; i < 2; ++i) {
    InterchainTransaction tx = anchoring(timestamp::Time(kNoonNanos, 0));
    ASSERT_OK(db_->SaveInterchainTransaction(ctx_, tx));
    ids.push_back(tx.Id);
  }
  ASSERT_OK(scratch_->Run("DELETE FROM interchain_transaction"));
  InterchainTransaction tx = anchoring(timestamp::Time(kNoonNanos, 0));
  ASSERT_OK(db_->SaveInterchainTransaction(ctx_, tx));
  ids.push_back(tx.Id);
  EXPECT_EQ(ids, (std::vector<std::int64_t>{1, 2, 3}));
}

TEST_F(PostgreSQLStoreTest, TimesAreRoundedToTheNearestMicrosecond) {
  struct Case {
    std::int64_t written_nanos;
    std::int64_t stored_nanos;
  } cases[] = {
      {400, 0},
      {600, 1000},
      {1'234'567'400, 1'234'567'000},
      {999'999'700, 1'000'000'000},  // carries into the next second
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.written_nanos);
    ASSERT_OK(db_->SaveValidatorBlock(
        ctx_, block(n++, timestamp::Time(kNoonNanos + c.written_nanos, 0))));
    auto blocks = unanchored();
    ASSERT_EQ(blocks.size(), 1u);
    EXPECT_EQ(blocks[0].SavedAt, timestamp::Time(kNoonNanos + c.stored_nanos, 0));
    ASSERT_OK(scratch_->Run("DELETE FROM validator_block"));
  }
}

TEST_F(PostgreSQLStoreTest, TimesLessThanAMicrosecondApartCompareEqual) {
  ASSERT_OK(db_->SaveValidatorBlock(ctx_, block(1, timestamp::Time(kNoonNanos + 100, 0))));
  ASSERT_OK(db_->SaveValidatorBlock(ctx_, block(2, timestamp::Time(kNoonNanos + 300, 0))));
  InterchainTransaction tx = anchoring(timestamp::Time(kNoonNanos, 0));
  ASSERT_OK(db_->SaveInterchainTransaction(ctx_, tx));
  // The range of one instant, the first block's as written, takes both.
  const timestamp::Time first(kNoonNanos + 100, 0);
  ASSERT_OK(db_->UpdateValidatorBlocksInterchainIdByTimeRange(ctx_, first, first, tx.Id));
  EXPECT_TRUE(unanchored().empty());
}

// Saved times read back as the host's wall clock, so a host on either side of UTC gets back
// the instant it wrote, elapsed times are right, and a range built from read-back times
// matches the stored rows exactly.
TEST_F(PostgreSQLStoreTest, SavedTimesReadBackOnTheHostsWallClock) {
  struct Case {
    const char* tz;  // POSIX zone texts, which need no zone database
    std::int32_t offset;
  } cases[] = {{"UTC-02", 7200}, {"UTC+05", -18000}, {"UTC0", 0}};
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.tz);
    tests::ScopedTimeZone zone(c.tz);
    // Now, cut to whole microseconds so that no rounding of the server's is involved.
    const timestamp::Time clock = timestamp::Time::Now();
    ASSERT_EQ(clock.OffsetSeconds(), c.offset);
    const timestamp::Time now(clock.UnixNanos() - clock.UnixNanos() % 1000, c.offset);
    ASSERT_OK(db_->SaveValidatorBlock(ctx_, block(n++, now)));
    auto blocks = unanchored();
    ASSERT_EQ(blocks.size(), 1u);
    EXPECT_EQ(blocks[0].SavedAt, now);

    // Anchored three hours ago: three hours have passed, whatever the zone.
    const timestamp::Time earlier(now.UnixNanos() - 3 * 3600 * 1'000'000'000LL, c.offset);
    InterchainTransaction tx = anchoring(earlier);
    tx.ChainId = c.tz;
    ASSERT_OK(db_->SaveInterchainTransaction(ctx_, tx));
    auto latest = db_->GetLatestInterchainTransactionByChainId(ctx_, c.tz);
    ASSERT_TRUE(latest.has_value() && latest->has_value());
    EXPECT_EQ((*latest)->SavedAt, earlier);

    auto marked = db_->UpdateValidatorBlocksInterchainIdByTimeRange(ctx_, blocks[0].SavedAt,
                                                                    blocks[0].SavedAt, tx.Id);
    ASSERT_TRUE(marked.has_value()) << marked.error().message();
    EXPECT_EQ(*marked, 1);
    EXPECT_TRUE(unanchored().empty());
  }
}

// In the hour that a zone repeats when its offset goes back, a stored wall-clock time is
// ambiguous; it reads back with one of the two offsets, in the stored text, so stamping
// and the keyset walk still match the row exactly.
TEST_F(PostgreSQLStoreTest, TheRepeatedHourStillMatchesExactly) {
  tests::ScopedTimeZone zone("CET-1CEST,M3.5.0,M10.5.0/3");
  // 2025-10-26 02:30:00 local, once at +02:00 and once at +01:00.
  const std::int64_t first = 1761438600LL * 1'000'000'000;
  const timestamp::Time summer(first, 7200);
  const timestamp::Time winter(first + 3600LL * 1'000'000'000, 3600);
  ASSERT_EQ(timestamp::Format(summer), "2025-10-26 02:30:00+02:00");
  ASSERT_EQ(timestamp::Format(winter), "2025-10-26 02:30:00+01:00");
  ASSERT_OK(db_->SaveValidatorBlock(ctx_, block(1, summer)));
  ASSERT_OK(db_->SaveValidatorBlock(ctx_, block(2, winter)));
  auto walked = db_->GetValidatorBlocksWithoutInterchainIdAfter(ctx_, 1, nullptr);
  ASSERT_TRUE(walked.has_value()) << walked.error().message();
  ASSERT_EQ(walked->size(), 1u);
  const timestamp::Time read = walked->front().SavedAt;
  EXPECT_TRUE(read == summer || read == winter) << timestamp::Format(read);
  auto next = db_->GetValidatorBlocksWithoutInterchainIdAfter(ctx_, 10, &walked->front());
  ASSERT_TRUE(next.has_value()) << next.error().message();
  ASSERT_EQ(next->size(), 1u);
  EXPECT_NE(next->front().PrimeBlockId, walked->front().PrimeBlockId);

  InterchainTransaction tx = anchoring(summer);
  ASSERT_OK(db_->SaveInterchainTransaction(ctx_, tx));
  auto marked = db_->UpdateValidatorBlocksInterchainIdByTimeRange(ctx_, read, read, tx.Id);
  ASSERT_TRUE(marked.has_value()) << marked.error().message();
  EXPECT_EQ(*marked, 2);
}

// More blocks than one chunk of the stamping (ten thousand), in one range; three blocks
// share each saved time, so chunks end between blocks of equal time.
TEST_F(PostgreSQLStoreTest, StampingRunsInChunksAndCountsEveryBlock) {
  ASSERT_OK(scratch_->Run(
      "INSERT INTO validator_block (version, prime_chain_id, prime_block_id, prime_block_proof, "
      "timestamp, verifier_public_key, verifier_signature, saved_at) "
      "SELECT '1', 'chain', 'block-' || n, 'proof', '1', '02ab', 'sig-' || n, "
      "TIMESTAMP '2025-03-01 12:00:00' + (n / 3) * INTERVAL '1 millisecond' "
      "FROM generate_series(0, 25000) AS n"));
  InterchainTransaction tx = anchoring(timestamp::Time(kNoonNanos, 0));
  ASSERT_OK(db_->SaveInterchainTransaction(ctx_, tx));
  const timestamp::Time start = timestamp::FromLocalWallClock(kNoonNanos);
  const timestamp::Time end = timestamp::FromLocalWallClock(kNoonNanos + 8'332'000'000LL);
  auto marked = db_->UpdateValidatorBlocksInterchainIdByTimeRange(ctx_, start, end, tx.Id);
  ASSERT_TRUE(marked.has_value()) << marked.error().message();
  EXPECT_EQ(*marked, 24999);
  std::vector<std::string> left;
  for (const ValidatorBlock& b : unanchored()) left.push_back(b.PrimeBlockId);
  std::sort(left.begin(), left.end());
  EXPECT_EQ(left, (std::vector<std::string>{"block-24999", "block-25000"}));
}

TEST_F(PostgreSQLStoreTest, PagingLimits) {
  for (int i = 0; i < 3; ++i) {
    ASSERT_OK(db_->SaveValidatorBlock(ctx_, block(i, timestamp::Time(kNoonNanos + i * 1000, 0))));
  }
  auto none = db_->GetValidatorBlocksWithoutInterchainIdPaged(ctx_, 0, 0);
  ASSERT_TRUE(none.has_value()) << none.error().message();
  EXPECT_TRUE(none->empty());

  struct Case {
    std::int64_t limit, offset;
    const char* server_says;
  } refused[] = {{-1, 0, "LIMIT must not be negative"}, {10, -1, "OFFSET must not be negative"}};
  for (const Case& c : refused) {
    auto got = db_->GetValidatorBlocksWithoutInterchainIdPaged(ctx_, c.limit, c.offset);
    ASSERT_FALSE(got.has_value());
    EXPECT_TRUE(got.error().message().starts_with("failed to query validator blocks: "))
        << got.error().message();
    EXPECT_NE(got.error().message().find(c.server_says), std::string::npos)
        << got.error().message();
  }
}

TEST_F(PostgreSQLStoreTest, BytesAndTextsReachTheServerUnchanged) {
  std::string bytes;
  for (int b = 0; b < 256; ++b) bytes += static_cast<char>(b);
  const PrimeBlock prime{.ZrId = "z 'quoted' \\ ü",
                         .BlockId = "$1",
                         .FetchedAt = timestamp::Time(kNoonNanos, 0),
                         .Verified = true,
                         .BlockData = bytes};
  ASSERT_OK(db_->SavePrimeBlock(ctx_, prime));
  auto rows = scratch_->Run("SELECT zr_id, block_id, block_data FROM prime_block");
  ASSERT_TRUE(rows.has_value()) << rows.error().message();
  ASSERT_EQ(PQntuples(rows->get()), 1);
  EXPECT_EQ(*TextAt(rows->get(), 0, 0), prime.ZrId);
  EXPECT_EQ(*TextAt(rows->get(), 0, 1), prime.BlockId);
  EXPECT_EQ(std::string(PQgetvalue(rows->get(), 0, 2), PQgetlength(rows->get(), 0, 2)), bytes);
}

// The service's texts are UTF-8, whatever the database's encoding and libpq's default
// (PGCLIENTENCODING): the server converts them, or refuses a character that the database
// cannot hold, and never stores the bytes read in another encoding.
TEST(PostgreSQLEncodingTest, TextsReachTheServerAsUtf8) {
  const struct {
    std::string database_encoding;  // empty: the server's UTF8
    std::string client_env;         // PGCLIENTENCODING, empty: unset
    std::string text;
    std::string stored_hex;  // the stored text in the database's encoding; empty: refused
  } cases[] = {
      {"", "LATIN1", "\xd0\xb6 \xc3\xa9 \xe6\x97\xa5", "d0b620c3a920e697a5"},
      {"LATIN1", "", "caf\xc3\xa9", "636166e9"},
      {"LATIN1", "UTF8", "caf\xc3\xa9", "636166e9"},
      {"LATIN1", "", "\xd0\xb6", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.database_encoding + " " + c.client_env + " " + c.text);
    auto scratch = ScratchDatabase::Create(*TestServer::FromEnvironment(), c.database_encoding);
    ASSERT_TRUE(scratch.has_value()) << scratch.error().message();
    tests::ScopedEnv env;
    if (c.client_env.empty()) {
      env.Unset("PGCLIENTENCODING");
    } else {
      env.Set("PGCLIENTENCODING", c.client_env);
    }
    auto db = (*scratch)->Open();
    ASSERT_TRUE(db.has_value()) << db.error().message();
    const Context ctx = Context::Background();
    ASSERT_OK((*db)->Initialize(ctx));
    ValidatorBlock b = block(1, timestamp::Time(kNoonNanos, 0));
    b.PrimeBlockId = c.text;
    auto saved = (*db)->SaveValidatorBlock(ctx, b);
    if (c.stored_hex.empty()) {
      ASSERT_FALSE(saved.has_value());
      EXPECT_EQ(saved.error().message(),
                "failed to save validator block: ERROR: character with byte sequence 0xd0 0xb6 "
                "in encoding \"UTF8\" has no equivalent in encoding \"LATIN1\" (SQLSTATE 22P05)");
    } else {
      ASSERT_OK(saved);
      auto read = (*db)->GetValidatorBlocksWithoutInterchainIdPaged(ctx, 10, 0);
      ASSERT_TRUE(read.has_value()) << read.error().message();
      ASSERT_EQ(read->size(), 1u);
      EXPECT_EQ(read->front().PrimeBlockId, c.text);
      auto stored = (*scratch)->Run(
          "SELECT encode(convert_to(prime_block_id, pg_encoding_to_char(encoding)), 'hex') "
          "FROM validator_block, pg_database WHERE datname = current_database()");
      ASSERT_TRUE(stored.has_value()) << stored.error().message();
      EXPECT_EQ(*TextAt(stored->get(), 0, 0), c.stored_hex);
    }
    (void)(*db)->Close();
  }
}

TEST_F(PostgreSQLStoreTest, TextWithNulIsRefusedNotCutShort) {
  ValidatorBlock b = block(1, timestamp::Time(kNoonNanos, 0));
  b.PrimeBlockId = std::string("block\0other", 11);
  auto saved = db_->SaveValidatorBlock(ctx_, b);
  ASSERT_FALSE(saved.has_value());
  EXPECT_EQ(saved.error().message(),
            "failed to save validator block: text value contains a NUL byte");
  EXPECT_TRUE(unanchored().empty());
}

TEST_F(PostgreSQLStoreTest, ColumnsOfAnotherTypeFailTheReadClearly) {
  ASSERT_OK(db_->SaveValidatorBlock(ctx_, block(1, timestamp::Time(kNoonNanos, 0))));
  ASSERT_OK(scratch_->Run("ALTER TABLE validator_block ALTER COLUMN saved_at TYPE TEXT"));
  auto got = db_->GetValidatorBlocksWithoutInterchainIdPaged(ctx_, 10, 0);
  ASSERT_FALSE(got.has_value());
  EXPECT_EQ(got.error().message(),
            "failed to scan validator block: column saved_at has type oid 25, not a timestamp");
}

// Statements run prepared; one that the server no longer has, or whose result no longer fits
// a changed table ("cached plan must not change result type"), is prepared again.
TEST_F(PostgreSQLStoreTest, StatementsArePreparedAgainWhenTheServerDropsOrOutgrowsThem) {
  InterchainTransaction tx = anchoring(timestamp::Time(kNoonNanos, 0));
  ASSERT_OK(db_->SaveInterchainTransaction(ctx_, tx));
  const auto latest = [&]() -> Result<std::optional<InterchainTransaction>> {
    return db_->GetLatestInterchainTransactionByChainId(ctx_, tx.ChainId);
  };
  ASSERT_TRUE(latest().has_value());
  ASSERT_OK(
      scratch_->Run("ALTER TABLE interchain_transaction ALTER COLUMN bloom_hash TYPE "
                    "varchar(64)"));
  auto after_change = latest();
  ASSERT_TRUE(after_change.has_value()) << after_change.error().message();
  ASSERT_TRUE(after_change->has_value());
  EXPECT_EQ((*after_change)->BloomHash, tx.BloomHash);

  // A pooler in front of the server may discard a session's prepared statements.
  const TestServer server = *TestServer::FromEnvironment();
  auto endpoints = Endpoints(server.Settings(scratch_->name()));
  ASSERT_TRUE(endpoints.has_value());
  Pool pool(PoolSettings{.endpoints = *endpoints, .max_connections = 1});
  const std::string seven = "7";
  const Param id = Param::Text(seven);
  ASSERT_TRUE(pool.Query(ctx_, "SELECT $1::int", std::span(&id, 1)).has_value());
  ASSERT_OK(pool.Execute(ctx_, "DEALLOCATE ALL"));
  auto again = pool.Query(ctx_, "SELECT $1::int", std::span(&id, 1));
  ASSERT_TRUE(again.has_value()) << again.error().message();
  EXPECT_EQ(IntegerAt(again->get(), 0, 0).value(), 7);
  ASSERT_OK(pool.Close());
}

// A statement that waits on a lock is cancelled on the server when its context ends.
// A connection of the test's own that holds the table validator_block locked, in an open
// transaction, so that every statement of the store on it waits.
class TableLock {
 public:
  explicit TableLock(const ScratchDatabase& scratch) {
    const TestServer server = *TestServer::FromEnvironment();
    conn_.reset(PQconnectdb(ConnectionText(server.host, server.port, server.user, server.password,
                                           scratch.name(), "disable")
                                .c_str()));
    ResultHandle locked(PQexec(conn_.get(), "BEGIN; LOCK TABLE validator_block"));
    held_ = PQresultStatus(locked.get()) == PGRES_COMMAND_OK;
  }
  bool held() const { return held_; }
  void Release() { ResultHandle done(PQexec(conn_.get(), "ROLLBACK")); }

 private:
  ConnectionHandle conn_;
  bool held_ = false;
};

TEST_F(PostgreSQLStoreTest, AnEndingContextCancelsTheStatementInFlight) {
  TableLock lock(*scratch_);
  ASSERT_TRUE(lock.held());

  const auto started = std::chrono::steady_clock::now();
  Context ctx = Context::WithTimeout(ctx_, std::chrono::milliseconds(200));
  auto saved = db_->SaveValidatorBlock(ctx, block(1, timestamp::Time(kNoonNanos, 0)));
  ASSERT_FALSE(saved.has_value());
  EXPECT_TRUE(saved.error().Is(ErrorKind::kDeadlineExceeded)) << saved.error().message();
  EXPECT_EQ(saved.error().message(), "failed to save validator block: context deadline exceeded");
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(2));

  // The server no longer runs it, though the lock is still held.
  EXPECT_EQ(waitingOnLocks(), 0);

  lock.Release();
  ASSERT_OK(db_->SaveValidatorBlock(ctx_, block(1, timestamp::Time(kNoonNanos, 0))));
  EXPECT_EQ(unanchored().size(), 1u);
}

// A connection that the server ends under a running statement (an administrator, a
// failover) fails that statement clearly, and the next one runs on a fresh connection.
TEST_F(PostgreSQLStoreTest, AConnectionEndedUnderAStatementIsReplaced) {
  TableLock lock(*scratch_);
  ASSERT_TRUE(lock.held());
  Status saved;
  std::thread writer(
      [&] { saved = db_->SaveValidatorBlock(ctx_, block(1, timestamp::Time(kNoonNanos, 0))); });
  for (int i = 0; i < 500 && waitingOnLocks() < 1; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ASSERT_OK(
      scratch_->Run("SELECT pg_terminate_backend(pid) FROM pg_stat_activity WHERE datname = "
                    "current_database() AND wait_event_type = 'Lock'"));
  writer.join();
  ASSERT_FALSE(saved.has_value());
  EXPECT_EQ(saved.error().message(),
            "failed to save validator block: FATAL: terminating connection due to administrator "
            "command (SQLSTATE 57P01)");

  lock.Release();
  ASSERT_OK(db_->SaveValidatorBlock(ctx_, block(2, timestamp::Time(kNoonNanos, 0))));
  EXPECT_EQ(unanchored().size(), 1u);
}

// With every connection of the pool busy, a statement waits for one, and its context still
// ends the wait.
TEST_F(PostgreSQLStoreTest, AStatementWaitsForAFreeConnectionUntilItsContextEnds) {
  TableLock lock(*scratch_);
  ASSERT_TRUE(lock.held());
  constexpr int kPoolSize = 4;
  std::vector<std::thread> writers;
  std::atomic<int> written{0};
  for (int i = 0; i < kPoolSize; ++i) {
    writers.emplace_back([&, i] {
      if (db_->SaveValidatorBlock(ctx_, block(i, timestamp::Time(kNoonNanos, 0)))) ++written;
    });
  }
  // Wait until all of them hold a connection and wait on the lock.
  for (int i = 0; i < 500 && waitingOnLocks() < kPoolSize; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ASSERT_EQ(waitingOnLocks(), kPoolSize);

  // Another table, so only the want of a connection holds it up.
  Context ctx = Context::WithTimeout(ctx_, std::chrono::milliseconds(200));
  auto latest = db_->GetLatestInterchainTransactionByChainId(ctx, "1");
  ASSERT_FALSE(latest.has_value());
  EXPECT_EQ(latest.error().message(),
            "failed to get latest interchain transaction: context deadline exceeded");

  lock.Release();
  for (std::thread& t : writers) t.join();
  EXPECT_EQ(written.load(), kPoolSize);
  EXPECT_TRUE(db_->GetLatestInterchainTransactionByChainId(ctx_, "1").has_value());
}

}  // namespace
}  // namespace vd::database::postgresql
