/*
 * Talks to a Bitcoin node over JSON-RPC, to read chain and wallet state and to anchor a payload in
 * an output beside a payment. Node requests go through rpc_ and wallet requests through
 * wallet_rpc_, which points either at a connection of its own or at the same one. An anchoring
 * works out the dust threshold, then creates, funds and signs the transaction, each step fed by
 * the result of the one before; sending it is a separate step. Answers are read by the decoders of
 * answers.h. The lookups built on ask keep a refusal by the node apart from a failed request.
 */
#include "shared/blockchain/chains/btc/client.h"

#include <fmt/format.h>

#include <utility>

#include "platform/decimal/decimal.h"
#include "platform/hex/hex.h"
#include "platform/json/writer.h"
#include "shared/blockchain/chains/btc/address.h"
#include "shared/blockchain/chains/btc/answers.h"
#include "shared/blockchain/chains/btc/rpc_client.h"
#include "shared/blockchain/chains/btc/txid.h"

namespace vd::blockchain::btc {
namespace {

constexpr std::size_t kMaxPayload = 80;  // bytes that an OP_RETURN output relays by default
// Ceiling for the computed threshold. Going past it is an error, so a high relay fee cannot
// silently raise the amount sent.
constexpr std::int64_t kMaxDustSat = 10000;
constexpr int kSatoshiDigits = 8;

// A ResultReader that decodes the raw result with `decode` into `out`.
template <typename Record, typename Decode>
ResultReader into(Record& out, Decode decode) {
  // The reader holds a reference to out, so the record must outlive it; callers pass a local
  // variable and use the reader within the same call. A failed decoding leaves out unchanged.
  return [&out, decode](std::string_view raw) -> Status {
    auto record = decode(raw);
    if (!record) return std::unexpected(std::move(record.error()));
    out = std::move(*record);
    return {};
  };
}

// ["<text>"], the parameter list of the requests that take one text.
std::string textParam(std::string_view text) {
  json::Writer params;
  params.BeginArray();
  params.String(text);
  params.EndArray();
  return params.Take();
}

// ["<id>", true], the parameters of a verbose getrawtransaction.
std::string verboseParams(std::string_view id) {
  json::Writer params;
  params.BeginArray();
  params.String(id);
  params.Bool(true);
  params.EndArray();
  return params.Take();
}

// The two outputs of an anchoring, {"<address>": "<amount in BTC>", "data": "<hex>"}, with
// the members in ascending byte order of their keys, as the node's own tools write them.
std::string outputsObject(std::string_view address, std::int64_t amount_sat,
                          std::span<const std::uint8_t> payload) {
  // Scaling the integer by eight digits avoids floating point: 546 satoshi become 0.00000546.
  std::string amount = decimal::Decimal::Scaled(amount_sat, kSatoshiDigits).String();
  std::string data = hex::Encode(payload);
  // The pairs only view amount and data, so both strings must stay alive and unchanged until the
  // object is written.
  std::pair<std::string_view, std::string_view> members[] = {{address, amount}, {"data", data}};
  // Main network addresses start with "1", "3" or "bc1" and sort before "data"; a test network
  // address such as "tb1..." sorts after it, and then the two change places.
  if (members[1].first < members[0].first) std::swap(members[0], members[1]);
  json::Writer outputs;
  outputs.BeginObject();
  for (const auto& [key, value] : members) outputs.Member(key, value);
  outputs.EndObject();
  return outputs.Take();
}

// A request that the node may turn down, its result read by `decode` (raw result in, a
// Result<Record> out); an answer without a result fails.
template <typename Record, typename Decode>
Result<Refusable<Record>> ask(const Context& ctx, const RpcClient& rpc, std::string_view method,
                              std::string_view params, Decode decode) {
  // Stays empty unless the reader runs and succeeds, which is how an answer without a result is
  // noticed below.
  std::optional<Record> record;
  const ResultReader read = [&record, &decode](std::string_view raw) -> Status {
    auto decoded = decode(raw);
    if (!decoded) return std::unexpected(std::move(decoded.error()));
    record = std::move(*decoded);
    return {};
  };
  auto refusal = rpc.Ask(ctx, method, params, read);
  if (!refusal) return Fail(fmt::format("{} failed", method), std::move(refusal.error()));
  // std::unexpect puts the refusal into the inner value while the outer Result still counts as a
  // success. Callers therefore check twice: first whether the request worked, then whether the
  // node turned it down.
  if (*refusal) return Refusable<Record>(std::unexpect, std::move(**refusal));
  if (!record) return Fail(fmt::format("{} failed", method), Error("the answer has no result"));
  return std::move(*record);
}

// A transaction as getrawtransaction and gettransaction show it, its outputs read from its
// serialisation.
Result<Transaction> decodeTransaction(std::string_view raw) {
  auto content = DecodeTxContent(raw);
  if (!content) return std::unexpected(std::move(content.error()));
  auto scripts = OutputScriptsOf(content->Hex);
  if (!scripts) return std::unexpected(std::move(scripts.error()));
  return Transaction{.OutputScripts = std::move(*scripts),
                     .BlockHash = std::move(content->BlockHash),
                     .BlockHeight = content->BlockHeight};
}

// Base amounts in satoshi, multiplied by the relay rate in CalcDustThresholdSat. A type not listed
// gets 1000, more than any listed one, so a doubtful address leads to a higher threshold, not a
// lower one.
std::int64_t dustBaseSat(std::string_view type) {
  if (type == "p2pkh") return 546;
  if (type == "p2sh") return 540;
  if (type == "p2wpkh") return 294;
  if (type == "p2tr") return 330;
  return 1000;
}

}  // namespace

// Removes a single trailing slash, so that NewClient can append "/wallet/<name>" without doubling
// it. Empty text stays empty, and of two slashes one remains.
std::string EndpointOf(std::string_view rpc_url) {
  std::string endpoint(rpc_url);
  if (endpoint.ends_with('/')) endpoint.pop_back();
  return endpoint;
}

// Defined here, where RpcClient is a complete type, as the owning pointers need in order to delete
// it.
Client::~Client() = default;

std::shared_ptr<Client> NewClient(Config config) {
  std::shared_ptr<Client> client(new Client());
  // Without a URL the client is still returned, but has no connections: its requests then fail
  // with "rpc error: bitcoin". GetAddressType can still answer for an address it knows by prefix.
  if (config.RPCURL.empty()) return client;
  const std::string endpoint = EndpointOf(config.RPCURL);
  client->rpc_ =
      std::make_unique<RpcClient>(endpoint, config.Username, config.Password, config.Timeout);
  // wallet_rpc_ owns nothing. It points at rpc_ or at own_wallet_, so it must be set again if
  // either of them is ever replaced.
  client->wallet_rpc_ = client->rpc_.get();
  // Bitcoin Core serves a named wallet under its own path. The name goes into the URL as it
  // stands.
  if (!config.Wallet.empty()) {
    client->own_wallet_ =
        std::make_unique<RpcClient>(fmt::format("{}/wallet/{}", endpoint, config.Wallet),
                                    config.Username, config.Password, config.Timeout);
    client->wallet_rpc_ = client->own_wallet_.get();
  }
  // Moved only now, because the lines above still read the URL, the credentials and the wallet
  // name from config.
  client->config_ = std::move(config);
  return client;
}

std::string Client::NodeURL() const { return rpc_ ? rpc_->url() : ""; }
std::string Client::WalletURL() const { return wallet_rpc_ ? wallet_rpc_->url() : ""; }

Result<std::string> Client::GetChainName(const Context& ctx) const {
  if (!rpc_) return Fail("rpc error: bitcoin");
  BlockchainInfo info;
  if (auto status = rpc_->Call(ctx, "getblockchaininfo", "[]", into(info, DecodeBlockchainInfo));
      !status) {
    return Fail("getblockchaininfo failed", std::move(status.error()));
  }
  return info.Chain;
}

Result<Balances> Client::GetBalances(const Context& ctx) const {
  if (!wallet_rpc_) return Fail("rpc error: bitcoin");
  Balances balances;
  if (auto status = wallet_rpc_->Call(ctx, "getbalances", "[]", into(balances, DecodeBalances));
      !status) {
    return Fail("getbalances failed", std::move(status.error()));
  }
  return balances;
}

Result<std::int64_t> Client::GetRelaySatPerVByte(const Context& ctx) const {
  if (!rpc_) return Fail("rpc error: bitcoin");
  NetworkInfo info;
  if (auto status = rpc_->Call(ctx, "getnetworkinfo", "[]", into(info, DecodeNetworkInfo));
      !status) {
    return Fail("getnetworkinfo failed", std::move(status.error()));
  }
  using decimal::Decimal;
  // From bitcoins to satoshi per 1000 virtual bytes, then per byte, rounded up so that the rate
  // never falls below what the node asks: 0.00001234 gives 1234, then 1.234, then 2.
  Decimal per_kvb = info.RelayFee * Decimal::FromInt(100'000'000);
  Decimal per_vb = per_kvb.DivRound(Decimal::FromInt(1000), 16).Ceil();
  // A missing or null "relayfee" decodes as zero and ends up here as 1.
  if (per_vb < Decimal::FromInt(1)) return 1;
  if (per_vb > Decimal::FromInt(1000)) return 1000;
  return *per_vb.ToInt64();  // a whole number within 1..1000
}

Result<std::string> Client::GetAddressType(const Context& ctx, std::string_view address) const {
  // An address recognised by its prefix needs no request. For the others the node is asked for the
  // script type.
  if (auto type = AddressTypeByPrefix(address)) return std::string(*type);
  if (!rpc_) return Fail("rpc error: bitcoin");
  AddrInfo info;
  if (auto status =
          rpc_->Call(ctx, "getaddressinfo", textParam(address), into(info, DecodeAddrInfo));
      !status) {
    return Fail("getaddressinfo failed", std::move(status.error()));
  }
  return std::string(AddressTypeOfScript(info.Script));
}

Result<std::int64_t> Client::CalcDustThresholdSat(const Context& ctx,
                                                  std::string_view address) const {
  auto rate = GetRelaySatPerVByte(ctx);
  if (!rate) return std::unexpected(std::move(rate.error()));
  auto type = GetAddressType(ctx, address);
  // A failed type lookup is not an error here: the type becomes "unknown" and takes the highest
  // base amount. A failed rate lookup does end the calculation.
  std::string type_name = type ? *type : "unknown";
  // For p2wpkh at 2 satoshi per byte this is 294 * 2 + 1 = 589. The rate is at most 1000, so the
  // product cannot overflow.
  std::int64_t threshold = dustBaseSat(type_name) * *rate + 1;
  if (threshold <= 0) return Fail(fmt::format("dust calc invalid: {}", threshold));
  // For p2pkh a rate of 18 gives 9829 and passes, while 19 gives 10375 and fails.
  if (threshold > kMaxDustSat) {
    return Fail(fmt::format("dust calc too high: {} sat (relay={} sat/vB, type={})", threshold,
                            *rate, type_name));
  }
  return threshold;
}

// Prepares and sends in one go. If sending fails, the signed transaction is not handed back; a
// caller that wants to keep it calls PrepareLedgerHash and SendRawTransaction itself.
Result<types::TxHash> Client::LedgerHashOnChain(const Context& ctx, std::string_view address,
                                                std::int64_t amount,
                                                std::span<const std::uint8_t> payload) const {
  auto prepared = PrepareLedgerHash(ctx, address, amount, payload);
  if (!prepared) return std::unexpected(std::move(prepared.error()));
  return SendRawTransaction(ctx, prepared->Hex);
}

Result<Client::SignedTx> Client::PrepareLedgerHash(const Context& ctx, std::string_view address,
                                                   std::int64_t amount,
                                                   std::span<const std::uint8_t> payload) const {
  // Covers wallet_rpc_ as well, since NewClient sets both or neither.
  if (!rpc_) return Fail("rpc error: bitcoin");
  if (auto valid = ValidateAddress(address); !valid) {
    return Fail("invalid address", std::move(valid.error()));
  }
  if (payload.empty()) return Fail("hashBytes is empty");
  if (payload.size() > kMaxPayload) {
    return Fail(fmt::format("hashBytes too long: {} bytes (max 80 recommended)", payload.size()));
  }
  auto dust = CalcDustThresholdSat(ctx, address);
  if (!dust) return Fail("calc dust", std::move(dust.error()));
  // A smaller amount is raised, not rejected: 0 to a p2wpkh address at a rate of 1 sends 295
  // satoshi.
  std::int64_t send = amount < *dust ? *dust : amount;  // 0 or less is below it too

  // No inputs of our own: the wallet adds them when it funds the transaction.
  std::string params = "[[]," + outputsObject(address, send, payload) + "]";
  std::string unsigned_hex;
  if (auto status =
          wallet_rpc_->Call(ctx, "createrawtransaction", params, into(unsigned_hex, DecodeText));
      !status) {
    return Fail("rpc error: createrawtransaction failed", std::move(status.error()));
  }

  json::Writer fund_params;
  fund_params.BeginArray();
  fund_params.String(unsigned_hex);
  fund_params.BeginObject();
  // Signals that the transaction may be replaced, so its fee can still be raised while it is
  // unconfirmed.
  fund_params.Key("replaceable");
  fund_params.Bool(true);
  fund_params.EndObject();
  fund_params.EndArray();
  FundResult funded;
  if (auto status = wallet_rpc_->Call(ctx, "fundrawtransaction", fund_params.Take(),
                                      into(funded, DecodeFundResult));
      !status) {
    return Fail("rpc error: fundrawtransaction failed", std::move(status.error()));
  }

  SignResult signed_tx;
  if (auto status = wallet_rpc_->Call(ctx, "signrawtransactionwithwallet", textParam(funded.Hex),
                                      into(signed_tx, DecodeSignResult));
      !status) {
    return Fail("rpc error: signrawtransactionwithwallet failed", std::move(status.error()));
  }
  // The node can answer without an error and still have left inputs unsigned, so the flag needs a
  // check of its own.
  if (!signed_tx.Complete) return Fail("rpc error: signing incomplete");

  // The id is computed from the signed bytes, so the caller knows it before anything is broadcast.
  auto txid = TxidOf(signed_tx.Hex);
  if (!txid) return std::unexpected(std::move(txid.error()));
  return SignedTx{.Hex = std::move(signed_tx.Hex), .Txid = std::move(*txid)};
}

Result<types::TxHash> Client::SendRawTransaction(const Context& ctx, std::string_view hex) const {
  if (!rpc_) return Fail("rpc error: bitcoin");
  types::TxHash txid;
  if (auto status = rpc_->Call(ctx, "sendrawtransaction", textParam(hex), into(txid, DecodeText));
      !status) {
    return Fail("rpc error: sendrawtransaction failed", std::move(status.error()));
  }
  return txid;
}

// Takes the height from the answer if it is there, and otherwise asks for the header of the block.
// The result is 0 both when there is no block hash and when the lookup fails, so a confirmed
// transaction may be reported with block number 0. Callers must have checked rpc_ first.
std::uint64_t Client::blockHeight(const Context& ctx, std::optional<std::uint64_t> height,
                                  const std::string& block_hash) const {
  if (height) return *height;
  if (block_hash.empty()) return 0;
  BlockHeader header;
  if (!rpc_->Call(ctx, "getblockheader", textParam(block_hash), into(header, DecodeBlockHeader))) {
    return 0;
  }
  return header.Height;
}

Result<Refusable<Transaction>> Client::GetRawTransaction(const Context& ctx,
                                                         const types::TxHash& id) const {
  if (!rpc_) return Fail("rpc error: bitcoin");
  return ask<Transaction>(ctx, *rpc_, "getrawtransaction", verboseParams(id), decodeTransaction);
}

Result<Refusable<Transaction>> Client::GetWalletTransaction(const Context& ctx,
                                                            const types::TxHash& id) const {
  if (!wallet_rpc_) return Fail("rpc error: bitcoin");
  // Goes to the wallet's connection, because gettransaction knows only transactions that concern
  // the wallet.
  return ask<Transaction>(ctx, *wallet_rpc_, "gettransaction", textParam(id), decodeTransaction);
}

// Unlike the private blockHeight, this passes on a refusal or failure instead of turning it into
// 0.
Result<Refusable<BlockHeader>> Client::GetBlockHeader(const Context& ctx,
                                                      std::string_view hash) const {
  if (!rpc_) return Fail("rpc error: bitcoin");
  return ask<BlockHeader>(ctx, *rpc_, "getblockheader", textParam(hash), DecodeBlockHeader);
}

Result<types::TxStatus> Client::GetTxStatus(const Context& ctx, const types::TxHash& hash) const {
  if (!rpc_) return Fail("rpc error: bitcoin");
  types::TxStatus status{
      .TxHash = hash, .Status = std::string(types::kStatusPending), .Chain = chain_};

  RawTxResult raw;
  // Any failure here, a lost connection included, leads on to gettransaction. Without a
  // transaction index the node finds only unconfirmed transactions this way, so a mined one of the
  // wallet needs the second request. If that fails too, its error is the one returned.
  if (rpc_->Call(ctx, "getrawtransaction", verboseParams(hash), into(raw, DecodeRawTxResult))) {
    status.Confirmations = raw.Confirmations;
    // With no confirmations the status stays pending, as set at the start, and no block is looked
    // up.
    if (raw.Confirmations > 0) {
      status.Status = types::kStatusConfirmed;
      status.BlockNumber = blockHeight(ctx, raw.BlockHeight, raw.BlockHash);
    }
    return status;
  }

  WalletTxResult wallet;
  if (auto fallback =
          rpc_->Call(ctx, "gettransaction", textParam(hash), into(wallet, DecodeWalletTxResult));
      !fallback) {
    return Fail("rpc error: failed to get transaction", std::move(fallback.error()));
  }
  if (wallet.Confirmations < 0) {
    status.Status = types::kStatusFailed;  // conflicted: it can never confirm
  } else if (wallet.Confirmations > 0) {
    // Only positive counts reach this cast; -2 would wrap around to 18446744073709551614.
    status.Confirmations = static_cast<std::uint64_t>(wallet.Confirmations);
    status.Status = types::kStatusConfirmed;
    status.BlockNumber = blockHeight(ctx, wallet.BlockHeight, wallet.BlockHash);
  }
  return status;
}

}  // namespace vd::blockchain::btc
