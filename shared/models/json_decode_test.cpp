/*
 * Feeds literal JSON bodies to the queue response decoder and checks the records, or the exact
 * error text, that come back. Many cases encode the decoded block again and compare the JSON,
 * which covers every written member in one step. Id and Created are never written, so they are
 * checked on the record itself. The cases run from well-formed answers through nulls and odd keys
 * to bodies that need the relaxed second parse, and end with those that must fail as a whole.
 */
#include <gtest/gtest.h>

#include "shared/models/json.h"

namespace vd::models {
namespace {

// The first block has every member in the order the encoder writes them, so it can round-trip to
// the same text. The second has just a blockId, to show what missing members become.
const char kTwoBlocks[] =
    R"({"primeBlocks":[{"header":{"blockId":"b1","zrId":"z","prevId":"p","prevProof":"pp",)"
    R"("timestamp":"t"},"proof":{"proof":"sig"},"transactions":["a","b"],"version":"v"},)"
    R"({"header":{"blockId":"b2"}}]})";

TEST(DecodeQueueResponseTest, ReadsBlocksAndRoundTrips) {
  auto response = DecodeQueueResponse(kTwoBlocks);
  ASSERT_TRUE(response) << response.error().message();
  ASSERT_EQ(response->PrimeBlocks.size(), 2u);
  const PrimeBlock& first = *response->PrimeBlocks[0];
  EXPECT_EQ(EncodePrimeBlock(first),
            R"({"header":{"blockId":"b1","zrId":"z","prevId":"p","prevProof":"pp",)"
            R"("timestamp":"t"},"proof":{"proof":"sig"},"transactions":["a","b"],"version":"v"})");
  const PrimeBlock& second = *response->PrimeBlocks[1];
  EXPECT_EQ(second.Header.BlockId, "b2");
  EXPECT_FALSE(second.Transactions.has_value());
  // Missing texts are written as "" and the missing list as null, so a sparse block does not
  // encode back to its own input.
  EXPECT_EQ(EncodePrimeBlock(second),
            R"({"header":{"blockId":"b2","zrId":"","prevId":"","prevProof":"","timestamp":""},)"
            R"("proof":{"proof":""},"transactions":null,"version":""})");
}

// A body handed over decodes as DecodeQueueResponse reads it, whether it has room to spare
// after it (read where it is; the spare bytes, here not JSON at all, are never taken for
// part of it), has none (copied), or needs the relaxed reading; it is released either way.
TEST(DecodeQueueResponseTest, BodyHandedOverDecodesTheSameAndIsReleased) {
  // Reserves room by filling with quotes, then assigns the shorter body. The string keeps its
  // capacity, and the quotes stay in the spare bytes, where a parser reading past the end would
  // meet them.
  std::string padded(sizeof kTwoBlocks + 64, '"');
  padded.assign(kTwoBlocks);
  // 64 is the padding the decoder looks for before it parses in place; with less, this case would
  // silently test the copying path.
  ASSERT_GE(padded.capacity(), padded.size() + 64);
  const std::string_view relaxed = R"({"primeBlocks":[{"header":{"blockId":"a\ud800"}}]})";
  std::string bodies[] = {padded, std::string(kTwoBlocks), std::string(relaxed)};
  // The array was filled with copies, and a copy need not keep spare capacity. Moving the original
  // in hands over its roomy buffer.
  bodies[0] = std::move(padded);
  for (std::string& body : bodies) {
    // Taken before the call, which empties the body.
    const std::string text = body;
    auto want = DecodeQueueResponse(text);
    auto got = DecodeQueueResponseInPlace(std::move(body));
    ASSERT_TRUE(want) << text;
    ASSERT_TRUE(got) << got.error().message();
    // Comparing with the capacity of a new string shows that the buffer was given up; a mere
    // clear() would keep it.
    EXPECT_EQ(body.capacity(), std::string().capacity());
    ASSERT_EQ(got->PrimeBlocks.size(), want->PrimeBlocks.size());
    for (std::size_t i = 0; i < got->PrimeBlocks.size(); ++i) {
      EXPECT_EQ(EncodePrimeBlock(*got->PrimeBlocks[i]), EncodePrimeBlock(*want->PrimeBlocks[i]));
    }
  }
}

TEST(DecodeQueueResponseTest, KeysMatchExactlyOrWithoutCase) {
  auto response = DecodeQueueResponse(
      R"({"PRIMEBLOCKS":[{"Header":{"BlockId":"b","ZRID":"z","bloc\u212aId":"kelvin"},)"
      R"("PROOF":{"Proof":"s"},"Transactions":[],"VERSION":"v"}]})");
  ASSERT_TRUE(response) << response.error().message();
  const PrimeBlock& block = *response->PrimeBlocks.at(0);
  EXPECT_EQ(block.Header.BlockId, "kelvin");  // the later duplicate wins
  EXPECT_EQ(block.Header.ZrId, "z");
  EXPECT_EQ(block.Proof.Proof, "s");
  ASSERT_TRUE(block.Transactions.has_value());
  EXPECT_TRUE(block.Transactions->empty());
  EXPECT_EQ(block.Version, "v");
}

TEST(DecodeQueueResponseTest, IgnoresUnknownMembersAndStoreFields) {
  // Members named like the store's fields are ignored like any unknown one, even where their kinds
  // would fit. Known names inside unknown members are not looked at either.
  auto response = DecodeQueueResponse(
      R"({"extra":{"deep":[1,{"x":null}]},"primeBlocks":[{"id":7,"_id":"x","Created":5,)"
      R"("created":"2024","header":{"blockId":"b","other":[1]},"proof":{"proof":"p","r":1},)"
      R"("more":true}],"tail":1.5e300})");
  ASSERT_TRUE(response) << response.error().message();
  const PrimeBlock& block = *response->PrimeBlocks.at(0);
  EXPECT_EQ(block.Id, 0u);
  EXPECT_FALSE(block.Created.has_value());
  EXPECT_EQ(block.Header.BlockId, "b");
  EXPECT_EQ(block.Proof.Proof, "p");
}

TEST(DecodeQueueResponseTest, NullLeavesFieldsEmpty) {
  struct Case {
    const char* name;
    const char* body;
    std::size_t blocks;
  };
  // Each body must decode, either to no blocks or to one block equal to a default one. The last
  // case first sets version to "v", and the later null has to empty it again.
  const Case cases[] = {
      {"no primeBlocks", R"({})", 0},
      {"null primeBlocks", R"({"primeBlocks":null})", 0},
      {"empty primeBlocks", R"({"primeBlocks":[]})", 0},
      {"null body", "null", 0},
      {"null members",
       R"({"primeBlocks":[{"header":null,"proof":null,"transactions":null,)"
       R"("version":null}]})",
       1},
      {"null texts", R"({"primeBlocks":[{"header":{"blockId":null},"proof":{"proof":null}}]})", 1},
      {"later null clears", R"({"primeBlocks":[{"version":"v","version":null}]})", 1},
  };
  for (const auto& c : cases) {
    auto response = DecodeQueueResponse(c.body);
    ASSERT_TRUE(response) << c.name << ": " << response.error().message();
    ASSERT_EQ(response->PrimeBlocks.size(), c.blocks) << c.name;
    if (c.blocks == 0) continue;
    const PrimeBlock& block = *response->PrimeBlocks[0];
    // The encoding writes a missing list as null and an empty one as [], so this also proves that
    // null transactions stay missing.
    EXPECT_EQ(EncodePrimeBlock(block), EncodePrimeBlock(PrimeBlock{})) << c.name;
  }
}

TEST(DecodeQueueResponseTest, NullElementStaysBesideTheOthers) {
  auto response = DecodeQueueResponse(R"({"primeBlocks":[null,{"version":"v"},null]})");
  ASSERT_TRUE(response) << response.error().message();
  // Null elements keep their places, so the index of a block still matches its position in the
  // answer.
  ASSERT_EQ(response->PrimeBlocks.size(), 3u);
  EXPECT_FALSE(response->PrimeBlocks[0].has_value());
  EXPECT_EQ(response->PrimeBlocks[1]->Version, "v");
  EXPECT_FALSE(response->PrimeBlocks[2].has_value());
}

TEST(DecodeQueueResponseTest, NullTransactionIsEmptyText) {
  auto response = DecodeQueueResponse(R"({"primeBlocks":[{"transactions":["a",null,"c"]}]})");
  ASSERT_TRUE(response) << response.error().message();
  EXPECT_EQ(*response->PrimeBlocks[0]->Transactions, (std::vector<std::string>{"a", "", "c"}));
}

TEST(DecodeQueueResponseTest, TextsKeepTheirBytes) {
  auto response = DecodeQueueResponse(
      "{\"primeBlocks\":[{\"header\":{\"blockId\":\"a\\u0026b\\n\\ud83d\\ude00\xc3\xa9\","
      "\"zrId\":\"x\xff y\"}}]}");
  ASSERT_TRUE(response) << response.error().message();
  const PrimeBlock& block = *response->PrimeBlocks[0];
  EXPECT_EQ(block.Header.BlockId, "a&b\n\U0001F600\u00e9");
  EXPECT_EQ(block.Header.ZrId, "x\uFFFD y");  // an invalid byte reads as U+FFFD
  // The encoder escapes & again and writes the newline as \n, whatever form the input used.
  EXPECT_NE(EncodePrimeBlock(block).find(R"("blockId":"a\u0026b\n)"), std::string::npos);
}

// Bodies that strict parsers refuse but the network's decoders read.
TEST(DecodeQueueResponseTest, ReadsWhatLenientDecodersRead) {
  struct Case {
    const char* body;
    const char* block_id;
  };
  const Case cases[] = {
      {R"({"primeBlocks":[{"header":{"blockId":"a\ud800b"}}]})", "a\uFFFDb"},
      {R"({"primeBlocks":[{"header":{"blockId":"\udc00\ud83d\ude00"}}]})", "\uFFFD\U0001F600"},
      {R"({"primeBlocks":[{"header":{"blockId":"\ud800\ud800\udc00"}}]})", "\uFFFD\U00010000"},
      {R"({"primeBlocks":[{"header":{"blockId":"\\ud800"}}]})", "\\ud800"},
      {R"({"big":123456789012345678901234567890,"primeBlocks":[{"n":-1e400,)"
       R"("header":{"blockId":"x"}}]})",
       "x"},
      {"{\"primeBlocks\":[{\"header\":{\"blockId\":\"\xc3\\ud800\"},\"n\":1e999}]}",
       "\uFFFD\uFFFD"},
  };
  for (const auto& c : cases) {
    auto response = DecodeQueueResponse(c.body);
    ASSERT_TRUE(response) << c.body << ": " << response.error().message();
    EXPECT_EQ(response->PrimeBlocks.at(0)->Header.BlockId, c.block_id) << c.body;
  }
}

TEST(DecodeQueueResponseTest, WrongKindFailsTheWholeResponse) {
  struct Case {
    const char* body;
    const char* message;
  };
  // Paths use the declared member name, so "Version" is reported as version. One bad blockId in
  // the second block fails the answer although the first block is good. 1e999 is a valid number
  // that is merely too large, so it gets past the relaxed parse and fails as the wrong kind, while
  // 01 and 1. are still bad numbers after it.
  const Case cases[] = {
      {"", "empty body"},
      {"  \n", "empty body"},
      {"{", "malformed JSON"},
      {R"({"primeBlocks":[]} x)", "malformed JSON"},
      {"[]", "response: want an object, got an array"},
      {R"("text")", "response: want an object, got a string"},
      {R"({"primeBlocks":{}})", "primeBlocks: want an array, got an object"},
      {R"({"primeBlocks":[1]})", "primeBlocks[0]: want an object, got a number"},
      {R"({"primeBlocks":[{"header":{"blockId":"ok"}},{"header":{"blockId":7}}]})",
       "primeBlocks[1].header.blockId: want a string, got a number"},
      {R"({"primeBlocks":[{"header":"h"}]})",
       "primeBlocks[0].header: want an object, got a string"},
      {R"({"primeBlocks":[{"proof":"p"}]})", "primeBlocks[0].proof: want an object, got a string"},
      {R"({"primeBlocks":[{"proof":{"proof":{}}}]})",
       "primeBlocks[0].proof.proof: want a string, got an object"},
      {R"({"primeBlocks":[{"transactions":"t"}]})",
       "primeBlocks[0].transactions: want an array, got a string"},
      {R"({"primeBlocks":[{"transactions":["a",true]}]})",
       "primeBlocks[0].transactions[1]: want a string, got a boolean"},
      {R"({"primeBlocks":[{"Version":1}]})", "primeBlocks[0].version: want a string, got a number"},
      {R"({"primeBlocks":[{"version":1e999}]})",
       "primeBlocks[0].version: want a string, got a number"},
      {R"({"primeBlocks":[{"version":"\x"}]})", "malformed JSON: bad string"},
      {R"({"primeBlocks":[{"version":01}]})", "malformed JSON: bad number"},
      {R"({"primeBlocks":[{"version":1.}]})", "malformed JSON: bad number"},
  };
  for (const auto& c : cases) {
    auto response = DecodeQueueResponse(c.body);
    ASSERT_FALSE(response) << c.body;
    EXPECT_EQ(response.error().message(), c.message) << c.body;
  }
}

}  // namespace
}  // namespace vd::models
