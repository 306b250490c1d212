#ifndef VD_PLATFORM_ETHTX_TESTING_DECODE_TRANSACTION_H_
#define VD_PLATFORM_ETHTX_TESTING_DECODE_TRANSACTION_H_

// Reading back the transactions that the client sends, for tests: the service itself only
// builds and signs them.

#include <span>

#include "platform/errors/error.h"
#include "platform/ethtx/transaction.h"

namespace vd::ethtx::testing {

// Reads the binary form of a signed legacy transaction; fails on anything but a canonical
// list of nine items with integers without leading zeros, a 20-byte destination, and a
// nonce and gas limit of at most 64 bits.
[[nodiscard]] Result<SignedTx> DecodeSigned(std::span<const std::uint8_t> raw);
// The chain id of an EIP-155 V (V >= 35), and the address that signed the transaction,
// recovered over its EIP-155 signing hash.
[[nodiscard]] Result<BigInt> ChainIdOf(const SignedTx& tx);
[[nodiscard]] Result<Address> RecoverSender(const SignedTx& tx);

}  // namespace vd::ethtx::testing

#endif  // VD_PLATFORM_ETHTX_TESTING_DECODE_TRANSACTION_H_
