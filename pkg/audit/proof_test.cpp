/*
 * Runs MakeProof, CheckProof, EncodeProof and DecodeProof against a SQLite store in a temporary
 * directory. The fixture fills the store with anchored stretches and one block left waiting. The
 * tests then build a proof from the five-block stretch, change the proof or its JSON in one place,
 * and compare the first failure or the decoding error with the member that was touched. Further
 * cases ask for blocks that must be refused.
 */
#include "pkg/audit/proof.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <functional>

#include "pkg/audit/testing/anchored_store.h"
#include "pkg/database/sqlite/sqlite_db.h"
#include "pkg/database/types/testing/assert_ok.h"
#include "tests/support/temp_dir.h"

namespace vd::audit {
namespace {

using database::types::ValidatorBlock;

class ProofTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto db = database::sqlite::SQLiteDB::New((dir_.path() / "validator.db").string());
    ASSERT_TRUE(db) << db.error().message();
    db_ = std::move(*db);
    ASSERT_OK(db_->Initialize(ctx_));
    store_ = std::make_unique<testing::AnchoredStore>(*db_);
    // The order of these calls shapes the data: three blocks with an anchoring of their own, then
    // five under the record the tests look at, then one added after the last Anchor. The first
    // three make sure that a proof takes in its own stretch and not all earlier blocks.
    store_->AddBlocks(3);
    store_->Anchor();
    stretch_ = store_->AddBlocks(5);
    record_ = store_->Anchor("84532", "0x" + std::string(64, 'b'), "1234");
    waiting_ = store_->AddBlocks(1);
  }

  // Leaves VerifierPublicKey empty, which works while the store holds one block for the prime
  // block. Testnet is set because "84532" is looked up among the test networks, where it names
  // "base".
  ProofRequest requestFor(const ValidatorBlock& b) const {
    return {.PrimeChainId = b.PrimeChainId, .PrimeBlockId = b.PrimeBlockId, .Testnet = true};
  }

  // Members are destroyed in reverse order, so the store helper goes before the database it was
  // built on, and the database before the directory that holds its file.
  tests::TempDir dir_;
  Context ctx_ = Context::Background();
  std::unique_ptr<database::types::Database> db_;
  std::unique_ptr<testing::AnchoredStore> store_;
  std::vector<ValidatorBlock> stretch_, waiting_;
  database::types::InterchainTransaction record_;
};

// For i = 0 the five-block stretch splits into 0 texts before and 4 after, for i = 2 into 2 and 2.
// Both ends are covered, where one side is empty.
TEST_F(ProofTest, ProofOfEachPlaceInTheStretchVerifies) {
  for (std::size_t i = 0; i < stretch_.size(); ++i) {
    auto proof = MakeProof(ctx_, *db_, requestFor(stretch_[i]));
    ASSERT_TRUE(proof) << proof.error().message();
    EXPECT_EQ(proof->Before.size(), i);
    EXPECT_EQ(proof->After.size(), stretch_.size() - i - 1);
    EXPECT_EQ(proof->Anchor.Chain, "base");
    EXPECT_EQ(proof->Anchor.ChainId, "84532");
    EXPECT_EQ(proof->Anchor.Block, "1234");
    EXPECT_EQ(proof->Anchor.Digest, record_.BloomHash);
    EXPECT_EQ(proof->Block.VerifierSignature, stretch_[i].VerifierSignature);
    const std::vector<std::string> failures = CheckProof(*proof);
    // The streamed part is evaluated only when the expectation fails, so front() is not called on
    // an empty vector.
    EXPECT_TRUE(failures.empty()) << failures.front();

    auto decoded = DecodeProof(EncodeProof(*proof));
    ASSERT_TRUE(decoded) << decoded.error().message();
    EXPECT_EQ(EncodeProof(*decoded), EncodeProof(*proof));
  }
}

// Every member of the document matters: changing any one fails the check with a message
// that starts with that member, or (for the six hashed fields, which only the signature
// covers) names it among the signed fields.
TEST_F(ProofTest, AnySingleChangedMemberIsNamed) {
  // The middle block has two signatures on each side, which the cases that write to Before[0] and
  // Before[1] need.
  auto made = MakeProof(ctx_, *db_, requestFor(stretch_[2]));
  ASSERT_TRUE(made) << made.error().message();
  // A well-formed signature from outside the stretch: it passes the shape check, so the signature
  // or digest check has to catch it.
  const std::string other_sig = waiting_[0].VerifierSignature;
  struct Case {
    std::string member;  // what the first failure must name
    std::function<void(Proof&)> change;
  };
  const Case cases[] = {
      {"version", [](Proof& p) { p.Block.Version = "2"; }},
      {"primeChainId", [](Proof& p) { p.Block.PrimeChainId[5] ^= 1; }},
      {"primeBlockId", [](Proof& p) { p.Block.PrimeBlockId += "x"; }},
      {"zrId", [&](Proof& p) { p.Block.PrimeBlockProof = other_sig; }},
      {"timestamp", [](Proof& p) { p.Block.Timestamp = "1740834310"; }},
      {"verificationBlock.verifierPublicKey",
       [](Proof& p) {
         // Picks a digit that differs from the present one whatever that is, so the case cannot
         // turn into no change.
         p.Block.VerifierPublicKey[65] = p.Block.VerifierPublicKey[65] == '1' ? '2' : '1';
       }},
      {"verificationBlock.verifierSignature",
       [&](Proof& p) { p.Block.VerifierSignature = other_sig; }},
      {"verifierPublicKey", [](Proof& p) { p.VerifierPublicKey = std::string(66, '0'); }},
      {"anchor.chain", [](Proof& p) { p.Anchor.Chain = "eth"; }},
      {"anchor.chainId", [](Proof& p) { p.Anchor.ChainId = "97"; }},
      {"anchor.transactionHash", [](Proof& p) { p.Anchor.TransactionHash.pop_back(); }},
      {"anchor.block", [](Proof& p) { p.Anchor.Block = "12a"; }},
      {"anchor.digest",
       [](Proof& p) { p.Anchor.Digest[0] = p.Anchor.Digest[0] == 'a' ? 'b' : 'a'; }},
      {"stretch.before", [&](Proof& p) { p.Before[1] = other_sig; }},
      {"stretch.after", [&](Proof& p) { p.After.push_back(other_sig); }},
      {"stretch.before[0]", [](Proof& p) { p.Before[0] = "not base64"; }},
      // The joined hashed bytes stay the same: only the shape of zrId tells.
      {"zrId",
       [](Proof& p) {
         // With the timestamp "1740834310", zrId gains "174" and "0834310" remains. The append has
         // to come first, as the erase drops the digits it reads.
         p.Block.PrimeBlockProof += p.Block.Timestamp.substr(0, 3);
         p.Block.Timestamp.erase(0, 3);
       }},
      {"anchor.transactionHash",
       [](Proof& p) {
         // Upper-casing also turns the "0x" prefix into "0X", so the x is put back. What remains
         // is the same hash value in upper-case digits, which must be refused.
         for (char& c : p.Anchor.TransactionHash) c = static_cast<char>(std::toupper(c));
         p.Anchor.TransactionHash[1] = 'x';
       }},
  };
  for (const Case& c : cases) {
    // Each case changes a fresh copy, so failures do not carry over from one case to the next.
    Proof changed = *made;
    c.change(changed);
    const std::vector<std::string> failures = CheckProof(changed);
    ASSERT_FALSE(failures.empty()) << c.member;
    EXPECT_NE(failures.front().find(c.member), std::string::npos)
        << c.member << ": " << failures.front();
  }
}

// The same bytes spelt with an unused low bit set in the last Base64 digit: a reader that
// ignores those bits gives the same signature, so only the text tells.
TEST_F(ProofTest, SignatureTextsMustBeTheCanonicalBase64OfTheirBytes) {
  auto made = MakeProof(ctx_, *db_, requestFor(stretch_[2]));
  ASSERT_TRUE(made) << made.error().message();
  static constexpr std::string_view kAlphabet =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  // A padded text has spare low bits in its last digit, zero in the canonical form. Setting the
  // lowest keeps the bytes: "QQ==" becomes "QR==", and both stand for the single byte 0x41.
  auto respelt = [](std::string text) -> std::optional<std::string> {
    const std::size_t last = text.find_last_not_of('=');
    if (last + 1 == text.size()) return std::nullopt;  // no padding: no unused bits
    text[last] = kAlphabet[kAlphabet.find(text[last]) | 1];
    return text;
  };
  struct Case {
    std::string member;
    std::string* text;
  };
  Proof proof = *made;
  std::vector<Case> cases = {
      {"verificationBlock.zrId", &proof.Block.PrimeBlockProof},
      {"verificationBlock.verifierSignature", &proof.Block.VerifierSignature}};
  for (std::size_t i = 0; i < proof.Before.size(); ++i) {
    cases.push_back({fmt::format("stretch.before[{}]", i), &proof.Before[i]});
  }
  // Guards against a test that checks nothing: a signature of 72 bytes fills 96 digits without
  // padding and is skipped, so at least one of another length must turn up.
  int checked = 0;
  for (const Case& c : cases) {
    // Kept to put the text back after the check, so that one text at a time is respelt. The last
    // expectation confirms that the proof holds again.
    const std::string original = *c.text;
    auto changed = respelt(original);
    if (!changed || *changed == original) continue;
    *c.text = *changed;
    const std::vector<std::string> failures = CheckProof(proof);
    ASSERT_FALSE(failures.empty()) << c.member;
    EXPECT_EQ(failures.front(),
              c.member + ": not a signature: not the canonical Base64 of its bytes");
    *c.text = original;
    ++checked;
  }
  EXPECT_GT(checked, 0) << "no signature of the fixture has padding";
  EXPECT_TRUE(CheckProof(proof).empty());
}

TEST_F(ProofTest, DecodingNamesTheMember) {
  // The first block of the stretch has nothing before it, which gives the "before":[] that a case
  // below replaces.
  auto made = MakeProof(ctx_, *db_, requestFor(stretch_[0]));
  ASSERT_TRUE(made);
  const std::string good = EncodeProof(*made);
  // Changes the first occurrence only. If `from` is not in the document, replace throws
  // std::out_of_range, so a case cannot pass unnoticed on unchanged JSON.
  auto replaced = [&](const std::string& from, const std::string& to) {
    std::string text = good;
    text.replace(text.find(from), from.size(), to);
    return text;
  };
  const std::pair<std::string, std::string> cases[] = {
      {"{", "proof: not JSON"},
      {replaced("\"format\":\"validator-proof/1\"", "\"format\":\"other/2\""),
       "format: unknown proof format \"other/2\""},
      {replaced("\"timestamp\"", "\"Timestamp\""), "verificationBlock.timestamp: missing"},
      {replaced("\"block\":\"1234\"", "\"block\":1234"), "anchor.block: want a string"},
      {replaced("\"block\":\"1234\"", "\"block\":\"1234\",\"block\":\"1235\""),
       "anchor.block: given twice"},
      {replaced("\"before\":[]", "\"before\":[1]"), "stretch.before[0]: want a string"},
      // Read as it streams by: the first fault met is the one named.
      {replaced("\"after\":[", "\"after\":{\"x\":["), "stretch.after: want an array of strings"},
      {replaced("\"verificationBlock\":{", "\"verificationBlock\":[{"),
       "verificationBlock: want an object"},
      {"[]", "proof: want an object"},
      {replaced("\"before\":[", "\"before\":[{},"), "stretch.before[0]: want a string"},
      // Members no reader looks at may not be given twice either.
      {replaced("\"format\"", "\"note\":{\"by\":\"a\",\"by\":\"b\"},\"format\""),
       "note.by: given twice"},
      {replaced("\"format\"", "\"x\":1,\"x\":2,\"format\""), "x: given twice"},
      // An overlong form, which the shape of its bytes does not give away.
      {replaced("\"block\":\"1234\"", "\"block\":\"12\xc1\xaa\""),
       "proof: not JSON: invalid UTF-8 in a string"},
      {replaced("\"format\"", "\"\xed\xa0\x80\":1,\"format\""),
       "proof: not JSON: invalid UTF-8 in a string"},
  };
  for (const auto& [text, want] : cases) {
    auto got = DecodeProof(text);
    ASSERT_FALSE(got) << want;
    // Compares only the beginning, because the parser's own wording may follow "proof: not JSON".
    EXPECT_EQ(got.error().message().substr(0, want.size()), want);
  }
}

TEST_F(ProofTest, RefusesBlocksWithoutAConfirmedAnchoring) {
  auto unanchored = MakeProof(ctx_, *db_, requestFor(waiting_[0]));
  ASSERT_FALSE(unanchored);
  EXPECT_NE(unanchored.error().message().find("is not anchored yet"), std::string::npos);
  ProofRequest missing = requestFor(waiting_[0]);
  missing.PrimeBlockId = "nope";
  auto none = MakeProof(ctx_, *db_, missing);
  ASSERT_FALSE(none);
  EXPECT_NE(none.error().message().find("no verification block answers prime block nope"),
            std::string::npos);
  // This block is anchored and gives a valid proof with Testnet set, so the choice of network
  // table alone causes the refusal.
  ProofRequest mainnet = requestFor(stretch_[0]);
  mainnet.Testnet = false;
  auto wrong_net = MakeProof(ctx_, *db_, mainnet);
  ASSERT_FALSE(wrong_net);
  EXPECT_NE(wrong_net.error().message().find("no chain of the main networks"), std::string::npos);
}

}  // namespace
}  // namespace vd::audit
