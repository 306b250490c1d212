// audit, proof and verify-proof against stores that the real service made from a relay
// simulator's blocks, anchored the way the anchoring task does it, with real transactions
// on anvil; then each planted fault is found and named.
#include <fmt/format.h>
#include <simdjson.h>

#include <ctime>
#include <fstream>
#include <sstream>
#include <thread>

#include "pkg/database/postgresql/testing/test_server.h"
#include "platform/hex/hex.h"
#include "platform/http/client.h"
#include "shared/blockchain/chains/btc/client.h"
#include "shared/crypto/crypto.h"
#include "tests/ctl/service_store.h"
#include "tests/service/service_fixture.h"
#include "tests/support/anvil.h"
#include "tests/support/btc_node.h"

namespace vd::tests {
namespace {

// Builds a store of 30 signed blocks with the real service, anchors three stretches of it on
// anvil, and checks that validatorctl's audit, proof and verify-proof accept it and name what is
// wrong once something was changed. AuditTest keeps the blocks in digest order and the ids of the
// three records, by whose positions the cases plant faults in SQL and undo them. Proofs are edited
// as text and also given to a second checker that runs under node. Further cases anchor on a fake
// Bitcoin node, let the service anchor by itself, read a proof made elsewhere, or pass malformed
// command lines.
constexpr int kBlocks = 30;
// The stretches of the three anchorings: [0, 8), [8, 20), [20, 27); the rest waits.
constexpr int kStretchEnds[] = {8, 20, 27};

// A file that cannot be opened gives an empty string, not an error.
std::string readFile(const std::string& path) {
  std::ifstream in(path);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// One JSON-RPC call to anvil; the result as JSON text.
std::string rpc(const std::string& url, const std::string& method, const std::string& params) {
  // The result keeps its JSON form: a string comes back in its quotes and a null as the text null.
  // A failed request throws, and so does an answer without a result member, with the answer's body
  // as the message.
  http::Client client(std::chrono::seconds(10));
  auto answer =
      client.Post(Context::Background(),
                  {.url = url,
                   .body = fmt::format(R"({{"jsonrpc":"2.0","id":1,"method":"{}","params":{}}})",
                                       method, params),
                   .headers = {{"Content-Type", "application/json"}}});
  if (!answer) throw std::runtime_error(answer.error().message());
  simdjson::dom::parser parser;
  simdjson::dom::element root = parser.parse(answer->body);
  simdjson::dom::element result;
  if (root["result"].get(result) != simdjson::SUCCESS) throw std::runtime_error(answer->body);
  return simdjson::minify(result);
}

// Sends `data_hex` to the zero address from anvil's first account; the hash and block.
std::pair<std::string, std::string> sendOnAnvil(const std::string& url,
                                                const std::string& data_hex) {
  // Anvil holds the key of this account, so the node signs and the request carries no signature.
  // Each call raises the account's transaction count, which the nonce check in a later case
  // compares with the records.
  std::string hash = rpc(
      url, "eth_sendTransaction",
      fmt::format(
          R"([{{"from":"{}","to":"0x0000000000000000000000000000000000000000","value":"0x1","data":"0x{}"}}])",
          kAnvilAccounts[0].address, data_hex));
  // Takes off the quotes that rpc() leaves around a JSON string.
  hash = hash.substr(1, hash.size() - 2);
  simdjson::dom::parser parser;
  std::string receipt = "null";
  // anvil mines each transaction at once, but its receipt can trail the answer a moment.
  for (int i = 0; i < 100 && receipt == "null"; ++i) {
    // The first look comes at once; up to 99 pauses of 20 ms follow, about 2 seconds in all. A
    // receipt that is still null then makes the reading of blockNumber below throw.
    if (i > 0) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    receipt = rpc(url, "eth_getTransactionReceipt", "[\"" + hash + "\"]");
  }
  std::string_view block = parser.parse(receipt)["blockNumber"].get_string().value();
  // Records hold block numbers in decimal, the node gives them in hex: "0x1b" loses its prefix, 1b
  // is read in base 16, and "27" is returned.
  return {hash, std::to_string(std::stoull(std::string(block.substr(2)), nullptr, 16))};
}

// The independent checker of the proof format, written from the README alone.
Finished checkIndependently(const std::string& path) {
  return RunProcess(
      {.program = "/usr/bin/env",
       .args = {"node", std::string(VD_SOURCE_DIR) + "/tests/crosscheck/verify_proof.mjs", path}});
}

// GoogleTest makes a new fixture for each case, so SetUp builds the chain and the anchorings
// afresh, and transactions sent by one case do not count in another's nonce.
class AuditTest : public ServiceTest, public ::testing::WithParamInterface<std::string> {
 protected:
  void SetUp() override {
    store_ = GetParam() == "sqlite" ? SqliteStore(DbPath()) : PostgresqlStore();
    if (!store_) GTEST_SKIP() << database::postgresql::testing::kNoServer;
    anvil_ = std::make_unique<Anvil>(AnvilOptions{.chain_id = 11155111});
    ASSERT_NO_FATAL_FAILURE(makeStore());
  }

  void makeStore() {
    // The service is handed the store's database section without an interchain section, so the
    // blocks stay unanchored and the stretches below can be cut at fixed places.
    StartRelay({"--blocks", std::to_string(kBlocks), "--kinds", "valid", "--exit-when-done"});
    Env env = store_->Secrets();
    env.emplace_back("TZ", "UTC");
    auto service = StartService(store_->DatabaseYaml(), env);
    FinishRelay(false);
    // The service has to be down before the blocks are read: a row saved afterwards would be
    // missing from blocks_ and upset the counts.
    ASSERT_NO_FATAL_FAILURE(StopCleanly(*service));
    // The digest depends on the order of the signatures. Blocks saved at the same time are put in
    // order by chain, block and key, so that the hash made here and the one the audit makes run
    // over the same sequence.
    blocks_ = store_->Sql(
        "SELECT prime_chain_id, prime_block_id, verifier_signature FROM validator_block "
        "ORDER BY saved_at, prime_chain_id, prime_block_id, verifier_public_key");
    ASSERT_EQ(blocks_.size(), static_cast<std::size_t>(kBlocks));
    // Anchor each stretch as the anchoring task does: digest, transaction, record, stamps.
    int begin = 0;
    // Each end is exclusive and is the next stretch's begin: blocks 0 to 7, 8 to 19 and 20 to 26,
    // so 8, 12 and 7 blocks. Of the 30, blocks 27 to 29 keep no stamp; these are the 3 unanchored
    // ones that the clean audit reports.
    for (int end : kStretchEnds) {
      crypto::Sha256 hash;
      // The signatures go into the hash as the store returns them, one after the other and without
      // a separator.
      for (int i = begin; i < end; ++i) hash.Add(blocks_[i][2]);
      const std::string digest = hex::Encode(hash.Finish());
      const auto [tx, block] = sendOnAnvil(anvil_->url(), digest);
      // saved_at is the time of the newest block, so no covered block is later than its record.
      // The id comes back from the insert because the stamps need it, and is not assumed to count
      // from 1.
      const std::string id = store_->Value(fmt::format(
          "INSERT INTO interchain_transaction (version, timestamp, chain_id, trans_hash, "
          "block_id, bloom_hash, saved_at) VALUES ('1', '1767000000', '11155111', '{}', '{}', "
          "'{}', (SELECT MAX(saved_at) FROM validator_block)) RETURNING CAST(id AS TEXT)",
          tx, block, digest));
      for (int i = begin; i < end; ++i) stamp(i, id);
      ids_.push_back(id);
      begin = end;
    }
    config_ =
        dir_.Write("ctl.yaml", fmt::format("validator:\n  privateKey: \"{}\"\n{}"
                                           "interchain:\n  enabled: true\n  testnet: true\n"
                                           "  eth:\n    enabled: true\n    rpcUrl: {}\n",
                                           kVerifierKey, store_->DatabaseYaml(), anvil_->url()))
            .string();
  }

  // Finds the row by chain and block without the verifier's key, which is enough while one
  // verifier has written the store.
  void stamp(int block, const std::string& id) {
    store_->Sql(
        fmt::format("UPDATE validator_block SET ic_trans_id = {} WHERE prime_chain_id = '{}' AND "
                    "prime_block_id = '{}'",
                    id, blocks_[block][0], blocks_[block][1]));
  }

  Finished Ctl(std::vector<std::string> args) const {
    args.insert(args.begin(), {"-config", config_});
    return RunCtl(dir_.str(), std::move(args), store_->Secrets());
  }

  std::unique_ptr<ServiceStore> store_;
  std::unique_ptr<Anvil> anvil_;
  Rows blocks_;  // (chain, block, signature) in digest order
  std::vector<std::string> ids_;
  std::string config_;
};

// Runs the audit without a node, against the eth node, and against all configured chains with JSON
// output. The records alone have to satisfy the first run, the transactions on anvil the other two
// as well.
TEST_P(AuditTest, CleanStoreAuditsCleanAgainstItsChain) {
  for (const std::vector<std::string>& extra :
       {std::vector<std::string>{}, {"-chain", "eth"}, {"-chain", "all", "-json"}}) {
    std::vector<std::string> args = {"audit"};
    args.insert(args.end(), extra.begin(), extra.end());
    const Finished f = Ctl(args);
    ASSERT_TRUE(f.exit) << f.err;
    EXPECT_EQ(f.exit->code, 0) << f.out << f.err;
    if (extra.size() == 3) {
      simdjson::dom::parser parser;
      simdjson::dom::element doc = parser.parse(f.out);
      EXPECT_TRUE(doc["ok"].get_bool().value());
      EXPECT_EQ(doc["findings"].get_array().size(), 0u);
      EXPECT_EQ(doc["summary"]["validator_blocks"].get_int64().value(), kBlocks);
      EXPECT_EQ(doc["summary"]["unanchored_blocks"].get_int64().value(), kBlocks - 27);
      EXPECT_EQ(doc["summary"]["transactions_looked_up"].get_int64().value(), 3);
      EXPECT_EQ(doc["summary"]["signatures_checked"].get_int64().value(), kBlocks);
      EXPECT_EQ(doc["summary"]["signatures_failed"].get_int64().value(), 0);
    } else {
      EXPECT_NE(f.out.find(fmt::format("audit: 3 interchain transactions, {} validator blocks, {} "
                                       "signatures verified, 3 unanchored",
                                       kBlocks, kBlocks)),
                std::string::npos)
          << f.out;
      EXPECT_NE(f.out.find(": all holds"), std::string::npos) << f.out;
    }
  }
}

// Each fault is planted, found and named, then undone.
TEST_P(AuditTest, EachPlantedFaultIsFoundAndNamed) {
  // A real transaction whose data is 32 bytes of 0xee. Put in place of a recorded hash it is found
  // on the node, so the fault shows in its bytes and not as a missing transaction.
  const std::string other_tx = sendOnAnvil(anvil_->url(), std::string(64, 'e')).first;
  // The true values are read before anything is planted; they serve the undo statements and the
  // expected messages.
  const std::string block_of_1 = store_->Value(
      fmt::format("SELECT block_id FROM interchain_transaction WHERE id = {}", ids_[1]));
  const std::string tx_of_1 = store_->Value(
      fmt::format("SELECT trans_hash FROM interchain_transaction WHERE id = {}", ids_[1]));
  // A block saved after the digest of the second anchoring, with the time of its last
  // block, and stamped with it all the same.
  models::VerificationBlock late{
      "1", blocks_[0][0], "late-block", "proof", "1767000000", VerifierPublicKey(), ""};
  // The late block is signed with the verifier's own key, since a bad signature would be a second
  // fault beside the one under test. Signing fills in the empty last field, which the insert below
  // then uses.
  auto keys = crypto::ParsePrivateKey(kVerifierKey, "hex");
  ASSERT_TRUE(keys);
  ASSERT_TRUE(crypto::SignVerificationBlock(keys->Private, late));
  // Index 19 is the last block of the second stretch, [8, 20). The time is fetched inside the
  // insert, so it keeps the store's own form and precision.
  const std::string last_of_1 = fmt::format(
      "(SELECT saved_at FROM validator_block WHERE prime_block_id = '{}')", blocks_[19][1]);

  struct Case {
    std::string name;
    // An undo left empty stands for putting back the bloom_hash of the third record.
    std::string plant, undo;
    // Added to the audit command. Faults that show in the store alone leave it empty; those of
    // kind chain need -chain eth, since the node has to be asked to see them.
    std::vector<std::string> args;
    std::string kind;   // of the one finding
    std::string named;  // a text its line must hold
  };
  const auto setBlock = [&](int i, const std::string& assignment) {
    return fmt::format(
        "UPDATE validator_block SET {} WHERE prime_chain_id = '{}' AND prime_block_id = '{}'",
        assignment, blocks_[i][0], blocks_[i][1]);
  };
  const auto setRecord = [&](int r, const std::string& assignment) {
    return fmt::format("UPDATE interchain_transaction SET {} WHERE id = {}", assignment, ids_[r]);
  };
  // Positions follow from the stretches. Block 12 lies inside the second and gets the signature of
  // block 13, well formed but made for another block. Block 8 is the first of the second stretch
  // and is stamped with the id of the first, which ends just before it. Where trans_hash or
  // block_id changes, bloom_hash stays right, so the digest still agrees with the stored blocks
  // and it takes the node to object.
  const std::vector<Case> cases = {
      {"changed signature",
       setBlock(12, fmt::format("verifier_signature = '{}'", blocks_[13][2])),
       setBlock(12, fmt::format("verifier_signature = '{}'", blocks_[12][2])),
       {},
       "signature",
       blocks_[12][1] + " "},
      {"changed bloom_hash",
       setRecord(2, fmt::format("bloom_hash = '{}'", std::string(64, '0'))),
       "",
       {},
       "digest",
       "interchain transaction " + ids_[2] + ": bloom_hash 0000"},
      {"stamped with the wrong id",
       setBlock(8, "ic_trans_id = " + ids_[0]),
       setBlock(8, "ic_trans_id = " + ids_[1]),
       {},
       "wrong-id",
       blocks_[8][1] + " "},
      {"stamped outside its digest",
       fmt::format("INSERT INTO validator_block (version, prime_chain_id, prime_block_id, "
                   "prime_block_proof, timestamp, verifier_public_key, verifier_signature, "
                   "saved_at, ic_trans_id) VALUES ('1', '{}', 'late-block', 'proof', "
                   "'1767000000', '{}', '{}', {}, {})",
                   late.PrimeChainId, late.VerifierPublicKey, late.VerifierSignature, last_of_1,
                   ids_[1]),
       "DELETE FROM validator_block WHERE prime_block_id = 'late-block'",
       {},
       "uncovered",
       "late-block"},
      {"other bytes on the node",
       setRecord(1, fmt::format("trans_hash = '{}'", other_tx)),
       setRecord(1, fmt::format("trans_hash = '{}'", tx_of_1)),
       {"-chain", "eth"},
       "chain",
       "digest: the transaction carries 0xeeee"},
      {"transaction missing on the node",
       setRecord(1, fmt::format("trans_hash = '0x{}'", std::string(64, '1'))),
       setRecord(1, fmt::format("trans_hash = '{}'", tx_of_1)),
       {"-chain", "eth"},
       "chain",
       "transactionHash: the node has no such transaction"},
      {"wrong recorded block",
       setRecord(1, "block_id = '999'"),
       setRecord(1, fmt::format("block_id = '{}'", block_of_1)),
       {"-chain", "eth"},
       "chain",
       "block: the transaction is in block " + block_of_1 + ", not 999"},
  };
  const std::string bloom_of_2 = store_->Value(
      fmt::format("SELECT bloom_hash FROM interchain_transaction WHERE id = {}", ids_[2]));
  for (const Case& c : cases) {
    store_->Sql(c.plant);
    std::vector<std::string> args = {"audit"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const Finished f = Ctl(args);
    ASSERT_TRUE(f.exit) << c.name;
    EXPECT_EQ(f.exit->code, 1) << c.name << ": " << f.out << f.err;
    // The finding's line names what was planted.
    const std::size_t line = ("\n" + f.out).find("\n" + c.kind + ": ");
    ASSERT_NE(line, std::string::npos) << c.name << ": " << f.out;
    // The search ran over f.out with a newline put in front, so that a finding on the first line
    // is found too. The index of the newline there equals the index of the line's first character
    // in f.out: a match at 0 means the line starts at 0.
    const std::string text = f.out.substr(line, f.out.find('\n', line) - line);
    EXPECT_NE(text.find(c.named), std::string::npos) << c.name << ": " << text;
    if (c.kind == "signature") {
      EXPECT_NE(f.out.find(fmt::format("{} signatures checked, 1 failed", kBlocks)),
                std::string::npos)
          << f.out;
    }
    store_->Sql(c.undo.empty() ? setRecord(2, fmt::format("bloom_hash = '{}'", bloom_of_2))
                               : c.undo);
    // Shows that the undo was complete. The check is fatal because a leftover fault would turn up
    // in the findings of the next case.
    const Finished again = Ctl({"audit"});
    ASSERT_TRUE(again.exit);
    ASSERT_EQ(again.exit->code, 0) << "after undoing " << c.name << ": " << again.out;
  }
}

TEST_P(AuditTest, ProofVerifiesHereAndIndependentlyAndNamesAChangedMember) {
  // Block 10 has two blocks ahead of it in its stretch and nine behind, so the proof has to deal
  // with neighbours on both sides.
  const std::string path = dir_.str() + "/block.proof";
  const Finished made = Ctl({"proof", "-o", path, blocks_[10][0], blocks_[10][1]});
  ASSERT_TRUE(made.exit);
  ASSERT_EQ(made.exit->code, 0) << made.err;
  for (const std::vector<std::string>& extra :
       {std::vector<std::string>{}, {"-rpc", anvil_->url()}}) {
    std::vector<std::string> args = {"verify-proof"};
    args.insert(args.end(), extra.begin(), extra.end());
    args.push_back(path);
    const Finished f = RunCtl(dir_.str(), args);  // no configuration, no store
    ASSERT_TRUE(f.exit);
    EXPECT_EQ(f.exit->code, 0) << f.out << f.err;
    EXPECT_EQ(f.out.find("proof holds: block " + blocks_[10][1]), 0u) << f.out;
  }
  // The members in another order: the stretch first, "after" before "before"; the file is
  // read as it streams by, and still holds.
  {
    const std::string text = readFile(path);
    // This search text is 21 characters long and the one for after is 9, which gives the offsets
    // below. Should the first be absent, the search that starts from npos fails as well, so the
    // assertion on split covers both.
    const std::size_t at = text.find(",\"stretch\":{\"before\":");
    const std::size_t split = text.find(",\"after\":", at);
    ASSERT_NE(split, std::string::npos) << text;
    const std::string before = text.substr(at + 21, split - (at + 21));
    // The last two braces close the stretch and the document, so the value of after ends in front
    // of them. This holds as long as stretch is the last member and after the last one in it.
    const std::string after = text.substr(split + 9, text.rfind("}}") - (split + 9));
    const std::string reordered = "{\"stretch\":{\"after\":" + after + ",\"before\":" + before +
                                  "}," + text.substr(1, at - 1) + "}\n";
    dir_.Write("reordered.proof", reordered);
    const Finished f = RunCtl(dir_.str(), {"verify-proof", dir_.str() + "/reordered.proof"});
    ASSERT_TRUE(f.exit);
    EXPECT_EQ(f.exit->code, 0) << reordered << "\n" << f.out << f.err;
  }

  // The proof on standard input, and a folder in place of a file.
  const Finished piped =
      RunProcess({.program = "/bin/sh",
                  .args = {"-c", fmt::format("exec {}/bin/validatorctl verify-proof --json - < {}",
                                             VD_BINARY_DIR, path)},
                  .cwd = dir_.str()});
  ASSERT_TRUE(piped.exit);
  EXPECT_EQ(piped.exit->code, 0) << piped.out << piped.err;
  EXPECT_EQ(piped.out.find("{\"ok\":true,\"problems\":[],\"proof\":{\"prime_chain_id\":"), 0u)
      << piped.out;
  ExpectOneError(RunCtl(dir_.str(), {"verify-proof", dir_.str()}),
                 "verify-proof: " + dir_.str() + " is a folder, not a proof file");

  const Finished node = checkIndependently(path);
  ASSERT_TRUE(node.exit) << node.err;
  EXPECT_EQ(node.exit->code, 0) << node.out << node.err;

  // One member changed: here the block's timestamp, which only the signature covers, and
  // the anchored block, which only the node can contradict.
  std::string text = readFile(path);
  const std::string changed_path = dir_.str() + "/changed.proof";
  const std::string block = store_->Value(
      fmt::format("SELECT block_id FROM interchain_transaction WHERE id = {}", ids_[1]));
  // Puts a 1 in front of the number, so block 27 would become 127. The command is given -rpc
  // because the difference shows when the node is asked.
  const std::string from = "\"block\":\"" + block + "\"";
  text.replace(text.find(from), from.size(), "\"block\":\"1" + block + "\"");
  dir_.Write("changed.proof", text);
  const Finished f = RunCtl(dir_.str(), {"verify-proof", "-rpc", anvil_->url(), changed_path});
  ASSERT_TRUE(f.exit);
  EXPECT_EQ(f.exit->code, 1) << f.out;
  EXPECT_EQ(f.out.find("anchor.block: the transaction is in block " + block), 0u) << f.out;
  std::string digest_changed = readFile(path);
  // Ten characters lead to the first digit of the digest. It becomes a, or b if it was a, so it
  // surely changes and remains a hex digit; the finding is then about the value and not its form.
  const std::size_t at = digest_changed.find("\"digest\":\"") + 10;
  digest_changed[at] = digest_changed[at] == 'a' ? 'b' : 'a';
  dir_.Write("changed.proof", digest_changed);
  const Finished ours = RunCtl(dir_.str(), {"verify-proof", changed_path});
  EXPECT_EQ(ours.out.find("anchor.digest: "), 0u) << ours.out;
  const Finished theirs = checkIndependently(changed_path);
  ASSERT_TRUE(theirs.exit);
  EXPECT_EQ(theirs.exit->code, 1) << theirs.out;
  EXPECT_NE(theirs.out.find("anchor.digest"), std::string::npos) << theirs.out;

  // Three digits moved from the timestamp into zrId: the hashed bytes stay the same, the
  // shapes do not, for this checker and for the one written from the README.
  std::string moved = readFile(path);
  // The key with its quotes and colon takes 13 characters, so stamp is the first digit. A
  // timestamp of 1767000000 would become 7000000, with the 176 going to the end of zrId.
  const std::size_t stamp = moved.find("\"timestamp\":\"") + 13;
  const std::string digits = moved.substr(stamp, 3);
  moved.erase(stamp, 3);
  // The inner search steps over the 8 characters up to the value, so the outer one finds its
  // closing quote. Both run after the erase, when the positions are final.
  moved.insert(moved.find("\"", moved.find("\"zrId\":\"") + 8), digits);
  dir_.Write("changed.proof", moved);
  const Finished ours_moved = RunCtl(dir_.str(), {"verify-proof", changed_path});
  EXPECT_EQ(ours_moved.exit->code, 1);
  // The checker has to look at the form of the members, since recomputing the hash would not
  // notice the move.
  EXPECT_EQ(ours_moved.out.find("verificationBlock.zrId: not a signature"), 0u) << ours_moved.out;
  const Finished theirs_moved = checkIndependently(changed_path);
  EXPECT_EQ(theirs_moved.exit->code, 1) << theirs_moved.out;
  EXPECT_NE(theirs_moved.out.find("verificationBlock.zrId"), std::string::npos) << theirs_moved.out;
}

// An anchoring on Bitcoin through the fake node's wallet, as the service's Bitcoin client
// makes it; the node has no transaction index, so a mined transaction is found through the
// wallet. Each chain fault is planted, named and undone.
TEST_P(AuditTest, BitcoinAnchoringsAreLookedUpOnTheirNode) {
  FakeBitcoinNode node;
  node.Configure({.network = "test"});
  auto client = blockchain::btc::NewClient(
      {.RPCURL = node.URL(), .Username = node.user(), .Password = node.password()});
  // A lambda that returns a value cannot use ASSERT_TRUE, so a refused transaction throws and ends
  // the case. One block is mined for it, which makes the node's height the transaction's block.
  const auto anchor = [&](const std::string& digest_hex) {
    auto bytes = hex::Decode(digest_hex);
    auto txid = client->LedgerHashOnChain(Context::Background(), node.WalletAddress(), 0, *bytes);
    if (!txid) throw std::runtime_error(txid.error().message());
    node.Mine(1);
    return std::make_pair(*txid, std::to_string(node.Height()));
  };
  // The first record's own digest goes on the chain, so its bloom_hash and the stamps can stay
  // while chain id, hash and block number change.
  const std::string digest = store_->Value(
      fmt::format("SELECT bloom_hash FROM interchain_transaction WHERE id = {}", ids_[0]));
  const auto [txid, height] = anchor(digest);
  const std::string other_txid = anchor(std::string(64, 'e')).first;
  store_->Sql(fmt::format(
      "UPDATE interchain_transaction SET chain_id = '1', trans_hash = '{}', block_id = '{}' "
      "WHERE id = {}",
      txid, height, ids_[0]));
  const std::string config =
      dir_.Write("btc.yaml",
                 fmt::format("validator:\n  privateKey: \"{}\"\n{}"
                             "interchain:\n  enabled: true\n  testnet: true\n"
                             "  btc:\n    enabled: true\n    rpcUrl: {}\n    username: {}\n    "
                             "password: \"\"\n",
                             kVerifierKey, store_->DatabaseYaml(), node.URL(), node.user()))
          .string();
  Env env = store_->Secrets();
  env.emplace_back("VALIDATOR_INTERCHAIN_BTC_PASSWORD", node.password());
  const auto audit = [&] {
    return RunCtl(dir_.str(), {"audit", "-config", config, "-chain", "btc"}, env);
  };
  Finished f = audit();
  ASSERT_TRUE(f.exit);
  ASSERT_EQ(f.exit->code, 0) << f.out << f.err;
  // One lookup, though the store has three records: the other two still carry anvil's chain id.
  EXPECT_NE(f.out.find("1 transaction looked up on its node: all holds"), std::string::npos)
      << f.out;
  EXPECT_EQ(f.out.find(node.password()), std::string::npos);

  // A proof of one of its blocks holds on the node, the login coming from the environment.
  const std::string proof = dir_.str() + "/btc.proof";
  f = RunCtl(dir_.str(), {"proof", "-config", config, "-o", proof, blocks_[3][0], blocks_[3][1]},
             env);
  ASSERT_TRUE(f.exit);
  ASSERT_EQ(f.exit->code, 0) << f.err;
  // verify-proof is given no configuration here, so the user name comes as an option and the
  // password in a variable of its own.
  f = RunCtl(dir_.str(), {"verify-proof", "-rpc", node.URL(), "-rpc-user", node.user(), proof},
             {{"VALIDATORCTL_RPC_PASSWORD", node.password()}});
  ASSERT_TRUE(f.exit);
  EXPECT_EQ(f.exit->code, 0) << f.out << f.err;
  EXPECT_NE(f.out.find("anchored in btc transaction " + txid + ", block " + height +
                       ", as its node confirms"),
            std::string::npos)
      << f.out;
  f = RunCtl(dir_.str(), {"verify-proof", "-rpc", node.URL(), "-rpc-user", node.user(), proof});
  ASSERT_TRUE(f.exit);
  EXPECT_EQ(f.exit->code, 1) << "no password: the node refuses the login";
  EXPECT_EQ(f.err.find(node.password()), std::string::npos);

  // Sets both columns, so that one statement undoes any of the three faults.
  const std::string restore = fmt::format(
      "UPDATE interchain_transaction SET trans_hash = '{}', block_id = '{}' WHERE id = {}", txid,
      height, ids_[0]);
  // The first hash exists on the node with other data, the second does not exist, and the third
  // fault leaves the hash right and changes the block alone.
  const std::pair<std::string, std::string> faults[] = {
      {fmt::format("trans_hash = '{}'", other_txid),
       "digest: no output of the transaction pushes exactly"},
      {fmt::format("trans_hash = '{}'", std::string(64, '1')),
       "transactionHash: the node has no such transaction"},
      {"block_id = '1'", "block: the transaction is in block " + height + ", not 1"},
  };
  for (const auto& [assignment, named] : faults) {
    store_->Sql(
        fmt::format("UPDATE interchain_transaction SET {} WHERE id = {}", assignment, ids_[0]));
    f = audit();
    ASSERT_TRUE(f.exit);
    EXPECT_EQ(f.exit->code, 1) << assignment;
    EXPECT_EQ(f.out.find("chain: interchain transaction " + ids_[0] + " on btc: " + named), 0u)
        << assignment << ": " << f.out;
    store_->Sql(restore);
  }

  // A wallet named in the rpcUrl with a trailing "/", as the service's client takes it.
  node.Configure({.wallets = 2});
  const std::string wallet_config =
      dir_.Write("btc-wallet.yaml",
                 fmt::format("validator:\n  privateKey: \"{}\"\n{}"
                             "interchain:\n  enabled: true\n  testnet: true\n"
                             "  btc:\n    enabled: true\n    rpcUrl: {}/wallet/w1/\n"
                             "    username: {}\n    password: \"\"\n",
                             kVerifierKey, store_->DatabaseYaml(), node.URL(), node.user()))
          .string();
  // With -chain all and a btc section alone, the two records on anvil's chain id do not make the
  // audit fail.
  f = RunCtl(dir_.str(), {"audit", "-config", wallet_config, "-chain", "all"}, env);
  ASSERT_TRUE(f.exit);
  EXPECT_EQ(f.exit->code, 0) << f.out << f.err;
  // The node on the main network, while the records are of the test networks.
  node.Configure({.network = "main"});
  f = RunCtl(dir_.str(), {"audit", "-config", wallet_config, "-chain", "btc"}, env);
  ASSERT_TRUE(f.exit);
  EXPECT_EQ(f.exit->code, 1);
  EXPECT_EQ(f.out.find("chain: interchain transaction " + ids_[0] +
                       " on btc: chainId: the node is on the network \"main\", which does not "
                       "serve chain id 1\n"),
            0u)
      << f.out;
}

// A UTC time `minutes` ago in the stored layout, which both stores read.
std::string utcAgo(int minutes) {
  // The time is cut to whole seconds and names no zone, so a reader has to take it as UTC. The 19
  // characters and the closing zero fit into the 32 bytes.
  const std::time_t t = std::chrono::system_clock::to_time_t(std::chrono::system_clock::now() -
                                                             std::chrono::minutes(minutes));
  std::tm tm{};
  gmtime_r(&t, &tm);
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &tm);
  return text;
}

// What the records alone do not show: a transaction still waiting for its block, one that
// waited too long, a transaction of the sender that no record names, and a record of a chain
// id that the configured networks do not have.
TEST_P(AuditTest, ChainChecksSeeWhatTheRecordsAloneDoNot) {
  // The private key tells the audit which account sends the anchorings, so that its transaction
  // count can be held against the records.
  const std::string config =
      dir_.Write("sender.yaml",
                 fmt::format("validator:\n  privateKey: \"{}\"\n{}"
                             "interchain:\n  enabled: true\n  testnet: true\n"
                             "  eth:\n    enabled: true\n    rpcUrl: {}\n    privateKey: \"{}\"\n",
                             kVerifierKey, store_->DatabaseYaml(), anvil_->url(),
                             kAnvilAccounts[0].private_key))
          .string();
  const auto audit = [&] {
    return RunCtl(dir_.str(), {"audit", "-config", config, "-chain", "all"}, store_->Secrets());
  };
  // The starting point: three transactions sent and three records that hold a hash.
  Finished f = audit();
  ASSERT_TRUE(f.exit);
  ASSERT_EQ(f.exit->code, 0) << f.out << f.err;

  // The digest of no blocks, as this record stamps none.
  const std::string kNoBlocksDigest =
      "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855";
  // This is the sender's fourth transaction. Anvil mines it at once, so the node knows its block
  // while the record below claims none.
  const auto [hash, block] = sendOnAnvil(anvil_->url(), kNoBlocksDigest);
  // The empty block_id marks the record as waiting, and saved_at, 5 minutes back, tells for how
  // long.
  const std::string id = store_->Value(fmt::format(
      "INSERT INTO interchain_transaction (version, timestamp, chain_id, trans_hash, block_id, "
      "bloom_hash, saved_at) VALUES ('1', '1767000000', '11155111', '{}', '', '{}', '{}') "
      "RETURNING CAST(id AS TEXT)",
      hash, kNoBlocksDigest, utcAgo(5)));
  f = audit();
  ASSERT_TRUE(f.exit);
  // A recent record without a block is reported as waiting and does not fail the audit.
  EXPECT_EQ(f.exit->code, 0) << f.out;
  EXPECT_NE(("\n" + f.out).find("\nwaiting: interchain transaction " + id + " on eth: sent "),
            std::string::npos)
      << f.out;

  // The same record aged to 40 minutes is past the time allowed, and the block that the node names
  // is now a finding.
  store_->Sql(fmt::format("UPDATE interchain_transaction SET saved_at = '{}' WHERE id = {}",
                          utcAgo(40), id));
  f = audit();
  ASSERT_TRUE(f.exit);
  EXPECT_EQ(f.exit->code, 1);
  EXPECT_EQ(f.out.find(fmt::format("chain: interchain transaction {} on eth: block: the "
                                   "transaction is in block {}, not in none",
                                   id, block)),
            0u)
      << f.out;

  // Deleting the record leaves its transaction on the chain, which is the unnamed one that the
  // nonce check has to report. The record put in its place is on chain id 56, so it does not count
  // among those of 11155111.
  store_->Sql("DELETE FROM interchain_transaction WHERE id = " + id);
  store_->Sql(
      "INSERT INTO interchain_transaction (version, timestamp, chain_id, trans_hash, block_id, "
      "bloom_hash, saved_at) VALUES ('1', '1767000000', '56', '0xabc', '7', '" +
      kNoBlocksDigest + "', '" + utcAgo(60) + "')");
  f = audit();
  ASSERT_TRUE(f.exit);
  EXPECT_EQ(f.exit->code, 1);
  EXPECT_NE(("\n" + f.out).find("\nunknown-chain: interchain transaction "), std::string::npos)
      << f.out;
  EXPECT_NE(f.out.find(": chain id 56 is the id of no chain on the test networks "
                       "(interchain.testnet is true), so no node was asked for its transaction "
                       "0xabc\n"),
            std::string::npos)
      << f.out;
  // Three transactions come from makeStore and one from this case, which gives 4 against the 3
  // records left, so one is unnamed.
  EXPECT_NE(f.out.find(fmt::format("\nnonce: eth: the sender {} has sent 4 transactions (its "
                                   "pending nonce), but 3 records of chain id 11155111 hold a "
                                   "hash: 1 transaction that no record names\n",
                                   kAnvilAccounts[0].address)),
            std::string::npos)
      << f.out;
}

// Malformed command lines are refused with status 2 before any configuration is read.
TEST(AuditUsageTest, MalformedOptionsAreUsageErrors) {
  TempDir dir;
  // In a list of chains the unknown entry is named by itself, behind the whole value as it was
  // given.
  const std::pair<std::vector<std::string>, std::string> cases[] = {
      {{"audit", "-chain", "eth,eht"},
       "invalid value \"eth,eht\" for flag -chain: unknown chain \"eht\""},
      {{"audit", "-id", "0"}, "invalid value \"0\" for flag -id"},
      {{"audit", "-since", "yesterday"}, "invalid value \"yesterday\" for flag -since"},
      {{"audit", "-max-unanchored-age", "-5m"},
       "invalid value \"-5m\" for flag -max-unanchored-age"},
      {{"audit", "extra"}, "audit takes no arguments: extra"},
      {{"proof", "only-one"}, "proof takes two arguments"},
      {{"verify-proof"}, "verify-proof takes one argument"},
  };
  for (const auto& [args, message] : cases) {
    const Finished f = RunCtl(dir.str(), args);
    ASSERT_TRUE(f.exit) << message;
    EXPECT_EQ(f.exit->code, 2) << message << ": " << f.err;
    EXPECT_EQ(f.err.find(message), 0u) << f.err;
  }
}

// A proof made by another program from the README's description holds here, and one member
// changed in it is named.
TEST(ForeignProofTest, ProofMadeElsewhereHoldsHere) {
  TempDir dir;
  const Finished made = RunProcess(
      {.program = "/usr/bin/env",
       .args = {"node", std::string(VD_SOURCE_DIR) + "/tests/crosscheck/make_proof.mjs"}});
  ASSERT_TRUE(made.exit && made.exit->code == 0) << made.err;
  const std::string path = dir.Write("foreign.proof", made.out).string();
  Finished f = RunCtl(dir.str(), {"verify-proof", path});
  ASSERT_TRUE(f.exit);
  EXPECT_EQ(f.exit->code, 0) << f.out << f.err;
  std::string changed = made.out;
  // The replacement keeps the length and the form, so the complaint has to come from what is
  // computed over the member.
  const std::string from = "\"primeBlockId\":\"block-1\"";
  changed.replace(changed.find(from), from.size(), "\"primeBlockId\":\"block-2\"");
  f = RunCtl(dir.str(), {"verify-proof", dir.Write("changed.proof", changed).string()});
  ASSERT_TRUE(f.exit);
  EXPECT_EQ(f.exit->code, 1);
  EXPECT_NE(f.out.find("primeBlockId"), std::string::npos) << f.out;
}

// The service itself anchors on anvil (one anchoring: the chain's broadcast interval is an
// hour), and its store then audits clean against the node, and a proof of one of its
// anchored blocks holds on the node and for the independent checker.
class ServiceAnchoredTest : public ServiceTest,
                            public ::testing::WithParamInterface<std::string> {};

TEST_P(ServiceAnchoredTest, StoreOfTheAnchoringServiceAuditsCleanAndProvesItsBlocks) {
  std::unique_ptr<ServiceStore> store =
      GetParam() == "sqlite" ? SqliteStore(DbPath()) : PostgresqlStore();
  if (!store) GTEST_SKIP() << database::postgresql::testing::kNoServer;
  // Without --no-mining, anvil mines the service's transaction as it arrives.
  Anvil anvil({.chain_id = 11155111});
  StartRelay({"--blocks", "20", "--kinds", "valid", "--exit-when-done"});
  const std::string yaml =
      store->DatabaseYaml() + fmt::format(
                                  "interchain:\n  enabled: true\n  testnet: true\n"
                                  "  interchainInterval: 1s\n  eth:\n    enabled: true\n"
                                  "    rpcUrl: {}\n    privateKey: \"{}\"\n"
                                  "    gasAmount: 100000\n    timeout: 10s\n"
                                  "    broadcastInterval: 1h\n",
                                  anvil.url(), kAnvilAccounts[0].private_key);
  Env env = store->Secrets();
  env.emplace_back("TZ", "UTC");
  auto service = StartService(yaml, env);
  FinishRelay(false);
  // The stop must come after the confirmation, since the audit and the proof below need the
  // recorded block number.
  ASSERT_TRUE(
      service->WaitForStdout("ETH transaction confirmed in block", std::chrono::seconds(90)))
      << service->Stdout() << service->Stderr();
  service->Signal(SIGTERM);
  const std::optional<ExitInfo> stopped = service->Wait(std::chrono::seconds(20));
  ASSERT_TRUE(stopped && stopped->code == 0) << service->Stdout() << service->Stderr();
  ASSERT_EQ(store->Count("SELECT CAST(COUNT(*) AS TEXT) FROM interchain_transaction"), 1);

  const std::string config = dir_.str() + "/validator.yaml";
  const auto ctl = [&](std::vector<std::string> args) {
    args.insert(args.begin(), {"-config", config});
    return RunCtl(dir_.str(), std::move(args), store->Secrets());
  };
  const Finished audit = ctl({"audit", "-chain", "eth"});
  ASSERT_TRUE(audit.exit);
  EXPECT_EQ(audit.exit->code, 0) << audit.out << audit.err;
  EXPECT_NE(audit.out.find("1 transaction looked up on its node: all holds"), std::string::npos)
      << audit.out;

  // Blocks saved after the digest was taken may be unanchored and have no transaction to prove
  // them by, so the query leaves them out. Any of the anchored ones would do.
  const Rows anchored = store->Sql(
      "SELECT prime_chain_id, prime_block_id FROM validator_block WHERE ic_trans_id IS NOT NULL "
      "ORDER BY saved_at DESC LIMIT 1");
  ASSERT_EQ(anchored.size(), 1u);
  const std::string path = dir_.str() + "/service.proof";
  const Finished made = ctl({"proof", "-o", path, anchored[0][0], anchored[0][1]});
  ASSERT_TRUE(made.exit);
  ASSERT_EQ(made.exit->code, 0) << made.err;
  const Finished verified = RunCtl(dir_.str(), {"verify-proof", "-rpc", anvil.url(), path});
  ASSERT_TRUE(verified.exit);
  EXPECT_EQ(verified.exit->code, 0) << verified.out << verified.err;
  EXPECT_NE(verified.out.find("as its node confirms"), std::string::npos) << verified.out;
  const Finished independent = checkIndependently(path);
  ASSERT_TRUE(independent.exit);
  EXPECT_EQ(independent.exit->code, 0) << independent.out << independent.err;
}

INSTANTIATE_TEST_SUITE_P(Stores, ServiceAnchoredTest, ::testing::Values("sqlite", "postgresql"),
                         [](const ::testing::TestParamInfo<std::string>& p) { return p.param; });

INSTANTIATE_TEST_SUITE_P(Stores, AuditTest, ::testing::Values("sqlite", "postgresql"),
                         [](const ::testing::TestParamInfo<std::string>& p) { return p.param; });

}  // namespace
}  // namespace vd::tests
