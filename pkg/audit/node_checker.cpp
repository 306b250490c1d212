#include "pkg/audit/node_checker.h"

#include <fmt/format.h>
#include <simdjson.h>

#include <algorithm>
#include <cctype>
#include <utility>

#include "pkg/audit/raw_transaction.h"
#include "platform/hex/hex.h"
#include "platform/json/rpc.h"
#include "platform/json/writer.h"
#include "shared/blockchain/chains/btc/client.h"

namespace vd::audit {
namespace {

using simdjson::dom::element;

constexpr std::string_view kZeroAddress = "0x0000000000000000000000000000000000000000";

std::string lower(std::string_view text) {
  std::string out(text);
  std::transform(out.begin(), out.end(), out.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return out;
}

// A member's text, or empty when absent or not a text.
std::string textAt(element object, std::string_view key) {
  std::string_view text;
  if (object[key].get_string().get(text) != simdjson::SUCCESS) return {};
  return std::string(text);
}

std::optional<std::int64_t> int64At(element object, std::string_view key) {
  std::int64_t value = 0;
  if (object[key].get_int64().get(value) != simdjson::SUCCESS) return std::nullopt;
  return value;
}

// The answer of one JSON-RPC call: its result as JSON text, or the node's error object.
struct Answer {
  std::string result = "null";
  std::optional<std::int64_t> error_code;
  std::string error_message;
  bool ok() const { return !error_code; }
};

// One exchange. Fails when no JSON-RPC answer came (no connection, an HTTP status without
// a JSON-RPC body, malformed JSON); an error object is an Answer, since some of them are
// expected (a transaction a node does not know).
Result<Answer> call(const Context& ctx, http::Client& http, const NodeEndpoint& node, bool bitcoin,
                    std::string_view method, std::string_view params_json) {
  http::Request request{
      .url = node.URL,
      .body = json::RpcRequestBody(bitcoin ? json::RpcVersion::k1_0 : json::RpcVersion::k2_0,
                                   method, params_json),
      .headers = {{"Content-Type", "application/json"}},
      .shown_url = http::Request::Shown::kOrigin};
  if (bitcoin) request.basic_auth = http::Request::BasicAuth{node.User, node.Password};
  auto response = http.Post(ctx, request);
  if (!response) return Fail(fmt::format("{}", method), std::move(response.error()));
  if (response->body_error) return Fail(fmt::format("{}", method), *response->body_error);
  simdjson::dom::parser parser;
  element root;
  if (parser.parse(response->body).get(root) != simdjson::SUCCESS || !root.is_object()) {
    return Fail(fmt::format("{}: the node answered HTTP status {} without a JSON-RPC answer",
                            method, response->status));
  }
  Answer answer;
  element error;
  if (root["error"].get(error) == simdjson::SUCCESS && !error.is_null()) {
    answer.error_code = int64At(error, "code").value_or(0);
    answer.error_message = textAt(error, "message");
    return answer;
  }
  if (response->status != 200) {
    return Fail(fmt::format("{}: the node answered HTTP status {}", method, response->status));
  }
  element result;
  if (root["result"].get(result) == simdjson::SUCCESS) answer.result = simdjson::minify(result);
  return answer;
}

// The answer's result, failing on an error object.
Result<std::string> resultOf(Result<Answer> answer, std::string_view method) {
  if (!answer) return Fail(std::move(answer.error()));
  if (!answer->ok()) {
    return Fail(
        fmt::format("{}: rpc error {}: {}", method, *answer->error_code, answer->error_message));
  }
  return std::move(answer->result);
}

// A hex quantity ("0x1a") as decimal text; empty when it is not one.
std::string decimalOfQuantity(std::string_view hex) {
  if (!hex.starts_with("0x") || hex.size() < 3 || hex.size() > 18) return {};
  std::uint64_t value = 0;
  for (char c : hex.substr(2)) {
    const int digit = hex::DigitValue(c);
    if (digit < 0) return {};
    value = value * 16 + static_cast<std::uint64_t>(digit);
  }
  return std::to_string(value);
}

std::string jsonText(std::string_view text) {
  std::string out;
  json::AppendQuoted(out, text);
  return out;
}

Result<std::vector<std::string>> checkEvm(const Context& ctx, http::Client& http,
                                          const NodeEndpoint& node, std::string& chain_id,
                                          const AnchorClaim& claim) {
  std::vector<std::string> problems;
  if (chain_id.empty()) {
    auto id = resultOf(call(ctx, http, node, false, "eth_chainId", "[]"), "eth_chainId");
    if (!id) return Fail(std::move(id.error()));
    simdjson::dom::parser parser;
    std::string_view text;
    element value;
    if (parser.parse(*id).get(value) != simdjson::SUCCESS ||
        value.get_string().get(text) != simdjson::SUCCESS) {
      return Fail("eth_chainId: the answer is not a quantity");
    }
    chain_id = decimalOfQuantity(text);
  }
  if (chain_id != claim.ChainId) {
    problems.push_back(
        fmt::format("chainId: the node is on chain {}, not {}", chain_id, claim.ChainId));
    return problems;
  }
  const std::string params = "[" + jsonText(claim.TransactionHash) + "]";
  auto tx_text = resultOf(call(ctx, http, node, false, "eth_getTransactionByHash", params),
                          "eth_getTransactionByHash");
  if (!tx_text) return Fail(std::move(tx_text.error()));
  simdjson::dom::parser parser;
  element tx;
  if (parser.parse(*tx_text).get(tx) != simdjson::SUCCESS)
    return Fail("eth_getTransactionByHash: malformed answer");
  if (tx.is_null()) {
    problems.push_back("transactionHash: the node has no such transaction");
    return problems;
  }
  if (!tx.is_object()) return Fail("eth_getTransactionByHash: the answer is not a transaction");
  const std::string input = lower(textAt(tx, "input"));
  if (input != "0x" + claim.Digest) {
    problems.push_back(fmt::format("digest: the transaction carries {}, not the digest {}",
                                   input.empty() ? "no input" : input, claim.Digest));
  }
  const std::string to = lower(textAt(tx, "to"));
  if (to != kZeroAddress) {
    problems.push_back(
        fmt::format("transactionHash: the transaction goes to {}, not to the zero address",
                    to.empty() ? "no address" : to));
  }
  const std::string block = decimalOfQuantity(textAt(tx, "blockNumber"));
  if (block.empty()) {
    problems.push_back("block: the transaction is not in a block yet");
    return problems;
  }
  if (block != claim.Block) {
    problems.push_back(
        fmt::format("block: the transaction is in block {}, not {}", block,
                    claim.Block.empty() ? "in none (no block recorded)" : claim.Block));
  }
  auto receipt_text = resultOf(call(ctx, http, node, false, "eth_getTransactionReceipt", params),
                               "eth_getTransactionReceipt");
  if (!receipt_text) return Fail(std::move(receipt_text.error()));
  element receipt;
  if (parser.parse(*receipt_text).get(receipt) == simdjson::SUCCESS && receipt.is_object() &&
      textAt(receipt, "status") == "0x0") {
    problems.push_back("transactionHash: the transaction failed (receipt status 0x0)");
  }
  return problems;
}

Result<std::vector<std::string>> checkBitcoin(const Context& ctx, http::Client& http,
                                              const NodeEndpoint& node, std::string& network,
                                              const AnchorClaim& claim) {
  std::vector<std::string> problems;
  simdjson::dom::parser parser;
  if (network.empty()) {
    auto info =
        resultOf(call(ctx, http, node, true, "getblockchaininfo", "[]"), "getblockchaininfo");
    if (!info) return Fail(std::move(info.error()));
    element value;
    if (parser.parse(*info).get(value) != simdjson::SUCCESS || textAt(value, "chain").empty()) {
      return Fail("getblockchaininfo: the answer names no chain");
    }
    network = textAt(value, "chain");
  }
  // Ethereum's main network and Bitcoin's test networks share the id "1": only the node's
  // own network tells which one a record means.
  if (!chains::BitcoinNetworkServes(network, claim.ChainId)) {
    problems.push_back(
        fmt::format("chainId: the node is on the network \"{}\", which does not "
                    "serve chain id {}",
                    network, claim.ChainId));
    return problems;
  }
  const std::string id = jsonText(claim.TransactionHash);
  // The outputs' scripts and the block hash, from whichever answer knows the transaction.
  std::vector<std::string> scripts;
  std::string block_hash;
  std::int64_t block_height = -1;
  auto raw = call(ctx, http, node, true, "getrawtransaction", "[" + id + ",true]");
  if (!raw) return Fail(std::move(raw.error()));
  if (raw->ok()) {
    element tx;
    if (parser.parse(raw->result).get(tx) != simdjson::SUCCESS || !tx.is_object()) {
      return Fail("getrawtransaction: the answer is not a transaction");
    }
    block_hash = textAt(tx, "blockhash");
    simdjson::dom::array outputs;
    if (tx["vout"].get_array().get(outputs) == simdjson::SUCCESS) {
      for (element out : outputs) scripts.push_back(lower(textAt(out["scriptPubKey"], "hex")));
    }
  } else {
    // Without a transaction index a mined transaction is known only to the wallet that made it.
    auto wallet = call(ctx, http, node, true, "gettransaction", "[" + id + "]");
    if (!wallet) return Fail(std::move(wallet.error()));
    if (!wallet->ok()) {
      problems.push_back(fmt::format("transactionHash: the node has no such transaction ({}; {})",
                                     raw->error_message, wallet->error_message));
      return problems;
    }
    element tx;
    if (parser.parse(wallet->result).get(tx) != simdjson::SUCCESS || !tx.is_object()) {
      return Fail("gettransaction: the answer is not a transaction");
    }
    block_hash = textAt(tx, "blockhash");
    block_height = int64At(tx, "blockheight").value_or(-1);
    auto outputs = OutputScripts(textAt(tx, "hex"));
    if (!outputs) return Fail("gettransaction", std::move(outputs.error()));
    scripts = std::move(*outputs);
  }
  const std::string want = "6a20" + claim.Digest;  // OP_RETURN, a push of 32 bytes
  if (std::find(scripts.begin(), scripts.end(), want) == scripts.end()) {
    problems.push_back(fmt::format(
        "digest: no output of the transaction pushes exactly the digest {}", claim.Digest));
  }
  if (block_hash.empty()) {
    problems.push_back("block: the transaction is not in a block yet");
    return problems;
  }
  if (block_height < 0) {
    auto header =
        resultOf(call(ctx, http, node, true, "getblockheader", "[" + jsonText(block_hash) + "]"),
                 "getblockheader");
    if (!header) return Fail(std::move(header.error()));
    element h;
    if (parser.parse(*header).get(h) != simdjson::SUCCESS || !int64At(h, "height")) {
      return Fail("getblockheader: the answer has no height");
    }
    block_height = *int64At(h, "height");
  }
  if (std::to_string(block_height) != claim.Block) {
    problems.push_back(
        fmt::format("block: the transaction is in block {}, not {}", block_height,
                    claim.Block.empty() ? "in none (no block recorded)" : claim.Block));
  }
  return problems;
}

}  // namespace

void NodeChecker::Add(const std::string& name, NodeEndpoint endpoint) {
  if (auto chain = chains::ChainNamed(name);
      chain && chains::RowOf(*chain).family == chains::Family::kBitcoin) {
    endpoint.URL = blockchain::btc::EndpointOf(endpoint.URL);
  }
  auto http = std::make_unique<http::Client>(endpoint.Timeout);
  nodes_[name] = Node{std::move(endpoint), std::move(http), {}};
}

bool NodeChecker::Covers(const chains::Row& chain) const { return nodes_.contains(chain.name); }

Result<std::vector<std::string>> NodeChecker::Check(const Context& ctx, const chains::Row& chain,
                                                    const AnchorClaim& claim) {
  auto it = nodes_.find(chain.name);
  if (it == nodes_.end()) return Fail(fmt::format("no node of chain {}", chain.name));
  Node& node = it->second;
  switch (chain.family) {
    case chains::Family::kEvm:
      return checkEvm(ctx, *node.http, node.endpoint, node.chain_id, claim);
    case chains::Family::kBitcoin:
      return checkBitcoin(ctx, *node.http, node.endpoint, node.chain_id, claim);
  }
  std::unreachable();
}

Result<std::optional<ChainChecker::SentCount>> NodeChecker::CountSent(const Context& ctx,
                                                                      const chains::Row& chain) {
  auto it = nodes_.find(chain.name);
  if (it == nodes_.end() || chain.family != chains::Family::kEvm) return std::nullopt;
  Node& node = it->second;
  if (node.endpoint.Sender.empty()) return std::nullopt;
  auto count = resultOf(call(ctx, *node.http, node.endpoint, false, "eth_getTransactionCount",
                             "[" + jsonText(node.endpoint.Sender) + ",\"pending\"]"),
                        "eth_getTransactionCount");
  if (!count) return Fail(std::move(count.error()));
  simdjson::dom::parser parser;
  std::string_view text;
  element value;
  std::string decimal;
  if (parser.parse(*count).get(value) == simdjson::SUCCESS &&
      value.get_string().get(text) == simdjson::SUCCESS) {
    decimal = decimalOfQuantity(text);
  }
  if (decimal.empty()) return Fail("eth_getTransactionCount: the answer is not a quantity");
  return SentCount{node.endpoint.Sender, std::stoull(decimal)};
}

}  // namespace vd::audit
