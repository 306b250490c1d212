#include "pkg/audit/audit.h"

#include <gtest/gtest.h>

#include <map>

#include "pkg/audit/node_checker.h"
#include "pkg/audit/testing/anchored_store.h"
#include "pkg/database/sqlite/sqlite_db.h"
#include "pkg/database/types/testing/assert_ok.h"
#include "shared/blockchain/chains/eth/client.h"
#include "tests/support/sqlite_file.h"
#include "tests/support/temp_dir.h"

namespace vd::audit {
namespace {

using database::types::ValidatorBlock;
using testing::AnchoredStore;

// A store made the service's way: three anchorings of 5, 4 and 6 blocks, a failed send
// (which stamps nothing), and 3 blocks still waiting.
class AuditTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // A fresh file each time, so that a test may start over for each of its cases.
    if (db_) ASSERT_OK(db_->Close());
    db_.reset();
    stretches_.clear();
    ids_.clear();
    dir_ = std::make_unique<tests::TempDir>();
    path_ = (dir_->path() / "validator.db").string();
    auto db = database::sqlite::SQLiteDB::New(path_);
    ASSERT_TRUE(db) << db.error().message();
    db_ = std::move(*db);
    ASSERT_OK(db_->Initialize(ctx_));
    store_ = std::make_unique<AnchoredStore>(*db_);
    for (int n : {5, 4, 6}) {
      stretches_.push_back(store_->AddBlocks(n));
      ids_.push_back(store_->Anchor().Id);
    }
    waiting_ = store_->AddBlocks(3);
    failed_send_ = store_->Anchor("11155111", "").Id;
  }

  Report audit(Options options = {}) {
    options.Threads = 3;
    options.PageSize = 2;  // several pages per stretch
    auto report = vd::audit::Run(ctx_, *db_, options);
    EXPECT_TRUE(report) << report.error().message();
    return report.value_or(Report{});
  }

  // Runs one statement on the file, as a fault planted by hand.
  void sql(const std::string& statement) { tests::SqliteFile(path_).Exec(statement); }

  void restamp(ValidatorBlock block, std::int64_t id) {
    block.InterchainTransId = id;
    ASSERT_OK(db_->SaveValidatorBlock(ctx_, block));
  }

  static std::vector<std::string> kinds(const Report& r) {
    std::vector<std::string> out;
    for (const Finding& f : r.Findings) out.push_back(f.Kind);
    return out;
  }

  std::unique_ptr<tests::TempDir> dir_;
  std::string path_;
  Context ctx_ = Context::Background();
  std::unique_ptr<database::types::Database> db_;
  std::unique_ptr<AnchoredStore> store_;  // declared after db_, which it uses
  std::vector<std::vector<ValidatorBlock>> stretches_;
  std::vector<std::int64_t> ids_;
  std::vector<ValidatorBlock> waiting_;
  std::int64_t failed_send_ = 0;
};

TEST_F(AuditTest, CleanStoreAuditsClean) {
  const Report r = audit();
  EXPECT_TRUE(r.Findings.empty()) << r.Findings.front().Message;
  EXPECT_EQ(r.Summary.Records, 4);
  EXPECT_EQ(r.Summary.Blocks, 18);
  EXPECT_EQ(r.Summary.Signatures, 18);
  EXPECT_EQ(r.Summary.Unanchored, 3);
  ASSERT_TRUE(r.Summary.OldestUnanchored);
  EXPECT_EQ(*r.Summary.OldestUnanchored, waiting_.front().SavedAt);
}

TEST_F(AuditTest, ChangedSignatureIsNamedWithItsRecordsDigest) {
  ValidatorBlock changed = stretches_[1][2];
  changed.VerifierSignature = stretches_[1][3].VerifierSignature;
  changed.InterchainTransId = ids_[1];
  ASSERT_OK(db_->SaveValidatorBlock(ctx_, changed));
  const Report r = audit();
  ASSERT_EQ(kinds(r), (std::vector<std::string>{"digest", "signature"}));
  EXPECT_EQ(r.Findings[0].Record, ids_[1]);
  ASSERT_TRUE(r.Findings[1].Block);
  EXPECT_EQ(r.Findings[1].Block->PrimeBlockId, changed.PrimeBlockId);
  EXPECT_NE(r.Findings[1].Message.find("does not verify"), std::string::npos);
}

TEST_F(AuditTest, ChangedBloomHashIsTheRecordsDigest) {
  sql("UPDATE interchain_transaction SET bloom_hash = '" + std::string(64, '0') +
      "' WHERE id = " + std::to_string(ids_[2]));
  const Report r = audit();
  ASSERT_EQ(kinds(r), std::vector<std::string>{"digest"});
  EXPECT_EQ(r.Findings[0].Record, ids_[2]);
  EXPECT_NE(r.Findings[0].Message.find("bloom_hash 0000"), std::string::npos);
}

// A block of the first stretch stamped with the second record: both digests fail, and the
// audit names the block and the record that covers it.
TEST_F(AuditTest, BlockStampedWithTheWrongIdIsNamed) {
  for (std::size_t pick : {0u, 2u, 4u}) {
    SetUp();
    restamp(stretches_[0][pick], ids_[1]);
    const Report r = audit();
    ASSERT_EQ(kinds(r), std::vector<std::string>{"wrong-id"}) << r.Findings.back().Message;
    EXPECT_EQ(r.Findings[0].Record, ids_[1]);
    EXPECT_EQ(r.Findings[0].OtherRecord, ids_[0]);
    EXPECT_EQ(r.Findings[0].Block->PrimeBlockId, stretches_[0][pick].PrimeBlockId);
  }
}

// Blocks saved after the digest was made and stamped with its record: at the record's last
// saved time (as equal times allow), or inside its range (a clock set back).
TEST_F(AuditTest, BlocksStampedOutsideTheirDigestAreNamed) {
  struct Case {
    const char* name;
    int count;
    std::size_t at;  // the block of the stretch whose saved time the late ones take
  };
  for (const Case& c :
       {Case{"one at the end", 1, 3}, Case{"three at the end", 3, 3}, Case{"one inside", 1, 1}}) {
    SetUp();
    std::vector<ValidatorBlock> late;
    for (int i = 0; i < c.count; ++i) {
      ValidatorBlock b = store_->Signed(900 + i, stretches_[1][c.at].SavedAt);
      b.InterchainTransId = ids_[1];
      ASSERT_OK(db_->SaveValidatorBlock(ctx_, b));
      late.push_back(b);
    }
    const Report r = audit();
    ASSERT_EQ(r.Findings.size(), late.size()) << c.name;
    for (std::size_t i = 0; i < late.size(); ++i) {
      EXPECT_EQ(r.Findings[i].Kind, "uncovered") << c.name;
      EXPECT_EQ(r.Findings[i].Record, ids_[1]) << c.name;
      EXPECT_EQ(r.Findings[i].Block->PrimeBlockId, late[i].PrimeBlockId) << c.name;
    }
  }
}

// Neither store lets a block name a record that does not exist, but a file written with
// foreign keys off (as SQLite's own shell does) can.
TEST_F(AuditTest, IdOfNoRecordAndSendsThatStampedAreNamed) {
  sql("UPDATE validator_block SET ic_trans_id = 99 WHERE prime_block_id = '" +
      stretches_[2][5].PrimeBlockId + "'");
  sql("UPDATE interchain_transaction SET trans_hash = '', block_id = '' WHERE id = " +
      std::to_string(ids_[0]));
  const Report r = audit();
  ASSERT_EQ(kinds(r), (std::vector<std::string>{"not-sent", "wrong-id", "unknown-id"}));
  EXPECT_EQ(r.Findings[0].Record, ids_[0]);
  EXPECT_EQ(r.Findings[1].Record, 99);
  EXPECT_EQ(r.Findings[1].OtherRecord, ids_[2]);
  EXPECT_EQ(r.Findings[2].Record, 99);
  EXPECT_EQ(r.Findings[2].Block->PrimeBlockId, stretches_[2][5].PrimeBlockId);
}

// The stretch saved with a record says how many blocks its digest covered; a stamping cut
// short leaves fewer stamped.
TEST_F(AuditTest, StampedBlocksShortOfTheStretchAreNamed) {
  const std::int64_t covered = static_cast<std::int64_t>(stretches_[1].size()) + 1;
  sql(
      fmt::format("INSERT INTO interchain_stretch (interchain_id, first_saved_at, "
                  "last_saved_at, block_count, save_bound) VALUES ({}, '{}', '{}', {}, 0)",
                  ids_[1], timestamp::Format(stretches_[1].front().SavedAt),
                  timestamp::Format(stretches_[1].back().SavedAt), covered));
  const Report r = audit();
  ASSERT_EQ(kinds(r), std::vector<std::string>{"stretch"});
  EXPECT_EQ(r.Findings[0].Record, ids_[1]);
  EXPECT_NE(r.Findings[0].Message.find(fmt::format("but its digest covered {}", covered)),
            std::string::npos)
      << r.Findings[0].Message;
}

TEST_F(AuditTest, UnanchoredBlocksOlderThanTheAgeAreReported) {
  Options options;
  options.MaxUnanchoredAge = std::chrono::hours(24 * 365 * 100);
  EXPECT_TRUE(audit(options).Findings.empty());
  options.MaxUnanchoredAge = std::chrono::hours(1);  // the fixture's blocks are from 2025
  const Report r = audit(options);
  ASSERT_EQ(kinds(r), std::vector<std::string>{"unanchored"});
  EXPECT_EQ(r.Findings[0].Block->PrimeBlockId, waiting_.front().PrimeBlockId);
  EXPECT_NE(r.Findings[0].Message.find("3 unanchored blocks"), std::string::npos);
}

// A node that is down (nothing listens on its port) is asked three times, then no more.
// The API key that a hosted node takes in its path or query stays out of the findings.
TEST_F(AuditTest, NodeThatDoesNotAnswerIsGivenUpAfterThreeTries) {
  for (int i = 0; i < 2; ++i) {
    store_->AddBlocks(2);
    store_->Anchor();
  }
  NodeChecker nodes;
  nodes.Add("eth",
            blockchain::eth::NewClient({.RPCURL = "http://127.0.0.1:1/v3/0123abcd?apikey=4567ef",
                                        .Timeout = std::chrono::seconds(5)}));
  Options options;
  options.Testnet = true;
  options.Chains = &nodes;
  const Report r = audit(options);
  ASSERT_EQ(kinds(r), (std::vector<std::string>{"chain", "chain", "chain", "chain"}));
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(r.Findings[i].Record, ids_[i]);
    EXPECT_NE(r.Findings[i].Message.find(
                  "the node cannot be asked: eth_chainId: POST http://127.0.0.1:1/xxxxx: "),
              std::string::npos)
        << r.Findings[i].Message;
    EXPECT_EQ(r.Findings[i].Message.find("0123abcd"), std::string::npos);
    EXPECT_EQ(r.Findings[i].Message.find("4567ef"), std::string::npos);
  }
  EXPECT_EQ(r.Findings[3].Message,
            "2 transactions on eth not looked up: its node failed 3 times in a row");
  EXPECT_EQ(r.Summary.ChainChecked, 3);
}

TEST_F(AuditTest, IdAndSinceChooseTheRecords) {
  sql("UPDATE interchain_transaction SET bloom_hash = '" + std::string(64, '0') + "'");
  Options one;
  one.Id = ids_[1];
  Report r = audit(one);
  ASSERT_EQ(kinds(r), std::vector<std::string>{"digest"});
  EXPECT_EQ(r.Findings[0].Record, ids_[1]);
  EXPECT_EQ(r.Summary.Blocks, 4);

  Options since;
  since.Since = stretches_[2].front().SavedAt;  // the third record and the waiting blocks
  r = audit(since);
  ASSERT_EQ(kinds(r), std::vector<std::string>{"digest"});
  EXPECT_EQ(r.Findings[0].Record, ids_[2]);
  EXPECT_EQ(r.Summary.Blocks, 6 + 3);

  Options missing;
  missing.Id = 42;
  auto failed = vd::audit::Run(ctx_, *db_, missing);
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().message(), "no interchain transaction 42");
}

}  // namespace
}  // namespace vd::audit
