/*
 * Checks that the record constructors copy their source's fields, stamp the current time and, for
 * prime blocks, encode the exact JSON that is stored.
 */
#include <gtest/gtest.h>

#include "pkg/database/types/types.h"

namespace vd::database::types {
namespace {

constexpr std::int64_t kSecond = 1'000'000'000;

// Accepts a time at most a minute old, not in the future, and with the same offset as the local
// clock. The offset check catches a stamp made in UTC where local time differs.
bool isRecent(const timestamp::Time& t) {
  const timestamp::Time now = timestamp::Time::Now();
  return t.OffsetSeconds() == now.OffsetSeconds() && t.UnixNanos() <= now.UnixNanos() &&
         now.UnixNanos() - t.UnixNanos() < 60 * kSecond;
}

TEST(RecordsTest, NewPrimeBlockKeepsTheWireFormWithoutIdAndCreated) {
  models::PrimeBlock block;
  // Id and Created are set so that the exact comparison below would show them if they reached the
  // JSON.
  block.Id = 42;
  block.Created = std::chrono::system_clock::now();
  block.Header = {"block-7", "zr", "block-6", "prev-proof", "1740834309"};
  block.Proof.Proof = "MEUC<&>";
  block.Transactions = std::vector<std::string>{"t1"};
  block.Version = "1";
  // The flag goes to its own field, so the JSON is the same for both values.
  for (bool verified : {true, false}) {
    auto got = NewPrimeBlock(block, verified);
    ASSERT_TRUE(got.has_value()) << got.error().message();
    EXPECT_EQ(got->ZrId, "zr");
    EXPECT_EQ(got->BlockId, "block-7");
    EXPECT_EQ(got->Verified, verified);
    EXPECT_TRUE(isRecent(got->FetchedAt));
    EXPECT_EQ(got->BlockData,
              "{\"header\":{\"blockId\":\"block-7\",\"zrId\":\"zr\",\"prevId\":\"block-6\","
              "\"prevProof\":\"prev-proof\",\"timestamp\":\"1740834309\"},\"proof\":{\"proof\":"
              "\"MEUC\\u003c\\u0026\\u003e\"},\"transactions\":[\"t1\"],\"version\":\"1\"}");
  }
}

TEST(RecordsTest, NewValidatorBlockCopiesTheTextsAndIsUnanchored) {
  // Every text differs, so two swapped fields would be noticed.
  const models::VerificationBlock block{"1",          "chain", "block", "proof",
                                        "1740834309", "02ab",  "sig"};
  const ValidatorBlock got = NewValidatorBlock(block);
  EXPECT_EQ(got.Version, "1");
  EXPECT_EQ(got.PrimeChainId, "chain");
  EXPECT_EQ(got.PrimeBlockId, "block");
  EXPECT_EQ(got.PrimeBlockProof, "proof");
  EXPECT_EQ(got.Timestamp, "1740834309");
  EXPECT_EQ(got.VerifierPublicKey, "02ab");
  EXPECT_EQ(got.VerifierSignature, "sig");
  EXPECT_EQ(got.InterchainTransId, 0);
  EXPECT_TRUE(isRecent(got.SavedAt));
}

TEST(RecordsTest, NewInterchainTransactionIsSavedNowWhateverTheSourceHeld) {
  // 365 days back at offset 0, far outside the minute isRecent allows, so a copied SavedAt would
  // fail.
  const timestamp::Time last_year(timestamp::Time::Now().UnixNanos() - 365 * 86'400 * kSecond, 0);
  const InterchainTransaction source{7,       "1",  "1740834309",         "1",
                                     "0xabc", "42", std::string(64, 'e'), last_year};
  const InterchainTransaction got = NewInterchainTransaction(source);
  // The id is carried over, not cleared for the new record.
  EXPECT_EQ(got.Id, 7);
  EXPECT_EQ(got.Version, "1");
  EXPECT_EQ(got.Timestamp, "1740834309");
  EXPECT_EQ(got.ChainId, "1");
  EXPECT_EQ(got.TransHash, "0xabc");
  EXPECT_EQ(got.BlockId, "42");
  EXPECT_EQ(got.BloomHash, std::string(64, 'e'));
  EXPECT_TRUE(isRecent(got.SavedAt));
}

}  // namespace
}  // namespace vd::database::types
