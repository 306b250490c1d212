// pending and pending --reanchor on stores that the service made, with planted anchorings.
#include <fmt/format.h>

#include "tests/ctl/planted_store.h"

namespace vd::tests {
namespace {

// Checks both ends of a line and leaves out the middle, where the saved time changes with each
// run. An empty `end` matches any line.
void expectLine(const std::string& line, const std::string& start, const std::string& end) {
  EXPECT_TRUE(line.starts_with(start)) << line << "\nwanted at the start: " << start;
  EXPECT_TRUE(line.ends_with(end)) << line << "\nwanted at the end: " << end;
}

TEST_P(PlantedStoreTest, PendingListsTheAnchoringsThatHoldBlocksNewestFirst) {
  Finished f = Ctl({"pending"});
  ASSERT_TRUE(f.exit);
  ASSERT_EQ(f.exit->code, 0) << f.err;
  const std::vector<std::string> lines = Lines(f.out);
  // Confirmed ones and those without blocks (eth-failed, btc-failed) are not pending.
  ASSERT_EQ(lines.size(), 3u) << f.out;
  // The planted ages of 5, 10 and 90 minutes give this order. The base record is listed although
  // ctl.yaml does not enable base.
  expectLine(lines[0], fmt::format("#{} base (8453) saved ", IdOf("base-waiting")),
             " ago), 1 block, sent 0xfff, no block yet");
  expectLine(lines[1], fmt::format("#{} btc (0) saved ", IdOf("btc-waiting")),
             " ago), 2 blocks, sent ddd, no block yet");
  // Here the age is checked as well: 90 minutes must read 1h30m, which holds only while little
  // time has passed since SetUp planted the record.
  expectLine(lines[2], fmt::format("#{} eth (1) saved ", IdOf("eth-waiting")),
             "(1h30m ago), 1 block, sent 0xbbb, no block yet");

  Finished two = Ctl({"pending", "--limit", "2"});
  ASSERT_TRUE(two.exit);
  const std::vector<std::string> newest = Lines(two.out);
  ASSERT_EQ(newest.size(), 2u) << two.out;
  expectLine(newest[0], fmt::format("#{} base (8453) saved ", IdOf("base-waiting")), "");
  expectLine(newest[1], fmt::format("#{} btc (0) saved ", IdOf("btc-waiting")), "");
  // A limit must be a positive number; zero, text and a negative number are usage errors with
  // status 2.
  for (const char* bad : {"0", "x", "-3"}) {
    Finished refused = Ctl({"pending", "--limit", bad});
    ASSERT_TRUE(refused.exit);
    EXPECT_EQ(refused.exit->code, 2) << bad;
  }
}

// Follows one anchoring through a declined and an accepted reanchor, counting rows in the store
// after each, then tries three ids that must change nothing.
TEST_P(PlantedStoreTest, ReanchorFreesExactlyTheBlocksOfOneAnchoring) {
  const std::string waiting = IdOf("eth-waiting");
  // Counts the blocks that point at an anchoring; ic_trans_id is the link that freeing clears.
  auto stamped = [&](const std::string& id) {
    return Count("validator_block WHERE ic_trans_id = " + id);
  };
  // Taken before any change, so the later checks need only the difference of one, whatever the
  // total is.
  const std::int64_t anchored = Count("validator_block WHERE ic_trans_id IS NOT NULL");
  ASSERT_EQ(stamped(waiting), 1);

  // Without --yes it asks; no answer (standard input is empty) changes nothing.
  Finished asked = Ctl({"pending", "--reanchor", waiting});
  ASSERT_TRUE(asked.exit);
  EXPECT_EQ(asked.exit->code, 1);
  EXPECT_NE(asked.err.find(fmt::format("Free the 1 block of anchoring #{}? [y/N]", waiting)),
            std::string::npos)
      << asked.err;
  EXPECT_TRUE(asked.out.ends_with("Nothing changed.\n")) << asked.out;
  EXPECT_EQ(stamped(waiting), 1);

  Finished freed = Ctl({"pending", "--reanchor", waiting, "--yes"});
  ASSERT_TRUE(freed.exit);
  EXPECT_EQ(freed.exit->code, 0) << freed.err;
  EXPECT_TRUE(freed.out.ends_with(fmt::format("Freed 1 block of anchoring #{}.\n", waiting)))
      << freed.out;
  EXPECT_EQ(stamped(waiting), 0);
  // The block must survive with its link set to NULL; a deleted row would also have brought the
  // count above to 0.
  EXPECT_EQ(Count("validator_block WHERE ic_trans_id IS NULL AND prime_block_id = 'waiting-eth'"),
            1);
  // Exactly one link less in the whole store: the blocks of other anchorings were not touched.
  EXPECT_EQ(Count("validator_block WHERE ic_trans_id IS NOT NULL"), anchored - 1);
  // The record stays, as the history of what was sent, but waits no more.
  EXPECT_EQ(Count("interchain_transaction WHERE id = " + waiting), 1);
  Finished pending = Ctl({"pending"});
  // The space after the id keeps #1 from matching #12.
  EXPECT_EQ(pending.out.find("#" + waiting + " "), std::string::npos) << pending.out;
  Finished status = Ctl({"status", "--max-unconfirmed", "1"});
  ASSERT_TRUE(status.exit);
  EXPECT_EQ(status.exit->code, 0) << status.out;

  // Nothing to free, or nothing that may be freed.
  Finished empty = Ctl({"pending", "--reanchor", IdOf("eth-failed"), "--yes"});
  ASSERT_TRUE(empty.exit);
  EXPECT_EQ(empty.exit->code, 0);
  EXPECT_EQ(empty.out,
            fmt::format("anchoring #{} holds no blocks: nothing to free\n", IdOf("eth-failed")));
  ExpectOneError(Ctl({"pending", "--reanchor", IdOf("eth-confirmed"), "--yes"}),
                 fmt::format("anchoring #{} is confirmed in block 120: its blocks stay anchored",
                             IdOf("eth-confirmed")));
  ExpectOneError(Ctl({"pending", "--reanchor", "999999", "--yes"}),
                 "no anchoring #999999 in the store");
  // Same count as after the one successful reanchor, so none of these three runs freed a block.
  EXPECT_EQ(Count("validator_block WHERE ic_trans_id IS NOT NULL"), anchored - 1);
}

}  // namespace
}  // namespace vd::tests
