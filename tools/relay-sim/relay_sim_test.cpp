/*
 * Tests the relay simulator from its block factory up to its HTTP server. A small correct
 * verifier, built on the shared crypto and model code, decodes the issued blocks and signs answers
 * to those it can verify. The checker tests play both halves of the exchange by hand: blocks
 * handed out go in through OnAnswer, the verifier's next request through OnRequest, and the counts
 * are read from the tally after Drain. The last test runs that loop over a loopback connection,
 * where the server makes those calls.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "pkg/relay/client.h"
#include "shared/crypto/crypto.h"
#include "shared/models/json.h"
#include "tools/relay-sim/block_factory.h"
#include "tools/relay-sim/block_source.h"
#include "tools/relay-sim/checker.h"
#include "tools/relay-sim/request_reader.h"
#include "tools/relay-sim/server.h"
#include "tools/relay-sim/signature_form.h"
#include "tools/relay-sim/tally.h"

namespace vd::relaysim {
namespace {

using ::testing::HasSubstr;

// What a correct verifier does with the blocks of one answer: the answers to the blocks
// whose proof verifies under the key their chain id names, in order.
struct Verifier {
  crypto::KeyPair keys = *crypto::ParsePrivateKey(std::string(64, '7'), "hex");
  std::string id = crypto::PublicKeyHex(keys.Public);

  std::vector<models::VerificationBlock> answer(const models::QueueResponse& response) const {
    std::vector<models::VerificationBlock> out;
    // A block is skipped on a null pointer, a chain id that is no public key, a verification error
    // or a false verdict. Answers keep the order of the blocks, because the checker counts swapped
    // ones as a "cycle" mismatch.
    for (const auto& block : response.PrimeBlocks) {
      if (!block) continue;
      auto key = crypto::ParsePublicKey(block->Header.ZrId);
      if (!key) continue;
      auto verified = crypto::VerifyPrimeBlock(*key, *block);
      if (!verified || !*verified) continue;
      // Fields are set by position. The last one, the signature, starts empty and is filled in by
      // the signing call below, so the other fields must be final before it.
      models::VerificationBlock vb{"1",
                                   block->Header.ZrId,
                                   block->Header.BlockId,
                                   block->Proof.Proof,
                                   std::to_string(std::time(nullptr)),
                                   id,
                                   ""};
      EXPECT_TRUE(crypto::SignVerificationBlock(keys.Private, vb));
      out.push_back(std::move(vb));
    }
    return out;
  }
};

models::QueueResponse decodeAnswer(const std::vector<IssuedBlock>& blocks) {
  std::string body = "{\"primeBlocks\":[";
  for (std::size_t i = 0; i < blocks.size(); ++i) body += (i ? "," : "") + blocks[i].json;
  auto response = models::DecodeQueueResponse(body + "]}");
  EXPECT_TRUE(response) << response.error().message();
  // A failed decode yields an empty response, so callers can go on to their own size checks.
  return response ? *response : models::QueueResponse{};
}

TEST(BlockFactory, EveryKindGetsTheVerdictItIsMeantFor) {
  auto factory = *BlockFactory::New(2);
  for (BlockKind kind : kAllKinds) {
    SCOPED_TRACE(std::string(KindName(kind)));
    const IssuedBlock issued = factory->Make(kind);
    const auto response = decodeAnswer({issued});
    ASSERT_EQ(response.PrimeBlocks.size(), 1u);
    const auto& block = response.PrimeBlocks[0];
    // The null kind decodes to a null pointer, so the loop must leave here before block is
    // dereferenced.
    if (kind == BlockKind::kNull) {
      EXPECT_FALSE(block);
      continue;
    }
    ASSERT_TRUE(block);
    // What the verifier decodes is what the simulator expects back.
    EXPECT_EQ(block->Header.ZrId, issued.chain_id);
    EXPECT_EQ(block->Header.BlockId, issued.block_id);
    EXPECT_EQ(block->Proof.Proof, issued.proof);
    auto key = crypto::ParsePublicKey(block->Header.ZrId);
    if (kind == BlockKind::kBadChainId) {
      EXPECT_FALSE(key);
      continue;
    }
    ASSERT_TRUE(key) << key.error().message();
    auto verified = crypto::VerifyPrimeBlock(*key, *block);
    // A bad proof makes verification return an error, not a false verdict. Kinds that get past
    // this point must yield a value, which is then compared with ExpectsAnswer.
    if (kind == BlockKind::kBadProof) {
      EXPECT_FALSE(verified);
      continue;
    }
    ASSERT_TRUE(verified) << verified.error().message();
    EXPECT_EQ(*verified, ExpectsAnswer(kind));
  }
}

TEST(SignatureForm, HighSFormStillVerifiesAndIsNotLowS) {
  auto keys = *crypto::ParsePrivateKey(std::string(64, '3'), "hex");
  const crypto::Digest digest{1, 2, 3};
  const std::string low = crypto::SignDigest(keys.Private, digest);
  auto scalars = ParseStrictSignature(low);
  ASSERT_TRUE(scalars);
  EXPECT_TRUE(IsLowS(scalars->s));
  EXPECT_EQ(EncodeSignature(*scalars), low);

  auto high = HighSForm(low);
  ASSERT_TRUE(high);
  EXPECT_FALSE(IsLowS(ParseStrictSignature(*high)->s));
  auto verified = crypto::VerifyDigest(keys.Public, digest, *high);
  ASSERT_TRUE(verified) << verified.error().message();
  EXPECT_TRUE(*verified);
  // Flipping twice restores the first text, since n - (n - s) = s.
  EXPECT_EQ(HighSForm(*high), low);
  // Four Base64 characters give three bytes at most, under the eight that the parser asks for.
  EXPECT_FALSE(ParseStrictSignature("MAA="));
}

TEST(ReadQueueRequest, ChecksTheRawMemberOrder) {
  constexpr char kBlock[] =
      R"({"version":"1","primeChainId":"c","primeBlockId":"b","zrId":"p","timestamp":"1",)"
      R"("verifierPublicKey":"k","verifierSignature":"s"})";
  auto exact = ReadQueueRequest(
      std::string(R"({"verifierId":"k","count":5,"verificationBlocks":[)") + kBlock + "]}");
  ASSERT_TRUE(exact) << exact.error().message();
  EXPECT_TRUE(exact->problems.empty());
  ASSERT_EQ(exact->blocks.size(), 1u);
  // The proof travels under the key zrId, so the fourth member must land in PrimeBlockProof.
  EXPECT_EQ(exact->blocks[0].PrimeBlockProof, "p");

  auto swapped = ReadQueueRequest(
      R"({"count":5,"verifierId":"k","verificationBlocks":[{"version":"1","primeBlockId":"b","primeChainId":"c",)"
      R"("zrId":"p","timestamp":"1","verifierPublicKey":"k"}]})");
  ASSERT_TRUE(swapped) << swapped.error().message();
  // One problem is noted per object, not per deviation: the block has two members swapped and
  // verifierSignature missing, yet adds a single entry.
  ASSERT_EQ(swapped->problems.size(), 2u);
  EXPECT_THAT(swapped->problems[0],
              HasSubstr("request members are [count verifierId verificationBlocks]"));
  EXPECT_THAT(swapped->problems[1],
              HasSubstr("verificationBlocks[0] members are [version primeBlockId"));

  auto null_list = ReadQueueRequest(R"({"verifierId":"k","count":5,"verificationBlocks":null})");
  ASSERT_TRUE(null_list);
  // A null list leaves the request readable, with no blocks. Its key is present and in place, so
  // only the null itself is noted.
  EXPECT_EQ(null_list->problems.size(), 1u);

  // In turn: no JSON at all, a root that is not an object, no verifierId, a count below 1, and a
  // version that is a number instead of a string.
  for (const char* bad : {"", "[]", R"({"count":5,"verificationBlocks":[]})",
                          R"({"verifierId":"k","count":0,"verificationBlocks":[]})",
                          R"({"verifierId":"k","count":5,"verificationBlocks":[{"version":1}]})"}) {
    EXPECT_FALSE(ReadQueueRequest(bad)) << bad;
  }
}

class CheckerTest : public ::testing::Test {
 protected:
  // Hands out valid, wrong-key, valid and returns the correct answers to them.
  std::vector<models::VerificationBlock> handOut() {
    std::vector<IssuedBlock> blocks;
    for (BlockKind kind : {BlockKind::kValid, BlockKind::kWrongKey, BlockKind::kValid}) {
      blocks.push_back(factory_->Make(kind));
    }
    checker_.OnAnswer(verifier_.id, blocks);
    auto answers = verifier_.answer(decodeAnswer(blocks));
    EXPECT_EQ(answers.size(), 2u);
    return answers;
  }
  void send(std::vector<models::VerificationBlock> blocks) {
    checker_.OnRequest(
        ReceivedRequest{.verifier_id = verifier_.id, .count = 5, .blocks = std::move(blocks)});
    // Drain comes before the caller reads the tally, so that the counts include this request.
    checker_.Drain();
  }

  Verifier verifier_;
  std::unique_ptr<BlockFactory> factory_ = *BlockFactory::New(3);
  Tally tally_;
  // Declared after tally_ because it is built with a reference to it; members are destroyed in
  // reverse order, so the checker goes first.
  Checker checker_{tally_};
};

TEST_F(CheckerTest, CorrectAnswersPass) {
  send(handOut());
  EXPECT_EQ(tally_.mismatches(), 0u);
  EXPECT_EQ(tally_.valid(), 2u);
  EXPECT_EQ(checker_.Awaited(), 0u);
}

TEST_F(CheckerTest, EveryDeviationIsAMismatchOfItsReason) {
  using Blocks = std::vector<models::VerificationBlock>;
  // Each case spoils a fresh set of two correct answers in one way. "cycle" covers a wrong order,
  // a dropped answer and a repeated one.
  struct Case {
    const char* reason;
    std::function<void(Blocks&)> spoil;
  } cases[] = {
      {"signature", [](Blocks& b) { b[0].PrimeBlockId += "x"; }},  // changed after signing
      {"signature", [](Blocks& b) { b[0].VerifierSignature = b[1].VerifierSignature; }},
      {"signature form",
       [](Blocks& b) { b[1].VerifierSignature = *HighSForm(b[1].VerifierSignature); }},
      {"cycle", [](Blocks& b) { std::swap(b[0], b[1]); }},
      {"cycle", [](Blocks& b) { b.pop_back(); }},
      {"cycle", [](Blocks& b) { b.push_back(b[0]); }},
      {"proof", [](Blocks& b) { b[0].PrimeBlockProof = b[1].PrimeBlockProof; }},
      {"unknown block", [](Blocks& b) { b[0].PrimeChainId = b[1].PrimeChainId; }},
      {"version", [](Blocks& b) { b[0].Version = "2"; }},
      {"timestamp", [](Blocks& b) { b[0].Timestamp = "0" + b[0].Timestamp; }},
      {"verifier key",
       [](Blocks& b) { b[0].VerifierPublicKey[2] = b[0].VerifierPublicKey[2] == 'a' ? 'b' : 'a'; }},
  };
  for (const auto& c : cases) {
    auto answers = handOut();
    c.spoil(answers);
    // The tally is shared by the cases and reasons repeat, "cycle" three times, so the growth is
    // compared and not the total.
    const auto before = tally_.mismatches(c.reason);
    send(std::move(answers));
    EXPECT_EQ(tally_.mismatches(c.reason), before + 1) << c.reason;
  }
}

TEST_F(CheckerTest, AnsweringTheWrongKeyBlockIsAMismatch) {
  std::vector<IssuedBlock> blocks = {factory_->Make(BlockKind::kWrongKey)};
  checker_.OnAnswer(verifier_.id, blocks);
  // Built by hand because Verifier::answer would skip this block. It is correctly signed, so what
  // is wrong is only that the block was answered at all.
  models::VerificationBlock vb{"1",
                               blocks[0].chain_id,
                               blocks[0].block_id,
                               blocks[0].proof,
                               std::to_string(std::time(nullptr)),
                               verifier_.id,
                               ""};
  ASSERT_TRUE(crypto::SignVerificationBlock(verifier_.keys.Private, vb));
  send({vb});
  EXPECT_EQ(tally_.mismatches("answered invalid block"), 1u);
  EXPECT_EQ(tally_.valid(), 0u);
}

TEST_F(CheckerTest, NothingHandedBackIsACycleNotHandedBack) {
  handOut();
  // An empty request drops the whole cycle, which is no mismatch, whereas dropping one answer of
  // two is. The blocks still stop being awaited.
  send({});
  EXPECT_EQ(tally_.mismatches(), 0u);
  EXPECT_EQ(checker_.Awaited(), 0u);
}

// A verifier that lost an answer hands the same blocks over again. Only with accept_resent
// is that no mismatch; the blocks of the lost answer are a cycle not handed back.
TEST(Checker, BlocksSentAgainAfterALostAnswer) {
  for (bool accept : {false, true}) {
    SCOPED_TRACE(accept ? "accept_resent" : "default");
    Verifier verifier;
    auto factory = *BlockFactory::New(3);
    Tally tally;
    Checker checker(tally, accept);
    const auto send = [&](std::vector<models::VerificationBlock> blocks) {
      checker.OnRequest(ReceivedRequest{.verifier_id = verifier.id, .count = 5, .blocks = blocks});
    };
    const std::vector<IssuedBlock> first = {factory->Make(BlockKind::kValid)};
    checker.OnAnswer(verifier.id, first);
    const auto answers = verifier.answer(decodeAnswer(first));
    // This request settles the block and gives the one valid count. The two later sends repeat it
    // unchanged: with accept both count as re-sent, without it each adds two mismatches, 2 x 2 =
    // 4.
    send(answers);  // answered with a 503
    // An error reply hands out no blocks. The server reports that to the checker as an empty list,
    // and this does the same.
    checker.OnAnswer(verifier.id, {});
    send(answers);                                                      // again, answered at last
    checker.OnAnswer(verifier.id, {factory->Make(BlockKind::kValid)});  // and that answer lost
    send(answers);
    checker.Drain();
    EXPECT_EQ(tally.valid(), 1u);
    EXPECT_EQ(tally.resent(), accept ? 2u : 0u);
    EXPECT_EQ(tally.mismatches(), accept ? 0u : 4u);  // twice "unknown block" and "cycle"
    EXPECT_EQ(checker.Awaited(), 0u);
  }
  // A request that differs from the one before is checked as usual, re-sent or not.
  Verifier verifier;
  auto factory = *BlockFactory::New(3);
  Tally tally;
  Checker checker(tally, true);
  const std::vector<IssuedBlock> first = {factory->Make(BlockKind::kValid)};
  checker.OnAnswer(verifier.id, first);
  auto answers = verifier.answer(decodeAnswer(first));
  checker.OnRequest(ReceivedRequest{.verifier_id = verifier.id, .count = 5, .blocks = answers});
  answers[0].Timestamp = std::to_string(std::time(nullptr) - 1);
  // The request before has settled the block, and the changed timestamp keeps this one from
  // counting as re-sent, so the block is unknown now.
  checker.OnRequest(ReceivedRequest{.verifier_id = verifier.id, .count = 5, .blocks = answers});
  checker.Drain();
  EXPECT_EQ(tally.resent(), 0u);
  EXPECT_EQ(tally.mismatches("unknown block"), 1u);
}

// With remember_answers, a block handed out again must get the answer it got the first
// time: the same one counts as answered again, one made anew as a changed answer.
TEST(Checker, BlocksHandedOutAgainGetTheirFirstAnswers) {
  Verifier verifier;
  auto factory = *BlockFactory::New(3);
  Tally tally;
  Checker checker(tally, false, true);
  const std::vector<IssuedBlock> blocks = {factory->Make(BlockKind::kValid),
                                           factory->Make(BlockKind::kValid)};
  const auto round = [&](std::vector<models::VerificationBlock> answers) {
    // The same blocks are handed out anew in each round, so the checker awaits them again.
    checker.OnAnswer(verifier.id, blocks);
    checker.OnRequest(
        ReceivedRequest{.verifier_id = verifier.id, .count = 5, .blocks = std::move(answers)});
  };
  const auto first = verifier.answer(decodeAnswer(blocks));
  round(first);
  round(first);
  auto anew = first;
  anew[1].Timestamp = std::to_string(std::time(nullptr) - 1);
  // Signing again makes the signature fit the new timestamp, which leaves the difference from the
  // remembered answer as the only mismatch.
  ASSERT_TRUE(crypto::SignVerificationBlock(verifier.keys.Private, anew[1]));
  round(anew);
  checker.Drain();
  // Three rounds of two blocks: the changed answer still counts as valid besides its mismatch.
  EXPECT_EQ(tally.valid(), 6u);
  EXPECT_EQ(tally.mismatches(), 1u);
  EXPECT_EQ(tally.mismatches("answer changed"), 1u);
}

// The whole exchange on loopback: the simulator's server against the relay client and a
// correct verifier, every kind of block, until the run is done.
TEST(RelayServer, CorrectVerifierEndsTheRunWithoutMismatches) {
  Options options;
  options.blocks = 45;
  options.kinds = {kAllKinds.begin(), kAllKinds.end()};
  options.exit_when_done = true;
  Tally tally;
  BlockSource source(*BlockFactory::New(3), options, tally);
  Checker checker(tally);
  RelayServer server(options, source, checker, tally);
  auto port = server.Bind();
  ASSERT_TRUE(port) << port.error().message();
  std::thread serving([&] { server.Serve(); });

  Verifier verifier;
  auto relay = relay::NewClient("http://127.0.0.1:" + std::to_string(*port) + "/", verifier.id);
  std::vector<models::VerificationBlock> pending;
  // With five blocks to an answer, 45 blocks take nine requests, and a tenth brings the last
  // answers back, after which Done can hold. The limit of 30 ends the loop if it never does.
  for (int cycle = 0; cycle < 30 && !server.Done(); ++cycle) {
    // Each request carries the answers to the blocks of the response before; the first carries
    // none.
    auto response = relay->PostAndFetchQueue(Context::Background(), 5, std::move(pending));
    ASSERT_TRUE(response) << response.error().message();
    pending = verifier.answer(*response);
  }
  relay.reset();  // closes the connection, which Stop waits for
  server.Stop();
  serving.join();
  checker.Drain();
  EXPECT_TRUE(server.Done());
  EXPECT_EQ(tally.mismatches(), 0u);
  EXPECT_EQ(tally.received(), 25u);  // the five answered kinds of nine, five times each
  EXPECT_EQ(tally.valid(), 25u);
}

}  // namespace
}  // namespace vd::relaysim
