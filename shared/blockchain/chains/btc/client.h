#ifndef VD_SHARED_BLOCKCHAIN_CHAINS_BTC_CLIENT_H_
#define VD_SHARED_BLOCKCHAIN_CHAINS_BTC_CLIENT_H_

#include <chrono>
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/context/context.h"
#include "platform/errors/error.h"
#include "shared/blockchain/chains/btc/answers.h"
#include "shared/blockchain/types/types.h"

namespace vd::blockchain::btc {

class RpcClient;

// The settings of the Bitcoin client.
struct Config {
  std::string RPCURL{};                 // the node's JSON-RPC endpoint; empty: not configured
  std::string Username{};               // HTTP basic authentication
  std::string Password{};               // secret: sent only in the Authorization header
  std::chrono::nanoseconds Timeout{0};  // of each exchange; zero or less: no limit
  std::string PrivateKey{};             // kept, used by no operation: the node's wallet signs
  std::string Wallet{};  // a wallet loaded in the node; empty: wallet calls go to the node
};

// Anchors a few bytes in a Bitcoin transaction through a Bitcoin Core node and its wallet,
// and follows that transaction to its confirmation. The wallet picks the inputs, adds the
// change, pays the fee and signs; the client holds no Bitcoin key.
//
// Every operation is a fresh sequence of JSON-RPC 1.0 exchanges (RpcClient::Call lists the
// errors of one exchange), each with the configured time limit, bound to `ctx`: ending it
// aborts the exchange in flight. Errors keep their causes reachable, so a cancellation is
// recognised through every wrapping. The password and the private key appear in no error.
// Nothing is retried, logged or kept between calls.
//
// The address that requests to the node at `rpc_url` go to: `rpc_url` without one trailing
// "/", so that a wallet path ("http://node:8332/wallet/w1/") names the wallet.
std::string EndpointOf(std::string_view rpc_url);

// A transaction as a node shows it, for a caller that checks what it carries.
struct Transaction {
  std::vector<std::string> OutputScripts;    // each output's scriptPubKey, lower-case hex
  std::string BlockHash;                     // empty until it is mined
  std::optional<std::uint64_t> BlockHeight;  // when the answer names it
};

// What a node answered to a request that it may turn down (a transaction it does not
// have): the record, or the error object it answered with.
template <typename Record>
using Refusable = std::expected<Record, RpcError>;

// Thread safety: nothing changes after NewClient; any number of calls may run at once.
class Client {
 public:
  ~Client();
  Client(const Client&) = delete;
  Client& operator=(const Client&) = delete;

  // Sends a transaction with two outputs: `amount` satoshis to `address` (the dust
  // threshold instead when `amount` is 0 or less or below it) and an OP_RETURN output
  // holding `payload`. Requests, in order: getnetworkinfo, getaddressinfo (only for an
  // address whose prefix tells no type), createrawtransaction, fundrawtransaction with
  // {"replaceable": true} (the input signals replacement), signrawtransactionwithwallet,
  // sendrawtransaction. Returns the node's answer to the last, the transaction id,
  // unchecked. Errors:
  //   "rpc error: bitcoin"                                  not configured; nothing sent
  //   "invalid address: %v"                                 ValidateAddress; nothing sent
  //   "hashBytes is empty"                                  nothing sent
  //   "hashBytes too long: %d bytes (max 80 recommended)"   nothing sent
  //   "calc dust: %w"                                       CalcDustThresholdSat
  //   "rpc error: createrawtransaction failed: %v"          and likewise for
  //       fundrawtransaction, signrawtransactionwithwallet and sendrawtransaction
  //   "rpc error: signing incomplete"                       the wallet could not sign all
  //                                                         inputs; nothing sent
  // Until sendrawtransaction succeeds nothing has been broadcast.
  [[nodiscard]] Result<types::TxHash> LedgerHashOnChain(
      const Context& ctx, std::string_view address, std::int64_t amount,
      std::span<const std::uint8_t> payload) const;

  // A transaction signed by the wallet and ready for the node, and its id.
  struct SignedTx {
    std::string Hex;     // what sendrawtransaction takes
    types::TxHash Txid;  // as nodes show it (TxidOf)
  };
  // LedgerHashOnChain's steps up to the signing, with their errors, and the id of the
  // signed transaction ("malformed transaction: ..." when the wallet's answer does not
  // read as one); nothing is handed to the node, so the caller can record the id first
  // and then call SendRawTransaction with Hex. The wallet reserves no inputs for it.
  [[nodiscard]] Result<SignedTx> PrepareLedgerHash(const Context& ctx, std::string_view address,
                                                   std::int64_t amount,
                                                   std::span<const std::uint8_t> payload) const;

  // sendrawtransaction [hex] on the node: its answer, the transaction id, unchecked.
  // Errors: "rpc error: bitcoin" when not configured; "rpc error: sendrawtransaction
  // failed: %v", of kind kRejected inside when the node answered with an error (see
  // types::OutcomeOfFailedSend).
  [[nodiscard]] Result<types::TxHash> SendRawTransaction(const Context& ctx,
                                                         std::string_view hex) const;

  // The state of a transaction: getrawtransaction [id, true], and when that fails (a node
  // without transaction index knows a mined transaction only this way) gettransaction
  // [id] of the wallet. Status "confirmed" with 1 or more confirmations, "pending" with 0,
  // "failed" (with 0 confirmations) when the wallet counts it negative: it conflicts with
  // a transaction in the chain (replaced, double-spent) and can never confirm. BlockNumber
  // is the height of the block that holds it: the answer's "blockheight", or else the
  // "height" of getblockheader [its "blockhash"]; 0 when no answer names the block or that
  // last request fails (which fails nothing else). Chain is "BTC". Errors:
  //   "rpc error: bitcoin"                          not configured; nothing sent
  //   "rpc error: failed to get transaction: %v"    both requests failed; holds the second
  [[nodiscard]] Result<types::TxStatus> GetTxStatus(const Context& ctx,
                                                    const types::TxHash& hash) const;

  // The node's network as getblockchaininfo names it: "main", "test" (testnet3),
  // "testnet4", "signet" or "regtest". Errors: "rpc error: bitcoin" when not configured
  // (nothing sent); "getblockchaininfo failed: %v".
  [[nodiscard]] Result<std::string> GetChainName(const Context& ctx) const;

  // getrawtransaction [id, true]: the transaction as the node's index or mempool has it
  // (a node without transaction index has a mined transaction only in its wallet), its
  // outputs read from its "hex". GetWalletTransaction: the same from the wallet's
  // gettransaction [id]. An error object in the answer, with any HTTP status, is the
  // Refusable's error. Errors: "rpc error: bitcoin" when not configured (nothing sent);
  // "<method> failed: %v" around the exchange's error, and around "failed to unmarshal
  // result: malformed transaction: ..." for a "hex" that does not read as a transaction,
  // and around "the answer has no result".
  [[nodiscard]] Result<Refusable<Transaction>> GetRawTransaction(const Context& ctx,
                                                                 const types::TxHash& id) const;
  [[nodiscard]] Result<Refusable<Transaction>> GetWalletTransaction(const Context& ctx,
                                                                    const types::TxHash& id) const;

  // getblockheader [hash]: the header of block `hash`, refused as those are for a block
  // the node does not know, with their errors.
  [[nodiscard]] Result<Refusable<BlockHeader>> GetBlockHeader(const Context& ctx,
                                                              std::string_view hash) const;

  // The wallet's balances (getbalances, a wallet call). Errors: "rpc error: bitcoin" when
  // not configured (nothing sent); "getbalances failed: %v".
  [[nodiscard]] Result<Balances> GetBalances(const Context& ctx) const;

  // The smallest payment the anchoring makes to `address`: the base amount of the
  // address's type (p2pkh 546, p2sh 540, p2wpkh 294, p2tr 330, unknown 1000) times the
  // relay rate, plus 1. Errors: those of GetRelaySatPerVByte unchanged, "dust calc
  // invalid: %d" at 0 or less, "dust calc too high: %d sat (relay=%d sat/vB, type=%s)"
  // above 10000. A failed GetAddressType counts as "unknown".
  [[nodiscard]] Result<std::int64_t> CalcDustThresholdSat(const Context& ctx,
                                                          std::string_view address) const;

  // The node's minimum relay fee ("relayfee" of getnetworkinfo, bitcoins per 1000 virtual
  // bytes) in whole satoshis per virtual byte: × 10^8 ÷ 1000 rounded to 16 places (half
  // away from zero), then up to a whole number, then clamped to 1..1000; exact decimal
  // arithmetic throughout. Error: "getnetworkinfo failed: %v".
  [[nodiscard]] Result<std::int64_t> GetRelaySatPerVByte(const Context& ctx) const;

  // The address's type by its prefix (AddressTypeByPrefix), else by the node's
  // getaddressinfo "script" (AddressTypeOfScript). Error: "getaddressinfo failed: %v".
  [[nodiscard]] Result<std::string> GetAddressType(const Context& ctx,
                                                   std::string_view address) const;

  const types::Chain& chain() const { return chain_; }
  // The settings as given (RPCURL untrimmed); empty when not configured.
  const Config& config() const { return config_; }
  // The endpoints of node and wallet requests; empty when not configured.
  std::string NodeURL() const;
  std::string WalletURL() const;

 private:
  friend std::shared_ptr<Client> NewClient(Config config);
  Client() = default;

  std::uint64_t blockHeight(const Context& ctx, std::optional<std::uint64_t> height,
                            const std::string& block_hash) const;

  types::Chain chain_{types::kChainBtc};
  Config config_;
  std::unique_ptr<RpcClient> rpc_;         // absent when not configured
  std::unique_ptr<RpcClient> own_wallet_;  // only when a wallet name is set
  const RpcClient* wallet_rpc_ = nullptr;  // rpc_ or own_wallet_; absent when not configured
};

// The client for `config`; never fails. An empty RPCURL gives a client that is not
// configured (chain name only, empty settings). Otherwise one trailing "/" is removed from
// RPCURL for the node endpoint, and a Wallet name gives the wallet endpoint
// "<endpoint>/wallet/<name>" (the name inserted as it is); without one, wallet requests go
// to the node endpoint. No request is made.
std::shared_ptr<Client> NewClient(Config config);

}  // namespace vd::blockchain::btc

#endif  // VD_SHARED_BLOCKCHAIN_CHAINS_BTC_CLIENT_H_
