#ifndef VD_PLATFORM_ETHTX_TRANSACTION_H_
#define VD_PLATFORM_ETHTX_TRANSACTION_H_

#include <cstdint>
#include <span>

#include "platform/errors/error.h"
#include "platform/ethtx/address.h"
#include "platform/ethtx/keccak.h"
#include "platform/ethtx/key.h"
#include "platform/ethtx/rlp.h"

namespace vd::ethtx {

// A legacy transaction (the form before typed transactions): the six fields in their
// order on the wire. GasPrice and Value must not be negative.
struct LegacyTx {
  std::uint64_t Nonce = 0;
  BigInt GasPrice = 0;  // wei per unit of gas
  std::uint64_t GasLimit = 0;
  Address To{};
  BigInt Value = 0;  // wei
  Bytes Data{};
};

// A legacy transaction with its EIP-155 signature: V = recovery id + chain id * 2 + 35.
struct SignedTx {
  LegacyTx Tx;
  BigInt V = 0;
  BigInt R = 0;
  BigInt S = 0;
};

// The EIP-155 signing payload, RLP [nonce, gasPrice, gasLimit, to, value, data, chainId, 0, 0],
// and its Keccak-256, the digest that is signed. Abort on negative numbers (check first).
Bytes SigningPayload(const LegacyTx& tx, const BigInt& chain_id);
Hash32 SigningHash(const LegacyTx& tx, const BigInt& chain_id);

// Signs `tx` for `chain_id` with a recoverable secp256k1 signature over SigningHash, its
// nonce by RFC 6979 and S in the lower half of the order (EIP-2), as libsecp256k1 makes
// them. Fails with "cannot sign transaction: <reason>" for a negative gas price, value or
// chain id.
[[nodiscard]] Result<SignedTx> SignLegacy(const LegacyTx& tx, const BigInt& chain_id,
                                          const PrivateKey& key);

// The canonical binary form, RLP [nonce, gasPrice, gasLimit, to, value, data, v, r, s]:
// what eth_sendRawTransaction takes. Its Keccak-256 is the transaction hash.
Bytes EncodeSigned(const SignedTx& tx);

}  // namespace vd::ethtx

#endif  // VD_PLATFORM_ETHTX_TRANSACTION_H_
