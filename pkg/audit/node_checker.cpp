/*
 * Compares one anchoring claim with what a chain's node reports, and returns each mismatch as a
 * text. Check finds the node by the chain's name and takes the EVM or the Bitcoin path by the
 * chain's family. Both paths settle which network the node is on, then fetch the transaction, then
 * compare its payload and its block, and they return early once nothing later could be compared. A
 * mismatch joins the list, while a request that fails ends the check with an error and drops the
 * mismatches found so far. The network's name or id is kept in the node's entry after the first
 * answer, so Check changes state.
 */
#include "pkg/audit/node_checker.h"

#include <fmt/format.h>

#include <algorithm>
#include <cctype>
#include <utility>

#include "shared/blockchain/chains/evm/quantity.h"

namespace vd::audit {
namespace {

constexpr std::string_view kZeroAddress = "0x0000000000000000000000000000000000000000";

// How deep the clients wrap what went wrong: an EVM read's error is the exchange's
// ("rpc request failed: <why>"), a Bitcoin read's puts its method around that
// ("getblockheader failed: rpc request failed: <why>").
constexpr int kEvmSteps = 1;
constexpr int kBitcoinSteps = 2;

// "<method>: <why>", the transport's or the node's words ("POST <url>: ...", "rpc error
// <code>: <message>") without the client's names of its steps; an error the client made
// itself (an answer of an HTTP status other than 200, a quantity that does not parse) is
// kept whole.
std::unexpected<Error> cannotAsk(std::string_view method, const Error& error, int steps) {
  const Error* why = &error;
  // Stops early at an error without a cause, so the result is never null. With two steps and an
  // error that wraps only one cause, the loop moves once and keeps that cause.
  for (int i = 0; i < steps && why->cause() != nullptr; ++i) why = why->cause();
  return Fail(method, *why);
}

std::string lower(std::string_view text) {
  std::string out(text);
  // std::tolower is undefined for negative values, which a plain char can hold, so each character
  // passes through unsigned char.
  std::transform(out.begin(), out.end(), out.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return out;
}

// Called after the two block numbers were found to differ. For a claim without a block the text
// reads "block 1, not in none (no block recorded)".
std::string blockProblem(std::string_view block, const AnchorClaim& claim) {
  return fmt::format("block: the transaction is in block {}, not {}", block,
                     claim.Block.empty() ? "in none (no block recorded)" : claim.Block);
}

Result<std::vector<std::string>> checkEvm(const Context& ctx, blockchain::evm::Client& client,
                                          std::string& chain_id, const AnchorClaim& claim) {
  std::vector<std::string> problems;
  // chain_id is the node entry's own text, passed by reference: it is filled by the first answer
  // and reused by later checks. A failed request leaves it empty, so the next check asks again.
  if (chain_id.empty()) {
    auto id = client.GetChainID(ctx);
    if (!id) return cannotAsk("eth_chainId", id.error(), kEvmSteps);
    chain_id = id->str();
  }
  // A transaction hash means nothing on another chain, so the check ends here instead of adding a
  // misleading "no such transaction".
  if (chain_id != claim.ChainId) {
    problems.push_back(
        fmt::format("chainId: the node is on chain {}, not {}", chain_id, claim.ChainId));
    return problems;
  }
  auto tx = client.GetTransaction(ctx, claim.TransactionHash);
  if (!tx) return cannotAsk("eth_getTransactionByHash", tx.error(), kEvmSteps);
  // Two levels: a failed result means the question got no answer, an empty value inside it means
  // the node answered that it has no such transaction.
  if (!*tx) {
    problems.push_back("transactionHash: the node has no such transaction");
    return problems;
  }
  const std::string input = lower((*tx)->Input);
  // The whole input has to match, "0x" and 64 digits, so a longer input that merely contains the
  // digest is a mismatch. Only the node's text is lowered; the claim's digest must already be
  // lower case. This mismatch does not end the check, so a wrong destination or block is reported
  // along with it.
  if (input != "0x" + claim.Digest) {
    problems.push_back(fmt::format("digest: the transaction carries {}, not the digest {}",
                                   input.empty() ? "no input" : input, claim.Digest));
  }
  const std::string to = lower((*tx)->To);
  if (to != kZeroAddress) {
    problems.push_back(
        fmt::format("transactionHash: the transaction goes to {}, not to the zero address",
                    to.empty() ? "no address" : to));
  }
  // A pending transaction has neither a block number to compare nor a receipt to ask for. This is
  // reported even when the claim names no block.
  if ((*tx)->BlockNumber.empty()) {
    problems.push_back("block: the transaction is not in a block yet");
    return problems;
  }
  auto block = blockchain::evm::ParseUint64Quantity((*tx)->BlockNumber);
  if (!block) return cannotAsk("eth_getTransactionByHash", block.error(), kEvmSteps);
  // The node gives a hex quantity and the claim holds decimal text, so "0x10" is parsed and
  // compared as "16".
  if (std::to_string(*block) != claim.Block)
    problems.push_back(blockProblem(std::to_string(*block), claim));
  // A transaction can be mined and still have failed, so its place in a block does not settle the
  // matter and the receipt is asked for too.
  auto receipt = client.GetReceipt(ctx, claim.TransactionHash);
  if (!receipt) return cannotAsk("eth_getTransactionReceipt", receipt.error(), kEvmSteps);
  if (*receipt && (*receipt)->Status == "0x0") {
    problems.push_back("transactionHash: the transaction failed (receipt status 0x0)");
  }
  return problems;
}

Result<std::vector<std::string>> checkBitcoin(const Context& ctx,
                                              const blockchain::btc::Client& client,
                                              std::string& network, const AnchorClaim& claim) {
  std::vector<std::string> problems;
  if (network.empty()) {
    auto chain = client.GetChainName(ctx);
    if (!chain) return cannotAsk("getblockchaininfo", chain.error(), kBitcoinSteps);
    // An empty text in the cache means "not asked yet", so an empty answer must not be stored as
    // the network.
    if (chain->empty()) return Fail("getblockchaininfo: the answer names no chain");
    network = std::move(*chain);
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
  auto tx = client.GetRawTransaction(ctx, claim.TransactionHash);
  if (!tx) return cannotAsk("getrawtransaction", tx.error(), kBitcoinSteps);
  // Here the inner level carries the node's own refusal rather than just an empty value; its
  // message is kept for the text below.
  if (!*tx) {
    // Without a transaction index a mined transaction is known only to the wallet that made it.
    auto wallet = client.GetWalletTransaction(ctx, claim.TransactionHash);
    if (!wallet) return cannotAsk("gettransaction", wallet.error(), kBitcoinSteps);
    if (!*wallet) {
      // Both refusals are quoted, since the first may only say that the node keeps no index.
      problems.push_back(fmt::format("transactionHash: the node has no such transaction ({}; {})",
                                     tx->error().Message, wallet->error().Message));
      return problems;
    }
    *tx = std::move(*wallet);
  }
  // By now tx holds the answer of whichever request succeeded. The reference points into it, so tx
  // must stay unchanged from here on.
  const blockchain::btc::Transaction& found = **tx;
  const std::string want = "6a20" + claim.Digest;  // OP_RETURN, a push of 32 bytes
  // Any output may carry the digest, but its script must equal the whole text: 4 digits of opcodes
  // and 64 of digest, 68 in all.
  if (std::find(found.OutputScripts.begin(), found.OutputScripts.end(), want) ==
      found.OutputScripts.end()) {
    problems.push_back(fmt::format(
        "digest: no output of the transaction pushes exactly the digest {}", claim.Digest));
  }
  if (found.BlockHash.empty()) {
    problems.push_back("block: the transaction is not in a block yet");
    return problems;
  }
  std::uint64_t height = 0;
  if (found.BlockHeight) {
    height = *found.BlockHeight;
  } else {
    auto header = client.GetBlockHeader(ctx, found.BlockHash);
    if (!header) return cannotAsk("getblockheader", header.error(), kBitcoinSteps);
    // A refused header is an error and not a mismatch: the transaction is known to be in a block,
    // but without the height there is nothing to compare with the claim.
    if (!*header) return Fail(fmt::format("getblockheader: {}", header->error().Text()));
    // The genesis block holds no transaction but its own: a height of 0 is a missing one.
    if ((*header)->Height == 0) return Fail("getblockheader: the answer has no height");
    height = (*header)->Height;
  }
  if (std::to_string(height) != claim.Block)
    problems.push_back(blockProblem(std::to_string(height), claim));
  return problems;
}

}  // namespace

void NodeChecker::Add(const std::string& name, std::shared_ptr<blockchain::evm::Client> client,
                      std::string sender) {
  // Replaces an entry of the same name, including its remembered network, so the new node is asked
  // afresh.
  nodes_[name] = Node{.evm = std::move(client), .btc = nullptr, .sender = std::move(sender)};
}

void NodeChecker::Add(const std::string& name, std::shared_ptr<blockchain::btc::Client> client) {
  nodes_[name] = Node{.evm = nullptr, .btc = std::move(client), .sender = {}};
}

// Looks at the name alone. Check also needs a client of the chain's family, so it can still fail
// for a chain covered here.
bool NodeChecker::Covers(const chains::Row& chain) const { return nodes_.contains(chain.name); }

Result<std::vector<std::string>> NodeChecker::Check(const Context& ctx, const chains::Row& chain,
                                                    const AnchorClaim& claim) {
  if (auto it = nodes_.find(chain.name); it != nodes_.end()) {
    // Taken by non-const reference because the checks below store the network in the entry. A node
    // whose client is of the other family leaves the switch and ends in the same error as an
    // unknown chain.
    Node& node = it->second;
    switch (chain.family) {
      case chains::Family::kEvm:
        if (node.evm) return checkEvm(ctx, *node.evm, node.chain_id, claim);
        break;
      case chains::Family::kBitcoin:
        if (node.btc) return checkBitcoin(ctx, *node.btc, node.chain_id, claim);
        break;
    }
  }
  return Fail(fmt::format("no node of chain {}", chain.name));
}

Result<std::optional<ChainChecker::SentCount>> NodeChecker::CountSent(const Context& ctx,
                                                                      const chains::Row& chain) {
  auto it = nodes_.find(chain.name);
  // Unlike in Check, a chain without a node is no error here; it gives nullopt just as a Bitcoin
  // node or an unknown sender does.
  if (it == nodes_.end() || !it->second.evm || it->second.sender.empty()) return std::nullopt;
  const Node& node = it->second;
  auto count = node.evm->GetNonce(ctx, node.sender);
  if (!count) return cannotAsk("eth_getTransactionCount", count.error(), kEvmSteps);
  return SentCount{node.sender, *count};
}

}  // namespace vd::audit
