// The checks of one anchoring on real nodes, through the chain clients: anvil for the
// Ethereum family, the fake Bitcoin node for Bitcoin.
#include "pkg/audit/node_checker.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>

#include "platform/hex/hex.h"
#include "platform/json/rpc.h"
#include "shared/blockchain/chains/eth/client.h"
#include "tests/support/anvil.h"
#include "tests/support/btc_node.h"

namespace vd::audit {
namespace {

using namespace std::chrono_literals;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using ::testing::StartsWith;

const chains::Row& rowOf(chains::Chain chain) { return chains::RowOf(chain); }

// What `nodes` finds wrong with `claim`; the test fails when the node cannot be asked.
std::vector<std::string> problemsOf(NodeChecker& nodes, const chains::Row& chain,
                                    const AnchorClaim& claim) {
  // A failed check is recorded as a test failure and also turned into a list with one text, so
  // that a caller expecting an empty list cannot pass by accident.
  auto problems = nodes.Check(Context::Background(), chain, claim);
  EXPECT_TRUE(problems) << problems.error().message();
  return problems.value_or(std::vector<std::string>{"cannot ask"});
}

TEST(NodeCheckerTest, EvmAnchoringAsItsNodeHasIt) {
  // Without automatic mining the transfer stays pending until the test mines a block itself, so
  // both states can be checked with one transaction.
  tests::Anvil anvil({.chain_id = 11155111, .extra_args = {"--no-mining"}});
  const std::string digest(64, 'c');
  // Only this client holds a private key. The checker gets a client of its own without one, which
  // shows that its requests need no signing.
  auto sender =
      blockchain::eth::NewClient({.RPCURL = anvil.url(),
                                  .Timeout = 10s,
                                  .PrivateKey = std::string(tests::kAnvilAccounts[0].private_key),
                                  .GasAmount = 100000});
  const Context ctx = Context::Background();
  // An anchoring as the checker wants it: sent to the zero address, with the 32 digest bytes (each
  // 0xcc) as the input.
  auto hash = sender->Transfer(ctx, "0x0000000000000000000000000000000000000000", 1,
                               hex::Decode(digest).value());
  ASSERT_TRUE(hash) << hash.error().message();

  NodeChecker nodes;
  nodes.Add("eth", blockchain::eth::NewClient({.RPCURL = anvil.url(), .Timeout = 10s}),
            std::string(tests::kAnvilAccounts[0].address));
  const chains::Row& eth = rowOf(chains::Chain::kEth);
  EXPECT_TRUE(nodes.Covers(eth));
  // Only "eth" was added, so another chain of the same family is not covered.
  EXPECT_FALSE(nodes.Covers(rowOf(chains::Chain::kBase)));
  const auto check = [&](const AnchorClaim& claim) { return problemsOf(nodes, eth, claim); };

  // The claim names no block either, yet the pending state is still reported as a problem.
  EXPECT_THAT(check({"11155111", *hash, "", digest}),
              ElementsAre("block: the transaction is not in a block yet"));
  // Mines the pending transaction into block 1, the first after the genesis block, which is the
  // number the claims below use.
  ASSERT_TRUE(
      json::RpcEndpoint(anvil.url(), 10s, json::RpcVersion::k2_0).Call(ctx, "evm_mine", "[]"));
  EXPECT_THAT(check({"11155111", *hash, "1", digest}), IsEmpty());
  // Two faults in one claim give two texts, in the order in which the checker compares: a wrong
  // digest does not hide a wrong block.
  EXPECT_THAT(check({"11155111", *hash, "", std::string(64, 'd')}),
              ElementsAre("digest: the transaction carries 0x" + digest + ", not the digest " +
                              std::string(64, 'd'),
                          "block: the transaction is in block 1, not in none (no block recorded)"));
  // With an unknown transaction the check ends at once, so this is the only text.
  EXPECT_THAT(check({"11155111", "0x" + std::string(64, '1'), "1", digest}),
              ElementsAre("transactionHash: the node has no such transaction"));
  // Everything but the chain id is right here, and the transaction is not even looked up.
  EXPECT_THAT(check({"1", *hash, "1", digest}),
              ElementsAre("chainId: the node is on chain 11155111, not 1"));

  // One transfer was sent from this account, so its count is 1. The address comes back as it was
  // given to Add.
  auto sent = nodes.CountSent(ctx, eth);
  ASSERT_TRUE(sent && *sent) << (sent ? "no sender" : sent.error().message());
  EXPECT_EQ((*sent)->sender, tests::kAnvilAccounts[0].address);
  EXPECT_EQ((*sent)->transactions, 1u);
  // The claim can be empty because the missing node is noticed before any member of the claim is
  // read.
  EXPECT_EQ(nodes.Check(ctx, rowOf(chains::Chain::kBtc), {}).error().message(),
            "no node of chain btc");
}

// A node without transaction index: a mined transaction is found through the wallet, and
// one that neither has is named with both of the node's answers.
TEST(NodeCheckerTest, BitcoinAnchoringAsItsNodeHasIt) {
  tests::FakeBitcoinNode node;
  node.Configure({.network = "test"});
  // The same client anchors and later checks, so the wallet asked about the transaction is the one
  // that made it.
  auto client = blockchain::btc::NewClient({.RPCURL = node.URL() + "/",
                                            .Username = node.user(),
                                            .Password = node.password(),
                                            .Timeout = 10s});
  const Context ctx = Context::Background();
  const std::string digest(64, 'c');
  auto txid = client->LedgerHashOnChain(ctx, node.WalletAddress(), 0, hex::Decode(digest).value());
  ASSERT_TRUE(txid) << txid.error().message();

  NodeChecker nodes;
  nodes.Add("btc", client);
  const chains::Row& btc = rowOf(chains::Chain::kBtc);
  const auto check = [&](const AnchorClaim& claim) { return problemsOf(nodes, btc, claim); };
  // Chain id "1" is right for the network "test", so the check gets as far as the block.
  EXPECT_THAT(check({"1", *txid, "", digest}),
              ElementsAre("block: the transaction is not in a block yet"));
  node.Mine(1);
  // Read from the node rather than assumed. The claim with block "1" below relies on this height
  // being a different number.
  const std::string height = std::to_string(node.Height());
  EXPECT_THAT(check({"1", *txid, height, digest}), IsEmpty());
  node.Configure({.txindex = true});  // now from the node's index and the block's header
  // The digest is searched in the outputs before the block is compared, which gives the order of
  // the two texts.
  EXPECT_THAT(check({"1", *txid, "1", std::string(64, 'd')}),
              ElementsAre("digest: no output of the transaction pushes exactly the digest " +
                              std::string(64, 'd'),
                          "block: the transaction is in block " + height + ", not 1"));
  // The claim is right in every member, so the refused header is all that can go wrong. It has to
  // surface as an error and not as a text in the list, because the height stays unknown.
  node.InjectFault(
      {.method = "getblockheader",
       .status = 500,
       .body = R"({"result":null,"error":{"code":-5,"message":"Block not found"},"id":1})"});
  EXPECT_EQ(nodes.Check(ctx, btc, {"1", *txid, height, digest}).error().message(),
            "getblockheader: rpc error -5: Block not found");
  // With the index off again, the unknown id is refused by both requests, and the expected text
  // joins the two answers with a semicolon.
  node.Configure({.txindex = false});
  EXPECT_THAT(
      check({"1", std::string(64, '1'), height, digest}),
      ElementsAre("transactionHash: the node has no such transaction (No such mempool "
                  "transaction. Use -txindex or provide a block hash to enable blockchain "
                  "transaction queries. Use gettransaction for wallet transactions.; Invalid or "
                  "non-wallet transaction id)"));
  // The network is the one remembered from the first check. Only the claim's chain id is wrong,
  // and the check stops there.
  EXPECT_THAT(check({"0", *txid, height, digest}),
              ElementsAre("chainId: the node is on the network \"test\", which does not serve "
                          "chain id 0"));

  // A node that cannot be asked: the request, then the transport's or the node's words.
  node.InjectFault({.method = "getrawtransaction",
                    .status = 200,
                    .body = R"({"result":null,"error":{"code":-1,"message":"odd"},"id":1})"});
  // The wallet does hold this transaction, so it has to refuse as well; otherwise the check would
  // find the transaction there and report nothing.
  node.InjectFault(
      {.method = "gettransaction",
       .status = 200,
       .body = R"({"result":null,"error":{"code":-28,"message":"Loading wallet"},"id":1})"});
  // Both answers came from the node, so they count as "no such transaction" and not as a node that
  // cannot be asked, whatever their error codes.
  EXPECT_THAT(
      check({"1", *txid, height, digest}),
      ElementsAre("transactionHash: the node has no such transaction (odd; Loading wallet)"));
  // Twice: libcurl sends a request again once when a reused connection was cut.
  node.InjectFault({.method = "getrawtransaction", .times = 2, .mode = "close"});
  // A cut connection is no answer from the node, so the check has to fail here instead of turning
  // to the wallet.
  auto closed = nodes.Check(ctx, btc, {"1", *txid, height, digest});
  ASSERT_FALSE(closed);
  // Only the start is compared, since the port and the transport's words follow.
  EXPECT_THAT(closed.error().message(), StartsWith("getrawtransaction: POST http://127.0.0.1:"));

  // The checker used so far remembers its network and would not send the request that the fault
  // below waits for.
  NodeChecker fresh;  // asks the network first
  fresh.Add("btc", client);
  node.InjectFault(
      {.method = "getblockchaininfo",
       .status = 200,
       .body = R"({"result":null,"error":{"code":-28,"message":"Loading block index…"},"id":1})"});
  // For this request there is nothing to fall back on, so the node's error ends the check.
  EXPECT_EQ(fresh.Check(ctx, btc, {"1", *txid, height, digest}).error().message(),
            "getblockchaininfo: rpc error -28: Loading block index…");
  // A Bitcoin node is added without a sender, so the result is a success that holds nullopt.
  EXPECT_EQ(fresh.CountSent(ctx, btc).value(), std::nullopt);
}

}  // namespace
}  // namespace vd::audit
