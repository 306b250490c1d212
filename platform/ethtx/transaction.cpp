/*
 * Turns a legacy transaction into a signed one, and either form into RLP bytes. One encoder serves
 * both: the three trailing numbers are chain id, 0, 0 for the payload that is hashed, and V, R, S
 * for the finished transaction. Signing checks the numbers, hashes the payload, signs the digest
 * and splits the 64-byte compact signature into R and S.
 */
#include "platform/ethtx/transaction.h"

#include <secp256k1.h>
#include <secp256k1_recovery.h>

#include <algorithm>
#include <vector>

#include "platform/secp256k1/context.h"

namespace vd::ethtx {
namespace {

// The six fields, followed by `tail` (chain id, 0, 0 to sign; v, r, s once signed).
Bytes encodeWith(const LegacyTx& tx, const BigInt& a, const BigInt& b, const BigInt& c) {
  // This is the wire order; changing it changes the digest and with it the signature.
  const std::vector<Bytes> items = {RlpUint(tx.Nonce), RlpUint(tx.GasPrice), RlpUint(tx.GasLimit),
                                    RlpBytes(tx.To),   RlpUint(tx.Value),    RlpBytes(tx.Data),
                                    RlpUint(a),        RlpUint(b),           RlpUint(c)};
  return RlpList(items);
}

}  // namespace

Bytes SigningPayload(const LegacyTx& tx, const BigInt& chain_id) {
  return encodeWith(tx, chain_id, 0, 0);
}

Hash32 SigningHash(const LegacyTx& tx, const BigInt& chain_id) {
  return Keccak256(SigningPayload(tx, chain_id));
}

Result<SignedTx> SignLegacy(const LegacyTx& tx, const BigInt& chain_id, const PrivateKey& key) {
  // These checks come before SigningHash, which aborts on negative numbers instead of returning an
  // error.
  if (tx.GasPrice < 0) return Fail("cannot sign transaction: negative gas price");
  if (tx.Value < 0) return Fail("cannot sign transaction: negative value");
  if (chain_id < 0) return Fail("cannot sign transaction: negative chain id");
  const Hash32 digest = SigningHash(tx, chain_id);
  const secp256k1_context* context = secp256k1::Context();
  secp256k1_ecdsa_recoverable_signature signature;
  // The default nonce function is RFC 6979 with HMAC-SHA256; the result is always low-S.
  if (secp256k1_ecdsa_sign_recoverable(context, &signature, digest.data(), key.bytes().data(),
                                       nullptr, nullptr) != 1) {
    return Fail("cannot sign transaction: the signer refused the key");
  }
  std::array<std::uint8_t, 64> compact;
  int recovery_id = 0;
  secp256k1_ecdsa_recoverable_signature_serialize_compact(context, compact.data(), &recovery_id,
                                                          &signature);
  // With chain id 97 and recovery id 1, V is 1 + 194 + 35 = 230. The first 32 bytes of the compact
  // form are R and the last 32 are S, both big-endian.
  SignedTx signed_tx{.Tx = tx,
                     .V = BigInt(recovery_id) + chain_id * 2 + 35,
                     .R = FromBigEndian(std::span(compact).first<32>()),
                     .S = FromBigEndian(std::span(compact).last<32>())};
  return signed_tx;
}

Bytes EncodeSigned(const SignedTx& tx) { return encodeWith(tx.Tx, tx.V, tx.R, tx.S); }

}  // namespace vd::ethtx
