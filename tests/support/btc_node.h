#ifndef VD_TESTS_SUPPORT_BTC_NODE_H_
#define VD_TESTS_SUPPORT_BTC_NODE_H_

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/http/client.h"
#include "tests/support/process.h"

namespace vd::tests {

// A transaction that the fake node accepted through sendrawtransaction, as it decoded it.
struct BtcSentTx {
  struct Input {
    std::string txid{};
    std::uint32_t vout = 0;
    std::uint32_t sequence = 0;  // below 0xfffffffe: signals replacement (BIP 125)
  };
  struct Output {
    std::int64_t amount = 0;  // satoshis
    std::string script{};     // scriptPubKey, hex
    std::string type{};       // as the node names it: "witness_v0_keyhash", "nulldata", ...
    std::string address{};    // empty when the script has none (OP_RETURN)
    std::optional<std::string> data{};  // the push of an OP_RETURN output, hex
  };
  std::string txid{};
  std::int64_t version = 0;
  std::uint32_t locktime = 0;
  std::int64_t vsize = 0;
  std::int64_t fee = 0;  // satoshis
  std::vector<Input> inputs{};
  std::vector<Output> outputs{};
};

// An RPC request that reached the fake node, in order of arrival.
struct BtcRequest {
  std::string path{};    // "/" or "/wallet/<name>"
  std::string method{};  // empty when the login failed or the body was no JSON
  std::string params{};  // the parameter list as compact JSON
  bool authorized = false;
};

// Instead of answering, the fake node answers the next `times` requests of `method` ("*":
// any) with: `status` and `body` as they are; or, by `mode`, "close" (drops the connection
// without an answer) or "truncate" (a 200 whose body breaks off). `delay_ms` first pauses;
// a fault with only a pause then answers normally.
struct BtcFault {
  std::string method{};
  int times = 1;  // -1: every request from now on
  std::optional<int> status{};
  std::string body{};
  std::string mode{};
  int delay_ms = 0;
};

// Settings of the fake node; those left unset stay as they are. Defaults at start: relay
// fee 0.00001000 BTC/kvB, no transaction index, one wallet loaded, the wallet signs,
// mainnet addresses, funding at 2 sat/vB, no mining until asked.
struct BtcNodeSettings {
  std::optional<std::string> relayfee{};  // raw JSON of "relayfee": "0.00001000", "\"1\"", "null"
  std::optional<bool> txindex{};          // with it, getrawtransaction finds mined transactions too
  std::optional<int> wallets{};    // loaded wallets "w1", "w2": 0 or 2 fail wallet calls on "/"
  std::optional<bool> can_sign{};  // false: signrawtransactionwithwallet answers complete false
  std::optional<std::string> network{};  // "main" (bc1…, 1…, 3…) or "test" (tb1…, m…, n…, 2…)
  std::optional<std::int64_t> fee_rate{};  // sat/vB that fundrawtransaction pays
  std::optional<bool> automine{};          // mine a block after every accepted transaction
};

// A fake Bitcoin Core node (tests/peers/btc-node.mjs, run with Node.js) on a free
// loopback port, for tests of anything that talks to a Bitcoin node. It answers as Core
// does for JSON-RPC "1.0" requests (both "result" and "error" in every reply; RPC errors
// with HTTP 500, 404 for an unknown method; 401 with an empty body for a wrong login) and
// keeps a chain and one wallet whose transactions are real: fundrawtransaction adds a
// wallet coin and change, signrawtransactionwithwallet signs (P2WPKH), sendrawtransaction
// checks the signatures, the coins, the dust and the relay fee, and returns the real txid.
// Like a node without -txindex, getrawtransaction finds a transaction only while it is in
// the mempool (-5 once mined; its verbose answer has no "blockheight"), gettransaction
// gives "blockheight" once mined and negative "confirmations" once conflicted.
//
// The constructor starts the node and returns once it serves (it throws
// std::runtime_error, with the node's output, when it cannot start within 20 seconds:
// Node.js missing from PATH, or `npm ci --prefix tests/peers` not run). The destructor
// stops it, on every path out of a test (SIGTERM; it is killed with the thread that started
// it should the test process crash, so construct it on the test's own thread). The control calls
// throw std::runtime_error when the node refuses them. Use from one thread at a time.
//
//   vd::tests::FakeBitcoinNode node;
//   auto client = btc::NewClient({.RPCURL = node.URL(), .Username = node.user(),
//                                 .Password = node.password(), ...});
//   auto txid = client->LedgerHashOnChain(ctx, address, 0, digest);
//   node.Mine(2);                       // two confirmations
//   auto sent = node.Sent().back();     // the outputs as the node decoded them
class FakeBitcoinNode {
 public:
  FakeBitcoinNode();
  FakeBitcoinNode(std::string user, std::string password);
  ~FakeBitcoinNode();
  FakeBitcoinNode(const FakeBitcoinNode&) = delete;
  FakeBitcoinNode& operator=(const FakeBitcoinNode&) = delete;

  // "http://127.0.0.1:<port>", the node endpoint (wallet endpoints: + "/wallet/w1").
  std::string URL() const;
  int port() const { return port_; }
  const std::string& user() const { return user_; }
  const std::string& password() const { return password_; }

  // Mines `blocks` blocks, the mempool into the first; returns their hashes.
  std::vector<std::string> Mine(int blocks = 1);
  // Mines a transaction that double-spends the inputs of mempool transaction `txid`, which
  // conflicts with the chain from then on; returns the id of the one mined.
  std::string Conflict(const std::string& txid);
  void Configure(const BtcNodeSettings& settings);
  void InjectFault(const BtcFault& fault);
  std::vector<BtcRequest> Requests();
  void ClearRequests();
  std::vector<BtcSentTx> Sent();
  std::uint64_t Height();
  // The wallet's receiving address (P2WPKH) on the current network.
  std::string WalletAddress();

 private:
  std::string control(std::string_view command, std::string body = "{}");

  std::string user_;
  std::string password_;
  int port_ = 0;
  std::unique_ptr<Process> process_;
  http::Client http_;
};

}  // namespace vd::tests

#endif  // VD_TESTS_SUPPORT_BTC_NODE_H_
