// The client against a scripted JSON-RPC peer on loopback, for the answers a real node
// cannot be made to give. The real node's tests are in anvil_test.cpp.
#include "shared/blockchain/chains/base/client.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <simdjson.h>

#include <atomic>
#include <chrono>
#include <map>
#include <mutex>
#include <thread>

#include "platform/ethtx/testing/decode_transaction.h"
#include "platform/ethtx/transaction.h"
#include "platform/http/testing/loopback_server.h"
#include "shared/blockchain/chains/bnb/client.h"
#include "shared/blockchain/chains/eth/client.h"

namespace vd::blockchain::evm {
namespace {

using namespace std::chrono_literals;
using ::testing::ElementsAre;
using ::testing::HasSubstr;

// anvil's first development key; its address is 0xf39Fd6e51aad88F6F4ce6aB8827279cffFb92266.
constexpr char kKey[] = "ac0974bec39a17e36ba4a6b4d238ff944bacb478cbed5efcae784d7bf4f2ff80";
// This is written in mixed-case checksum form, because the transfer test compares it letter by
// letter with ChecksumText of the recovered signer and also looks for it inside the nonce request.
constexpr char kSender[] = "0xf39Fd6e51aad88F6F4ce6aB8827279cffFb92266";
// It decodes to twenty zero bytes, which lets the transfer test compare the sent recipient with a
// default ethtx::Address.
constexpr char kZeroAddress[] = "0x0000000000000000000000000000000000000000";

// One scripted HTTP answer. The tests fill it by position, as in {200, "", 0ms, true}, so a new
// member belongs at the end and the order must stay. A bare {} means status 200 with an empty
// body.
struct Answer {
  int status = 200;
  std::string body;
  std::chrono::milliseconds delay{0};
  bool cut = false;  // announce a longer body than is sent, then drop the connection
};

// The argument is pasted in as raw JSON, so a text must bring its own quotes: result(R"("0x1")")
// yields "result":"0x1", while result("42") yields a number and result("null") a null.
std::string result(std::string_view json) {
  return R"({"jsonrpc":"2.0","id":1,"result":)" + std::string(json) + "}";
}

// A JSON-RPC peer that answers each method as the test scripted it and records what it
// was sent. An unscripted method gets HTTP 500 "unscripted <method>".
class ScriptedPeer {
 public:
  // The pattern accepts a POST to whatever path, so only the JSON-RPC method selects the answer.
  // The handler runs on the server's threads while the test thread calls Script and Requests,
  // which is why both containers sit behind mu_.
  ScriptedPeer() {
    loopback_.server().Post(".*", [this](const httplib::Request& req, httplib::Response& res) {
      simdjson::dom::parser parser;
      std::string method(std::string_view(parser.parse(req.body)["method"]));
      // The fallback is set first and overwritten only when a script exists. A call the test did
      // not foresee therefore shows up as an HTTP 500 that names its method.
      Answer answer{500, "unscripted " + method};
      {
        // The lock covers only the recording and the copying of the answer. Holding it during the
        // sleep below would block Script and Requests for as long as a slow answer lasts.
        std::lock_guard lock(mu_);
        // The request is recorded before it is answered, so it is already in the list once the
        // client has its reply, and also when the client gives up on a delayed one.
        requests_.push_back({method, req.body, req.get_header_value("Content-Type"),
                             req.has_header("Authorization"), req.remote_port});
        if (auto it = answers_.find(method); it != answers_.end()) answer = it->second;
      }
      std::this_thread::sleep_for(answer.delay);
      res.status = answer.status;
      if (answer.cut) {
        // The headers announce 1000 bytes, but the provider writes 5 and returns false, which
        // makes httplib abandon the response. The client thus sees a valid status and then a body
        // that breaks off.
        res.set_content_provider(1000, "application/json",
                                 [](size_t, size_t, httplib::DataSink& sink) {
                                   sink.write("{\"res", 5);
                                   return false;
                                 });
      } else {
        res.set_content(answer.body, "application/json");
      }
    });
  }

  // Replaces an earlier script for the same method and counts from the next request on. Tests use
  // this to change the peer's behaviour while keeping the same client.
  void Script(const std::string& method, Answer answer) {
    std::lock_guard lock(mu_);
    answers_[method] = std::move(answer);
  }

  // What one request looked like on arrival. The port is the client's end of the connection, so
  // two requests with equal ports came over the same connection.
  struct Request {
    std::string method, body, content_type;
    bool authorization;
    int port;
  };
  // Returns a copy made under the lock, so a test can index and iterate without holding mu_. Later
  // requests do not appear in a copy already taken.
  std::vector<Request> Requests() {
    std::lock_guard lock(mu_);
    return requests_;
  }
  std::vector<std::string> Methods() {
    std::vector<std::string> out;
    for (const auto& r : Requests()) out.push_back(r.method);
    return out;
  }

  // The path matters to the error tests: it is the part that the client's messages replace with
  // "/xxxxx".
  std::string url() const { return loopback_.url("/rpc"); }

 private:
  std::mutex mu_;
  std::map<std::string, Answer> answers_;   // guarded by mu_
  std::vector<Request> requests_;           // guarded by mu_
  http::testing::LoopbackServer loopback_;  // last: stops before the members it uses go
};

// The three chains and what tells them apart.
struct Chain {
  std::string name;
  // A plain function pointer is enough because the three factories share one signature, so a test
  // can loop over the chains and build each client the same way.
  std::shared_ptr<Client> (*make)(Config);
  std::string not_configured, broadcast_failed, receipt_failed;
};
// The texts are spelled out here instead of being read from the clients, so a changed message
// fails the tests. Only ETH lacks the "rpc error: " prefix, so on the other two chains an error
// answer carries that prefix both before and after the method name.
const Chain kChains[] = {
    {"ETH", eth::NewClient, "ethereum not configured", "eth_sendRawTransaction failed",
     "eth_getTransactionReceipt failed"},
    {"BASE", base::NewClient, "rpc error: base", "rpc error: eth_sendRawTransaction failed",
     "rpc error: eth_getTransactionReceipt failed"},
    {"BNB", bnb::NewClient, "rpc error: bnb chain", "rpc error: eth_sendRawTransaction failed",
     "rpc error: eth_getTransactionReceipt failed"},
};

// The default limit of 5 s is far above what an undelayed loopback answer needs, so only tests
// that pass their own limit run into it. The gas amount reappears as the expected GasLimit in the
// transfer test.
Config configFor(const ScriptedPeer& peer, std::chrono::nanoseconds timeout = 5s) {
  return Config{.RPCURL = peer.url(), .Timeout = timeout, .PrivateKey = kKey, .GasAmount = 100000};
}

TEST(EvmClient, SendsTheRequestInItsExactFormOverOneConnection) {
  ScriptedPeer peer;
  peer.Script("eth_chainId", {200, result(R"("0x1")")});
  // A null receipt ends GetTxStatus after one exchange, which keeps the total at exactly two
  // requests.
  peer.Script("eth_getTransactionReceipt", {200, result("null")});
  auto client = eth::NewClient(configFor(peer));
  ASSERT_TRUE(client->GetChainID(Context::Background()));
  ASSERT_TRUE(client->GetTxStatus(Context::Background(), "0xab<>&"));
  const auto requests = peer.Requests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[0].body, R"({"jsonrpc":"2.0","method":"eth_chainId","params":[],"id":1})");
  EXPECT_EQ(requests[1].body, R"({"jsonrpc":"2.0","method":"eth_getTransactionReceipt",)"
                              R"("params":["0xab\u003c\u003e\u0026"],"id":1})");
  for (const auto& r : requests) {
    EXPECT_EQ(r.content_type, "application/json");
    EXPECT_FALSE(r.authorization);
  }
  EXPECT_EQ(requests[0].port, requests[1].port) << "the connection is reused";
}

// Every fault of one exchange, with the text that the exchange gives; BroadcastTx and
// GetTxStatus put each chain's own text in front of it.
TEST(EvmClient, ExchangeFaultsCarryTheExactTextOnEveryChain) {
  // The same body is served once with status 500 and once with 200. With 500 it is quoted as plain
  // text, with 200 it is decoded, which shows that the HTTP status is judged before the JSON.
  const std::string error_body =
      R"({"jsonrpc":"2.0","id":1,"error":{"code":-32000,"message":"nonce too low"}})";
  struct Case {
    std::string name;
    Answer answer;
    std::string want;
  };
  // The cases pin the order of the checks: HTTP status, then JSON syntax and the kinds of the
  // outer members, then the error object, then the result. The huge page has 1 << 20 = 1048576
  // bytes, of which the message keeps 4096 and states the full size.
  const Case cases[] = {
      {"429 with a body", {429, "too many requests"}, "rpc returned status 429: too many requests"},
      {"a huge error page",
       {502, std::string(1 << 20, 'x')},
       "rpc returned status 502: " + std::string(4096, 'x') +
           " [1048576 bytes in all, the first 4096 shown]"},
      {"500 with an error object", {500, error_body}, "rpc returned status 500: " + error_body},
      {"error object", {200, error_body}, "rpc error: rpc error -32000: nonce too low"},
      {"error object with data",
       {200, R"({"jsonrpc":"2.0","id":1,"error":{"code":3,"message":"reverted","data":"0x08"}})"},
       "rpc error: rpc error 3: reverted"},
      {"error wins over result",
       {200, R"({"jsonrpc":"2.0","id":1,"result":"0x1","error":{"code":-1,"message":"x"}})"},
       "rpc error: rpc error -1: x"},
      {"result of the wrong kind",
       {200, result("42")},
       "failed to unmarshal result: result: want a string, got an integer"},
      {"not JSON", {200, "<html>"}, "failed to unmarshal response: malformed JSON"},
      {"empty body", {200, ""}, "failed to unmarshal response: empty body"},
      {"an array",
       {200, "[]"},
       "failed to unmarshal response: answer: want an object, got an array"},
      {"id of the wrong kind",
       {200, R"({"id":"1","result":"0x1"})"},
       "failed to unmarshal response: id: want an integer, got a string"},
      {"error code of the wrong kind",
       {200, R"({"error":{"code":1.5,"message":"m"}})"},
       "failed to unmarshal response: error.code: want an integer, got a fractional number"},
  };
  for (const Chain& chain : kChains) {
    for (const Case& c : cases) {
      SCOPED_TRACE(chain.name + ": " + c.name);
      // Each case gets its own peer and client, so neither a script nor an open connection carries
      // over from the case before.
      ScriptedPeer peer;
      peer.Script("eth_sendRawTransaction", c.answer);
      // A receipt that is a text fails its own decoding; the receipt's kinds are below.
      Answer receipt = c.answer;
      if (c.name == "result of the wrong kind") receipt.body = result(R"("0x1")");
      peer.Script("eth_getTransactionReceipt", receipt);
      auto client = chain.make(configFor(peer));
      // One byte is enough, because BroadcastTx hex-encodes what it is given without checking that
      // it is a transaction.
      auto sent = client->BroadcastTx(Context::Background(), std::vector<std::uint8_t>{0xc0});
      ASSERT_FALSE(sent);
      EXPECT_EQ(sent.error().message(), chain.broadcast_failed + ": " + c.want);
      auto status = client->GetTxStatus(Context::Background(), "0x01");
      ASSERT_FALSE(status);
      const std::string receipt_want = c.name == "result of the wrong kind"
                                           ? "failed to unmarshal result: result: want an "
                                             "object, got a string"
                                           : c.want;
      EXPECT_EQ(status.error().message(), chain.receipt_failed + ": " + receipt_want);
      EXPECT_EQ(client->chain(), chain.name);
    }
  }
}

TEST(EvmClient, TimeLimitCancellationAndBrokenAnswers) {
  for (const Chain& chain : kChains) {
    SCOPED_TRACE(chain.name);
    ScriptedPeer peer;
    // The delay of 1500 ms serves two checks: it exceeds the 200 ms limit of the first client, and
    // it lies well above the 700 ms within which the cancelled call must return.
    peer.Script("eth_sendRawTransaction", {200, result(R"("0x1")"), 1500ms});
    peer.Script("eth_getTransactionReceipt", {200, "", 0ms, true});
    auto client = chain.make(configFor(peer, 200ms));
    const std::string url = peer.url();  // its path is hidden in error texts
    const std::string post = "POST " + url.substr(0, url.rfind("/rpc")) + "/xxxxx";

    auto slow = client->BroadcastTx(Context::Background(), std::vector<std::uint8_t>{0xc0});
    ASSERT_FALSE(slow);
    EXPECT_EQ(slow.error().message(), chain.broadcast_failed + ": rpc request failed: " + post +
                                          ": no complete answer within the time limit of 200ms");

    // Status and headers do arrive here, so the fault must be reported as a failed body read and
    // not as a failed request. Only the start of the text is compared, leaving the cause after it
    // open.
    auto cut = client->GetTxStatus(Context::Background(), "0x01");
    ASSERT_FALSE(cut);
    EXPECT_THAT(cut.error().message(),
                ::testing::StartsWith(chain.receipt_failed + ": failed to read response body: "));

    // With a limit of 10 s, the time limit cannot be what ends this call. Only the cancellation or
    // the answer after 1500 ms could.
    auto patient = chain.make(configFor(peer, 10s));
    const Context ctx = Context::WithCancel(Context::Background());
    // The thread is declared after ctx, which it captures by reference, so it is joined before ctx
    // goes out of scope.
    std::jthread canceller([&] {
      std::this_thread::sleep_for(100ms);
      ctx.Cancel();
    });
    const auto start = std::chrono::steady_clock::now();
    auto cancelled = patient->BroadcastTx(ctx, std::vector<std::uint8_t>{0xc0});
    const auto took = std::chrono::steady_clock::now() - start;
    ASSERT_FALSE(cancelled);
    EXPECT_EQ(cancelled.error().message(),
              chain.broadcast_failed + ": rpc request failed: " + post + ": context canceled");
    // The kind must survive both wrappings, the exchange's text and the chain's text in front of
    // it, so that callers need not search the message.
    EXPECT_TRUE(cancelled.error().Is(ErrorKind::kCanceled));
    EXPECT_LT(took, 700ms) << "the exchange ends with the context, not with the answer";
  }
}

TEST(EvmClient, UnconfiguredClientsSendNothing) {
  for (const Chain& chain : kChains) {
    SCOPED_TRACE(chain.name);
    // A key without an endpoint is not kept either.
    auto client =
        chain.make(Config{.RPCURL = "", .Timeout = 1s, .PrivateKey = kKey, .GasAmount = 1});
    EXPECT_EQ(client->chain(), chain.name);
    const Context ctx = Context::Background();
    // Transfer looks at the key before the endpoint. A client without an endpoint drops the
    // configured key, so it reports the missing key although kKey was passed in.
    EXPECT_EQ(client->Transfer(ctx, kZeroAddress, 1, {}).error().message(),
              "private key not configured");
    EXPECT_EQ(client->BroadcastTx(ctx, {}).error().message(), chain.not_configured);
    EXPECT_EQ(client->GetTxStatus(ctx, "0x01").error().message(), chain.not_configured);
    EXPECT_EQ(client->GetChainID(ctx).error().message(), chain.not_configured);
    EXPECT_EQ(client->GetSuggestedGasPrice(ctx).error().message(), chain.not_configured);
    EXPECT_EQ(client->GetNonce(ctx, kSender).error().message(), chain.not_configured);
    EXPECT_EQ(client->GetTransaction(ctx, "0x01").error().message(), chain.not_configured);
    EXPECT_EQ(client->GetReceipt(ctx, "0x01").error().message(), chain.not_configured);
  }
  ScriptedPeer peer;
  // The opposite case: the endpoint works but the key is empty. The empty request list at the end
  // shows that Transfer stops even before eth_chainId, unlike with a key that is present but
  // malformed.
  Config no_key = configFor(peer);
  no_key.PrivateKey.clear();
  EXPECT_EQ(eth::NewClient(no_key)
                ->Transfer(Context::Background(), kZeroAddress, 1, {})
                .error()
                .message(),
            "private key not configured");
  EXPECT_TRUE(peer.Requests().empty());
}

TEST(EvmClient, ReadsQuantitiesByTheHexRule) {
  struct Case {
    std::string answer;
    std::string want;  // the nonce, or the error
  };
  // The "0x" prefix is optional but must be lower case, and at least one digit must follow. Size
  // is judged by value, not length: leading zeros before sixteen f's still give 2^64 - 1, while a
  // 1 followed by sixteen zeros is 2^64 and too large. A null result reads as the empty text. In
  // the last case the 40 characters shown are "0x" plus 38 z's, out of 1048578.
  const Case cases[] = {
      {R"("0x1a")", "26"},
      {R"("1a")", "26"},
      {R"("0x")", R"(invalid hex quantity "0x")"},
      {R"("0X1a")", R"(invalid hex quantity "0X1a")"},
      {R"("")", R"(invalid hex quantity "")"},
      {R"("-1")", R"(invalid hex quantity "-1")"},
      {R"("0x0000000000000000000ffffffffffffffff")", "18446744073709551615"},
      {R"("0x10000000000000000")", R"(hex quantity "0x10000000000000000" exceeds 64 bits)"},
      {"null", R"(invalid hex quantity "")"},
      // A hostile answer makes an error no longer than its first 40 characters.
      {'"' + std::string(1 << 20, 'f') + '"',
       R"(hex quantity ")" + std::string(40, 'f') + R"("... (1048576 characters) exceeds 64 bits)"},
      {R"("0x)" + std::string(1 << 20, 'z') + '"',
       R"(invalid hex quantity "0x)" + std::string(38, 'z') + R"("... (1048578 characters))"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.answer);
    ScriptedPeer peer;
    peer.Script("eth_getTransactionCount", {200, result(c.answer)});
    auto nonce = base::NewClient(configFor(peer))->GetNonce(Context::Background(), kSender);
    // Folds the number and the error into one text, so that a single expected string covers both
    // outcomes.
    EXPECT_EQ(nonce ? std::to_string(*nonce) : nonce.error().message(), c.want);
    ASSERT_EQ(peer.Requests().size(), 1u);
    EXPECT_EQ(peer.Requests()[0].body,
              R"({"jsonrpc":"2.0","method":"eth_getTransactionCount","params":[")" +
                  std::string(kSender) + R"(","pending"],"id":1})");
  }

  ScriptedPeer peer;
  // 0xaa36a7 is 11155111. Chain id and gas price go through the 256-bit reader, whose errors name
  // the method, whereas GetNonce returns the parser's error bare.
  peer.Script("eth_chainId", {200, result(R"("0xaa36a7")")});
  peer.Script("eth_gasPrice", {200, result(R"("zz")")});
  auto client = eth::NewClient(configFor(peer));
  EXPECT_EQ(client->GetChainID(Context::Background()).value(), 11155111);
  EXPECT_EQ(client->GetSuggestedGasPrice(Context::Background()).error().message(),
            R"(eth_gasPrice answer: invalid hex quantity "zz")");
}

TEST(EvmClient, StatusFromTheReceiptAndTheHead) {
  struct Case {
    std::string name;
    std::string receipt;
    Answer head;
    std::string status;
    std::uint64_t confirmations, block;
  };
  const std::string max = "18446744073709551615";
  // Confirmations are head - block + 1, so head 0x12 (18) and block 0x10 (16) give 3. A block
  // above the head gives 0 instead of wrapping around. An unreadable block counts as 0, so head 5
  // gives 6. A block beyond 64 bits is held at 2^64 - 1, and with the head at the same value the
  // result is 1. A failed or unreadable head gives 0 confirmations but keeps status and block.
  const Case cases[] = {
      {"no receipt", "null", {}, "pending", 0, 0},
      {"mined",
       R"({"status":"0x1","blockNumber":"0x10"})",
       {200, result(R"("0x12")")},
       "confirmed",
       3,
       16},
      {"mined in the head block",
       R"({"status":"0x1","blockNumber":"0x12"})",
       {200, result(R"("0x12")")},
       "confirmed",
       1,
       18},
      {"reverted",
       R"({"status":"0x0","blockNumber":"0x10"})",
       {200, result(R"("0x10")")},
       "failed",
       1,
       16},
      {"status not exactly 0x0",
       R"({"status":"0x00","blockNumber":"0x10"})",
       {200, result(R"("0x10")")},
       "confirmed",
       1,
       16},
      {"no status",
       R"({"blockNumber":"0x10","logs":[]})",
       {200, result(R"("0x10")")},
       "confirmed",
       1,
       16},
      {"receipt above the head",
       R"({"status":"0x1","blockNumber":"0x20"})",
       {200, result(R"("0x12")")},
       "confirmed",
       0,
       32},
      {"head fails", R"({"status":"0x1","blockNumber":"0x10"})", {503, "down"}, "confirmed", 0, 16},
      {"head unreadable",
       R"({"status":"0x1","blockNumber":"0x10"})",
       {200, result(R"("0X12")")},
       "confirmed",
       0,
       16},
      {"block unreadable",
       R"({"status":"0x1","blockNumber":"0xzz"})",
       {200, result(R"("0x5")")},
       "confirmed",
       6,
       0},
      {"block beyond 64 bits",
       R"({"status":"0x1","blockNumber":"0x1ffffffffffffffff"})",
       {200, result(R"("0xffffffffffffffff")")},
       "confirmed",
       1,
       std::stoull(max)},
  };
  for (const Chain& chain : kChains) {
    for (const Case& c : cases) {
      SCOPED_TRACE(chain.name + ": " + c.name);
      ScriptedPeer peer;
      peer.Script("eth_getTransactionReceipt", {200, result(c.receipt)});
      peer.Script("eth_blockNumber", c.head);
      auto status = chain.make(configFor(peer))->GetTxStatus(Context::Background(), "0xfeed");
      ASSERT_TRUE(status) << status.error().message();
      // The hash comes from the caller's argument, since none of the scripted receipts holds one.
      EXPECT_EQ(status->TxHash, "0xfeed");
      EXPECT_EQ(status->Status, c.status);
      EXPECT_EQ(status->Confirmations, c.confirmations);
      EXPECT_EQ(status->BlockNumber, c.block);
      EXPECT_EQ(status->Chain, chain.name);
      // Without a receipt there is no block to count from, so the head must not be asked for. That
      // is why this case can leave its head answer at the default.
      if (c.receipt == "null") {
        EXPECT_THAT(peer.Methods(), ElementsAre("eth_getTransactionReceipt"));
      }
    }
  }
  ScriptedPeer missing;
  // An answer with neither result nor error counts as a null receipt, hence "pending" and not a
  // failure.
  missing.Script("eth_getTransactionReceipt", {200, R"({"jsonrpc":"2.0","id":1})"});
  EXPECT_EQ(bnb::NewClient(configFor(missing))->GetTxStatus(Context::Background(), "0x1")->Status,
            "pending");
}

// A transaction and a receipt are read for their text members alone, each a string or null;
// the exchange's errors come back as they are.
TEST(EvmClient, TransactionAndReceiptReadTheirTextsStrictly) {
  struct Case {
    std::string name;
    Answer answer;
    std::string want;  // "<input> <to> <block>", "none", or the error
  };
  // Member names match regardless of case and the last one wins, so "INPUT" followed by "Input"
  // yields 0x2. A null member becomes an empty text, which is why that expectation ends in two
  // spaces. Members that are not needed, such as "gas", are skipped.
  const Case cases[] = {
      {"mined",
       {200, result(R"({"input":"0xAB","to":"0x00","blockNumber":"0x10","gas":"0x1"})")},
       "0xAB 0x00 0x10"},
      {"names in another case, later ones win",
       {200, result(R"({"INPUT":"0x1","Input":"0x2","TO":null,"blocknumber":null})")},
       "0x2  "},
      {"unknown to the node", {200, result("null")}, "none"},
      {"no result", {200, R"({"jsonrpc":"2.0","id":1})"}, "none"},
      {"a member of another kind",
       {200, result(R"({"input":1})")},
       "failed to unmarshal result: result.input: want a string, got an integer"},
      {"not an object",
       {200, result(R"(["0x1"])")},
       "failed to unmarshal result: result: want an object, got an array"},
      {"refused",
       {200, R"({"jsonrpc":"2.0","id":1,"error":{"code":-32000,"message":"no"}})"},
       "rpc error: rpc error -32000: no"},
      {"an HTTP failure", {502, "bad gateway"}, "rpc returned status 502: bad gateway"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScriptedPeer peer;
    peer.Script("eth_getTransactionByHash", c.answer);
    auto tx = eth::NewClient(configFor(peer))->GetTransaction(Context::Background(), "0xfeed");
    // Two levels are told apart: !tx means the exchange failed, while an empty optional inside a
    // successful result means the node does not have the transaction.
    EXPECT_EQ(!tx   ? tx.error().message()
              : *tx ? fmt::format("{} {} {}", (*tx)->Input, (*tx)->To, (*tx)->BlockNumber)
                    : "none",
              c.want);
    EXPECT_THAT(peer.Requests().at(0).body, HasSubstr(R"("params":["0xfeed"])"));
  }
  ScriptedPeer peer;
  peer.Script("eth_getTransactionReceipt",
              {200, result(R"({"Status":"0x0","blockNumber":"0x7","logs":[]})")});
  auto client = bnb::NewClient(configFor(peer));
  auto receipt = client->GetReceipt(Context::Background(), "0xfeed");
  ASSERT_TRUE(receipt && *receipt);
  EXPECT_EQ((*receipt)->Status, "0x0");
  EXPECT_EQ((*receipt)->BlockNumber, "0x7");
  // The same client asks for the same hash again and must see the new answer, because nothing is
  // kept between calls.
  peer.Script("eth_getTransactionReceipt", {200, result("null")});
  EXPECT_EQ(client->GetReceipt(Context::Background(), "0xfeed").value(), std::nullopt);
  // One exchange per call: GetReceipt does not ask for the head block as GetTxStatus does.
  EXPECT_THAT(peer.Methods(),
              ElementsAre("eth_getTransactionReceipt", "eth_getTransactionReceipt"));
}

TEST(EvmClient, BroadcastReturnsTheNodesTextUnchecked) {
  ScriptedPeer peer;
  // With neither result nor error in the answer, the broadcast still succeeds and returns an empty
  // hash. Callers have to expect that.
  peer.Script("eth_sendRawTransaction", {200, R"({"jsonrpc":"2.0","id":1})"});
  auto client = eth::NewClient(configFor(peer));
  // 0xAB checks that the hex is written in lower case, and 0x01 that each byte keeps its leading
  // zero: the parameter must read "0xab01".
  auto empty = client->BroadcastTx(Context::Background(), std::vector<std::uint8_t>{0xAB, 0x01});
  ASSERT_TRUE(empty) << empty.error().message();
  EXPECT_EQ(*empty, "");
  EXPECT_EQ(peer.Requests()[0].body,
            R"({"jsonrpc":"2.0","method":"eth_sendRawTransaction","params":["0xab01"],"id":1})");
  peer.Script("eth_sendRawTransaction", {200, result(R"("not a hash")")});
  EXPECT_EQ(client->BroadcastTx(Context::Background(), {}).value(), "not a hash");
}

TEST(EvmClient, TransferMakesFourExchangesInOrder) {
  ScriptedPeer peer;
  // The answers are chosen to be recognised in the signed transaction further down: 0x38 is chain
  // id 56, 0x1a is nonce 26 and 0x3b9aca00 is a gas price of 1000000000 wei.
  peer.Script("eth_chainId", {200, result(R"("0x38")")});
  peer.Script("eth_getTransactionCount", {200, result(R"("0x1a")")});
  peer.Script("eth_gasPrice", {200, result(R"("0x3b9aca00")")});
  // This is not valid hex, so finding it in the result proves that Transfer hands back the node's
  // text and not a hash it computed itself.
  peer.Script("eth_sendRawTransaction", {200, result(R"("0xhash")")});
  auto client = bnb::NewClient(configFor(peer));
  const std::vector<std::uint8_t> digest(32, 0x5a);
  auto hash = client->Transfer(Context::Background(), kZeroAddress, 0, digest);
  ASSERT_TRUE(hash) << hash.error().message();
  EXPECT_EQ(*hash, "0xhash");
  EXPECT_THAT(peer.Methods(), ElementsAre("eth_chainId", "eth_getTransactionCount", "eth_gasPrice",
                                          "eth_sendRawTransaction"));
  // The configuration holds only the key, so this address must have been derived from it before
  // the nonce was asked for.
  EXPECT_THAT(peer.Requests()[1].body, HasSubstr(std::string(kSender)));

  // What was sent is the transaction the node's answers call for.
  simdjson::dom::parser parser;
  // The view points into memory owned by the parser, so the parser has to stay alive, and must not
  // parse again, until the bytes are extracted below.
  const std::string_view param(
      parser.parse(peer.Requests()[3].body)["params"].at(0).get_string().value());
  ethtx::Bytes raw;
  // Starts at 2 to skip "0x" and takes two digits per byte: "0xab01" gives "ab" at 2 and "01" at
  // 4.
  for (std::size_t i = 2; i + 1 < param.size(); i += 2) {
    raw.push_back(
        static_cast<std::uint8_t>(std::stoi(std::string(param.substr(i, 2)), nullptr, 16)));
  }
  auto tx = ethtx::testing::DecodeSigned(raw);
  ASSERT_TRUE(tx) << tx.error().message();
  EXPECT_EQ(tx->Tx.Nonce, 26u);
  EXPECT_EQ(tx->Tx.GasPrice, 1000000000);
  EXPECT_EQ(tx->Tx.GasLimit, 100000u);
  EXPECT_EQ(tx->Tx.To, ethtx::Address{});
  EXPECT_EQ(tx->Tx.Value, 0);
  EXPECT_EQ(tx->Tx.Data, digest);
  // The chain id is read back from the signature. Under EIP-155 its v value is 2 * 56 + 35 = 147
  // or 148, so this fails if the transaction was signed for another chain.
  EXPECT_EQ(ethtx::testing::ChainIdOf(*tx).value(), 56);
  // Recovering the sender covers the whole signature: if the signed hash differed from the one the
  // decoded fields give, another address would come out.
  EXPECT_EQ(ethtx::ChecksumText(ethtx::testing::RecoverSender(*tx).value()), kSender);
}

// A key that does not parse ends the transfer after eth_chainId and before anything else,
// and its text names the fault, never the key.
TEST(EvmClient, BadKeysFailAfterTheChainIdWithoutShowingTheKey) {
  const std::string k(kKey);
  struct Case {
    std::string key;
    std::string want;
  };
  // Length is checked before digits, so a "0x" prefix is reported as 66 characters and not as a
  // bad digit. Positions count from 0: the x after ten kept digits is at position 10. The last two
  // keys have 64 valid digits and are refused for their value alone.
  const Case cases[] = {
      {"0x" + k, "invalid private key: want 64 hex digits, got 66 characters"},
      {k.substr(1), "invalid private key: want 64 hex digits, got 63 characters"},
      {k.substr(0, 10) + "x" + k.substr(11),
       "invalid private key: invalid hex digit at position 10"},
      {std::string(64, '0'), "invalid private key: the key is zero"},
      {"fffffffffffffffffffffffffffffffebaaedce6af48a03bbfd25e8cd0364141",
       "invalid private key: the key is not below the group order"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.want);
    ScriptedPeer peer;
    peer.Script("eth_chainId", {200, result(R"("0x1")")});
    Config config = configFor(peer);
    config.PrivateKey = c.key;
    auto sent = eth::NewClient(config)->Transfer(Context::Background(), kZeroAddress, 1, {});
    ASSERT_FALSE(sent);
    EXPECT_EQ(sent.error().message(), c.want);
    // The key is parsed only after the chain id has arrived, so exactly one request goes out.
    // Parsing it earlier would change this list.
    EXPECT_THAT(peer.Methods(), ElementsAre("eth_chainId"));
  }
}

TEST(EvmClient, TransferPassesItsStepsErrorsOnUnchanged) {
  ScriptedPeer peer;
  // Each round lets the transfer get one step further before it fails. Every call starts again at
  // eth_chainId, so a step that has had its turn is scripted with a good answer before the next
  // one is broken.
  peer.Script("eth_chainId", {429, "slow down"});
  auto client = base::NewClient(configFor(peer));
  EXPECT_EQ(client->Transfer(Context::Background(), kZeroAddress, 0, {}).error().message(),
            "rpc returned status 429: slow down");
  peer.Script("eth_chainId", {200, result(R"("0x2105")")});
  peer.Script("eth_getTransactionCount", {200, result(R"("0X1")")});
  EXPECT_EQ(client->Transfer(Context::Background(), kZeroAddress, 0, {}).error().message(),
            R"(invalid hex quantity "0X1")");
  peer.Script("eth_getTransactionCount", {200, result(R"("0x1")")});
  // The body has neither "jsonrpc" nor "id", and the error in it is still read.
  peer.Script("eth_gasPrice", {200, R"({"error":{"code":-32601,"message":"no such method"}})"});
  EXPECT_EQ(client->Transfer(Context::Background(), kZeroAddress, 0, {}).error().message(),
            "rpc error: rpc error -32601: no such method");
}

TEST(EvmClient, EndpointThatCannotBeUsed) {
  // Building the client succeeds for both texts, since the endpoint is examined only at the first
  // exchange. One is no URL at all, the other is well formed but has a scheme the client does not
  // speak; both fail as a parse error.
  for (const std::string url : {"not a url", "ftp://127.0.0.1/"}) {
    auto client =
        eth::NewClient(Config{.RPCURL = url, .Timeout = 1s, .PrivateKey = "", .GasAmount = 0});
    auto id = client->GetChainID(Context::Background());
    ASSERT_FALSE(id);
    EXPECT_THAT(id.error().message(), ::testing::StartsWith("failed to create request: parse \""));
  }
}

// Hosted nodes take an API key in the endpoint's path or query; no error text shows it.
TEST(EvmClient, ErrorsHideAKeyInTheEndpoint) {
  int port = 0;
  {
    // The server lives only inside this block. Its port is kept after it has stopped, which gives
    // an address where a connection attempt fails at once.
    http::testing::LoopbackServer gone;
    port = gone.port();
  }
  const std::string origin = "http://127.0.0.1:" + std::to_string(port);
  for (const Chain& chain : kChains) {
    SCOPED_TRACE(chain.name);
    // The two URLs fail at different stages. The first parses and fails on connecting; the second
    // lacks the closing bracket of its IPv6 host and fails in parsing. Both messages must mask
    // path and query. The pairs need one common type for the braced list, hence the explicit
    // std::string.
    for (const auto& [url, want] : {
             std::pair{origin + "/v3/0123abcd?apikey=4567ef",
                       "rpc request failed: POST " + origin + "/xxxxx: "},
             std::pair{std::string("http://[::1/v3/0123abcd?apikey=4567ef"),
                       std::string("failed to create request: parse \"http://[::1/xxxxx\": ")},
         }) {
      auto client = chain.make(Config{.RPCURL = url, .Timeout = 2s, .PrivateKey = kKey});
      auto sent = client->BroadcastTx(Context::Background(), std::vector<std::uint8_t>{0xc0});
      ASSERT_FALSE(sent);
      EXPECT_THAT(sent.error().message(),
                  ::testing::StartsWith(chain.broadcast_failed + ": " + want));
      // The path and the query each hold a marker of their own, so masking only one of them would
      // still fail the test.
      EXPECT_THAT(sent.error().message(), ::testing::Not(HasSubstr("0123abcd")));
      EXPECT_THAT(sent.error().message(), ::testing::Not(HasSubstr("4567ef")));
    }
  }
}

}  // namespace
}  // namespace vd::blockchain::evm
