// The client against anvil, a real Ethereum development node (tests/peers), one node per
// chain id.
#include "tests/support/anvil.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <simdjson.h>

#include <algorithm>
#include <string>
#include <thread>

#include "platform/ethtx/key.h"
#include "platform/ethtx/testing/decode_transaction.h"
#include "platform/ethtx/testing/vectors.h"
#include "platform/ethtx/transaction.h"
#include "platform/hex/hex.h"
#include "shared/blockchain/chains/base/client.h"
#include "shared/blockchain/chains/eth/client.h"
#include "shared/blockchain/chains/evm/quantity.h"
#include "shared/blockchain/chains/evm/rpc.h"

namespace vd::blockchain::evm {
namespace {

using namespace std::chrono_literals;
using ::testing::HasSubstr;
using ::testing::StartsWith;
using tests::kAnvilAccounts;

constexpr char kZeroAddress[] = "0x0000000000000000000000000000000000000000";

std::string lower(std::string_view s) {
  std::string out(s);
  std::transform(out.begin(), out.end(), out.begin(),
                 [](unsigned char c) { return std::tolower(c); });
  return out;
}

// Direct requests to the node, for what the client does not ask: the transaction as the
// node keeps it, its raw bytes, and mining on demand.
class Node {
 public:
  explicit Node(const std::string& url) : rpc_(url, 10s) {}

  // The answer's "result" (the node's own error ends the test).
  simdjson::dom::element Call(std::string_view method, std::vector<std::string> params = {}) {
    auto body = rpc_.Call(Context::Background(), method, params);
    EXPECT_TRUE(body) << method << ": " << body.error().message();
    body_ = body ? *body : "{}";
    simdjson::dom::element root = parser_.parse(body_);
    EXPECT_TRUE(root["error"].error() == simdjson::NO_SUCH_FIELD) << body_;
    return root["result"].value();
  }

  std::string Text(std::string_view method, std::vector<std::string> params = {}) {
    return std::string(std::string_view(Call(method, std::move(params))));
  }

 private:
  RpcClient rpc_;
  simdjson::dom::parser parser_;
  std::string body_;
};

// anvil mines a block for each transaction at once, but just after it has been handed the
// transaction: poll as the anchoring does, for at most 10 seconds.
types::TxStatus waitUntilMined(Client& client, const types::TxHash& hash) {
  const auto until = std::chrono::steady_clock::now() + 10s;
  for (;;) {
    auto status = client.GetTxStatus(Context::Background(), hash);
    EXPECT_TRUE(status) << status.error().message();
    if (!status || status->Status != "pending" || std::chrono::steady_clock::now() > until) {
      return status.value_or(types::TxStatus{});
    }
    std::this_thread::sleep_for(10ms);
  }
}

Config configFor(const tests::Anvil& node, std::size_t account = 0) {
  return Config{.RPCURL = node.url(),
                .Timeout = 10s,
                .PrivateKey = std::string(kAnvilAccounts[account].private_key),
                .GasAmount = 100000};
}

TEST(EvmAnvil, DevelopmentAccountsAreTheOnesAnvilFunds) {
  tests::Anvil node;
  auto client = eth::NewClient(configFor(node));
  EXPECT_EQ(client->GetChainID(Context::Background()).value(), 31337);
  for (const auto& account : kAnvilAccounts) {
    EXPECT_THAT(node.Output(), HasSubstr("0x" + std::string(account.private_key)));
    EXPECT_THAT(node.Output(), HasSubstr(std::string(account.address)));
    auto key = ethtx::ParsePrivateKey(account.private_key);
    ASSERT_TRUE(key);
    EXPECT_EQ(ethtx::ChecksumText(ethtx::AddressOf(*key)), account.address);
    EXPECT_EQ(client->GetNonce(Context::Background(), account.address).value(), 0u);
    // 10000 ether, in wei.
    EXPECT_EQ(client->GetBalance(Context::Background(), account.address).value(),
              BigInt("10000000000000000000000"));
  }
  EXPECT_GT(client->GetSuggestedGasPrice(Context::Background()).value(), 0);
}

// The anchoring shape: 32 bytes to the zero address with 1 wei, read back from the node.
TEST(EvmAnvil, TransferIsMinedAsTheLegacyTransactionItSigned) {
  std::vector<BigInt> vs;
  for (std::uint64_t chain_id : {1ull, 11155111ull}) {
    SCOPED_TRACE(chain_id);
    tests::Anvil anvil({.chain_id = chain_id});
    Node node(anvil.url());
    auto client = eth::NewClient(configFor(anvil));
    ethtx::Bytes digest(32);
    for (std::size_t i = 0; i < digest.size(); ++i)
      digest[i] = static_cast<std::uint8_t>(i * 7 + 1);

    auto hash = client->Transfer(Context::Background(), kZeroAddress, 1, digest);
    ASSERT_TRUE(hash) << hash.error().message();
    const types::TxStatus status = waitUntilMined(*client, *hash);

    simdjson::dom::element tx = node.Call("eth_getTransactionByHash", {*hash});
    EXPECT_EQ(std::string_view(tx["type"]), "0x0");
    EXPECT_EQ(lower(std::string_view(tx["from"])), lower(kAnvilAccounts[0].address));
    EXPECT_EQ(std::string_view(tx["to"]), kZeroAddress);
    EXPECT_EQ(std::string_view(tx["input"]), "0x" + hex::Encode(digest));
    EXPECT_EQ(std::string_view(tx["value"]), "0x1");
    EXPECT_EQ(std::string_view(tx["gas"]), "0x186a0");
    EXPECT_EQ(std::string_view(tx["nonce"]), "0x0");
    const BigInt v = ParseBigQuantity(std::string_view(tx["v"])).value();
    EXPECT_TRUE(v == chain_id * 2 + 35 || v == chain_id * 2 + 36) << v;
    vs.push_back(v);
    const std::uint64_t block = ParseUint64Quantity(std::string_view(tx["blockNumber"])).value();

    // The hash is the Keccak-256 of the bytes the node holds, which it decodes as we sent.
    const ethtx::Bytes raw = ethtx::testing::Hex(node.Text("eth_getRawTransactionByHash", {*hash}));
    EXPECT_EQ("0x" + hex::Encode(ethtx::Keccak256(raw)), *hash);
    auto decoded = ethtx::testing::DecodeSigned(raw);
    ASSERT_TRUE(decoded) << decoded.error().message();
    EXPECT_EQ(ethtx::ChecksumText(ethtx::testing::RecoverSender(*decoded).value()),
              kAnvilAccounts[0].address);

    EXPECT_EQ(status.Status, "confirmed");
    EXPECT_EQ(status.BlockNumber, block);
    EXPECT_EQ(status.Confirmations, 1u);
    EXPECT_EQ(status.Chain, "ETH");
    EXPECT_EQ(status.TxHash, *hash);
  }
  ASSERT_EQ(vs.size(), 2u);
  EXPECT_NE(vs[0], vs[1]);
}

// Without mining the receipt is null at first: pending, then confirmed once a block holds
// the transaction, with one more confirmation per block on top.
TEST(EvmAnvil, PendingUntilMinedThenConfirmationsGrow) {
  tests::Anvil anvil({.chain_id = 84532, .extra_args = {"--no-mining"}});
  Node node(anvil.url());
  auto client = base::NewClient(configFor(anvil, 1));
  const ethtx::Bytes digest(32, 0xee);
  auto first = client->Transfer(Context::Background(), kZeroAddress, 0, digest);
  ASSERT_TRUE(first) << first.error().message();

  auto pending = client->GetTxStatus(Context::Background(), *first);
  ASSERT_TRUE(pending) << pending.error().message();
  EXPECT_EQ(pending->Status, "pending");
  EXPECT_EQ(pending->Confirmations, 0u);
  EXPECT_EQ(pending->BlockNumber, 0u);
  // The next transfer counts the pending one in its nonce.
  EXPECT_EQ(client->GetNonce(Context::Background(), kAnvilAccounts[1].address).value(), 1u);
  auto second =
      client->Transfer(Context::Background(), "0000000000000000000000000000000000000000", 0, {});
  ASSERT_TRUE(second) << second.error().message();

  node.Call("evm_mine");
  auto mined = client->GetTxStatus(Context::Background(), *first);
  ASSERT_TRUE(mined);
  EXPECT_EQ(mined->Status, "confirmed");
  EXPECT_EQ(mined->BlockNumber, 1u);
  EXPECT_EQ(mined->Confirmations, 1u);
  node.Call("evm_mine");
  node.Call("evm_mine");
  EXPECT_EQ(client->GetTxStatus(Context::Background(), *first)->Confirmations, 3u);

  simdjson::dom::element empty = node.Call("eth_getTransactionByHash", {*second});
  EXPECT_EQ(std::string_view(empty["input"]), "0x");
  EXPECT_EQ(std::string_view(empty["nonce"]), "0x1");
  EXPECT_EQ(std::string_view(empty["value"]), "0x0");
}

// The transaction and its receipt as the node has them: waiting, then mined; a hash it
// does not know has neither.
TEST(EvmAnvil, TransactionAndReceiptAsTheNodeHasThem) {
  tests::Anvil anvil({.chain_id = 11155111, .extra_args = {"--no-mining"}});
  Node node(anvil.url());
  auto client = eth::NewClient(configFor(anvil, 3));
  const ethtx::Bytes digest(32, 0x5a);
  auto hash = client->Transfer(Context::Background(), kZeroAddress, 1, digest);
  ASSERT_TRUE(hash) << hash.error().message();
  const Context ctx = Context::Background();

  auto waiting = client->GetTransaction(ctx, *hash);
  ASSERT_TRUE(waiting && *waiting) << (waiting ? "unknown" : waiting.error().message());
  EXPECT_EQ((*waiting)->Input, "0x" + hex::Encode(digest));
  EXPECT_EQ((*waiting)->To, kZeroAddress);
  EXPECT_EQ((*waiting)->BlockNumber, "");
  EXPECT_EQ(client->GetReceipt(ctx, *hash).value(), std::nullopt);

  node.Call("evm_mine");
  auto mined = client->GetTransaction(ctx, *hash);
  ASSERT_TRUE(mined && *mined);
  EXPECT_EQ((*mined)->BlockNumber, "0x1");
  auto receipt = client->GetReceipt(ctx, *hash);
  ASSERT_TRUE(receipt && *receipt) << (receipt ? "none" : receipt.error().message());
  EXPECT_EQ((*receipt)->Status, "0x1");
  EXPECT_EQ((*receipt)->BlockNumber, "0x1");

  const std::string unknown = "0x" + std::string(64, '1');
  EXPECT_EQ(client->GetTransaction(ctx, unknown).value(), std::nullopt);
  EXPECT_EQ(client->GetReceipt(ctx, unknown).value(), std::nullopt);
}

// What a real node refuses, with its own words behind the client's.
TEST(EvmAnvil, NodeRefusalsComeBackAsErrors) {
  tests::Anvil anvil({.chain_id = 56});
  Node node(anvil.url());
  auto client = eth::NewClient(configFor(anvil, 2));
  auto hash = client->Transfer(Context::Background(), kZeroAddress, 1, ethtx::Bytes(32, 1));
  ASSERT_TRUE(hash) << hash.error().message();

  const ethtx::Bytes raw = ethtx::testing::Hex(node.Text("eth_getRawTransactionByHash", {*hash}));
  auto again = client->BroadcastTx(Context::Background(), raw);
  ASSERT_FALSE(again);
  EXPECT_THAT(again.error().message(),
              StartsWith("eth_sendRawTransaction failed: rpc error: rpc error "));

  // More than the account holds.
  auto refused = client->Transfer(Context::Background(), kZeroAddress,
                                  BigInt("1000000000000000000000000000"), ethtx::Bytes(32, 1));
  ASSERT_FALSE(refused);
  EXPECT_THAT(refused.error().message(),
              StartsWith("eth_sendRawTransaction failed: rpc error: rpc error "));
  EXPECT_THAT(refused.error().message(), HasSubstr("funds"));
}

}  // namespace
}  // namespace vd::blockchain::evm
