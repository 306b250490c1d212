#ifndef VD_SHARED_BLOCKCHAIN_CHAINS_EVM_CLIENT_H_
#define VD_SHARED_BLOCKCHAIN_CHAINS_EVM_CLIENT_H_

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/context/context.h"
#include "platform/errors/error.h"
#include "platform/ethtx/rlp.h"
#include "shared/blockchain/chains/evm/answer.h"
#include "shared/blockchain/types/types.h"

namespace vd::blockchain::evm {

using ethtx::BigInt;

// The settings of one Ethereum-family chain. All empty (zero) when the chain is not
// configured.
struct Config {
  std::string RPCURL{};                 // the node's JSON-RPC endpoint, used as written
  std::chrono::nanoseconds Timeout{0};  // limit of each HTTP exchange; zero: none
  std::string PrivateKey{};             // secret: 64 hex digits, no "0x"
  std::uint64_t GasAmount = 0;          // gas limit of every transaction, used as it is
};

// What tells the chains apart: the chain's name and three texts of its errors.
struct ChainTexts {
  types::Chain Chain;           // "ETH", "BASE", "BNB"
  std::string NotConfigured;    // BroadcastTx and GetTxStatus of a client without endpoint
  std::string BroadcastFailed;  // put in front of the error of eth_sendRawTransaction
  std::string ReceiptFailed;    // put in front of the error of eth_getTransactionReceipt
};

class RpcClient;

// A client of an Ethereum-compatible node's JSON-RPC 2.0 interface: it builds, signs and
// sends legacy transactions carrying a data payload, and reports a transaction's status
// from its receipt.
//
// It keeps no state between calls, never logs and never retries: every operation is a
// fresh sequence of HTTP exchanges (connections are reused), each with its own time limit.
// Operations may run at once from any number of threads. Every operation takes a Context
// first; ending it aborts the exchange in flight within about 20 ms, and the error of the
// step under way then wraps the context's error ("rpc request failed: POST <url>: context
// canceled"), recognisable with Is(ErrorKind::kCanceled) through every wrapping.
//
// The errors of one exchange (see RpcClient::Call and answer.h) read:
//   "failed to create request: ...", "rpc request failed: ...",
//   "failed to read response body: ...", "rpc returned status <code>: <body>",
//   "failed to unmarshal response: ...", "rpc error: rpc error <code>: <message>",
//   "failed to unmarshal result: ...".
// No error text ever holds the private key or any part of it.
class Client {
 public:
  ~Client();
  Client(const Client&) = delete;
  Client& operator=(const Client&) = delete;

  const types::Chain& chain() const { return texts_.Chain; }

  // "eth_getTransactionCount" [address, "pending"]: the next nonce of `address`. The
  // exchange's error comes back unchanged; an answer that is not a 64-bit hexadecimal
  // quantity fails with the quantity parser's error (quantity.h).
  [[nodiscard]] Result<std::uint64_t> GetNonce(const Context& ctx, std::string_view address);

  // "eth_getBalance" [address, "latest"]: the balance of `address` in wei. The exchange's
  // error comes back unchanged; an answer that is not a hexadecimal quantity of at most 256
  // bits fails with "eth_getBalance answer: <cause>".
  [[nodiscard]] Result<BigInt> GetBalance(const Context& ctx, std::string_view address);

  // "eth_gasPrice" [] and "eth_chainId" []: the node's suggested gas price (wei) and its
  // chain id. The exchange's error comes back unchanged; an answer that is not a
  // hexadecimal quantity of at most 256 bits fails with "<method> answer: <cause>".
  [[nodiscard]] Result<BigInt> GetSuggestedGasPrice(const Context& ctx);
  [[nodiscard]] Result<BigInt> GetChainID(const Context& ctx);

  // Writes `data` into a legacy transaction from the configured key to `to` carrying
  // `value` wei, signed for the chain id that the node names (EIP-155), with the node's
  // suggested gas price, the next pending nonce and `GasAmount` as gas limit, and hands it
  // to the node. Four exchanges: eth_chainId, eth_getTransactionCount, eth_gasPrice,
  // eth_sendRawTransaction. `to` is 40 hex digits, "0x" optional; it is not checked (a
  // shorter text is padded on the left with zeros, a longer one keeps its last 20 bytes, and
  // reading stops at the first pair that is not hex). Errors, every one but the last
  // unchanged from its step:
  //   "private key not configured"          no key (no request is sent)
  //   the error of GetChainID
  //   "invalid private key: ..."            the key does not parse (after eth_chainId only)
  //   the errors of GetNonce, GetSuggestedGasPrice
  //   "cannot sign transaction: ..."        a negative value
  //   the error of BroadcastTx
  // The parsed key is erased once the transaction is signed.
  [[nodiscard]] Result<types::TxHash> Transfer(const Context& ctx, std::string_view to,
                                               const BigInt& value,
                                               std::span<const std::uint8_t> data);

  // A transfer signed and ready for the node, and what the node will call it.
  struct SignedTransfer {
    BigInt ChainId;      // the chain id the node named, for which it is signed
    ethtx::Bytes Raw;    // the signed binary form that eth_sendRawTransaction takes
    types::TxHash Hash;  // "0x" + lower-case hex of the Keccak-256 of Raw
  };
  // Transfer's first three exchanges (eth_chainId, eth_getTransactionCount, eth_gasPrice)
  // and the signing, with their errors; nothing is handed to the node, so the caller can
  // record the hash first and then call BroadcastTx with Raw.
  [[nodiscard]] Result<SignedTransfer> PrepareTransfer(const Context& ctx, std::string_view to,
                                                       const BigInt& value,
                                                       std::span<const std::uint8_t> data);

  // "eth_sendRawTransaction" ["0x" + lower-case hex of `raw`]: the node's answer, as it is
  // and unchecked (empty when the answer had neither result nor error). Errors: the chain's
  // NotConfigured text without endpoint (no request); otherwise the exchange's error behind
  // the chain's BroadcastFailed text: "<BroadcastFailed>: <cause>". An error answer or a
  // 4xx status (the node refused the transaction) is of kind kRejected inside; see
  // types::OutcomeOfFailedSend.
  [[nodiscard]] Result<types::TxHash> BroadcastTx(const Context& ctx,
                                                  std::span<const std::uint8_t> raw);

  // "eth_getTransactionReceipt" [hash], then "eth_blockNumber" []: the status of the
  // transaction. No receipt yet: "pending", 0 confirmations, block 0. A receipt whose
  // "status" is exactly "0x0": "failed"; any other: "confirmed". The block is the receipt's
  // "blockNumber" (unreadable: 0; beyond 64 bits: the largest 64-bit value), confirmations
  // are head - block + 1, or 0 when the head is unknown (its exchange failed or its answer
  // is unreadable) or below the block. Errors: the chain's NotConfigured text without
  // endpoint; "<ReceiptFailed>: <cause>" when the receipt exchange fails. A failure of the
  // head's exchange is not an error.
  [[nodiscard]] Result<types::TxStatus> GetTxStatus(const Context& ctx, const types::TxHash& hash);

  // "eth_getTransactionByHash" [hash] and "eth_getTransactionReceipt" [hash]: the
  // transaction and its receipt as the node has them (answer.h), nullopt for one it does
  // not know or has not mined. Errors: the chain's NotConfigured text without endpoint
  // (no request); otherwise the exchange's error, unchanged.
  [[nodiscard]] Result<std::optional<Transaction>> GetTransaction(const Context& ctx,
                                                                  const types::TxHash& hash);
  [[nodiscard]] Result<std::optional<Receipt>> GetReceipt(const Context& ctx,
                                                          const types::TxHash& hash);

  // "eth_getTransactionByHash" [hash]: whether the node knows the transaction at all (in a
  // block or waiting to be mined); false for one it never got or has dropped. Errors: the
  // chain's NotConfigured text without endpoint; "<ReceiptFailed>: <cause>".
  [[nodiscard]] Result<bool> IsKnown(const Context& ctx, const types::TxHash& hash);

 private:
  friend std::shared_ptr<Client> NewClient(ChainTexts texts, Config config);
  Client(ChainTexts texts, Config config);
  // One exchange whose answer is a quantity of up to 256 bits (GetBalance and the like).
  [[nodiscard]] Result<BigInt> bigQuantity(const Context& ctx, std::string_view method,
                                           const std::vector<std::string>& params);
  // Transfer's steps between the chain id and the broadcast: the signed binary form.
  [[nodiscard]] Result<ethtx::Bytes> signTransfer(const Context& ctx, const BigInt& chain_id,
                                                  std::string_view to, const BigInt& value,
                                                  std::span<const std::uint8_t> data);

  const ChainTexts texts_;
  // The settings; empty when there is no endpoint. The key text is erased on destruction.
  Config config_;
  std::unique_ptr<RpcClient> rpc_;  // absent when there is no endpoint
};

// Builds a client. With an empty RPCURL the client keeps only its chain name and texts:
// Transfer fails with "private key not configured", every other operation with
// texts.NotConfigured, and no request is ever sent. Never fails otherwise: the endpoint is
// checked at the first exchange.
std::shared_ptr<Client> NewClient(ChainTexts texts, Config config);

}  // namespace vd::blockchain::evm

#endif  // VD_SHARED_BLOCKCHAIN_CHAINS_EVM_CLIENT_H_
