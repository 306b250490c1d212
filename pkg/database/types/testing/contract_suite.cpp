/*
 * Checks that a database store behaves as its callers expect, by running the same gtest cases once
 * for each StoreContractParam the suite is instantiated with. The fixture opens and initializes a
 * store through the parameter before a test and closes it afterwards, so a test starts with db_
 * ready and shares it with the fixture's helpers. Those helpers build records whose texts come
 * from a number and whose times come from a step count, which lets a test state the rows it
 * expects as a short list of signatures. A typical case saves rows, calls the operation under test
 * and reads the store back, often through Unanchored(). Two cases instead run a table of
 * operations, each reduced to a bare status, against a finished context and against a closed
 * store.
 */
#include "pkg/database/types/testing/contract_suite.h"

#include <fmt/format.h>

#include <algorithm>
#include <condition_variable>
#include <latch>
#include <mutex>
#include <thread>
#include <utility>

#include "pkg/database/types/testing/assert_ok.h"

namespace vd::database::types::testing {
namespace {

// 2025-03-01 13:05:09 UTC.
constexpr std::int64_t kBaseUnixNanos = 1740834309LL * 1'000'000'000;

// Every operation but Close, each reduced to its status, for the tests that expect all of
// them to fail alike.
struct Operation {
  // Streamed into the failure text, since a loop over the operations would otherwise not tell
  // which one broke.
  const char* name;
  // Takes the store and the context as arguments, so one list can be run with a canceled, an
  // expired and a live context.
  std::function<Status(Database&, const Context&)> run;
};

// Builds the table by hand, so an operation is covered by the two table-driven tests only if it
// has an entry here. The lambdas copy the records they need: callers pass temporaries such as
// Block(2, 1) in the head of a range-for, and these are gone before the loop body runs, so a
// captured reference would dangle.
std::vector<Operation> everyOperation(const ValidatorBlock& block,
                                      const InterchainTransaction& tx) {
  // Borrows the block's saved time, so the record carries a time the store under test can hold
  // exactly.
  const PrimeBlock prime{
      .ZrId = "z", .BlockId = "b", .FetchedAt = block.SavedAt, .Verified = true, .BlockData = "{}"};
  // Drops the value of a result but passes its error on unchanged, so the caller can still ask for
  // the kind of the error, such as kCanceled.
  auto status = [](auto result) -> Status {
    if (!result) return std::unexpected(result.error());
    return {};
  };
  // The entries capture status by value because it is a local of this function and the vector
  // outlives the call.
  return {
      {"Initialize", [](Database& db, const Context& ctx) { return db.Initialize(ctx); }},
      {"ListMissingTables",
       [status](Database& db, const Context& ctx) { return status(db.ListMissingTables(ctx)); }},
      {"SavePrimeBlock",
       [prime](Database& db, const Context& ctx) { return db.SavePrimeBlock(ctx, prime); }},
      {"SaveValidatorBlock",
       [block](Database& db, const Context& ctx) { return db.SaveValidatorBlock(ctx, block); }},
      {"SaveInterchainTransaction",
       [tx](Database& db, const Context& ctx) {
         // The store writes the new Id into the record it is given, so it needs a record it can
         // change. The captured tx is const inside the lambda, and a copy for each run also keeps
         // one run from altering the next.
         InterchainTransaction copy = tx;
         return db.SaveInterchainTransaction(ctx, copy);
       }},
      {"GetLatestInterchainTransactionByChainId",
       [status](Database& db, const Context& ctx) {
         return status(db.GetLatestInterchainTransactionByChainId(ctx, "1"));
       }},
      {"GetValidatorBlocksWithoutInterchainIdPaged",
       [status](Database& db, const Context& ctx) {
         return status(db.GetValidatorBlocksWithoutInterchainIdPaged(ctx, 10, 0));
       }},
      {"SaveHeartbeat",
       [block](Database& db, const Context& ctx) {
         // Only the key and the two times are set; the other fields keep their defaults, as
         // nothing of this row is read back.
         Heartbeat beat;
         beat.VerifierPublicKey = "02ab";
         beat.StartedAt = beat.UpdatedAt = block.SavedAt;
         return db.SaveHeartbeat(ctx, beat);
       }},
      {"GetHeartbeats",
       [status](Database& db, const Context& ctx) { return status(db.GetHeartbeats(ctx)); }},
      {"SaveBlocks",
       [status, prime, block](Database& db, const Context& ctx) {
         // One record of each kind, so that the call has something to write in both lists.
         return status(db.SaveBlocks(ctx, BlockRecords{{prime}, {block}}));
       }},
      {"GetValidatorBlock",
       [status, block](Database& db, const Context& ctx) {
         return status(db.GetValidatorBlock(ctx, block.PrimeChainId, block.PrimeBlockId,
                                            block.VerifierPublicKey));
       }},
      {"GetValidatorBlocks",
       [status, block](Database& db, const Context& ctx) {
         const PrimeBlockKey keys[] = {{block.PrimeChainId, block.PrimeBlockId}};
         return status(db.GetValidatorBlocks(ctx, keys, block.VerifierPublicKey));
       }},
      {"GetStoreSummary",
       [status, block](Database& db, const Context& ctx) {
         // The same time serves as both lower bounds, the one for the hour and the one for the
         // day; only the status of the call matters here.
         return status(db.GetStoreSummary(ctx, block.SavedAt, block.SavedAt));
       }},
      {"GetAnchoringSummary",
       [status, block](Database& db, const Context& ctx) {
         return status(db.GetAnchoringSummary(ctx, "1", block.SavedAt));
       }},
      {"GetPendingAnchorings",
       [status](Database& db, const Context& ctx) {
         return status(db.GetPendingAnchorings(ctx, 10));
       }},
      {"GetInterchainTransaction",
       [status](Database& db, const Context& ctx) {
         return status(db.GetInterchainTransaction(ctx, 1));
       }},
      {"ClearValidatorBlocksInterchainId",
       [status](Database& db, const Context& ctx) {
         return status(db.ClearValidatorBlocksInterchainId(ctx, 1, 10));
       }},
      {"GetValidatorBlocksWithoutInterchainIdAfter (first page)",
       [status](Database& db, const Context& ctx) {
         // A null cursor asks for the start of the walk. It has an entry of its own beside the one
         // with a cursor, so both forms of the call are tried.
         return status(db.GetValidatorBlocksWithoutInterchainIdAfter(ctx, 10, nullptr));
       }},
      {"GetValidatorBlocksWithoutInterchainIdAfter",
       [status, block](Database& db, const Context& ctx) {
         // The cursor points at the lambda's own copy of the block, which lives as long as the
         // Operation does.
         return status(db.GetValidatorBlocksWithoutInterchainIdAfter(ctx, 10, &block));
       }},
      {"UpdateValidatorBlocksInterchainIdByTimeRange",
       [status, block](Database& db, const Context& ctx) {
         return status(
             db.UpdateValidatorBlocksInterchainIdByTimeRange(ctx, block.SavedAt, block.SavedAt, 1));
       }},
      {"UpdateInterchainTransactionBlockId",
       [](Database& db, const Context& ctx) {
         return db.UpdateInterchainTransactionBlockId(ctx, 1, "7");
       }},
      {"GetInterchainTransactions",
       [status](Database& db, const Context& ctx) {
         return status(db.GetInterchainTransactions(ctx));
       }},
      {"GetValidatorBlocksByInterchainId",
       [status, block](Database& db, const Context& ctx) {
         return status(db.GetValidatorBlocksByInterchainId(ctx, 1, 10, &block));
       }},
      {"CountValidatorBlocksByInterchainId",
       [status](Database& db, const Context& ctx) {
         return status(db.CountValidatorBlocksByInterchainId(ctx));
       }},
      {"GetValidatorBlocksOfPrimeBlock",
       [status](Database& db, const Context& ctx) {
         return status(db.GetValidatorBlocksOfPrimeBlock(ctx, "chain", "block-1"));
       }},
      {"SaveAnchoring",
       [tx, block](Database& db, const Context& ctx) {
         InterchainTransaction copy = tx;
         // The stretch is given in the order First, Last, Blocks, SaveBound: a range of a single
         // instant, one block, and a save bound of 1.
         return db.SaveAnchoring(ctx, copy, {block.SavedAt, block.SavedAt, 1, 1});
       }},
      {"ClearInterchainTransactionHash",
       [](Database& db, const Context& ctx) { return db.ClearInterchainTransactionHash(ctx, 1); }},
      {"GetValidatorBlockSaveBound",
       [status](Database& db, const Context& ctx) {
         return status(db.GetValidatorBlockSaveBound(ctx));
       }},
      {"StampAnchoring",
       [status, block](Database& db, const Context& ctx) {
         return status(db.StampAnchoring(ctx, 1, {block.SavedAt, block.SavedAt, 1, 1}));
       }},
      {"GetUnfinishedStampings",
       [status](Database& db, const Context& ctx) {
         return status(db.GetUnfinishedStampings(ctx));
       }},
      {"GetAnchoringStretch",
       [status](Database& db, const Context& ctx) {
         return status(db.GetAnchoringStretch(ctx, 1));
       }},
  };
}

// Keeps the order and any repeats of its input. Because Block() gives each number a signature of
// its own, one comparison of the resulting list checks which rows came back, how often and in what
// order.
std::vector<std::string> signaturesOf(const std::vector<ValidatorBlock>& blocks) {
  std::vector<std::string> out;
  for (const ValidatorBlock& b : blocks) out.push_back(b.VerifierSignature);
  return out;
}

// The Id of 0 is only a placeholder that the save overwrites. Hash and block id are both filled
// in, so a record saved unchanged counts as confirmed; tests that need a waiting or a failed send
// blank these fields themselves.
InterchainTransaction anchoring(const std::string& chain_id, const timestamp::Time& saved_at) {
  return InterchainTransaction{.Id = 0,
                               .Version = "1",
                               .Timestamp = "1740834309",
                               .ChainId = chain_id,
                               .TransHash = "0xhash",
                               .BlockId = "100",
                               .BloomHash = std::string(64, 'a'),
                               .SavedAt = saved_at};
}

}  // namespace

// gtest appends this text to the name of each test. It accepts only letters, digits and
// underscores there and refuses a name used twice, so the names of the parameters have to keep to
// that.
std::string StoreContractParamName(const ::testing::TestParamInfo<StoreContractParam>& info) {
  return info.param.name;
}

// A failed assertion here makes gtest skip the test's body but still run TearDown, so db_ may be
// null there while a test body can rely on it.
void StoreContractTest::SetUp() {
  auto db = GetParam().open();
  // The text after << is evaluated only when the check fails, so error() is not called on a result
  // that holds a value. The other checks of this form rest on the same rule.
  ASSERT_TRUE(db.has_value()) << db.error().message();
  db_ = std::move(*db);
  // Creates the tables, so a test can save rows at once; a further Initialize inside a test is a
  // repeated one.
  ASSERT_OK(db_->Initialize(ctx_));
}

// db_ is null when opening failed or when the closing test gave the store up. The status of Close
// is dropped, since a test may have closed the store already and the closing test checks repeated
// calls itself.
void StoreContractTest::TearDown() {
  if (db_) (void)db_->Close();
  db_.reset();
}

// Counts in steps of the store's own time resolution, so a time saved and read back compares equal
// even if the store keeps times coarsely. With a count of 1000, At(3) lies 3000 nanoseconds after
// the base, and At(2) and At(3) stay distinct once stored.
timestamp::Time StoreContractTest::At(std::int64_t steps) const {
  return timestamp::InLocalZone(kBaseUnixNanos + steps * GetParam().time_resolution.count());
}

// Block id, proof and signature follow from n, while chain and verifier key are fixed. Two calls
// with the same n therefore name the same row whatever their times: saving Block(1, 5) after
// Block(1, 1) replaces it. A test that wants a second row for one block has to change the verifier
// key.
ValidatorBlock StoreContractTest::Block(int n, std::int64_t steps, std::int64_t ic_trans_id) const {
  const std::string id = std::to_string(n);
  return ValidatorBlock{
      .Version = "1",
      .PrimeChainId = "chain",
      .PrimeBlockId = "block-" + id,
      .PrimeBlockProof = "proof-" + id,
      .Timestamp = "1740834309",
      .VerifierPublicKey = "02ab",
      .VerifierSignature = "sig-" + id,
      .SavedAt = At(steps),
      .InterchainTransId = ic_trans_id,
  };
}

// Returns the Id the store wrote into the record. A failed save is recorded with EXPECT because
// the ASSERT macros return without a value and cannot be used in a function that has one to give;
// the test then goes on with whatever Id holds.
std::int64_t StoreContractTest::SaveTransaction(const std::string& chain_id, std::int64_t steps) {
  InterchainTransaction tx = anchoring(chain_id, At(steps));
  auto saved = db_->SaveInterchainTransaction(ctx_, tx);
  EXPECT_TRUE(saved.has_value()) << saved.error().message();
  return tx.Id;
}

// Reads the blocks without an anchoring, in order of saved time, with a limit far above what the
// tests save, so one page holds them all. If the read fails, the failure is recorded and an empty
// list is returned, so a test that expects no rows still does not pass.
std::vector<ValidatorBlock> StoreContractTest::Unanchored() {
  auto blocks = db_->GetValidatorBlocksWithoutInterchainIdPaged(ctx_, 1'000'000, 0);
  EXPECT_TRUE(blocks.has_value()) << blocks.error().message();
  return blocks.value_or(std::vector<ValidatorBlock>{});
}

// SetUp has already initialized the store, so the calls below are the second and the third. Had
// either of them created the tables afresh, the row saved first would be gone.
TEST_P(StoreContractTest, InitializeAgainKeepsTheRows) {
  ASSERT_OK(db_->SaveValidatorBlock(ctx_, Block(1, 0)));
  ASSERT_OK(db_->Initialize(ctx_));
  ASSERT_OK(db_->Initialize(ctx_));
  EXPECT_EQ(signaturesOf(Unanchored()), std::vector<std::string>{"sig-1"});
  auto missing = db_->ListMissingTables(ctx_);
  ASSERT_TRUE(missing.has_value()) << missing.error().message();
  EXPECT_TRUE(missing->empty());
}

// One row per verifier key, replaced whole; a missing last exchange stays missing.
TEST_P(StoreContractTest, HeartbeatsAreOneRowPerVerifierReplacedWhole) {
  // The answer has two layers: the outer one holds a possible error, the inner one says whether
  // there is a list at all. A fresh store has to give a list that is present and empty.
  auto none = db_->GetHeartbeats(ctx_);
  ASSERT_TRUE(none.has_value()) << none.error().message();
  ASSERT_TRUE(none->has_value());
  EXPECT_TRUE((*none)->empty());

  // Saved before the row of 02ab, so the order of saving differs from the key order expected
  // below.
  const Heartbeat first{.VerifierPublicKey = "03cd",
                        .Version = "0.1.0",
                        .State = kHeartbeatWaiting,
                        .StartedAt = At(1),
                        .UpdatedAt = At(2),
                        .LastExchangeAt = std::nullopt,
                        .ExchangesFailedInARow = 3,
                        .ExchangesFailed = 3,
                        .SavesFailed = 0,
                        .PrimeBlocksReceived = 0};
  Heartbeat other = first;
  other.VerifierPublicKey = "02ab";
  ASSERT_OK(db_->SaveHeartbeat(ctx_, first));
  ASSERT_OK(db_->SaveHeartbeat(ctx_, other));
  // Differs from the first row in each field but the key and StartedAt. The failed exchanges in a
  // row fall from 3 to 0, which a store that added up or kept the larger number would get wrong,
  // and 5'000'000'000 does not fit in 32 bits.
  Heartbeat later{.VerifierPublicKey = "03cd",
                  .Version = "0.2.0",
                  .State = kHeartbeatRunning,
                  .StartedAt = At(1),
                  .UpdatedAt = At(9),
                  .LastExchangeAt = At(8),
                  .ExchangesFailedInARow = 0,
                  .ExchangesFailed = 4,
                  .SavesFailed = 2,
                  .PrimeBlocksReceived = 5'000'000'000};
  ASSERT_OK(db_->SaveHeartbeat(ctx_, later));

  auto rows = db_->GetHeartbeats(ctx_);
  ASSERT_TRUE(rows.has_value()) << rows.error().message();
  ASSERT_TRUE(rows->has_value());
  // Three saves under two keys leave two rows.
  ASSERT_EQ((*rows)->size(), 2u);
  // Rows come sorted by verifier key, so 02ab is first although it was saved second. It also shows
  // that replacing the row of 03cd left its neighbour alone.
  const Heartbeat& a = (**rows)[0];
  EXPECT_EQ(a.VerifierPublicKey, "02ab");
  EXPECT_EQ(a.State, "waiting");
  // The absent time has to come back as absent and not as some zero time.
  EXPECT_EQ(a.LastExchangeAt, std::nullopt);
  EXPECT_EQ(a.ExchangesFailedInARow, 3);
  const Heartbeat& b = (**rows)[1];
  EXPECT_EQ(b.VerifierPublicKey, "03cd");
  EXPECT_EQ(b.Version, "0.2.0");
  EXPECT_EQ(b.State, "running");
  EXPECT_EQ(b.StartedAt, At(1));
  EXPECT_EQ(b.UpdatedAt, At(9));
  EXPECT_EQ(b.LastExchangeAt, At(8));
  EXPECT_EQ(b.ExchangesFailedInARow, 0);
  EXPECT_EQ(b.ExchangesFailed, 4);
  EXPECT_EQ(b.SavesFailed, 2);
  EXPECT_EQ(b.PrimeBlocksReceived, 5'000'000'000);
}

TEST_P(StoreContractTest, SavePrimeBlockAddsOrReplacesByKey) {
  // The rows are read through a function of the parameter, which a store may leave out; the test
  // has no other way to see them.
  if (!GetParam().read_prime_blocks) GTEST_SKIP() << "no reader of prime blocks for this store";
  // Seven characters of JSON, a NUL and the byte 0xff, which is not valid UTF-8. The length of 9
  // is given because a string built from the literal alone would end at the NUL. The data has to
  // come back byte for byte.
  const std::string binary("{\"a\":1}\0\xff", 9);
  PrimeBlock first{
      .ZrId = "z", .BlockId = "b", .FetchedAt = At(1), .Verified = false, .BlockData = binary};
  PrimeBlock other{
      .ZrId = "z", .BlockId = "c", .FetchedAt = At(2), .Verified = true, .BlockData = "{}"};
  // Has the key of the first record but another time, the other Verified flag and empty data, so
  // an empty text has to replace the old data like any other value.
  PrimeBlock again{
      .ZrId = "z", .BlockId = "b", .FetchedAt = At(3), .Verified = true, .BlockData = ""};
  ASSERT_OK(db_->SavePrimeBlock(ctx_, first));
  ASSERT_OK(db_->SavePrimeBlock(ctx_, other));
  auto stored = GetParam().read_prime_blocks();
  ASSERT_TRUE(stored.has_value()) << stored.error().message();
  ASSERT_EQ(stored->size(), 2u);
  // Returns a copy, so a row stays usable after stored is assigned again. The block id has to be
  // among the rows, because the iterator is dereferenced without a check; the size checks come
  // first for that reason.
  auto find = [](const std::vector<PrimeBlock>& rows, const std::string& block_id) {
    return *std::find_if(rows.begin(), rows.end(),
                         [&](const PrimeBlock& p) { return p.BlockId == block_id; });
  };
  EXPECT_EQ(find(*stored, "b").BlockData, binary);

  ASSERT_OK(db_->SavePrimeBlock(ctx_, again));
  stored = GetParam().read_prime_blocks();
  ASSERT_TRUE(stored.has_value()) << stored.error().message();
  // Still two rows, so the third save replaced a row instead of adding one.
  ASSERT_EQ(stored->size(), 2u);
  const PrimeBlock replaced = find(*stored, "b");
  EXPECT_EQ(replaced.ZrId, "z");
  EXPECT_EQ(replaced.FetchedAt, At(3));
  EXPECT_TRUE(replaced.Verified);
  EXPECT_EQ(replaced.BlockData, "");
  const PrimeBlock kept = find(*stored, "c");
  EXPECT_EQ(kept.FetchedAt, At(2));
  EXPECT_EQ(kept.BlockData, "{}");
}

// One cycle's records in one transaction: all of them, an anchored block kept as it is
// (and named), or none when one statement fails.
TEST_P(StoreContractTest, SaveBlocksSavesAllOrNoneAndKeepsAnchoredBlocks) {
  if (!GetParam().read_prime_blocks) GTEST_SKIP() << "no reader of prime blocks for this store";
  // Hides the helper function of the same name for the rest of this test.
  const std::int64_t anchoring = SaveTransaction("1", 0);
  ASSERT_OK(db_->SaveValidatorBlock(ctx_, Block(1, 1, anchoring)));
  const auto prime = [&](const std::string& id) {
    return PrimeBlock{
        .ZrId = "chain", .BlockId = id, .FetchedAt = At(5), .Verified = true, .BlockData = "{}"};
  };
  // Same key as the anchored block already stored, with another signature. Were it written, the
  // anchoring would be lost and sig-again would turn up among the unanchored blocks.
  ValidatorBlock again = Block(1, 5);
  again.VerifierSignature = "sig-again";
  // Stands last in its case, behind a prime block and a valid block, so a store that writes in
  // that order has rows to take back when this one is refused.
  ValidatorBlock dangling = Block(4, 5, anchoring + 100);  // no such anchoring

  struct Case {
    const char* name;
    BlockRecords records;
    bool saves;
    // Positions in the list of validator blocks passed in, not ids: 0 stands for again, the first
    // of its list, which the store left as it was.
    std::vector<std::size_t> kept;
  } cases[] = {
      {"an anchored block stays",
       {{prime("block-1"), prime("block-2")}, {again, Block(2, 5)}},
       true,
       {0}},
      {"one statement fails: nothing of the cycle is saved",
       {{prime("block-3")}, {Block(3, 6), dangling}},
       false,
       {}},
  };
  // The cases share one store and run in order; the checks after the loop look at what both of
  // them left behind.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto kept = db_->SaveBlocks(ctx_, c.records);
    // The check can also fail while kept holds a value, namely when a save succeeds that should
    // not have, so the message has to ask first whether there is an error.
    ASSERT_EQ(kept.has_value(), c.saves) << (kept ? "" : kept.error().message());
    if (!kept) {
      EXPECT_TRUE(kept.error().message().starts_with("failed to save blocks: "))
          << kept.error().message();
      // A failed save has no list of positions to compare.
      continue;
    }
    EXPECT_EQ(*kept, c.kept);
  }
  auto primes = GetParam().read_prime_blocks();
  ASSERT_TRUE(primes.has_value()) << primes.error().message();
  std::vector<std::string> ids;
  for (const PrimeBlock& p : *primes) ids.push_back(p.BlockId);
  // Sorted here because the reader of the parameter promises no order.
  std::sort(ids.begin(), ids.end());
  // The prime block of block-1 is saved even though its validator block was kept back, and block-3
  // is absent because its cycle failed.
  EXPECT_EQ(ids, (std::vector<std::string>{"block-1", "block-2"}));
  // sig-1 is missing because its block is still anchored, and sig-3 because it was undone together
  // with the dangling block.
  EXPECT_EQ(signaturesOf(Unanchored()), std::vector<std::string>{"sig-2"});
  auto stored = db_->GetValidatorBlock(ctx_, "chain", "block-1", "02ab");
  ASSERT_TRUE(stored.has_value() && stored->has_value());
  EXPECT_EQ((*stored)->VerifierSignature, "sig-1");
  EXPECT_EQ((*stored)->InterchainTransId, anchoring);
}

// A relay may hand out one block twice in an answer: the cycle's records then hold its key
// twice, and the store is left as the saves one after the other would leave it.
TEST_P(StoreContractTest, SaveBlocksOfOneKeyTwiceKeepsTheLastRecord) {
  const std::int64_t anchoring = SaveTransaction("1", 0);
  // Anchored beforehand, so both records of block-1 in the call below have to be turned away, not
  // just the first.
  ASSERT_OK(db_->SaveValidatorBlock(ctx_, Block(1, 1, anchoring)));
  const PrimeBlock prime{.ZrId = "chain",
                         .BlockId = "block-2",
                         .FetchedAt = At(5),
                         .Verified = true,
                         .BlockData = "{}"};
  PrimeBlock prime_again = prime;
  prime_again.BlockData = "{\"again\":true}";
  ValidatorBlock again = Block(2, 5);
  again.VerifierSignature = "sig-2-again";
  // By position the blocks are block-1, block-2, block-1, block-2. Positions 0 and 2 meet the
  // anchored row and are reported; 1 is written and then replaced by 3, which leaves sig-2-again.
  auto kept = db_->SaveBlocks(
      ctx_, BlockRecords{{prime, prime_again}, {Block(1, 5), Block(2, 5), Block(1, 6), again}});
  ASSERT_TRUE(kept.has_value()) << kept.error().message();
  EXPECT_EQ(*kept, (std::vector<std::size_t>{0, 2}));  // block-1 is anchored, both times
  EXPECT_EQ(signaturesOf(Unanchored()), std::vector<std::string>{"sig-2-again"});
  // Only this last part needs the reader of prime blocks, so the test does not skip and the checks
  // above run for every store.
  if (GetParam().read_prime_blocks) {
    auto primes = GetParam().read_prime_blocks();
    ASSERT_TRUE(primes.has_value()) << primes.error().message();
    ASSERT_EQ(primes->size(), 1u);
    EXPECT_EQ(primes->front().BlockData, prime_again.BlockData);
  }
}

TEST_P(StoreContractTest, SaveValidatorBlockReplacesEveryField) {
  ValidatorBlock original = Block(1, 5);
  ASSERT_OK(db_->SaveValidatorBlock(ctx_, original));
  // Same chain and block id under another verifier key, which makes it a row of its own that the
  // later save must not touch.
  ValidatorBlock other_verifier = Block(1, 6);
  other_verifier.VerifierPublicKey = "03cd";
  ASSERT_OK(db_->SaveValidatorBlock(ctx_, other_verifier));

  ValidatorBlock changed = Block(1, 7);
  changed.Version = "2";
  changed.PrimeBlockProof = "proof-new";
  changed.Timestamp = "1740834400";
  changed.VerifierSignature = "sig-new";
  ASSERT_OK(db_->SaveValidatorBlock(ctx_, changed));

  const std::vector<ValidatorBlock> rows = Unanchored();
  // Two rows, in order of saved time: 03cd at step 6, then the changed row at step 7. Had the
  // original time of step 5 survived, the two would be the other way round.
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0].VerifierPublicKey, "03cd");
  const ValidatorBlock& got = rows[1];
  EXPECT_EQ(got.Version, "2");
  EXPECT_EQ(got.PrimeChainId, "chain");
  EXPECT_EQ(got.PrimeBlockId, "block-1");
  EXPECT_EQ(got.PrimeBlockProof, "proof-new");
  EXPECT_EQ(got.Timestamp, "1740834400");
  EXPECT_EQ(got.VerifierPublicKey, "02ab");
  EXPECT_EQ(got.VerifierSignature, "sig-new");
  EXPECT_EQ(got.SavedAt, At(7));
  EXPECT_EQ(got.InterchainTransId, 0);
}

// An id of 0 or below means that there is no anchoring, and both forms read back as 0. The -5 must
// therefore neither be refused as a reference to a missing transaction nor be stored as it is.
TEST_P(StoreContractTest, AnchoringReferenceZeroOrLessIsAbsent) {
  const std::int64_t tx = SaveTransaction("1", 0);
  ASSERT_OK(db_->SaveValidatorBlock(ctx_, Block(1, 1, 0)));
  ASSERT_OK(db_->SaveValidatorBlock(ctx_, Block(2, 2, -5)));
  ASSERT_OK(db_->SaveValidatorBlock(ctx_, Block(3, 3, tx)));
  std::vector<ValidatorBlock> rows = Unanchored();
  EXPECT_EQ(signaturesOf(rows), (std::vector<std::string>{"sig-1", "sig-2"}));
  for (const ValidatorBlock& b : rows) EXPECT_EQ(b.InterchainTransId, 0);

  // Saving an anchored block again with no reference unanchors it.
  ASSERT_OK(db_->SaveValidatorBlock(ctx_, Block(3, 3, 0)));
  // Saving a single block takes the reference given with it, even when that drops an anchoring,
  // whereas SaveBlocks leaves an anchored block alone.
  EXPECT_EQ(signaturesOf(Unanchored()), (std::vector<std::string>{"sig-1", "sig-2", "sig-3"}));
}

// Counts on the fresh store that SetUp opened, as the first id has to be exactly 1. The empty hash
// and block id are there to show that empty texts come back as empty texts.
TEST_P(StoreContractTest, TransactionIdsStartAtOneAndAreWrittenBack) {
  InterchainTransaction tx{.Id = 0,
                           .Version = "1",
                           .Timestamp = "1740834309",
                           .ChainId = "1",
                           .TransHash = "",
                           .BlockId = "",
                           .BloomHash = std::string(64, 'f'),
                           .SavedAt = At(0)};
  ASSERT_OK(db_->SaveInterchainTransaction(ctx_, tx));
  EXPECT_EQ(tx.Id, 1);
  // Saving the same record again adds a second one; it never replaces.
  ASSERT_OK(db_->SaveInterchainTransaction(ctx_, tx));
  // The record still carries Id 1 from the first save, so the store has to ignore the incoming Id
  // and give out the next one.
  EXPECT_EQ(tx.Id, 2);

  auto latest = db_->GetLatestInterchainTransactionByChainId(ctx_, "1");
  ASSERT_TRUE(latest.has_value()) << latest.error().message();
  ASSERT_TRUE(latest->has_value());
  // Both records have the same saved time, so the larger id decides which is the latest.
  EXPECT_EQ((*latest)->Id, 2);
  EXPECT_EQ((*latest)->TransHash, "");
  EXPECT_EQ((*latest)->BlockId, "");
}

// Chain 1 gets saved times 10, 30, 30 and 20. The largest is 30, held by the second and third
// record, and the larger id makes it the third. The fourth has a larger id still but an earlier
// time, and the one at 40 belongs to another chain.
TEST_P(StoreContractTest, LatestTransactionIsLatestSavedThenLargestId) {
  SaveTransaction("1", 10);
  const std::int64_t tie_first = SaveTransaction("1", 30);
  const std::int64_t tie_second = SaveTransaction("1", 30);
  SaveTransaction("1", 20);  // saved last, but earlier in time
  SaveTransaction("56", 40);
  ASSERT_LT(tie_first, tie_second);

  auto latest = db_->GetLatestInterchainTransactionByChainId(ctx_, "1");
  ASSERT_TRUE(latest.has_value()) << latest.error().message();
  ASSERT_TRUE(latest->has_value());
  const InterchainTransaction& got = **latest;
  EXPECT_EQ(got.Id, tie_second);
  EXPECT_EQ(got.Version, "1");
  EXPECT_EQ(got.Timestamp, "1740834309");
  EXPECT_EQ(got.ChainId, "1");
  EXPECT_EQ(got.TransHash, "0xhash");
  EXPECT_EQ(got.BlockId, "100");
  EXPECT_EQ(got.BloomHash, std::string(64, 'a'));
  EXPECT_EQ(got.SavedAt, At(30));

  // A chain without transactions is a success with nothing in it, not an error.
  auto none = db_->GetLatestInterchainTransactionByChainId(ctx_, "8453");
  ASSERT_TRUE(none.has_value()) << none.error().message();
  EXPECT_FALSE(none->has_value());

  // An empty chain id is a text like any other, also from a view that holds no pointer.
  const std::int64_t empty_chain = SaveTransaction("", 50);
  // A default string_view has a null data pointer. A store that bound it as an SQL NULL would find
  // no row, because NULL compares equal to nothing.
  auto empty = db_->GetLatestInterchainTransactionByChainId(ctx_, std::string_view());
  ASSERT_TRUE(empty.has_value()) << empty.error().message();
  ASSERT_TRUE(empty->has_value());
  EXPECT_EQ((*empty)->Id, empty_chain);
}

// The blocks wanted lie at steps 0, 10, up to 90, with an anchored block five steps after each. If
// the limit or the offset counted the anchored ones too, the pages would come out short or
// shifted.
TEST_P(StoreContractTest, PagesUnanchoredBlocksInSavedOrder) {
  const std::int64_t tx = SaveTransaction("1", 0);
  // Saved out of time order, with anchored blocks in between.
  for (int n : {4, 0, 7, 2, 9, 1, 8, 3, 6, 5}) {
    ASSERT_OK(db_->SaveValidatorBlock(ctx_, Block(n, n * 10)));
    ASSERT_OK(db_->SaveValidatorBlock(ctx_, Block(100 + n, n * 10 + 5, tx)));
  }
  struct Case {
    std::int64_t limit, offset;
    std::vector<std::string> want;
  };
  // Covers a page that starts after another, one cut short by the end of the rows, one that starts
  // just past the end, and a limit of 0, which has to mean no rows and not no limit.
  const Case cases[] = {
      {3, 0, {"sig-0", "sig-1", "sig-2"}},
      {3, 3, {"sig-3", "sig-4", "sig-5"}},
      {3, 8, {"sig-8", "sig-9"}},
      {3, 10, {}},
      {0, 0, {}},
      {100, 7, {"sig-7", "sig-8", "sig-9"}},
  };
  for (const Case& c : cases) {
    auto page = db_->GetValidatorBlocksWithoutInterchainIdPaged(ctx_, c.limit, c.offset);
    ASSERT_TRUE(page.has_value()) << page.error().message();
    EXPECT_EQ(signaturesOf(*page), c.want) << "limit " << c.limit << " offset " << c.offset;
  }
  auto all = db_->GetValidatorBlocksWithoutInterchainIdPaged(ctx_, 10, 0);
  ASSERT_TRUE(all.has_value());
  // Block n was saved at step 10 * n, so the row at index i has to carry the time At(10 * i).
  for (std::size_t i = 0; i < all->size(); ++i) {
    EXPECT_EQ((*all)[i].SavedAt, At(static_cast<std::int64_t>(i) * 10));
    EXPECT_EQ((*all)[i].InterchainTransId, 0);
  }
}

TEST_P(StoreContractTest, EmptyResultIsAnEmptyList) {
  auto page = db_->GetValidatorBlocksWithoutInterchainIdPaged(ctx_, 10, 0);
  ASSERT_TRUE(page.has_value()) << page.error().message();
  EXPECT_TRUE(page->empty());
  // No transaction with id 1 exists, yet the call succeeds: no block lies in the range, so no
  // reference is written.
  ASSERT_OK(db_->UpdateValidatorBlocksInterchainIdByTimeRange(ctx_, At(0), At(100), 1));
}

// The range runs from step 100 to step 200. Blocks sit on both ends and one step outside each, so
// a bound that is off by one changes the count.
TEST_P(StoreContractTest, TimeRangeIncludesBothEndsOnly) {
  const std::int64_t earlier = SaveTransaction("1", 0);
  const std::int64_t tx = SaveTransaction("1", 1);
  ASSERT_OK(db_->SaveValidatorBlock(ctx_, Block(1, 99)));            // one step before start
  ASSERT_OK(db_->SaveValidatorBlock(ctx_, Block(2, 100)));           // start
  ASSERT_OK(db_->SaveValidatorBlock(ctx_, Block(3, 150)));           // inside
  ASSERT_OK(db_->SaveValidatorBlock(ctx_, Block(4, 150, earlier)));  // inside, anchored
  ASSERT_OK(db_->SaveValidatorBlock(ctx_, Block(5, 200)));           // end
  ASSERT_OK(db_->SaveValidatorBlock(ctx_, Block(6, 201)));           // one step after end

  auto marked = db_->UpdateValidatorBlocksInterchainIdByTimeRange(ctx_, At(100), At(200), tx);
  ASSERT_TRUE(marked.has_value()) << marked.error().message();
  // Blocks 2, 3 and 5. Block 4 lies inside the range but already has an anchoring, so it is
  // neither counted nor moved to the new one.
  EXPECT_EQ(*marked, 3);
  EXPECT_EQ(signaturesOf(Unanchored()), (std::vector<std::string>{"sig-1", "sig-6"}));

  // A second pass over the whole range finds nothing left but the two outside blocks.
  marked = db_->UpdateValidatorBlocksInterchainIdByTimeRange(ctx_, At(0), At(1000), earlier);
  ASSERT_TRUE(marked.has_value()) << marked.error().message();
  // Blocks 1 and 6, at steps 99 and 201. The four other blocks also lie in this wider range and
  // stay with the anchoring they have.
  EXPECT_EQ(*marked, 2);
  EXPECT_TRUE(Unanchored().empty());
  marked = db_->UpdateValidatorBlocksInterchainIdByTimeRange(ctx_, At(0), At(1000), earlier);
  ASSERT_TRUE(marked.has_value()) << marked.error().message();
  EXPECT_EQ(*marked, 0);
}

TEST_P(StoreContractTest, StampingManyBlocksMarksThemAllOnce) {
  // More blocks than one chunk of the SQLite store's stamping, saved one by one, half of
  // them in the range; some share their saved time.
  const std::int64_t tx = SaveTransaction("1", 0);
  constexpr int kBlocks = 5000;
  for (int n = 0; n < kBlocks; ++n) {
    // Integer division gives three blocks in a row the same time, so equal times may fall on
    // either side of a boundary between chunks.
    ASSERT_OK(db_->SaveValidatorBlock(ctx_, Block(n, n / 3)));
  }
  // The step of block 2499, which is 2499 / 3 = 833. Steps 0 to 833 hold three blocks each, so 834
  // * 3 = 2502 blocks are to be marked and 2498 are left.
  const std::int64_t last_in_range = (kBlocks / 2 - 1) / 3;
  auto marked =
      db_->UpdateValidatorBlocksInterchainIdByTimeRange(ctx_, At(0), At(last_in_range), tx);
  ASSERT_TRUE(marked.has_value()) << marked.error().message();
  const std::vector<ValidatorBlock> left = Unanchored();
  // Compares the reported count with the rows that are really left, and the next check compares it
  // with the arithmetic, so a wrong count and a wrong set of rows both show.
  EXPECT_EQ(*marked, static_cast<std::int64_t>(kBlocks - left.size()));
  EXPECT_EQ(*marked, (last_in_range + 1) * 3);
  for (const ValidatorBlock& b : left)
    EXPECT_GT(b.SavedAt.UnixNanos(), At(last_in_range).UnixNanos());
}

// Reads the same rows by offset and by cursor, for several page sizes, and compares the two walks.
// The second set of times saves blocks 0 to 9 again, which frees them from the anchoring they got
// at the end of the first round, and adds block 10.
TEST_P(StoreContractTest, KeysetWalkGivesTheBlocksOfTheOffsetWalk) {
  const std::int64_t tx = SaveTransaction("1", 0);
  struct Fixture {
    const char* name;
    std::vector<std::int64_t> steps;  // the saved time of block n, in resolution steps
  } fixtures[] = {
      {"distinct times", {50, 10, 40, 20, 30, 90, 60, 80, 70, 0}},
      {"equal times", {5, 5, 1, 5, 3, 3, 9, 1, 5, 5, 0}},
  };
  for (const Fixture& f : fixtures) {
    SCOPED_TRACE(f.name);
    // Anchored blocks in between, which neither walk may return.
    for (std::size_t n = 0; n < f.steps.size(); ++n) {
      ASSERT_OK(db_->SaveValidatorBlock(ctx_, Block(static_cast<int>(n), f.steps[n])));
      ASSERT_OK(db_->SaveValidatorBlock(ctx_, Block(static_cast<int>(100 + n), f.steps[n], tx)));
    }
    // A page of 1 puts a page boundary between any two blocks, including those with equal times; a
    // page of 100 holds them all, so the walk ends after one read.
    for (std::int64_t page : {1, 2, 3, 100}) {
      SCOPED_TRACE(page);
      std::vector<ValidatorBlock> by_offset, by_key;
      for (std::int64_t offset = 0;; offset += page) {
        auto got = db_->GetValidatorBlocksWithoutInterchainIdPaged(ctx_, page, offset);
        ASSERT_TRUE(got.has_value()) << got.error().message();
        by_offset.insert(by_offset.end(), got->begin(), got->end());
        // A short page is the last one. If the number of blocks is a multiple of the page size, as
        // with 10 blocks and pages of 2, one more read gives an empty page and ends the walk.
        if (static_cast<std::int64_t>(got->size()) < page) break;
      }
      const ValidatorBlock* after = nullptr;
      // Owns the block that the cursor points at. The page in got goes away at the end of each
      // pass, so the cursor would dangle if it pointed there.
      std::vector<ValidatorBlock> last;
      while (true) {
        auto got = db_->GetValidatorBlocksWithoutInterchainIdAfter(ctx_, page, after);
        ASSERT_TRUE(got.has_value()) << got.error().message();
        ASSERT_LE(static_cast<std::int64_t>(got->size()), page);
        by_key.insert(by_key.end(), got->begin(), got->end());
        if (static_cast<std::int64_t>(got->size()) < page) break;
        last = std::move(*got);
        after = &last.back();
      }
      // The sizes are asserted before the loop below, which uses one index for both lists.
      ASSERT_EQ(by_key.size(), f.steps.size());
      ASSERT_EQ(by_offset.size(), f.steps.size());
      // The same saved times in the same order, and each block whole.
      std::vector<std::string> offset_sigs = signaturesOf(by_offset);
      std::vector<std::string> key_sigs = signaturesOf(by_key);
      for (std::size_t i = 0; i < by_key.size(); ++i) {
        EXPECT_EQ(by_key[i].SavedAt, by_offset[i].SavedAt) << i;
        EXPECT_EQ(by_key[i].InterchainTransId, 0);
        // The prefix "block-" has six characters, so "block-10" gives 10. With the number known,
        // the signature and the time can be checked against the block that was saved, which shows
        // that the fields of two rows were not mixed.
        const int n = std::stoi(by_key[i].PrimeBlockId.substr(6));
        EXPECT_EQ(by_key[i].VerifierSignature, "sig-" + std::to_string(n));
        EXPECT_EQ(by_key[i].SavedAt, At(f.steps[static_cast<std::size_t>(n)]));
        // Equal saved times come in key order.
        if (i > 0 && by_key[i].SavedAt == by_key[i - 1].SavedAt) {
          // Ids compare as text, so block-10 comes before block-2.
          EXPECT_LT(by_key[i - 1].PrimeBlockId, by_key[i].PrimeBlockId);
        }
      }
      // With distinct times the order is fixed, so both walks give the same blocks. Among
      // equal times the offset walk's order may change from one page to the next, so it can
      // give a block twice and miss another; the keyset walk gives each block once.
      if (f.name == std::string("distinct times")) {
        EXPECT_EQ(key_sigs, offset_sigs);
      }
      std::vector<std::string> every;
      for (std::size_t n = 0; n < f.steps.size(); ++n) every.push_back("sig-" + std::to_string(n));
      std::sort(every.begin(), every.end());
      // Sorted copies hold each signature exactly once if no block was skipped or repeated,
      // whatever order the walk gave them in.
      std::sort(key_sigs.begin(), key_sigs.end());
      EXPECT_EQ(key_sigs, every);
    }
    // Anchor everything before the next fixture.
    ASSERT_OK(db_->UpdateValidatorBlocksInterchainIdByTimeRange(ctx_, At(0), At(1000), tx));
  }
}

TEST_P(StoreContractTest, KeysetTieBreakFollowsEveryKeyColumn) {
  // One saved time; the blocks differ in one key column each.
  std::vector<ValidatorBlock> blocks;
  // The loops nest in the order of the key columns: chain, block id, verifier key. The eight
  // blocks are thus built in the order in which the walk has to return them.
  for (const char* chain : {"a", "b"}) {
    for (const char* block : {"1", "2"}) {
      for (const char* verifier : {"02aa", "02bb"}) {
        ValidatorBlock b = Block(0, 7);
        b.PrimeChainId = chain;
        b.PrimeBlockId = block;
        b.VerifierPublicKey = verifier;
        b.VerifierSignature = std::string(chain) + block + verifier;
        blocks.push_back(b);
      }
    }
  }
  // Saved in reverse, so a store that returned equal times in the order of saving would fail.
  for (auto it = blocks.rbegin(); it != blocks.rend(); ++it) {
    ASSERT_OK(db_->SaveValidatorBlock(ctx_, *it));
  }
  std::vector<std::string> walked;
  const ValidatorBlock* after = nullptr;
  std::vector<ValidatorBlock> page;
  while (true) {
    // With one block a page, the cursor has to step over each neighbouring pair. From a/2/02bb to
    // b/1/02aa the block id goes down while the chain goes up, so a cursor that compared each
    // column by itself would skip the second block.
    auto got = db_->GetValidatorBlocksWithoutInterchainIdAfter(ctx_, 1, after);
    ASSERT_TRUE(got.has_value()) << got.error().message();
    if (got->empty()) break;
    // Ends the loop if the cursor does not advance; without it, a walk that kept returning the
    // same block would go on for ever.
    ASSERT_LT(walked.size(), blocks.size());
    // The page has to be kept outside the loop body, because the cursor taken from it is used in
    // the next pass.
    page = std::move(*got);
    walked.push_back(page.back().VerifierSignature);
    after = &page.back();
  }
  EXPECT_EQ(walked, signaturesOf(blocks));
}

TEST_P(StoreContractTest, BlockIdIsWrittenIntoTheTransaction) {
  const std::int64_t first = SaveTransaction("1", 10);
  const std::int64_t second = SaveTransaction("1", 5);
  // The target is the record with the later time, so the query for the latest transaction reads
  // back the very row that was changed.
  ASSERT_OK(db_->UpdateInterchainTransactionBlockId(ctx_, first, "12345"));
  auto latest = db_->GetLatestInterchainTransactionByChainId(ctx_, "1");
  ASSERT_TRUE(latest.has_value() && latest->has_value());
  EXPECT_EQ((*latest)->Id, first);
  EXPECT_EQ((*latest)->BlockId, "12345");
  EXPECT_EQ((*latest)->TransHash, "0xhash");
  EXPECT_EQ((*latest)->SavedAt, At(10));

  // An id that has not been given out. The store has to report that it changed nothing, with an
  // error of its own kind, where a plain SQL update would simply succeed on zero rows.
  auto missing = db_->UpdateInterchainTransactionBlockId(ctx_, second + 1, "1");
  ASSERT_FALSE(missing.has_value());
  EXPECT_TRUE(missing.error().Is(ErrorKind::kNotFound)) << missing.error().message();
  EXPECT_EQ(missing.error().message(),
            "failed to update interchain transaction: no interchain "
            "transaction " +
                std::to_string(second + 1));
}

TEST_P(StoreContractTest, ListsEveryTransactionInIdOrder) {
  auto none = db_->GetInterchainTransactions(ctx_);
  ASSERT_TRUE(none.has_value()) << none.error().message();
  EXPECT_TRUE(none->empty());
  // Saved first but with the later time, so order by id and order by time disagree and only the
  // former passes.
  const std::int64_t later = SaveTransaction("56", 30);
  const std::int64_t earlier = SaveTransaction("1", 10);
  auto all = db_->GetInterchainTransactions(ctx_);
  ASSERT_TRUE(all.has_value()) << all.error().message();
  ASSERT_EQ(all->size(), 2u);
  EXPECT_EQ((*all)[0].Id, later);
  EXPECT_EQ((*all)[0].ChainId, "56");
  EXPECT_EQ((*all)[0].SavedAt, At(30));
  EXPECT_EQ((*all)[1].Id, earlier);
  EXPECT_EQ((*all)[1].TransHash, "0xhash");
  EXPECT_EQ((*all)[1].BlockId, "100");
  EXPECT_EQ((*all)[1].BloomHash, std::string(64, 'a'));
}

// The walk of one anchoring's blocks: digest order (saved time, then key), pages that
// continue after their cursor, and only the blocks of that reference; the unanchored walk
// beside it gives the others in the same order.
TEST_P(StoreContractTest, WalksTheBlocksOfOneStampingInDigestOrder) {
  const std::int64_t tx = SaveTransaction("1", 0);
  const std::int64_t other = SaveTransaction("1", 1);
  // Saved out of order; blocks 3, 30 and 31 share a saved time and sort by block id text.
  for (int n : {31, 5, 1, 30, 3, 2}) {
    // Blocks 30 and 31 move to step 3 beside block 3. The sorted times are then 1, 2, 3, 3, 3, 5,
    // and the tie is settled by text: block-3, block-30, block-31.
    const std::int64_t steps = n >= 30 ? 3 : n;
    ASSERT_OK(db_->SaveValidatorBlock(ctx_, Block(n, steps, tx)));
    ASSERT_OK(db_->SaveValidatorBlock(ctx_, Block(100 + n, steps, other)));
    // Each time holds a block of either anchoring and one without any, told apart by 100 and 200
    // added to the number, so a walk that ignored the reference would return too much.
    ASSERT_OK(db_->SaveValidatorBlock(ctx_, Block(200 + n, steps)));
  }
  const std::vector<std::string> want = {"sig-1", "sig-2", "sig-3", "sig-30", "sig-31", "sig-5"};
  for (std::int64_t limit : {1, 2, 4, 100}) {
    std::vector<ValidatorBlock> walked;
    while (true) {
      // The cursor is taken anew on each pass, because the insert below may move the elements of
      // walked.
      auto page = db_->GetValidatorBlocksByInterchainId(ctx_, tx, limit,
                                                        walked.empty() ? nullptr : &walked.back());
      ASSERT_TRUE(page.has_value()) << page.error().message();
      ASSERT_LE(static_cast<std::int64_t>(page->size()), limit);
      // Goes on until a page is empty, not merely short, so the read that starts after the very
      // last block is tried for each limit too.
      if (page->empty()) break;
      walked.insert(walked.end(), page->begin(), page->end());
    }
    EXPECT_EQ(signaturesOf(walked), want) << "limit " << limit;
    for (const ValidatorBlock& b : walked) EXPECT_EQ(b.InterchainTransId, tx);
  }
  auto unanchored = db_->GetValidatorBlocksWithoutInterchainIdAfter(ctx_, 100, nullptr);
  ASSERT_TRUE(unanchored.has_value()) << unanchored.error().message();
  EXPECT_EQ(signaturesOf(*unanchored), (std::vector<std::string>{"sig-201", "sig-202", "sig-203",
                                                                 "sig-230", "sig-231", "sig-205"}));
  // The block at index 3 is sig-230, in the middle of the three that share a time. The walk after
  // it has to go on with sig-231 and leave out sig-203.
  ValidatorBlock middle = (*unanchored)[3];
  auto rest = db_->GetValidatorBlocksWithoutInterchainIdAfter(ctx_, 100, &middle);
  ASSERT_TRUE(rest.has_value()) << rest.error().message();
  EXPECT_EQ(signaturesOf(*rest), (std::vector<std::string>{"sig-231", "sig-205"}));
  // A reference that no block carries gives an empty list, not an error.
  auto unknown = db_->GetValidatorBlocksByInterchainId(ctx_, other + 1, 100, nullptr);
  ASSERT_TRUE(unknown.has_value()) << unknown.error().message();
  EXPECT_TRUE(unknown->empty());
}

TEST_P(StoreContractTest, CountsTheBlocksOfEachStamping) {
  auto none = db_->CountValidatorBlocksByInterchainId(ctx_);
  ASSERT_TRUE(none.has_value()) << none.error().message();
  EXPECT_TRUE(none->empty());
  const std::int64_t tx = SaveTransaction("1", 0);
  const std::int64_t other = SaveTransaction("1", 1);
  // The anchoring with the larger id gets its blocks first and gets more of them, so only an order
  // by id gives the list expected below.
  for (int n = 0; n < 5; ++n) ASSERT_OK(db_->SaveValidatorBlock(ctx_, Block(n, n, other)));
  for (int n = 5; n < 7; ++n) ASSERT_OK(db_->SaveValidatorBlock(ctx_, Block(n, n, tx)));
  ASSERT_OK(db_->SaveValidatorBlock(ctx_, Block(7, 7)));
  auto counts = db_->CountValidatorBlocksByInterchainId(ctx_);
  ASSERT_TRUE(counts.has_value()) << counts.error().message();
  ASSERT_EQ(counts->size(), 3u);
  // Blocks without an anchoring are counted under id 0, which sorts ahead of the real ids because
  // those start at 1.
  EXPECT_EQ((*counts)[0].InterchainId, 0);
  EXPECT_EQ((*counts)[0].Blocks, 1);
  EXPECT_EQ((*counts)[1].InterchainId, tx);
  EXPECT_EQ((*counts)[1].Blocks, 2);
  EXPECT_EQ((*counts)[2].InterchainId, other);
  EXPECT_EQ((*counts)[2].Blocks, 5);
}

// One prime block may have a validator block from each of several verifiers. The row of 03cd is
// saved first but has both the later time and the larger key, so sig-1 has to come first.
TEST_P(StoreContractTest, FindsTheBlocksOfOnePrimeBlock) {
  ValidatorBlock second_key = Block(1, 2);
  second_key.VerifierPublicKey = "03cd";
  second_key.VerifierSignature = "sig-other-key";
  ASSERT_OK(db_->SaveValidatorBlock(ctx_, second_key));
  ASSERT_OK(db_->SaveValidatorBlock(ctx_, Block(1, 1)));
  ASSERT_OK(db_->SaveValidatorBlock(ctx_, Block(2, 3)));
  auto found = db_->GetValidatorBlocksOfPrimeBlock(ctx_, "chain", "block-1");
  ASSERT_TRUE(found.has_value()) << found.error().message();
  EXPECT_EQ(signaturesOf(*found), (std::vector<std::string>{"sig-1", "sig-other-key"}));
  auto missing = db_->GetValidatorBlocksOfPrimeBlock(ctx_, "chain", "block-9");
  ASSERT_TRUE(missing.has_value()) << missing.error().message();
  EXPECT_TRUE(missing->empty());
}

// The lookup needs all three parts of the key to match in full: the verifier 02 is a mere prefix
// of 02ab and finds nothing. A block is found whether or not it is anchored.
TEST_P(StoreContractTest, FindsTheBlockOfOneVerifierByItsKey) {
  ValidatorBlock other_key = Block(1, 2);
  other_key.VerifierPublicKey = "03cd";
  other_key.VerifierSignature = "sig-other-key";
  ASSERT_OK(db_->SaveValidatorBlock(ctx_, other_key));
  const std::int64_t anchoring = SaveTransaction("1", 0);
  ASSERT_OK(db_->SaveValidatorBlock(ctx_, Block(1, 1, anchoring)));
  struct Case {
    const char* chain;
    const char* block;
    const char* verifier;
    const char* signature;  // nullptr: none found
  } cases[] = {
      {"chain", "block-1", "02ab", "sig-1"}, {"chain", "block-1", "03cd", "sig-other-key"},
      {"chain", "block-2", "02ab", nullptr}, {"other", "block-1", "02ab", nullptr},
      {"chain", "block-1", "02", nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(fmt::format("{}/{}/{}", c.chain, c.block, c.verifier));
    auto found = db_->GetValidatorBlock(ctx_, c.chain, c.block, c.verifier);
    ASSERT_TRUE(found.has_value()) << found.error().message();
    // No match is a success with an empty optional; the outer result is kept for errors.
    ASSERT_EQ(found->has_value(), c.signature != nullptr);
    if (c.signature != nullptr) {
      EXPECT_EQ((*found)->VerifierSignature, c.signature);
    }
  }
  auto stored = db_->GetValidatorBlock(ctx_, "chain", "block-1", "02ab");
  ASSERT_TRUE(stored.has_value() && stored->has_value());
  EXPECT_EQ((*stored)->InterchainTransId, anchoring);
}

TEST_P(StoreContractTest, FindsTheBlocksOfOneVerifierForManyKeysAtOnce) {
  ValidatorBlock other_key = Block(2, 2);
  other_key.VerifierPublicKey = "03cd";
  ASSERT_OK(db_->SaveValidatorBlock(ctx_, other_key));
  const std::int64_t anchoring = SaveTransaction("1", 0);
  ASSERT_OK(db_->SaveValidatorBlock(ctx_, Block(1, 1, anchoring)));
  ASSERT_OK(db_->SaveValidatorBlock(ctx_, Block(3, 1)));
  // The key with quotes and commas is made so that, pasted unescaped into a quoted list, it would
  // read as the pair chain and block-1 and wrongly find sig-1.
  struct Case {
    const char* name;
    std::vector<PrimeBlockKey> keys;
    const char* verifier;
    std::vector<std::string> signatures;  // in key order
  } cases[] = {
      {"no keys", {}, "02ab", {}},
      {"stored, anchored or not, and missing",
       {{"chain", "block-1"}, {"chain", "block-2"}, {"chain", "block-3"}, {"other", "block-3"}},
       "02ab",
       {"sig-1", "sig-3"}},
      {"a key twice counts once", {{"chain", "block-3"}, {"chain", "block-3"}}, "02ab", {"sig-3"}},
      {"another verifier's", {{"chain", "block-1"}, {"chain", "block-2"}}, "03cd", {"sig-2"}},
      {"quotes and commas in a key are data", {{"chain\",\"block-1", ""}}, "02ab", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto found = db_->GetValidatorBlocks(ctx_, c.keys, c.verifier);
    ASSERT_TRUE(found.has_value()) << found.error().message();
    // The store promises no order for this call, so the rows are sorted first. The block id is
    // enough to sort by, as the rows found in each case share one chain and one verifier.
    std::sort(found->begin(), found->end(), [](const ValidatorBlock& a, const ValidatorBlock& b) {
      return a.PrimeBlockId < b.PrimeBlockId;
    });
    EXPECT_EQ(signaturesOf(*found), c.signatures);
  }
  const PrimeBlockKey anchored[] = {{"chain", "block-1"}};
  auto found = db_->GetValidatorBlocks(ctx_, anchored, "02ab");
  ASSERT_TRUE(found.has_value() && found->size() == 1);
  EXPECT_EQ(found->front().InterchainTransId, anchoring);
}

// The record of an anchoring and its stretch are saved together before the broadcast; the
// stamping marks the blocks of the stretch saved up to its bound only (a later block with a
// time inside the range stays unanchored), and then no longer counts as unfinished. A
// refused broadcast clears the hash.
TEST_P(StoreContractTest, AnAnchoringsStretchIsStampedUpToItsBound) {
  for (int n = 1; n <= 3; ++n) ASSERT_OK(db_->SaveValidatorBlock(ctx_, Block(n, n)));
  // Taken after blocks 1 to 3 and before block 4. Block 4 has a time inside the stretch, so the
  // bound is the only thing that keeps it out of the stamping.
  auto bound = db_->GetValidatorBlockSaveBound(ctx_);
  ASSERT_TRUE(bound.has_value()) << bound.error().message();
  ASSERT_OK(db_->SaveValidatorBlock(ctx_, Block(4, 2)));
  auto later = db_->GetValidatorBlockSaveBound(ctx_);
  ASSERT_TRUE(later.has_value()) << later.error().message();
  // The bound grows with a later save even though that block's saved time is an earlier one, so it
  // follows the order of saving and not the times.
  EXPECT_GT(*later, *bound);

  const AnchoringStretch stretch{.First = At(1), .Last = At(3), .Blocks = 3, .SaveBound = *bound};
  InterchainTransaction sent = anchoring("1", At(5));
  sent.BlockId = "";
  ASSERT_OK(db_->SaveAnchoring(ctx_, sent, stretch));
  EXPECT_GT(sent.Id, 0);
  InterchainTransaction unsent = anchoring("1", At(6));
  unsent.TransHash = "";
  ASSERT_OK(db_->SaveAnchoring(ctx_, unsent, stretch));
  // Saved without a stretch, for the check that such a record is found to have none.
  const std::int64_t plain = SaveTransaction("1", 7);

  auto kept = db_->GetAnchoringStretch(ctx_, sent.Id);
  ASSERT_TRUE(kept.has_value()) << kept.error().message();
  ASSERT_TRUE(kept->has_value());
  EXPECT_EQ((*kept)->First, At(1));
  EXPECT_EQ((*kept)->Last, At(3));
  EXPECT_EQ((*kept)->Blocks, 3);
  EXPECT_EQ((*kept)->SaveBound, *bound);
  auto none = db_->GetAnchoringStretch(ctx_, plain);
  ASSERT_TRUE(none.has_value()) << none.error().message();
  EXPECT_FALSE(none->has_value());

  auto unfinished = db_->GetUnfinishedStampings(ctx_);
  ASSERT_TRUE(unfinished.has_value()) << unfinished.error().message();
  // Only sent is listed: unsent has an empty hash, and plain has no stretch.
  ASSERT_EQ(unfinished->size(), 1u);
  EXPECT_EQ((*unfinished)[0].Record.Id, sent.Id);
  EXPECT_EQ((*unfinished)[0].Record.TransHash, "0xhash");
  EXPECT_EQ((*unfinished)[0].Stretch.Blocks, 3);

  auto marked = db_->StampAnchoring(ctx_, sent.Id, stretch);
  ASSERT_TRUE(marked.has_value()) << marked.error().message();
  // Blocks 1, 2 and 3. Going by time alone, block 4 at step 2 would make it four.
  EXPECT_EQ(*marked, 3);
  EXPECT_EQ(signaturesOf(Unanchored()), std::vector<std::string>{"sig-4"});
  unfinished = db_->GetUnfinishedStampings(ctx_);
  ASSERT_TRUE(unfinished.has_value()) << unfinished.error().message();
  EXPECT_TRUE(unfinished->empty());

  // Only the hash is emptied; the record itself stays and can still be read by its id.
  ASSERT_OK(db_->ClearInterchainTransactionHash(ctx_, sent.Id));
  auto cleared = db_->GetInterchainTransaction(ctx_, sent.Id);
  ASSERT_TRUE(cleared.has_value() && cleared->has_value());
  EXPECT_EQ((*cleared)->TransHash, "");
  auto missing = db_->ClearInterchainTransactionHash(ctx_, 999);
  ASSERT_FALSE(missing.has_value());
  EXPECT_TRUE(missing.error().Is(ErrorKind::kNotFound)) << missing.error().message();
}

// One holder of the anchoring lock at a time, even within one store object (each try is
// a holder of its own, as another process is); a holder that goes frees it.
TEST_P(StoreContractTest, TheAnchoringLockHasOneHolder) {
  auto held = db_->TryLockAnchoring(ctx_);
  ASSERT_TRUE(held.has_value()) << held.error().message();
  // The inner value is the holder itself, and it is empty when another holder has the lock.
  ASSERT_TRUE(*held);
  auto refused = db_->TryLockAnchoring(ctx_);
  ASSERT_TRUE(refused.has_value()) << refused.error().message();
  // A lock already taken is a normal answer with no holder in it; an error is kept for a try that
  // could not be made.
  EXPECT_FALSE(*refused);
  // Destroying the holder is what gives the lock back; there is no separate call to unlock.
  held->reset();
  auto taken = db_->TryLockAnchoring(ctx_);
  ASSERT_TRUE(taken.has_value()) << taken.error().message();
  EXPECT_TRUE(*taken);
}

TEST_P(StoreContractTest, DoneContextFailsEveryOperationWithItsError) {
  ASSERT_OK(db_->SaveValidatorBlock(ctx_, Block(1, 0)));
  // Both finished contexts are children of ctx_. Ending them leaves ctx_ usable, which the reads
  // at the end of the test depend on.
  Context canceled = Context::WithCancel(ctx_);
  canceled.Cancel();
  // A timeout of zero has passed by the time it is used, so no waiting is needed.
  Context expired = Context::WithTimeout(ctx_, std::chrono::nanoseconds(0));
  for (const Operation& op : everyOperation(Block(2, 1), anchoring("1", At(1)))) {
    Status got = op.run(*db_, canceled);
    ASSERT_FALSE(got.has_value()) << op.name;
    EXPECT_TRUE(got.error().Is(ErrorKind::kCanceled)) << op.name << ": " << got.error().message();
    got = op.run(*db_, expired);
    ASSERT_FALSE(got.has_value()) << op.name;
    EXPECT_TRUE(got.error().Is(ErrorKind::kDeadlineExceeded))
        << op.name << ": " << got.error().message();
  }
  // Nothing was written by the failed calls.
  EXPECT_EQ(signaturesOf(Unanchored()), std::vector<std::string>{"sig-1"});
  auto latest = db_->GetLatestInterchainTransactionByChainId(ctx_, "1");
  ASSERT_TRUE(latest.has_value());
  EXPECT_FALSE(latest->has_value());
}

// Close is safe from several threads at once: each call returns, without an error, once
// the store is closed. A call that hangs fails the test after 10 s instead of hanging it;
// the store is then left to the stuck threads.
TEST_P(StoreContractTest, ClosesFromSeveralThreadsAtOnceThenEveryOperationFails) {
  constexpr int kClosers = 8;
  // Held through a shared_ptr that each thread copies, because the threads are detached and a
  // stuck one may outlive the test that started it.
  struct Closers {
    // Holds the threads back until all eight have arrived, so that their Close calls really
    // overlap.
    std::latch start{kClosers};
    std::mutex mu;
    std::condition_variable cv;
    int returned = 0;                 // guarded by mu
    std::vector<std::string> errors;  // guarded by mu
  };
  auto closers = std::make_shared<Closers>();
  for (int i = 0; i < kClosers; ++i) {
    std::thread([closers, db = db_.get()] {
      closers->start.arrive_and_wait();
      Status closed = db->Close();
      std::lock_guard lock(closers->mu);
      if (!closed) closers->errors.push_back(closed.error().message());
      ++closers->returned;
      closers->cv.notify_all();
    }).detach();
  }
  {
    // The block ends the lock before the rest of the test; while cv waits, the mutex is free for
    // the closers to report.
    std::unique_lock lock(closers->mu);
    // The predicate is tested before the first wait as well, so closers that returned before this
    // point are not missed.
    if (!closers->cv.wait_for(lock, std::chrono::seconds(10),
                              [&] { return closers->returned == kClosers; })) {
      (void)db_.release();
      FAIL() << closers->returned << " of " << kClosers << " concurrent Close calls returned";
    }
    EXPECT_EQ(closers->errors, std::vector<std::string>{});
  }
  // Closing a closed store is no error either.
  ASSERT_OK(db_->Close());
  for (const Operation& op : everyOperation(Block(1, 0), anchoring("1", At(0)))) {
    // The context is still live, so the failure comes from the closed store. Its kind is left
    // open; a store only has to refuse.
    EXPECT_FALSE(op.run(*db_, ctx_).has_value()) << op.name;
  }
}

// An anchoring record of `chain_id` saved at At(steps), with the hash and block given.
InterchainTransaction StoreContractTest::SaveAnchoring(const std::string& chain_id,
                                                       std::int64_t steps, const std::string& hash,
                                                       const std::string& block) {
  // Goes through SaveInterchainTransaction and not the store's own SaveAnchoring, so the record
  // has no stretch. The whole record is returned because callers compare its fields as well as its
  // Id.
  InterchainTransaction tx = anchoring(chain_id, At(steps));
  tx.TransHash = hash;
  tx.BlockId = block;
  auto saved = db_->SaveInterchainTransaction(ctx_, tx);
  EXPECT_TRUE(saved.has_value()) << saved.error().message();
  return tx;
}

TEST_P(StoreContractTest, StoreSummaryCountsEveryFigure) {
  // With no rows the counts must be 0 and the times absent. Counts are not negative, so a sum of 0
  // means that each of them is 0.
  auto empty = db_->GetStoreSummary(ctx_, At(0), At(0));
  ASSERT_TRUE(empty.has_value()) << empty.error().message();
  EXPECT_EQ(empty->PrimeBlocksVerified + empty->PrimeBlocksNotVerified + empty->ValidatorBlocks +
                empty->UnanchoredBlocks + empty->SavedSinceHour + empty->SavedSinceDay,
            0);
  EXPECT_FALSE(empty->OldestUnanchoredSavedAt);
  EXPECT_FALSE(empty->LatestSavedAt);

  for (int n = 0; n < 3; ++n) {
    ASSERT_OK(db_->SavePrimeBlock(ctx_, PrimeBlock{.ZrId = "z",
                                                   .BlockId = std::to_string(n),
                                                   .FetchedAt = At(n),
                                                   .Verified = n != 1,
                                                   .BlockData = "{}"}));
  }
  const std::int64_t id = SaveTransaction("1", 0);
  // Saved at 0, 10, 20 and 30; the first anchored, the one at 30 saved out of order.
  ASSERT_OK(db_->SaveValidatorBlock(ctx_, Block(1, 0, id)));
  ASSERT_OK(db_->SaveValidatorBlock(ctx_, Block(4, 30)));
  ASSERT_OK(db_->SaveValidatorBlock(ctx_, Block(2, 10)));
  ASSERT_OK(db_->SaveValidatorBlock(ctx_, Block(3, 20)));

  // The first bound is for the hour, the second for the day. From step 20 on there are the blocks
  // at 20 and 30, from step 10 on also the one at 10, which gives 2 and 3.
  auto summary = db_->GetStoreSummary(ctx_, At(20), At(10));
  ASSERT_TRUE(summary.has_value()) << summary.error().message();
  EXPECT_EQ(summary->PrimeBlocksVerified, 2);
  EXPECT_EQ(summary->PrimeBlocksNotVerified, 1);
  EXPECT_EQ(summary->ValidatorBlocks, 4);
  EXPECT_EQ(summary->UnanchoredBlocks, 3);
  // The block at step 0 is older but anchored, so it does not count here.
  EXPECT_EQ(summary->OldestUnanchoredSavedAt, std::optional(At(10)));
  EXPECT_EQ(summary->LatestSavedAt, std::optional(At(30)));
  EXPECT_EQ(summary->SavedSinceHour, 2);  // the bound itself included
  EXPECT_EQ(summary->SavedSinceDay, 3);
}

TEST_P(StoreContractTest, AnchoringSummaryAndPendingAnchorings) {
  // Chain "1": sent and waiting (two blocks), sent and freed (no block left), confirmed,
  // and two failed sends (one block each) at 2 and at 5; chain "2": one waiting.
  const InterchainTransaction waiting = SaveAnchoring("1", 1, "0xa", "");
  SaveAnchoring("1", 3, "0xb", "");  // freed
  const InterchainTransaction confirmed = SaveAnchoring("1", 4, "0xc", "7");
  const InterchainTransaction failed_early = SaveAnchoring("1", 2, "", "");
  const InterchainTransaction failed_late = SaveAnchoring("1", 5, "", "");
  const InterchainTransaction other = SaveAnchoring("2", 6, "0xd", "");
  int n = 0;
  // The freed record is left out on purpose: having no blocks is what sets it apart. The counter n
  // runs on over all records, so each block gets its own key and none replaces another.
  for (const auto& [tx, blocks] : std::vector<std::pair<InterchainTransaction, int>>{
           {waiting, 2}, {confirmed, 1}, {failed_early, 1}, {failed_late, 1}, {other, 1}}) {
    for (int i = 0; i < blocks; ++i) {
      ++n;
      ASSERT_OK(db_->SaveValidatorBlock(ctx_, Block(n, n, tx.Id)));
    }
  }

  auto one = db_->GetAnchoringSummary(ctx_, "1", At(5));
  ASSERT_TRUE(one.has_value()) << one.error().message();
  // Only waiting. The freed one has no blocks and the confirmed one has a block id. It was saved
  // at step 1, before the bound of step 5, so the bound does not apply to this figure.
  EXPECT_EQ(one->AwaitingBlock, 1);
  // The bound is included: the failed send at step 5 counts and the one at step 2 does not. With a
  // bound of 0 both do.
  EXPECT_EQ(one->FailedSends, 1);
  auto all_failed = db_->GetAnchoringSummary(ctx_, "1", At(0));
  ASSERT_TRUE(all_failed.has_value());
  EXPECT_EQ(all_failed->FailedSends, 2);
  auto none = db_->GetAnchoringSummary(ctx_, "56", At(0));
  ASSERT_TRUE(none.has_value());
  EXPECT_EQ(none->AwaitingBlock + none->FailedSends, 0);

  auto pending = db_->GetPendingAnchorings(ctx_, 10);
  ASSERT_TRUE(pending.has_value()) << pending.error().message();
  std::vector<std::pair<std::int64_t, std::int64_t>> ids_and_blocks;
  for (const PendingAnchoring& p : *pending) ids_and_blocks.emplace_back(p.Record.Id, p.Blocks);
  // Newest first, by saved time 6, 5, 2 and 1, across both chains. Failed sends are listed beside
  // waiting ones, while the confirmed and the freed records are absent.
  const std::vector<std::pair<std::int64_t, std::int64_t>> expected = {
      {other.Id, 1}, {failed_late.Id, 1}, {failed_early.Id, 1}, {waiting.Id, 2}};
  EXPECT_EQ(ids_and_blocks, expected);
  ASSERT_FALSE(pending->empty());
  EXPECT_EQ(pending->front().Record.TransHash, "0xd");
  EXPECT_EQ(pending->front().Record.ChainId, "2");
  EXPECT_EQ(pending->front().Record.SavedAt, At(6));
  auto newest = db_->GetPendingAnchorings(ctx_, 1);
  ASSERT_TRUE(newest.has_value());
  ASSERT_EQ(newest->size(), 1u);
  // The limit cuts off the older end, so a limit of 1 leaves the newest record.
  EXPECT_EQ(newest->front().Record.Id, other.Id);
}

TEST_P(StoreContractTest, GetInterchainTransactionById) {
  const InterchainTransaction saved = SaveAnchoring("8453", 3, "0xfeed", "");
  auto found = db_->GetInterchainTransaction(ctx_, saved.Id);
  ASSERT_TRUE(found.has_value()) << found.error().message();
  ASSERT_TRUE(found->has_value());
  EXPECT_EQ((*found)->ChainId, "8453");
  EXPECT_EQ((*found)->TransHash, "0xfeed");
  EXPECT_EQ((*found)->BloomHash, saved.BloomHash);
  EXPECT_EQ((*found)->SavedAt, At(3));
  auto missing = db_->GetInterchainTransaction(ctx_, saved.Id + 1);
  ASSERT_TRUE(missing.has_value()) << missing.error().message();
  // Reading an unknown id gives an empty optional, unlike changing one, which fails with
  // kNotFound.
  EXPECT_FALSE(missing->has_value());
}

TEST_P(StoreContractTest, ClearingAnAnchoringFreesOnlyItsBlocksInBoundedSteps) {
  const std::int64_t cleared = SaveTransaction("1", 0);
  const std::int64_t kept = SaveTransaction("1", 1);
  for (int n = 1; n <= 5; ++n) {
    // Blocks 1 to 3 belong to the anchoring to be cleared, 4 and 5 to the one that has to keep its
    // blocks.
    ASSERT_OK(db_->SaveValidatorBlock(ctx_, Block(n, n, n <= 3 ? cleared : kept)));
  }
  std::vector<std::int64_t> steps;
  // Each call frees at most two blocks and tells how many it freed, so a caller repeats it until
  // it gets 0. Three blocks give 2, then 1, then 0, and a further call after that does no harm.
  for (int i = 0; i < 4; ++i) {
    auto changed = db_->ClearValidatorBlocksInterchainId(ctx_, cleared, 2);
    ASSERT_TRUE(changed.has_value()) << changed.error().message();
    steps.push_back(*changed);
  }
  EXPECT_EQ(steps, (std::vector<std::int64_t>{2, 1, 0, 0}));
  EXPECT_EQ(signaturesOf(Unanchored()), (std::vector<std::string>{"sig-1", "sig-2", "sig-3"}));
  auto summary = db_->GetStoreSummary(ctx_, At(0), At(0));
  ASSERT_TRUE(summary.has_value());
  EXPECT_EQ(summary->UnanchoredBlocks, 3);
  // Clearing only removes the reference; all five blocks are still stored.
  EXPECT_EQ(summary->ValidatorBlocks, 5);
}

}  // namespace vd::database::types::testing
