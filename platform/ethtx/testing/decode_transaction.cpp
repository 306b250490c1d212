/*
 * Reads a signed legacy transaction back from its RLP bytes and finds out who signed it.
 * DecodeSigned checks the nine items and fills a SignedTx; ChainIdOf takes the chain id out of V;
 * RecoverSender combines that id with R and S to rebuild the signing hash, recover the public key
 * and derive the address. Bad input comes back as an Error.
 */
#include "platform/ethtx/testing/decode_transaction.h"

#include <secp256k1.h>
#include <secp256k1_recovery.h>

#include <algorithm>

#include "platform/ethtx/testing/rlp_decode.h"
#include "platform/secp256k1/context.h"

namespace vd::ethtx::testing {
namespace {

// `value` as exactly 32 big-endian bytes; false when it needs more.
bool toWord(const BigInt& value, std::array<std::uint8_t, 32>& out) {
  // MinimalBytes aborts on a negative value, so callers must pass zero or more.
  const Bytes bytes = MinimalBytes(value);
  if (bytes.size() > out.size()) return false;
  out.fill(0);
  // Aligns the bytes to the right: a two-byte value fills out[30] and out[31] behind 30 zeros.
  std::copy(bytes.begin(), bytes.end(), out.end() - static_cast<std::ptrdiff_t>(bytes.size()));
  return true;
}

std::unexpected<Error> decodeError(std::string reason) {
  return Fail("decode transaction: " + std::move(reason));
}

// A canonical RLP integer: a string without leading zero bytes.
Result<BigInt> integerItem(const RlpItem& item, std::string_view name) {
  if (item.is_list) return decodeError(std::string(name) + " is a list");
  // FromBigEndian would accept leading zeros, so they are refused here. Zero itself must be the
  // empty string; a single 0x00 byte fails.
  if (!item.bytes.empty() && item.bytes[0] == 0) {
    return decodeError(std::string(name) + " has leading zeros");
  }
  return FromBigEndian(item.bytes);
}

Result<std::uint64_t> uint64Item(const RlpItem& item, std::string_view name) {
  auto value = integerItem(item, name);
  if (!value) return std::unexpected(std::move(value.error()));
  // Without leading zeros, more than 8 bytes means a value of at least 2^64, so the cast below
  // loses nothing.
  if (item.bytes.size() > 8) return decodeError(std::string(name) + " exceeds 64 bits");
  return static_cast<std::uint64_t>(*value);
}

}  // namespace

Result<SignedTx> DecodeSigned(std::span<const std::uint8_t> raw) {
  auto decoded = RlpDecode(raw);
  if (!decoded) return Fail("decode transaction", std::move(decoded.error()));
  if (!decoded->is_list || decoded->items.size() != 9) {
    return decodeError("want a list of nine items");
  }
  const auto& items = decoded->items;
  SignedTx tx;
  // The items are, in order: nonce, gas price, gas limit, destination, value, data, v, r, s.
  auto nonce = uint64Item(items[0], "nonce");
  auto gas_price = integerItem(items[1], "gas price");
  auto gas_limit = uint64Item(items[2], "gas limit");
  auto value = integerItem(items[4], "value");
  auto v = integerItem(items[6], "v");
  auto r = integerItem(items[7], "r");
  auto s = integerItem(items[8], "s");
  // All results are checked before any is dereferenced below. These errors are copied because the
  // pointers are to const.
  for (const Result<BigInt>* big : {&gas_price, &value, &v, &r, &s}) {
    if (!*big) return std::unexpected(big->error());
  }
  if (!nonce) return std::unexpected(std::move(nonce.error()));
  if (!gas_limit) return std::unexpected(std::move(gas_limit.error()));
  // An empty destination, which marks a contract creation, is refused as well.
  if (items[3].is_list || items[3].bytes.size() != 20) {
    return decodeError("destination is not 20 bytes");
  }
  if (items[5].is_list) return decodeError("data is a list");
  tx.Tx.Nonce = *nonce;
  tx.Tx.GasPrice = *gas_price;
  tx.Tx.GasLimit = *gas_limit;
  std::copy(items[3].bytes.begin(), items[3].bytes.end(), tx.Tx.To.begin());
  tx.Tx.Value = *value;
  tx.Tx.Data = items[5].bytes;
  tx.V = *v;
  tx.R = *r;
  tx.S = *s;
  return tx;
}

Result<BigInt> ChainIdOf(const SignedTx& tx) {
  if (tx.V < 35) return Fail("not an EIP-155 signature: v is below 35");
  // V is 35 + 2 * chain id + parity, so 229 and 230 both give chain id 97; the division drops the
  // parity.
  return BigInt((tx.V - 35) / 2);
}

Result<Address> RecoverSender(const SignedTx& tx) {
  auto chain_id = ChainIdOf(tx);
  if (!chain_id) return std::unexpected(std::move(chain_id.error()));
  // ChainIdOf has already ensured V >= 35, so the remainder is 0 or 1, a recovery id the library
  // accepts.
  const int recovery_id = static_cast<int>((tx.V - 35) % 2);
  std::array<std::uint8_t, 32> r, s;
  if (!toWord(tx.R, r) || !toWord(tx.S, s)) return Fail("recover sender: r or s exceeds 256 bits");
  // The compact form is r followed by s, each padded to 32 bytes.
  std::array<std::uint8_t, 64> compact;
  std::copy(r.begin(), r.end(), compact.begin());
  std::copy(s.begin(), s.end(), compact.begin() + 32);
  const secp256k1_context* context = secp256k1::Context();
  secp256k1_ecdsa_recoverable_signature signature;
  if (secp256k1_ecdsa_recoverable_signature_parse_compact(context, &signature, compact.data(),
                                                          recovery_id) != 1) {
    return Fail("recover sender: r or s is not below the group order");
  }
  // The digest must be the one that was signed: recovery over another digest generally yields a
  // different address, not an error.
  const Hash32 digest = SigningHash(tx.Tx, *chain_id);
  secp256k1_pubkey point;
  if (secp256k1_ecdsa_recover(context, &point, &signature, digest.data()) != 1) {
    return Fail("recover sender: no public key fits the signature");
  }
  std::array<std::uint8_t, 65> sec1;
  std::size_t size = sec1.size();
  secp256k1_ec_pubkey_serialize(context, sec1.data(), &size, &point, SECP256K1_EC_UNCOMPRESSED);
  // Drops the leading 0x04 and keeps x and y.
  return AddressOfPublicKey(std::span(sec1).last<64>());
}

}  // namespace vd::ethtx::testing
