/*
 * Talks to one EVM node over JSON-RPC: reads account and chain figures, signs and sends transfers,
 * and reports what became of them. A request goes out through rpc_, and the body that comes back
 * passes through a decoder of answer.h and, for numbers, a quantity parser. Transfer joins
 * PrepareTransfer, which gathers chain id, nonce and gas price and signs, to BroadcastTx, which
 * sends the signed bytes. The constructor settles rpc_ and the key for the client's whole life;
 * without an endpoint rpc_ stays null, which is checked before each use.
 */
#include "shared/blockchain/chains/evm/client.h"

#include <fmt/format.h>
#include <sodium.h>

#include <algorithm>
#include <limits>

#include "platform/ethtx/keccak.h"
#include "platform/ethtx/key.h"
#include "platform/ethtx/transaction.h"
#include "platform/hex/hex.h"
#include "shared/blockchain/chains/evm/answer.h"
#include "shared/blockchain/chains/evm/quantity.h"
#include "shared/blockchain/chains/evm/rpc.h"

namespace vd::blockchain::evm {
namespace {

// The destination is a constant of the caller and deliberately not validated: the bytes of
// its hex text, read up to the first pair that is not hex, right-aligned in 20 bytes.
ethtx::Address destinationAddress(std::string_view to) {
  if (to.starts_with("0x") || to.starts_with("0X")) to.remove_prefix(2);
  // An odd number of digits gets a leading zero so that the pairs line up from the right: "0xabc"
  // becomes "0abc", the bytes 0a and bc, which end up as the last two of the address.
  std::string digits = to.size() % 2 == 0 ? std::string(to) : "0" + std::string(to);
  std::vector<std::uint8_t> bytes;
  for (std::size_t i = 0; i + 1 < digits.size(); i += 2) {
    const int high = hex::DigitValue(digits[i]);
    const int low = hex::DigitValue(digits[i + 1]);
    if (high < 0 || low < 0) break;
    bytes.push_back(static_cast<std::uint8_t>(high << 4 | low));
  }
  ethtx::Address address{};
  // Longer input keeps its last 20 bytes; shorter input leaves the leading bytes zero, and empty
  // text gives the zero address.
  const std::size_t n = std::min(bytes.size(), address.size());
  std::copy(bytes.end() - static_cast<std::ptrdiff_t>(n), bytes.end(),
            address.end() - static_cast<std::ptrdiff_t>(n));
  return address;
}

}  // namespace

Client::Client(ChainTexts texts, Config config) : texts_(std::move(texts)) {
  // Without an endpoint the config is not kept, so the key is erased here and config_ stays at its
  // defaults.
  if (config.RPCURL.empty()) {
    sodium_memzero(config.PrivateKey.data(), config.PrivateKey.size());
    return;
  }
  // config_ must be filled first, since the RPC client is built from it and the parameter has been
  // moved from.
  config_ = std::move(config);
  rpc_ = std::make_unique<RpcClient>(config_.RPCURL, config_.Timeout);
}

// sodium_memzero is used because the compiler may drop an ordinary write to memory that is about
// to be freed.
Client::~Client() { sodium_memzero(config_.PrivateKey.data(), config_.PrivateKey.size()); }

std::shared_ptr<Client> NewClient(ChainTexts texts, Config config) {
  return std::shared_ptr<Client>(new Client(std::move(texts), std::move(config)));
}

Result<std::uint64_t> Client::GetNonce(const Context& ctx, std::string_view address) {
  if (!rpc_) return Fail(texts_.NotConfigured);
  // "pending" also counts transactions waiting to be mined, so a second transfer sent before the
  // first is mined gets the next nonce. One that was prepared but not broadcast is unknown to the
  // node and does not move the count.
  auto body = rpc_->Call(ctx, "eth_getTransactionCount", {std::string(address), "pending"});
  if (!body) return std::unexpected(std::move(body.error()));
  auto text = DecodeTextAnswer(*body);
  if (!text) return std::unexpected(std::move(text.error()));
  return ParseUint64Quantity(*text);
}

Result<BigInt> Client::GetBalance(const Context& ctx, std::string_view address) {
  // "latest" is the balance as of the newest block; transfers still waiting are not deducted.
  return bigQuantity(ctx, "eth_getBalance", {std::string(address), "latest"});
}

Result<BigInt> Client::GetSuggestedGasPrice(const Context& ctx) {
  return bigQuantity(ctx, "eth_gasPrice", {});
}

Result<BigInt> Client::GetChainID(const Context& ctx) {
  return bigQuantity(ctx, "eth_chainId", {});
}

// Shared path of the methods that return one big number. Only a bad number gets the method's name
// in front, as in "eth_gasPrice answer: ..."; request and decoding errors pass on as they are.
Result<BigInt> Client::bigQuantity(const Context& ctx, std::string_view method,
                                   const std::vector<std::string>& params) {
  if (!rpc_) return Fail(texts_.NotConfigured);
  auto body = rpc_->Call(ctx, method, params);
  if (!body) return std::unexpected(std::move(body.error()));
  auto text = DecodeTextAnswer(*body);
  if (!text) return std::unexpected(std::move(text.error()));
  auto value = ParseBigQuantity(*text);
  if (!value) return Fail(fmt::format("{} answer", method), std::move(value.error()));
  return value;
}

// The hash returned is the one the node answers with, not the one PrepareTransfer computed.
Result<types::TxHash> Client::Transfer(const Context& ctx, std::string_view to, const BigInt& value,
                                       std::span<const std::uint8_t> data) {
  auto prepared = PrepareTransfer(ctx, to, value, data);
  if (!prepared) return std::unexpected(std::move(prepared.error()));
  return BroadcastTx(ctx, prepared->Raw);
}

// Signs without sending, so a caller can know the hash before any node has the transaction. Each
// call asks for nonce and gas price afresh, so preparing again may give other bytes and another
// hash; to repeat a send, broadcast the same Raw.
Result<Client::SignedTransfer> Client::PrepareTransfer(const Context& ctx, std::string_view to,
                                                       const BigInt& value,
                                                       std::span<const std::uint8_t> data) {
  // Checked before the first request, so a client without a key fails here without touching the
  // network.
  if (config_.PrivateKey.empty()) return Fail("private key not configured");
  auto chain_id = GetChainID(ctx);
  if (!chain_id) return std::unexpected(std::move(chain_id.error()));
  auto raw = signTransfer(ctx, *chain_id, to, value, data);
  if (!raw) return std::unexpected(std::move(raw.error()));
  // A transaction's hash is the Keccak-256 of its signed encoding, so it must be taken from the
  // final bytes, and before they are moved into the result.
  const ethtx::Hash32 hash = ethtx::Keccak256(*raw);
  return SignedTransfer{
      .ChainId = *chain_id, .Raw = std::move(*raw), .Hash = "0x" + hex::Encode(hash)};
}

Result<ethtx::Bytes> Client::signTransfer(const Context& ctx, const BigInt& chain_id,
                                          std::string_view to, const BigInt& value,
                                          std::span<const std::uint8_t> data) {
  // The parsed key lives only in this scope and is erased on every way out of it.
  auto key = ethtx::ParsePrivateKey(config_.PrivateKey);
  if (!key) return std::unexpected(std::move(key.error()));
  // The sender is derived from the key, so the nonce belongs to the very account that signs.
  const std::string sender = ethtx::ChecksumText(ethtx::AddressOf(*key));
  auto nonce = GetNonce(ctx, sender);
  if (!nonce) return std::unexpected(std::move(nonce.error()));
  auto gas_price = GetSuggestedGasPrice(ctx);
  if (!gas_price) return std::unexpected(std::move(gas_price.error()));

  // The gas limit comes from the configuration and is not estimated, so it has to cover the data
  // being sent. The chain id goes to the signer and not into these fields: it becomes part of the
  // signature, which ties the transaction to one chain.
  const ethtx::LegacyTx tx{.Nonce = *nonce,
                           .GasPrice = *gas_price,
                           .GasLimit = config_.GasAmount,
                           .To = destinationAddress(to),
                           .Value = value,
                           .Data = ethtx::Bytes(data.begin(), data.end())};
  auto signed_tx = ethtx::SignLegacy(tx, chain_id, *key);
  if (!signed_tx) return std::unexpected(std::move(signed_tx.error()));
  return ethtx::EncodeSigned(*signed_tx);
}

Result<types::TxHash> Client::BroadcastTx(const Context& ctx, std::span<const std::uint8_t> raw) {
  if (!rpc_) return Fail(texts_.NotConfigured);
  auto body = rpc_->Call(ctx, "eth_sendRawTransaction", {"0x" + hex::Encode(raw)});
  // A failed request and a refusal by the node get the same leading text; the cause follows it.
  if (!body) return Fail(texts_.BroadcastFailed, std::move(body.error()));
  auto hash = DecodeTextAnswer(*body);
  if (!hash) return Fail(texts_.BroadcastFailed, std::move(hash.error()));
  return hash;
}

// An empty optional means that the node does not know the hash; errors come back without a
// chain-specific prefix, unlike those of GetTxStatus.
Result<std::optional<Transaction>> Client::GetTransaction(const Context& ctx,
                                                          const types::TxHash& hash) {
  if (!rpc_) return Fail(texts_.NotConfigured);
  auto body = rpc_->Call(ctx, "eth_getTransactionByHash", {hash});
  if (!body) return std::unexpected(std::move(body.error()));
  return DecodeTransactionAnswer(*body);
}

Result<std::optional<Receipt>> Client::GetReceipt(const Context& ctx, const types::TxHash& hash) {
  if (!rpc_) return Fail(texts_.NotConfigured);
  auto body = rpc_->Call(ctx, "eth_getTransactionReceipt", {hash});
  if (!body) return std::unexpected(std::move(body.error()));
  return DecodeReceiptAnswer(*body);
}

// Sends the same request as GetTransaction but asks only whether the result is non-null, so a
// transaction still waiting counts as known.
Result<bool> Client::IsKnown(const Context& ctx, const types::TxHash& hash) {
  if (!rpc_) return Fail(texts_.NotConfigured);
  auto body = rpc_->Call(ctx, "eth_getTransactionByHash", {hash});
  if (!body) return Fail(texts_.ReceiptFailed, std::move(body.error()));
  auto known = DecodePresenceAnswer(*body);
  if (!known) return Fail(texts_.ReceiptFailed, std::move(known.error()));
  return *known;
}

Result<types::TxStatus> Client::GetTxStatus(const Context& ctx, const types::TxHash& hash) {
  if (!rpc_) return Fail(texts_.NotConfigured);
  auto body = rpc_->Call(ctx, "eth_getTransactionReceipt", {hash});
  if (!body) return Fail(texts_.ReceiptFailed, std::move(body.error()));
  auto receipt = DecodeReceiptAnswer(*body);
  if (!receipt) return Fail(texts_.ReceiptFailed, std::move(receipt.error()));
  // No receipt reads as pending, and so does a hash the node has never seen; IsKnown tells the two
  // apart.
  if (!*receipt) {
    return types::TxStatus{.TxHash = hash,
                           .Status = std::string(types::kStatusPending),
                           .Confirmations = 0,
                           .BlockNumber = 0,
                           .Chain = texts_.Chain};
  }

  const std::uint64_t block = SaturatingUint64Quantity((*receipt)->BlockNumber);
  std::uint64_t confirmations = 0;
  // The head only adds the confirmation count; its failures are not the caller's concern.
  if (auto head_body = rpc_->Call(ctx, "eth_blockNumber", {})) {
    if (auto head_text = DecodeTextAnswer(*head_body)) {
      // The transaction's own block counts as the first confirmation: block 5 with head 7 gives 3.
      // A head below the block leaves the count at 0 and keeps the subtraction from wrapping.
      if (auto head = ParseUint64Quantity(*head_text); head && *head >= block) {
        const std::uint64_t behind = *head - block;
        // With block 0 and the largest possible head, adding one would wrap to 0, so the count
        // stays at the maximum.
        confirmations = behind == std::numeric_limits<std::uint64_t>::max() ? behind : behind + 1;
      }
    }
  }
  const bool failed = (*receipt)->Status == "0x0";
  return types::TxStatus{
      .TxHash = hash,
      .Status = std::string(failed ? types::kStatusFailed : types::kStatusConfirmed),
      .Confirmations = confirmations,
      .BlockNumber = block,
      .Chain = texts_.Chain};
}

}  // namespace vd::blockchain::evm
