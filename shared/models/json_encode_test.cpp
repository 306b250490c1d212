/*
 * Compares the encoders' output with exact JSON text, so a change in member order, key names,
 * escaping or the treatment of missing values fails here. Filled records show every member, and
 * default ones show what empty fields become.
 */
#include <gtest/gtest.h>

#include "shared/models/json.h"

namespace vd::models {
namespace {

PrimeBlock samplePrimeBlock() {
  PrimeBlock block;
  block.Id = 42;                                     // never written
  block.Created = std::chrono::system_clock::now();  // never written
  block.Header = {"b&1", "zr", "p", "pp", "t"};
  block.Proof.Proof = "MEU=";
  block.Transactions = std::vector<std::string>{"tx1", "<tx2>"};
  block.Version = "v";
  return block;
}

TEST(EncodePrimeBlockTest, WritesEveryMemberInOrder) {
  EXPECT_EQ(EncodePrimeBlock(samplePrimeBlock()),
            R"({"header":{"blockId":"b\u00261","zrId":"zr","prevId":"p","prevProof":"pp",)"
            R"("timestamp":"t"},"proof":{"proof":"MEU="},"transactions":["tx1","\u003ctx2\u003e"],)"
            R"("version":"v"})");
}

TEST(EncodePrimeBlockTest, MissingAndEmptyTransactionsDiffer) {
  PrimeBlock block;
  EXPECT_EQ(EncodePrimeBlock(block),
            R"({"header":{"blockId":"","zrId":"","prevId":"","prevProof":"","timestamp":""},)"
            R"("proof":{"proof":""},"transactions":null,"version":""})");
  // Makes the list present but empty, which must turn null into [].
  block.Transactions.emplace();
  EXPECT_NE(EncodePrimeBlock(block).find(R"("transactions":[],)"), std::string::npos);
}

TEST(EncodeQueueRequestTest, WritesCountListAndAllSevenMembers) {
  QueueRequest request;
  request.VerifierId = "02ab";
  EXPECT_EQ(EncodeQueueRequest(request),
            R"({"verifierId":"02ab","count":null,"verificationBlocks":[]})");

  request.Count = 5;
  // Seven different texts by position, so two swapped members would show. The fourth is
  // PrimeBlockProof, expected under "zrId".
  request.VerificationBlocks.push_back(
      {"1", "chain", "block", "proof", "1700000000", "02ab", "sig"});
  // A block with nothing set still takes its place in the list, with all seven members written as
  // "".
  request.VerificationBlocks.push_back({});
  EXPECT_EQ(EncodeQueueRequest(request),
            R"({"verifierId":"02ab","count":5,"verificationBlocks":[)"
            R"({"version":"1","primeChainId":"chain","primeBlockId":"block","zrId":"proof",)"
            R"("timestamp":"1700000000","verifierPublicKey":"02ab","verifierSignature":"sig"},)"
            R"({"version":"","primeChainId":"","primeBlockId":"","zrId":"","timestamp":"",)"
            R"("verifierPublicKey":"","verifierSignature":""}]})");
}

}  // namespace
}  // namespace vd::models
