#ifndef VD_SHARED_BLOCKCHAIN_CHAINS_BTC_ADDRESS_H_
#define VD_SHARED_BLOCKCHAIN_CHAINS_BTC_ADDRESS_H_

#include <optional>
#include <string_view>

#include "platform/errors/error.h"

namespace vd::blockchain::btc {

// Checks the form of a Bitcoin address by its prefix and length only; it neither decodes
// the address nor verifies a checksum, which the node does when it builds the transaction.
//   ""                                       "address cannot be empty"
//   first "1", "3", "m", "n" or "2" (Base58), outside 26..35 characters
//                                            "invalid bitcoin address length"
//   "bc1…" or "tb1…" (bech32, lower case), under 14 characters
//                                            "invalid bitcoin bech32 address length"
//   anything else, "BC1Q…" included          "invalid bitcoin address prefix"
[[nodiscard]] Status ValidateAddress(std::string_view address);

// The output type that an address's prefix tells: "p2wpkh" (bc1q, tb1q), "p2tr" (bc1p,
// tb1p), "p2sh" (3, 2) or "p2pkh" (1, m, n); nullopt when the prefix tells none.
std::optional<std::string_view> AddressTypeByPrefix(std::string_view address);

// The output type for a script type of the node's getaddressinfo ("pubkeyhash" →
// "p2pkh", "scripthash" → "p2sh", "witness_v0_keyhash" → "p2wpkh", "witness_v1_taproot" →
// "p2tr"), "unknown" for any other.
std::string_view AddressTypeOfScript(std::string_view script);

}  // namespace vd::blockchain::btc

#endif  // VD_SHARED_BLOCKCHAIN_CHAINS_BTC_ADDRESS_H_
