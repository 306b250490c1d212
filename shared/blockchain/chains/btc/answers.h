#ifndef VD_SHARED_BLOCKCHAIN_CHAINS_BTC_ANSWERS_H_
#define VD_SHARED_BLOCKCHAIN_CHAINS_BTC_ANSWERS_H_

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/decimal/decimal.h"
#include "platform/errors/error.h"

namespace vd::blockchain::btc {

// Decoders of a Bitcoin node's JSON-RPC answers.
//
// They read JSON strictly (the whole text must be one well-formed JSON value in UTF-8,
// nested at most 256 deep, nothing after it) and the members loosely: a member's name
// matches a field exactly or else without regard to letter case, the last of several
// matching members wins, unknown members are ignored, and null leaves a field as it was
// (empty, zero, false, absent). A member of the wrong JSON kind, or a number that does
// not fit its field (a fraction, an exponent or a negative count where an unsigned
// integer belongs, a value beyond 64 bits), fails the decoding. Error texts name the
// member and never quote more than 40 bytes of the answer.

// The error object of an answer. Its text is "rpc error <code>: <message>".
struct RpcError {
  std::int64_t Code = 0;
  std::string Message;

  std::string Text() const;
};

// An answer: {"result": any, "error": RpcError or null, "id": any}.
struct Envelope {
  std::optional<std::string> Result;  // the raw JSON of "result" (null too); none if missing
  std::optional<RpcError> Error;      // none when "error" is missing or null
};
[[nodiscard]] vd::Result<Envelope> DecodeEnvelope(std::string_view body);

// The decoders below read the raw "result" of an answer.

// A JSON string (null is the empty text).
[[nodiscard]] vd::Result<std::string> DecodeText(std::string_view raw);

// getnetworkinfo: "relayfee" in bitcoins per 1000 virtual bytes, read from its own digits,
// as a JSON number or a string holding one.
struct NetworkInfo {
  decimal::Decimal RelayFee;
};
[[nodiscard]] vd::Result<NetworkInfo> DecodeNetworkInfo(std::string_view raw);

// getaddressinfo: "script", the type of a known P2SH redeem script.
struct AddrInfo {
  std::string Script;
};
[[nodiscard]] vd::Result<AddrInfo> DecodeAddrInfo(std::string_view raw);

// fundrawtransaction: "hex".
struct FundResult {
  std::string Hex;
};
[[nodiscard]] vd::Result<FundResult> DecodeFundResult(std::string_view raw);

// signrawtransactionwithwallet: "hex", "complete".
struct SignResult {
  std::string Hex;
  bool Complete = false;
};
[[nodiscard]] vd::Result<SignResult> DecodeSignResult(std::string_view raw);

// Verbose getrawtransaction: "confirmations" (unsigned), "blockhash" once mined, and
// "blockheight" should a node give it (Bitcoin Core does not).
struct RawTxResult {
  std::uint64_t Confirmations = 0;
  std::optional<std::uint64_t> BlockHeight;
  std::string BlockHash;
};
[[nodiscard]] vd::Result<RawTxResult> DecodeRawTxResult(std::string_view raw);

// gettransaction: "confirmations" is signed, negative for a transaction that conflicts
// with one in the chain; "blockheight" and "blockhash" once mined.
struct WalletTxResult {
  std::int64_t Confirmations = 0;
  std::optional<std::uint64_t> BlockHeight;
  std::string BlockHash;
};
[[nodiscard]] vd::Result<WalletTxResult> DecodeWalletTxResult(std::string_view raw);

// Verbose getrawtransaction and the wallet's gettransaction, read for what the transaction
// carries: "hex" (its serialisation), "blockhash" once mined, and "blockheight" should the
// answer give it (gettransaction does, Bitcoin Core's getrawtransaction does not).
struct TxContent {
  std::string Hex;
  std::string BlockHash;
  std::optional<std::uint64_t> BlockHeight;
};
[[nodiscard]] vd::Result<TxContent> DecodeTxContent(std::string_view raw);

// getbalances: the wallet's own coins ("mine"), in bitcoins: "trusted" (confirmed, and the
// unconfirmed change of its own transactions), "untrusted_pending" (unconfirmed payments
// from others) and "immature" (coinbase outputs not yet spendable).
struct Balances {
  decimal::Decimal Trusted;
  decimal::Decimal UntrustedPending;
  decimal::Decimal Immature;
};
[[nodiscard]] vd::Result<Balances> DecodeBalances(std::string_view raw);

// getblockchaininfo: "chain", the node's network ("main", "test", "testnet4", "signet",
// "regtest").
struct BlockchainInfo {
  std::string Chain;
};
[[nodiscard]] vd::Result<BlockchainInfo> DecodeBlockchainInfo(std::string_view raw);

// getblockheader (verbose): "height".
struct BlockHeader {
  std::uint64_t Height = 0;
};
[[nodiscard]] vd::Result<BlockHeader> DecodeBlockHeader(std::string_view raw);

}  // namespace vd::blockchain::btc

#endif  // VD_SHARED_BLOCKCHAIN_CHAINS_BTC_ANSWERS_H_
